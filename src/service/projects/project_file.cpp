#include "service/projects/project_file.hpp"

#include "service/http/file_names.hpp"
#include "service/json/json_reader.hpp"
#include "text/utf8_text.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

constexpr const char *kManifestEntry = "manifest.json";
constexpr const char *kModelEntry = "model.stl";
constexpr std::string_view kOpenFailed = "Could not open project: ";

// Messages can quote what the project holds (an entry name); they reach the client as JSON.
[[noreturn]] void refuse(const std::string &message) {
    throw ProjectFileError(valid_utf8(message));
}

// The text returned by libzip belongs to the error object, so it is copied into a string before
// zip_error_fini releases it.
std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Discarding drops the archive without writing pending changes and releases the source it took
// over, so an exception halfway through building or reading needs no other cleanup.
struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// An entry has to be closed while its archive is still open; read_entry keeps its Entry local, so
// it is gone before the caller's Archive is.
struct EntryCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Failures that mean the bytes are no intact archive; the caller then tries the legacy form.
struct DamagedArchive : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Codes for a bad checksum, inconsistent structure, early end, failed read or seek, or a broken
// deflate stream. Other codes, such as a lack of memory or a missing password, say nothing against
// the archive itself and do not lead to the legacy form.
bool damage_code(int code) {
    return code == ZIP_ER_CRC || code == ZIP_ER_INCONS || code == ZIP_ER_EOF ||
           code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_ZLIB ||
           code == ZIP_ER_NOZIP;
}

// Does not return: the code picks the exception. ZIP_ER_CRC throws DamagedArchive, which
// read_project catches to try the legacy form, while ZIP_ER_NOPASSWD ends the whole read with a
// message to the client.
[[noreturn]] void entry_failure(const char *name, int code) {
    const std::string text = std::string("cannot extract ") + name + ": " + zip_error_text(code);
    if (damage_code(code)) {
        throw DamagedArchive(text);
    }
    refuse(std::string(kOpenFailed) + text);
}

// Whitespace between JSON tokens: it is left out of a manifest as it is read.
bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A character of a literal (number, true, false, null): two literals that whitespace kept
// apart keep one space, so that dropping it never turns a broken text into valid JSON.
bool literal_char(char c) {
    return !json_space(c) && c != '{' && c != '}' && c != '[' && c != ']' && c != ':' && c != ',' &&
           c != '"';
}

// Keeps JSON text without the whitespace between its tokens, fed in pieces.
class CompactText {
public:
    void append(std::string_view piece) {
        for (const char c : piece) {
            if (in_string_) {
                text_ += c;
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    in_string_ = false;
                }
            } else if (json_space(c)) {
                spaced_ = true;
            } else {
                if (spaced_ && literal_char(c) && !text_.empty() && literal_char(text_.back())) {
                    text_ += ' ';
                }
                spaced_ = false;
                text_ += c;
                in_string_ = c == '"';
            }
        }
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
    bool in_string_ = false;
    bool escaped_ = false;
    bool spaced_ = false;
};

// The size an entry declares, once it passed the checks that need no inflating: a size it
// declares at all, at most `limits.entry_bytes`, and a compression ratio real models keep.
std::uint64_t declared_size(zip_t *archive, zip_uint64_t index, const char *name,
                            const ProjectReadLimits &limits) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        entry_failure(name, zip_error_code_zip(zip_get_error(archive)));
    }
    const std::string prefix = std::string(kOpenFailed) + "entry " + name;
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        refuse(prefix + " does not declare its size");
    }
    if (stat.size > limits.entry_bytes) {
        refuse(prefix + " is larger than " + std::to_string(limits.entry_bytes) + " bytes");
    }
    // Inflating costs time and memory that the stored bytes do not show: an entry that claims
    // to grow more than real models do is a bomb.
    if (stat.size > kRatioFreeEntryBytes && stat.size / limits.compression_ratio > stat.comp_size) {
        refuse(prefix + " inflates more than " + std::to_string(limits.compression_ratio) +
               " times its stored size");
    }
    return stat.size;
}

// Reads one entry in pieces into `keep(piece)`, which answers the bytes kept so far; refuses
// an entry that yields more than it declared or keeps more than `kept_limit`.
template <class Keep>
void read_entry(zip_t *archive, zip_int64_t index, const char *name, std::uint64_t declared,
                std::uint64_t kept_limit, Keep &&keep) {
    Entry file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        entry_failure(name, zip_error_code_zip(zip_get_error(archive)));
    }
    const std::string prefix = std::string(kOpenFailed) + "entry " + name;
    std::array<char, 1 << 16> chunk{};
    std::uint64_t inflated = 0;
    for (;;) {
        // One byte past the declared size tells that the header lies.
        const std::uint64_t wanted = std::min<std::uint64_t>(chunk.size(), declared + 1 - inflated);
        const zip_int64_t got = zip_fread(file.get(), chunk.data(), wanted);
        if (got < 0) {
            entry_failure(name, zip_error_code_zip(zip_file_get_error(file.get())));
        }
        if (got == 0) {
            break;
        }
        inflated += static_cast<std::uint64_t>(got);
        if (inflated > declared) {
            refuse(prefix + " holds more than the " + std::to_string(declared) +
                   " bytes it declares");
        }
        if (keep(std::string_view(chunk.data(), static_cast<std::size_t>(got))) > kept_limit) {
            refuse(prefix + " is larger than " + std::to_string(kept_limit) + " bytes");
        }
    }
}

std::string read_model_entry(zip_t *archive, zip_int64_t index, const char *name,
                             const ProjectReadLimits &limits) {
    std::string bytes;
    const std::uint64_t declared =
        declared_size(archive, static_cast<zip_uint64_t>(index), name, limits);
    bytes.reserve(static_cast<std::size_t>(declared));
    read_entry(archive, index, name, declared, limits.entry_bytes,
               [&bytes](std::string_view piece) {
                   bytes.append(piece);
                   return std::uint64_t{bytes.size()};
               });
    return bytes;
}

// The manifest without the whitespace between its tokens: what counts against its limit, so
// that an indented manifest of an earlier build reads as the compact one of the same workspace.
std::string read_manifest_entry(zip_t *archive, zip_int64_t index,
                                const ProjectReadLimits &limits) {
    CompactText text;
    const std::uint64_t declared =
        declared_size(archive, static_cast<zip_uint64_t>(index), kManifestEntry, limits);
    read_entry(archive, index, kManifestEntry, declared, limits.manifest_bytes,
               [&text](std::string_view piece) {
                   text.append(piece);
                   return std::uint64_t{text.text().size()};
               });
    return text.text();
}

// Checks every entry before any is inflated: two entries of one name (which one is meant is
// anyone's guess), and each entry's declared size and ratio. Answers what opening may hold at
// most: the manifest's kept text and the largest other entry (the model is one of them).
EntrySizes check_entries(zip_t *archive, zip_int64_t manifest_index,
                         const ProjectReadLimits &limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::set<std::string_view> names;
    EntrySizes sizes;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto at = static_cast<zip_uint64_t>(i);
        const char *name = zip_get_name(archive, at, 0);
        if (name == nullptr) {
            entry_failure("an entry", zip_error_code_zip(zip_get_error(archive)));
        }
        if (!names.insert(name).second) {
            refuse(std::string(kOpenFailed) + "the archive holds more than one entry named " +
                   name);
        }
        const std::uint64_t declared = declared_size(archive, at, name, limits);
        if (i == manifest_index) {
            sizes.manifest_bytes = std::min(declared, limits.manifest_bytes);
        } else {
            sizes.model_bytes = std::max(sizes.model_bytes, declared);
        }
    }
    return sizes;
}

// A falsy JSON value gives `fallback`; a text gives itself; anything else its JSON text.
std::string text_or(const ordered_json &value, std::string_view fallback) {
    // Each type test stands before its get, which would throw on another type. Null, false, 0, an
    // empty text, [] and {} are falsy; the text "0" is not.
    const bool falsy = value.is_null() || (value.is_boolean() && !value.get<bool>()) ||
                       (value.is_number() && value.get<double>() == 0.0) ||
                       (value.is_string() && value.get_ref<const std::string &>().empty()) ||
                       ((value.is_array() || value.is_object()) && value.empty());
    if (falsy) {
        return std::string(fallback);
    }
    // Dumping a text would add quotes and escapes, so texts are taken as they are; the number 12
    // becomes "12".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Gives null for a missing key, for a stored null and for a parent that is no object, so lookups
// can be chained: without "model", asking the result for "path" is null again and text_or supplies
// the fallback. The value is a copy and does not depend on the parent's lifetime.
ordered_json member_or_null(const ordered_json &object, const char *key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? ordered_json(nullptr) : *it;
}

// A workspace that is missing or of another type becomes {}, which keeps the promise that
// ProjectContents holds an object.
ordered_json workspace_of(const ordered_json &document) {
    ordered_json workspace = member_or_null(document, "workspace");
    return workspace.is_object() ? workspace : ordered_json::object();
}

// The service's one JSON reader: nesting depth bounded, one value and nothing after it, and a
// failure message that quotes none of the (possibly binary) input.
ordered_json parse_json_or_refuse(std::string_view text, std::string_view what) {
    try {
        return read_json_text(text);
    } catch (const JsonTextError &error) {
        refuse(std::string(kOpenFailed) + std::string(what) + ": " + error.what());
    }
}

ProjectContents read_archive(zip_t *archive, const ProjectReadLimits &limits,
                             const BeforeInflating &before_inflating) {
    const zip_int64_t manifest_index = zip_name_locate(archive, kManifestEntry, 0);
    const EntrySizes sizes = check_entries(archive, manifest_index, limits);
    if (manifest_index < 0) {
        refuse("Project manifest is missing");
    }
    if (before_inflating) {
        before_inflating(sizes);
    }
    const std::string manifest_text = read_manifest_entry(archive, manifest_index, limits);
    const ordered_json manifest = parse_json_or_refuse(manifest_text, "manifest");
    if (!manifest.is_object()) {
        refuse(std::string(kOpenFailed) + "manifest is not a JSON object");
    }
    const ordered_json format = member_or_null(manifest, "format");
    if (!format.is_string() || format.get<std::string>() != kProjectFormat) {
        refuse("This is not a Gorewright project file");
    }
    const ordered_json model = member_or_null(manifest, "model");
    const std::string entry_name = text_or(member_or_null(model, "path"), kModelEntry);
    ProjectContents contents;
    contents.model_filename = text_or(member_or_null(model, "filename"), kModelEntry);
    const zip_int64_t model_index = zip_name_locate(archive, entry_name.c_str(), 0);
    if (model_index < 0) {
        refuse("Project STL is missing");
    }
    contents.stl_bytes = read_model_entry(archive, model_index, entry_name.c_str(), limits);
    contents.workspace = workspace_of(manifest);
    return contents;
}

// Parses the complete input as one JSON document, so bytes that are neither form end here with a
// refusal that names the JSON failure.
ProjectContents read_legacy(std::string_view bytes) {
    const ordered_json document = parse_json_or_refuse(bytes, "not a project archive or document");
    if (!document.is_object()) {
        refuse(std::string(kOpenFailed) + "project document is not a JSON object");
    }
    const ordered_json format = member_or_null(document, "format");
    const ordered_json model = member_or_null(document, "model");
    const ordered_json data = member_or_null(model, "data");
    // Only the presence of model data is judged here. A value such as 5 still fits, since text_or
    // turns it into "5", and is then refused below as invalid base64.
    const bool fits = format.is_string() && format.get<std::string>() == kProjectFormat &&
                      model.is_object() && text_or(data, "") != "";
    if (!fits) {
        refuse(std::string(kOpenFailed) + "not a legacy Gorewright project");
    }
    ProjectContents contents;
    // The type test comes first because get would throw on data that is no text. Decoding goes
    // straight into the result, which is dropped when the refusal throws.
    if (!data.is_string() || !decode_base64_strict(data.get<std::string>(), contents.stl_bytes)) {
        refuse(std::string(kOpenFailed) + "model data is not valid base64");
    }
    contents.model_filename = text_or(member_or_null(model, "filename"), kModelEntry);
    contents.workspace = workspace_of(document);
    return contents;
}

// Maps 'A' to 0, 'a' to 26 and '0' to 52. The padding sign gives -1 like any foreign character,
// which is how the decoder rejects "=" in a wrong place.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Adds one stored entry whose bytes stay owned by the caller until the archive is closed.
void add_stored_entry(zip_t *archive, const char *name, std::string_view bytes, std::time_t mtime) {
    zip_source_t *source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr) {
        throw std::runtime_error(std::string("zip: ") + zip_strerror(archive));
    }
    // On success the archive owns the source; on failure it still belongs to this function, hence
    // the free in the error branch only.
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error(std::string("zip: ") + zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The upper 16 bits of the external attributes carry the Unix file mode when the entry is
    // marked as made on Unix.
    constexpr zip_uint32_t kRegularFile = 0100644u << 16; // -rw-r--r-- for unzip
    if (zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_mtime(archive, at, mtime, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kRegularFile) != 0) {
        throw std::runtime_error(std::string("zip: ") + zip_strerror(archive));
    }
}

} // namespace

std::string project_manifest_text(std::string_view display_name, const ordered_json &workspace) {
    ordered_json model = ordered_json::object();
    model["filename"] = std::string(display_name);
    model["mediaType"] = "model/stl";
    model["path"] = kModelEntry;
    ordered_json manifest = ordered_json::object();
    manifest["format"] = kProjectFormat;
    manifest["version"] = 2;
    manifest["model"] = std::move(model);
    manifest["workspace"] = workspace.is_object() ? workspace : ordered_json::object();
    return manifest.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
}

std::string build_project_archive(std::string_view display_name, const ordered_json &workspace,
                                  std::string_view stl_bytes, std::time_t saved_at,
                                  std::time_t model_modified_at, std::uint64_t max_manifest_bytes) {
    const std::string manifest = project_manifest_text(display_name, workspace);
    // Open reads no longer manifest: a project saved beyond it could never be opened again.
    if (manifest.size() > max_manifest_bytes) {
        throw ProjectTooLarge("Project workspace is too large to save: its manifest would take " +
                              std::to_string(manifest.size()) + " bytes, more than the " +
                              std::to_string(max_manifest_bytes) + " a project can hold");
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("zip: " + text);
    }
    // The buffer outlives the archive: it holds the written bytes after zip_close.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    Archive archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("zip: " + text);
    }
    zip_error_fini(&error);
    zip_source_keep(buffer);

    add_stored_entry(archive.get(), kManifestEntry, manifest, saved_at);
    add_stored_entry(archive.get(), kModelEntry, stl_bytes, model_modified_at);
    if (zip_close(archive.get()) != 0) {
        throw std::runtime_error(std::string("zip: ") + zip_strerror(archive.get()));
    }
    (void)archive.release(); // closed, nothing left to discard

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        zip_source_open(buffer) != 0) {
        throw std::runtime_error("zip: cannot read the written archive");
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
        throw std::runtime_error("zip: cannot read the written archive");
    }
    return bytes;
}

std::string project_download_name(std::string_view display_name) {
    std::string stem = name_stem(display_name);
    if (stem.empty()) {
        stem = "gorewright";
    }
    std::string name = file_name_characters(stem);
    // Trims dashes at both ends: "-rev-" has its first other character at 1 and its last at 3,
    // which gives length 3 and "rev". A name of dashes alone becomes empty and takes the default.
    const auto first = name.find_first_not_of('-');
    name = first == std::string::npos ? std::string()
                                      : name.substr(first, name.find_last_not_of('-') - first + 1);
    return (name.empty() ? std::string("gorewright") : name) + ".gorewright";
}

ProjectContents read_project(std::string_view bytes, const ProjectReadLimits &limits,
                             const BeforeInflating &before_inflating) {
    if (bytes.empty()) {
        refuse("Project file is empty");
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        refuse(std::string(kOpenFailed) + "out of memory");
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return read_legacy(bytes);
    }
    try {
        return read_archive(archive.get(), limits, before_inflating);
    } catch (const DamagedArchive &) {
        archive.reset();
        return read_legacy(bytes);
    }
}

// Clears the output first and fills it group by group, so after a false result it may hold the
// groups before the bad one and must not be used. An empty text succeeds with no bytes.
bool decode_base64_strict(std::string_view text, std::string &out) {
    out.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    // Only the last two characters can count as padding: "TWE=" has one, "TQ==" two. An "="
    // anywhere else is later looked up as a digit and fails.
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    out.reserve(text.size() / 4 * 3);
    for (std::size_t group = 0; group < text.size(); group += 4) {
        const bool last = group + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int sextet = 0;
            if (k < digits) {
                sextet = base64_value(text[group + k]);
                if (sextet < 0) {
                    return false;
                }
            }
            // Four sextets make 24 bits, with padding as zero. "TWE=" gives 19, 22, 4 and 0, so
            // the value is 0x4D6100; its three digits yield the two bytes "Ma". Two digits yield
            // one byte and four yield three.
            value = (value << 6) | static_cast<std::uint32_t>(sextet);
        }
        out += static_cast<char>((value >> 16) & 0xff);
        if (digits >= 3) {
            out += static_cast<char>((value >> 8) & 0xff);
        }
        if (digits == 4) {
            out += static_cast<char>(value & 0xff);
        }
    }
    return true;
}

} // namespace gw::service
