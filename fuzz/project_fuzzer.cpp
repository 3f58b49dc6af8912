// Project files on any bytes: the archive reader and the legacy JSON reader behind it. What they
// accept goes through the manifest writer and the archive writer and is read again unchanged.

#include "fuzz_support.hpp"

#include "service/projects/project_file.hpp"
#include "text/utf8_text.hpp"

#include <nlohmann/json.hpp>

#include <ctime>
#include <string>

namespace {

// 64 KiB reaches the nesting limit of the manifest and any archive structure; the entry and
// manifest size limits are met through the sizes an archive declares.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

constexpr std::time_t kSavedAt = 1700000000; // 2023-11-14, any time the ZIP format can hold

// The text of a JSON value, or nothing when it holds a text that is not valid UTF-8 (the
// writers replace those bytes, so the value does not come back unchanged).
std::optional<std::string> strict_text(const nlohmann::ordered_json &value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error &) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using gw::fuzz::check;
    using namespace gw::service;
    if (size > kMaxFileBytes)
        return -1;
    ProjectContents contents;
    try {
        contents = read_project(gw::fuzz::as_text(data, size));
    } catch (const ProjectFileError &e) {
        const std::string message = e.what();
        check(gw::valid_utf8(message) == message, "a refusal is not valid UTF-8");
        return 0;
    }
    check(contents.workspace.is_object(), "the workspace is not an object");

    const std::string &name = contents.model_filename;
    const std::string manifest = project_manifest_text(name, contents.workspace);
    check(!nlohmann::json::parse(manifest, nullptr, false).is_discarded(),
          "the manifest is not JSON in UTF-8");
    const std::string download = project_download_name(name);
    check(gw::valid_utf8(download) == download && download.ends_with(".gorewright"),
          "the download name is not a UTF-8 project name");

    const std::string archive =
        build_project_archive(name, contents.workspace, contents.stl_bytes, kSavedAt, kSavedAt);
    ProjectContents again;
    try {
        again = read_project(archive);
    } catch (const ProjectFileError &e) {
        gw::fuzz::fail(std::string("a written project is refused: ") + e.what());
    }
    check(again.stl_bytes == contents.stl_bytes, "the model bytes changed");
    check(again.model_filename == (name.empty() ? "model.stl" : gw::valid_utf8(name)),
          "the model name changed");
    const auto workspace = strict_text(contents.workspace);
    check(!workspace || strict_text(again.workspace) == workspace, "the workspace changed");
    return 0;
}
