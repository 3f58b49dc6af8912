// GET /api/version-check: the running build against the latest release.

#include "service/app/build_info.hpp"
#include "service/http/routes.hpp"
#include "service/update/update_check.hpp"

namespace gw::service {

namespace {

// The text of a build information value; null gives the empty text.
std::string value_text(const ordered_json &info, const char *key) {
    // find() also gives end() for a value that is not an object, so such build information reads
    // as having no members.
    const auto it = info.find(key);
    if (it == info.end() || it->is_null()) {
        return "";
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

bool truthy_member(const ordered_json &info, const char *key) {
    const auto it = info.find(key);
    if (it == info.end() || it->is_null()) {
        return false;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number()) {
        return it->get<double>() != 0.0;
    }
    if (it->is_string()) {
        return !it->get_ref<const std::string &>().empty();
    }
    return !it->empty();
}

HttpResponse version_check(const ServiceContext &context) {
    const ordered_json info = build_info(context.paths.build_info_path);
    UpdateCheckInput input;
    // A version that is empty, zero or false falls back to the project file, the same as a missing
    // one.
    input.current_version = truthy_member(info, "version")
                                ? value_text(info, "version")
                                : project_version(context.paths.project_file);
    const std::string commit = value_text(info, "commit");
    // git_commit is asked only when the build information names no commit; if that gives nothing
    // either, check_for_updates compares version numbers instead.
    input.current_commit = commit.empty() ? git_commit(context.paths.install_root)
                                          : std::optional<std::string>(commit);
    input.release_base_url = context.release_base_url;
    input.fetch.ca_bundle = program_ca_bundle(context.paths);
    return HttpResponse::json(check_for_updates(input));
}

} // namespace

std::vector<Route> version_routes(ServiceContext &context) {
    // The handler keeps a reference, so the context has to outlive the returned routes; build_info
    // is called anew for each request.
    return {
        {"GET", "/api/version-check", BodyKind::none,
         [&context](const HttpRequest &) { return version_check(context); }},
    };
}

} // namespace gw::service
