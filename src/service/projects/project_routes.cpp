// Save and open project files: the HTTP side of project_file.

#include "service/http/file_names.hpp"
#include "service/http/routes.hpp"
#include "service/models/model_store.hpp"
#include "service/projects/project_file.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace gw::service {

namespace {

// A file whose time cannot be read is dated now, so a missing date does not stop the save. The
// file clock may have another epoch and finer ticks than the system clock, hence the conversion
// and then the cast.
std::time_t modification_time(const fs::path &path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) {
        return std::time(nullptr);
    }
    return std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written)));
}

// An absent or null id gives an empty text; an id that is no text is passed on as its JSON, so 7
// becomes "7".
std::string id_text(const ordered_json &body) {
    const auto it = body.find("model_id");
    if (it == body.end() || it->is_null()) {
        return "";
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

HttpResponse save_project(ServiceContext &context, const HttpRequest &request) {
    const auto record = existing_model(context, id_text(request.json));
    const std::string name = display_name(record.filename);
    const auto workspace = request.json.find("workspace");
    if (workspace == request.json.end() || !workspace->is_object()) {
        throw ProjectFileError("Project workspace is missing");
    }

    std::ifstream in(record.path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw ModelNotFound("Model file missing");
    }
    std::string stl(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(stl.data(), static_cast<std::streamsize>(stl.size()))) {
        throw std::runtime_error("cannot read " + record.path.string());
    }
    HttpResponse response;
    response.content_type = std::string(kProjectMediaType);
    try {
        response.body = build_project_archive(name, *workspace, stl, std::time(nullptr),
                                              modification_time(record.path));
    } catch (const ProjectTooLarge &error) {
        throw HttpError(413, error.what());
    }
    response.headers.emplace_back("Content-Disposition",
                                  attachment_disposition(project_download_name(name)));
    return response;
}

// Working memory of an open per byte that its archive may inflate to: a model's bytes and the
// mesh the store reads from them (as for an upload of those bytes), and a manifest's text and
// the JSON values parsed from it (16 bytes a value, and a value can take two bytes of text).
constexpr std::uint64_t kOpenWorkPerModelByte = 5;
constexpr std::uint64_t kOpenWorkPerManifestByte = 10;

HttpResponse open_project(ServiceContext &context, const HttpRequest &request) {
    const std::string_view bytes =
        request.upload ? std::string_view(request.upload->content) : std::string_view();
    // The frame reserved work for the body as it came; its entries can inflate far beyond it,
    // so the rest of the share follows the sizes that the archive declares, taken before
    // anything is inflated (the reader stops at those sizes). One share, so that an open never
    // holds a share while it waits for another.
    const std::uint64_t reserved_by_frame =
        std::uint64_t{body_limit_for("POST", "/api/open-project").work_bytes_per_body_byte} *
        bytes.size();
    MemoryBudget::Share inflating_share;
    ProjectContents contents = read_project(bytes, {}, [&](const EntrySizes &sizes) {
        const std::uint64_t needed = kOpenWorkPerModelByte * sizes.model_bytes +
                                     kOpenWorkPerManifestByte * sizes.manifest_bytes;
        if (needed > reserved_by_frame) {
            inflating_share =
                context.work_budget.reserve(static_cast<std::size_t>(needed - reserved_by_frame));
        }
    });
    ordered_json result = ordered_json::object();
    result["model"] = store_stl(context, contents.model_filename, contents.stl_bytes);
    result["workspace"] = std::move(contents.workspace);
    return HttpResponse::json(result);
}

} // namespace

// The handlers hold the context by reference, so it must outlive the returned routes.
std::vector<Route> project_routes(ServiceContext &context) {
    return {
        {"POST", "/api/save-project", BodyKind::json_object,
         [&context](const HttpRequest &request) { return save_project(context, request); }},
        {"POST", "/api/open-project", BodyKind::multipart_file,
         [&context](const HttpRequest &request) { return open_project(context, request); }},
    };
}

} // namespace gw::service
