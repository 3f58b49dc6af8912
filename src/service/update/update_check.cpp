/*
 * Reads two JSON manifests below a release address and decides whether a running build is behind
 * them. check_for_updates first fills its result with the answer for a failed check, then fetches
 * both manifests one after the other and replaces those defaults only once both have been read.
 * fetch_json turns transport errors, HTTP error statuses and malformed JSON into exceptions, which
 * check_for_updates catches and records as text. Manifest fields pass through member, truthy and
 * text_form, so a missing or oddly typed one counts as absent or becomes text.
 */
#include "service/update/update_check.hpp"

#include "service/http/service_context.hpp"
#include "service/json/json_reader.hpp"
#include "text/utf8_text.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

std::string text_form(const ordered_json &value) {
    if (value.is_null()) {
        return "";
    }
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Null, false, zero and an empty string, array or object count as not given; the string "0" is
// truthy.
bool truthy(const ordered_json &value) {
    if (value.is_null()) {
        return false;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        return !value.get_ref<const std::string &>().empty();
    }
    if (value.is_array() || value.is_object()) {
        return !value.empty();
    }
    return true;
}

// Gives null for a non-object as well as for a missing key, so lookups can be chained: without
// "downloads", each platform key below it reads as null.
ordered_json member(const ordered_json &object, const char *key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? ordered_json(nullptr) : *it;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both texts must be digits without leading zeros, as parse_version leaves them: then the longer
// one is the larger number, and equal lengths compare digit by digit. So "9" comes before "10",
// which a plain text comparison would reverse.
int compare_numbers(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::size_t append_body(char *data, std::size_t size, std::size_t count, void *target) {
    static_cast<std::string *>(target)->append(data, size * count);
    // libcurl aborts the transfer with a write error when the callback reports fewer bytes than it
    // was handed.
    return size * count;
}

struct EasyCloser {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct ListCloser {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

std::optional<std::vector<std::string>> parse_version(const ordered_json &value) {
    const std::string text = text_form(value);
    std::size_t at = 0;
    while (at < text.size() && !is_digit(text[at])) {
        ++at;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    std::vector<std::string> numbers;
    for (;;) {
        const std::size_t start = at;
        while (at < text.size() && is_digit(text[at])) {
            ++at;
        }
        std::string number = text.substr(start, at - start);
        // The minimum keeps one digit of an all-zero number: for "000" the search finds nothing,
        // so size - 1 = 2 zeros go and "0" stays, while "007" loses 2 and gives "7". The text is
        // never empty here, since each round starts on a digit.
        number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
        numbers.push_back(std::move(number));
        // A dot counts only with a digit right behind it, so "1.2.x" ends as 1, 2.
        const bool more =
            numbers.size() < 4 && at + 1 < text.size() && text[at] == '.' && is_digit(text[at + 1]);
        if (!more) {
            return numbers;
        }
        ++at;
    }
}

int compare_versions(const ordered_json &left, const ordered_json &right) {
    const auto a = parse_version(left);
    const auto b = parse_version(right);
    if (!a || !b) {
        return 0;
    }
    const std::size_t length = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < length; ++i) {
        // Padding makes "1.2" against "1.2.1" compare "0" with "1" in the third place and return
        // -1.
        const int order =
            compare_numbers(i < a->size() ? (*a)[i] : "0", i < b->size() ? (*b)[i] : "0");
        if (order != 0) {
            return order;
        }
    }
    return 0;
}

ordered_json fetch_json(const std::string &url, const FetchOptions &options) {
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl) {
        throw std::runtime_error("cannot start an HTTP request");
    }
    // libcurl keeps a pointer to this list, not a copy, so the list has to live until the transfer
    // has ended.
    std::unique_ptr<curl_slist, ListCloser> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    std::array<char, CURL_ERROR_SIZE> error_text{};
    std::string body;
    const long timeout_ms = static_cast<long>(options.timeout.count());
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Gorewright");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    // This limit covers the whole transfer, connecting included, and applies to each fetch: at the
    // default 3 s, the two manifests can take about 6 s together.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for time-outs
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The error_code overload keeps a failed file lookup from throwing; the bundle is then passed
    // over and libcurl's default certificates apply.
    std::error_code ignored;
    if (!options.ca_bundle.empty() &&
        std::filesystem::is_regular_file(options.ca_bundle, ignored)) {
        // Trust exactly the program's bundle, not the system directory beside it.
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_bundle.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text.data());

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? error_text.data() : "";
        throw std::runtime_error(std::string(curl_easy_strerror(code)) +
                                 (detail.empty() ? "" : ": " + detail) + " (" + url + ")");
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // CURLOPT_FAILONERROR is not set, so an error page still counts as CURLE_OK: a 404 has to be
    // caught here, before its body is parsed.
    if (status >= 400) {
        throw std::runtime_error("HTTP Error " + std::to_string(status) + " (" + url + ")");
    }
    try {
        return read_json_text(body);
    } catch (const JsonTextError &error) {
        throw std::runtime_error("invalid JSON from " + url + ": " + error.what());
    }
}

std::filesystem::path program_ca_bundle(const ServicePaths &paths) {
    return paths.install_root / "backend" / "cacert.pem";
}

ordered_json default_downloads(const std::string &base, const std::string &version) {
    ordered_json downloads = ordered_json::object();
    const std::string prefix = base + "/Gorewright-" + version;
    downloads["macos"] = prefix + "-macos-apple-silicon.dmg";
    downloads["macosAppleSilicon"] = prefix + "-macos-apple-silicon.dmg";
    downloads["macosIntel"] = prefix + "-macos-intel.dmg";
    downloads["windows"] = prefix + "-windows.zip";
    downloads["windowsInstaller"] = prefix + "-Setup-windows.exe";
    return downloads;
}

ordered_json check_for_updates(const UpdateCheckInput &input) {
    const bool commit_known = input.current_commit && !input.current_commit->empty();
    ordered_json current = ordered_json::object();
    current["version"] = input.current_version;
    current["commit"] = commit_known ? ordered_json(*input.current_commit) : ordered_json(nullptr);

    ordered_json result = ordered_json::object();
    result["current"] = current;
    result["latest"] = nullptr;
    result["updateAvailable"] = false;
    result["checked"] = false;
    result["error"] = nullptr;
    result["downloads"] = default_downloads(input.release_base_url, input.current_version);

    try {
        const std::string macos_url = input.release_base_url + "/macos.json";
        const std::string windows_url = input.release_base_url + "/windows.json";
        const ordered_json macos = fetch_json(macos_url, input.fetch);
        const ordered_json windows = fetch_json(windows_url, input.fetch);

        // The macOS manifest wins; the Windows one is asked only when the macOS value is missing
        // or falsy. A hit is always returned as text, which the get<std::string>() on the commit
        // below relies on.
        auto first_truthy = [&](const char *key) -> ordered_json {
            for (const ordered_json *manifest : {&macos, &windows}) {
                const ordered_json value = member(*manifest, key);
                if (truthy(value)) {
                    return text_form(value);
                }
            }
            return nullptr;
        };
        const ordered_json latest_commit = first_truthy("commit");
        const ordered_json latest_version = first_truthy("version");

        ordered_json downloads = result["downloads"];
        const ordered_json macos_downloads = member(macos, "downloads");
        const ordered_json windows_downloads = member(windows, "downloads");
        for (const char *key : {"macos", "macosAppleSilicon", "macosIntel"}) {
            const ordered_json value = member(macos_downloads, key);
            // Addresses are replaced one by one, so a manifest that lists only some leaves the
            // others at their defaults, which are built from the running version.
            if (truthy(value)) {
                downloads[key] = value;
            }
        }
        for (const char *key : {"windows", "windowsInstaller"}) {
            const ordered_json value = member(windows_downloads, key);
            if (truthy(value)) {
                downloads[key] = value;
            }
        }

        ordered_json latest = ordered_json::object();
        latest["commit"] = latest_commit;
        latest["version"] = latest_version;
        latest["macosManifest"] = macos_url;
        latest["windowsManifest"] = windows_url;

        bool update = false;
        // Any difference between the commits counts, not just a newer one: equal version numbers
        // with different commits still give true. Versions decide only when either commit is
        // unknown, and a version without digits then compares as 0 and gives no update.
        if (commit_known && !latest_commit.is_null()) {
            update = *input.current_commit != latest_commit.get<std::string>();
        } else if (!latest_version.is_null()) {
            update = compare_versions(input.current_version, latest_version) == -1;
        }

        result["latest"] = std::move(latest);
        result["updateAvailable"] = update;
        result["checked"] = true;
        result["downloads"] = std::move(downloads);
    } catch (const std::exception &error) {
        // The text can quote the release address, which comes from the environment.
        result["error"] = "Could not check for updates: " + valid_utf8(error.what());
    }
    return result;
}

} // namespace gw::service
