/*
 * Answers the page's bridge calls: call parses the JSON arguments, picks a method by name, and
 * that method returns its result as JSON text. Bodies run inside file_method or plain_method,
 * which turn exceptions into failure answers, so helpers simply throw; Cancelled is the one throw
 * that means the user backed out. Saving asks for a path first, obtains the bytes by decoding
 * base64 or from the local service, and writes them last, so an earlier failure leaves the target
 * untouched. Opening reads the chosen file, uploads it as a form and merges the service's answer
 * into the result.
 */
#include "desktop/core/desktop_bridge.hpp"

#include "desktop/core/command_output.hpp"
#include "desktop/core/loopback_post.hpp"
#include "desktop/core/startup_log.hpp"
#include "desktop/core/utf8_chars.hpp"
#include "service/json/json_arrays.hpp"
#include "service/models/model_store.hpp"
#include "service/projects/project_file.hpp"
#include "text/utf8_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace gw::desktop {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kLogTailCharacters = 20000;
constexpr const char *kNoWindow = "The application window is unavailable.";

/// The answer of a cancelled dialog, told apart from failures.
struct Cancelled {};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // Without this check the iterator computed below would lie before the start of a text shorter
    // than the suffix.
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          // std::tolower is undefined for negative values, which a plain char can
                          // hold for the non-ASCII bytes of a name, hence the casts.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

/// The last path component, whichever separator the page used; trailing separators do not
/// count ("exports/" -> "exports").
std::string last_component(std::string_view name) {
    // A name made only of separators ends up empty here, and the callers then use their fallback
    // name.
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.remove_suffix(1);
    const std::size_t slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The fallback replaces an empty name before the ending is checked, so it goes through the same
// test. With ".stl", "exports/" gives "exports.stl", "dome.png" gives "dome.png.stl" and "//"
// gives the fallback.
std::string suggested_name(std::string_view name, std::string_view fallback,
                           std::string_view extension) {
    std::string suggested = last_component(name);
    if (suggested.empty())
        suggested = fallback;
    if (!ends_with_ignoring_case(suggested, extension))
        suggested += extension;
    return suggested;
}

// Writes objects and arrays by hand because dump without indentation puts no blanks after commas
// and colons; only keys and scalars go through dump. {"a":[1,2]} comes out as {"a": [1, 2]}. It
// recurses once per nesting level.
void append_json_text(std::string &out, const ordered_json &value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, element] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += ordered_json(key).dump(-1, ' ', true, ordered_json::error_handler_t::replace);
            out += ": ";
            append_json_text(out, element);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ", ";
            first = false;
            append_json_text(out, element);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
    }
}

std::string ok_answer(ordered_json extra = ordered_json::object()) {
    ordered_json answer = ordered_json::object();
    // Set before the extra members, since ordered_json keeps insertion order and "ok" has to come
    // first.
    answer["ok"] = true;
    for (auto &[key, value] : extra.items())
        answer[key] = std::move(value);
    return bridge_json_text(answer);
}

std::string cancelled_answer() {
    return bridge_json_text(ordered_json{{"ok", false}, {"cancelled", true}});
}

std::string failure_answer(const std::string &error) {
    return bridge_json_text(ordered_json{{"ok", false}, {"error", gw::valid_utf8(error)}});
}

// Reads errno when called, so call it directly after the failed operation, before another library
// call can change it.
std::string system_error_text(const std::string &action, const std::string &path) {
    return "Could not " + action + " " + path + ": " + std::strerror(errno);
}

std::string read_whole_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(system_error_text("read", path));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a read error on the input counts. An empty file makes the insertion above set the fail
    // bit of `bytes`, not of `in`, and so correctly yields an empty string.
    if (in.bad())
        throw std::runtime_error(system_error_text("read", path));
    return bytes.str();
}

// Written beside the target and renamed over it: a failed write (a full disk) leaves the file
// that was there whole instead of truncated.
void write_whole_file(const std::string &path, std::string_view bytes) {
    // Same folder as the target, so the rename stays within one file system. A leftover of an
    // earlier attempt is truncated on opening.
    const std::string temporary = path + ".saving";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(system_error_text("write", path));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error that shows up only then is still seen by the
    // check below; the rename is not tried after such an error.
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The text is made before the temporary file is removed, because std::remove may overwrite
        // errno.
        const std::string error = system_error_text("write", path);
        std::remove(temporary.c_str());
        throw std::runtime_error(error);
    }
}

/// Runs one file method: a cancel answers the cancelled shape unlogged; any failure is logged
/// as "{log_prefix}{error}" and answered as the failure shape.
template <typename Body>
std::string file_method(std::string_view log_prefix, Body &&body) noexcept {
    // The outer try covers the handlers themselves: logging or building the answer can throw too,
    // and an exception leaving a noexcept function would end the program. Its answer is therefore
    // a fixed text.
    try {
        try {
            return body();
        } catch (const Cancelled &) {
            // Cancelled does not derive from std::exception; without its own handler a cancelled
            // dialog would be logged and answered as "unknown failure".
            return cancelled_answer();
        } catch (const std::exception &error) {
            const std::string text = gw::valid_utf8(error.what());
            log_startup(std::string(log_prefix) + text);
            return failure_answer(text);
        } catch (...) {
            log_startup(std::string(log_prefix) + "unknown failure");
            return failure_answer("unknown failure");
        }
    } catch (...) {
        return R"({"ok": false, "error": "unknown failure"})";
    }
}

/// The same for the methods whose failures are answered but not logged.
template <typename Body> std::string plain_method(Body &&body) noexcept {
    try {
        try {
            return body();
        } catch (const std::exception &error) {
            return failure_answer(error.what());
        } catch (...) {
            return failure_answer("unknown failure");
        }
    } catch (...) {
        return R"({"ok": false, "error": "unknown failure"})";
    }
}

/// The dialog's first path; Cancelled when nothing was chosen.
std::string first_choice(const std::vector<std::string> &paths) {
    // An empty first path counts as a cancel too, so callers never receive an empty file name.
    if (paths.empty() || paths.front().empty())
        throw Cancelled{};
    return paths.front();
}

// A UUID's 36 characters lose their 4 hyphens, leaving 32 hex digits. The file is not searched for
// the boundary; a fresh random value for each upload makes a match inside it practically
// impossible.
std::string project_boundary() {
    std::string hex = gw::service::new_uuid();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return "----GorewrightDesktop" + hex;
}

/// The dialog, then strict decoding, then the write: a bad base64 text leaves no file behind.
std::string save_decoded(DialogProvider &dialogs, const std::string &suggested,
                         const FileFilter &filter, const std::string &base64) {
    if (!dialogs.has_window())
        throw std::runtime_error(kNoWindow);
    const std::string path = first_choice(dialogs.save_dialog(suggested, filter));
    // Filled completely before the target is opened; a decoding error throws while the file on
    // disk is still as it was.
    std::string bytes;
    if (!gw::service::decode_base64_strict(base64, bytes))
        throw std::runtime_error("The file data is not valid base64");
    write_whole_file(path, bytes);
    return ok_answer({{"path", path}});
}

void show_folder(const fs::path &folder) {
#if defined(_WIN32)
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; anything lower is an error code.
    if (result <= 32)
        throw std::runtime_error("Could not open " + folder.string());
#elif defined(__APPLE__)
    start_detached({"open", folder.string()});
#else
    // The folder is passed as one argument without a shell, so blanks and special characters in it
    // need no quoting. Only a failure to start the viewer is reported, not what it does
    // afterwards.
    start_detached({"xdg-open", folder.string()});
#endif
}

/// Argument `index` of a call as text: absent or null give "", a text itself; anything else is
/// refused, or written as JSON text when `json_allowed`.
std::string text_argument(const ordered_json &arguments, std::size_t index, std::string_view method,
                          bool json_allowed = false) {
    if (index >= arguments.size() || arguments[index].is_null())
        return "";
    const ordered_json &value = arguments[index];
    if (value.is_string())
        return value.get<std::string>();
    // Lets the page pass a project as an object instead of its text. Numbers and booleans are
    // refused even then. Non-ASCII characters stay as UTF-8 here, unlike in the bridge's answers.
    if (json_allowed && (value.is_object() || value.is_array()))
        return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    // Positions count from 1 in the message: index 1 is reported as "Argument 2".
    throw std::invalid_argument("Argument " + std::to_string(index + 1) + " of " +
                                std::string(method) + " must be text");
}

} // namespace

FileFilter stl_filter() { return {"STL mesh", {"*.stl"}}; }

FileFilter project_filter() { return {"Gorewright project", {"*.gorewright"}}; }

FileFilter svg_filter() { return {"SVG drawing", {"*.svg"}}; }

FileFilter pdf_filter() { return {"PDF document", {"*.pdf"}}; }

std::string suggested_stl_name(std::string_view name) {
    return suggested_name(name, "pattern.stl", ".stl");
}

std::string suggested_project_name(std::string_view name) {
    return suggested_name(name, "gorewright.gorewright", ".gorewright");
}

// Two endings are acceptable here, which suggested_name cannot express. "out/dome.PDF" gives
// "dome.PDF", while "dome" gives "dome.svg".
std::string suggested_pattern_name(std::string_view name) {
    std::string suggested = last_component(name);
    if (suggested.empty())
        return "pattern.svg";
    if (!ends_with_ignoring_case(suggested, ".svg") && !ends_with_ignoring_case(suggested, ".pdf"))
        suggested += ".svg";
    return suggested;
}

std::string project_upload_body(std::string_view boundary, std::string_view file_name,
                                std::string_view bytes) {
    // A raw quote would end the filename value early, and a raw CR or LF would break the header
    // line, so these three are percent-encoded. A percent sign already in the name is left alone.
    std::string quoted_name;
    for (const char c : file_name) {
        if (c == '"')
            quoted_name += "%22";
        else if (c == '\r')
            quoted_name += "%0D";
        else if (c == '\n')
            quoted_name += "%0A";
        else
            quoted_name += c;
    }
    std::string body;
    // The boundary appears twice and 160 leaves room for the fixed header text. This is only a
    // size hint; a low estimate costs a reallocation, not correctness.
    body.reserve(bytes.size() + boundary.size() * 2 + quoted_name.size() + 160);
    body += "--";
    body += boundary;
    body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
    body += quoted_name;
    body += "\"\r\nContent-Type: ";
    body += gw::service::kProjectMediaType;
    body += "\r\n\r\n";
    body += bytes;
    // This CR LF belongs to the delimiter, not to the file, so the receiver gets `bytes`
    // unchanged. The "--" after the second boundary marks the end of the form.
    body += "\r\n--";
    body += boundary;
    body += "--\r\n";
    return body;
}

std::string bridge_json_text(const ordered_json &value) {
    std::string out;
    append_json_text(out, value);
    return out;
}

DesktopBridge::DesktopBridge(std::string base_url, DialogProvider &dialogs)
    : base_url_(std::move(base_url)), dialogs_(dialogs) {
    // The request paths appended later begin with "/", so a slash kept here would be doubled. The
    // loop removes several in a row.
    while (!base_url_.empty() && base_url_.back() == '/')
        base_url_.pop_back();
}

std::string DesktopBridge::log_client_startup(const std::string &message) {
    return plain_method([&] {
        const char *blanks = " \t\n\r\v\f";
        // For a message of blanks alone this is npos and the entry is logged with empty text
        // instead of substr being called out of range.
        const std::size_t first = message.find_first_not_of(blanks);
        const std::string trimmed =
            first == std::string::npos
                ? ""
                : message.substr(first, message.find_last_not_of(blanks) - first + 1);
        log_startup("CLIENT " + gw::valid_utf8(trimmed));
        return ok_answer();
    });
}

std::string DesktopBridge::read_startup_log() {
    return plain_method([&] {
        const fs::path log = startup_log_path();
        std::error_code ec;
        // Only a log known to be missing gives the empty text. When the check itself fails, ec is
        // set and the read below is tried, so that its error reaches the page.
        if (!fs::exists(log, ec) && !ec)
            return ok_answer({{"log", ""}});
        // Repaired before it is cut, so the tail is counted on valid UTF-8. The whole log is read
        // into memory even though only its end is returned.
        const std::string text = gw::valid_utf8(read_whole_file(log.string()));
        return ok_answer({{"log", utf8_tail(text, kLogTailCharacters)}});
    });
}

std::string DesktopBridge::reveal_startup_log() {
    return plain_method([&] {
        const fs::path folder = startup_log_path().parent_path();
        // The folder is empty when the log path is a bare file name; there is then nothing to
        // create, and the current directory is shown. An existing folder is no error for
        // create_directories.
        if (!folder.empty()) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec)
                throw std::runtime_error("Could not create " + folder.string() + ": " +
                                         ec.message());
        }
        show_folder(folder.empty() ? fs::path(".") : folder);
        return ok_answer();
    });
}

std::string DesktopBridge::save_binary_file(const std::string &name, const std::string &base64) {
    return file_method("STL export failed: ", [&] {
        return save_decoded(dialogs_, suggested_stl_name(name), stl_filter(), base64);
    });
}

std::string DesktopBridge::save_pattern_file(const std::string &name, const std::string &base64) {
    return file_method("Pattern export failed: ", [&] {
        const std::string suggested = suggested_pattern_name(name);
        // Chosen from the completed suggestion, not from the page's raw name, so a name without an
        // ending has become ".svg" by now and gets the SVG filter.
        const FileFilter filter =
            ends_with_ignoring_case(suggested, ".pdf") ? pdf_filter() : svg_filter();
        return save_decoded(dialogs_, suggested, filter, base64);
    });
}

std::string DesktopBridge::save_project_file(const std::string &name,
                                             const std::string &project_json,
                                             const std::string &current_path, bool save_as) {
    return file_method("Project save failed: ", [&] {
        std::string target = current_path;
        // A project that already has a path is saved there without a dialog and so needs no
        // window. With `save_as` true, or no path yet, the user is asked before the service is
        // called, so a cancel sends no request.
        if (current_path.empty() || save_as) {
            const std::string suggested = suggested_project_name(name);
            if (!dialogs_.has_window())
                throw std::runtime_error(kNoWindow);
            target = first_choice(dialogs_.save_dialog(suggested, project_filter()));
        }
        // The archive is received whole before the target is touched, so a failed request leaves
        // the earlier project file as it was.
        const std::string archive =
            loopback_post(base_url_ + "/api/save-project", "application/json",
                          project_json.empty() ? std::string_view("{}") : project_json);
        write_whole_file(target, archive);
        return ok_answer({{"path", target}});
    });
}

std::string DesktopBridge::open_project_file() {
    return file_method("Project open failed: ", [&] {
        if (!dialogs_.has_window())
            throw std::runtime_error(kNoWindow);
        const std::string path = first_choice(dialogs_.open_dialog(project_filter()));
        const std::string bytes = read_whole_file(path);
        const std::string boundary = project_boundary();
        // Only the file name goes to the service, without its folder; the full path is returned to
        // the page from `path` below.
        const std::string body =
            project_upload_body(boundary, fs::path(path).filename().string(), bytes);
        const std::string answer = loopback_post(base_url_ + "/api/open-project",
                                                 "multipart/form-data; boundary=" + boundary, body);
        // Parsing without exceptions yields a discarded value for invalid JSON, which is not an
        // object either, so the one test below covers both broken text and JSON of another kind.
        ordered_json opened = ordered_json::parse(answer, nullptr, false);
        if (!opened.is_object())
            throw std::runtime_error("The service's answer to opening the project is not a "
                                     "JSON object");
        // Built anew to fix the key order: "path" goes in before the service's keys, and ok_answer
        // puts "ok" ahead of both, as in {"ok": true, "path": …, "model": …}.
        ordered_json result = ordered_json::object();
        result["path"] = path;
        for (auto &[key, value] : opened.items())
            result[key] = std::move(value);
        return ok_answer(std::move(result));
    });
}

std::string DesktopBridge::call(std::string_view method, std::string_view arguments_json) {
    return plain_method([&]() -> std::string {
        // An empty text stands for a call without arguments. Text that does not parse becomes a
        // discarded value and is refused by the array test below.
        const ordered_json arguments = arguments_json.empty()
                                           ? ordered_json::array()
                                           : ordered_json::parse(arguments_json, nullptr, false);
        if (!arguments.is_array())
            return failure_answer("Bridge arguments must be a JSON array");
        const std::string name = gw::valid_utf8(method);
        // Only too many arguments are an error; missing ones become empty text or false. The
        // exception ends in plain_method, so three arguments to save_binary_file answer
        // "save_binary_file takes at most 2 arguments" and nothing is logged.
        const auto at_most = [&](std::size_t count) {
            if (arguments.size() > count)
                throw std::invalid_argument(name + " takes at most " + std::to_string(count) +
                                            " arguments");
        };
        // These names must stay in step with kBridgeMethods, from which the page's script takes
        // its methods. Each branch checks the argument count before converting arguments or
        // starting any work.
        if (name == "log_client_startup") {
            at_most(1);
            return log_client_startup(text_argument(arguments, 0, name));
        }
        if (name == "read_startup_log") {
            at_most(0);
            return read_startup_log();
        }
        if (name == "reveal_startup_log") {
            at_most(0);
            return reveal_startup_log();
        }
        if (name == "save_binary_file") {
            at_most(2);
            return save_binary_file(text_argument(arguments, 0, name),
                                    text_argument(arguments, 1, name));
        }
        if (name == "save_pattern_file") {
            at_most(2);
            return save_pattern_file(text_argument(arguments, 0, name),
                                     text_argument(arguments, 1, name));
        }
        if (name == "save_project_file") {
            at_most(4);
            // The arguments ["dome", {"v":1}, null] post {"v":1} to the service and show the
            // dialog, since null becomes an empty current path and the absent fourth argument
            // means false.
            return save_project_file(
                text_argument(arguments, 0, name), text_argument(arguments, 1, name, true),
                text_argument(arguments, 2, name),
                arguments.size() > 3 && gw::service::json_truthy(arguments[3]));
        }
        if (name == "open_project_file") {
            at_most(0);
            return open_project_file();
        }
        return failure_answer("Unknown bridge method: " + name);
    });
}

} // namespace gw::desktop
