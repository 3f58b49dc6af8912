#include "service_fixture.hpp"

#include "io/stl.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/file_names.hpp"
#include "service/http/http_types.hpp"
#include "service/models/model_store.hpp"
#include "service/projects/project_file.hpp"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using gw::service::ordered_json;
using gw::service::ProjectFileError;
namespace fs = std::filesystem;

// Makes an archive with the given entries, in order, with libzip's defaults (deflated).
std::string make_zip(const std::vector<std::pair<std::string, std::string>> &entries) {
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written to a growable memory buffer, so no temporary file is needed.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // The archive takes ownership of its source and releases it in zip_close. The extra reference
    // keeps the buffer alive so that the result can be read afterwards; the zip_source_free below
    // gives it back.
    zip_source_keep(buffer);
    for (const auto &[name, bytes] : entries) {
        // The final 0 tells libzip not to free the data. It is not copied either, and is read only
        // at zip_close, so the strings in `entries` must live until then.
        zip_source_t *source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), source, 0);
    }
    // Nothing is compressed or written before this call, so the size and the bytes can be fetched
    // only after it.
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    std::string out(stat.size, '\0');
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// One entry of an archive written byte by byte: `data` as stored (deflated when `deflated`),
// with the declared size and checksum given, true or not.
struct RawEntry {
    std::string name;
    std::string data;
    bool deflated = false;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
};

RawEntry stored_entry(const std::string &name, const std::string &data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    return {name, data, false, size, crc};
}

// A ZIP archive of the entries, in order, as a writer that trusts its input makes it (names
// may repeat, sizes may lie).
std::string raw_zip(const std::vector<RawEntry> &entries) {
    std::string out;
    std::string directory;
    auto put = [](std::string &to, std::uint64_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            to += static_cast<char>((value >> (8 * k)) & 0xff);
        }
    };
    for (const auto &entry : entries) {
        const std::size_t offset = out.size();
        auto common = [&](std::string &to) {
            put(to, 20, 2);                     // version needed
            put(to, 0, 2);                      // flags
            put(to, entry.deflated ? 8 : 0, 2); // method
            put(to, 0, 4);                      // time and date
            put(to, entry.crc, 4);
            put(to, entry.data.size(), 4); // stored size
            put(to, entry.size, 4);        // declared size
            put(to, entry.name.size(), 2);
            put(to, 0, 2); // extra field
        };
        put(out, 0x04034b50, 4);
        common(out);
        out += entry.name;
        out += entry.data;
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2); // version made by
        common(directory);
        put(directory, 0, 6); // comment length, disk, internal attributes
        put(directory, 0, 4); // external attributes
        put(directory, offset, 4);
        directory += entry.name;
    }
    const std::size_t directory_at = out.size();
    out += directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, directory.size(), 4);
    put(out, directory_at, 4);
    put(out, 0, 2);
    return out;
}

// model.stl deflated: a binary STL of `faces` faces whose corners are all at the origin (zero
// area), made piece by piece so that its inflated bytes are never held.
RawEntry zero_area_stl_deflated(std::uint32_t faces) {
    std::string head(80, '\0');
    for (int k = 0; k < 4; ++k) {
        head += static_cast<char>((faces >> (8 * k)) & 0xff);
    }
    const std::string zeros(1 << 20, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string deflated;
    std::array<char, 1 << 16> out{};
    uLong crc = crc32(0, nullptr, 0);
    auto feed = [&](const std::string &piece, std::size_t length, int flush) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(piece.data()), static_cast<uInt>(length));
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data()));
        stream.avail_in = static_cast<uInt>(length);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            deflated.append(out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    const std::uint64_t size = 84 + std::uint64_t{50} * faces;
    feed(head, head.size(), Z_NO_FLUSH);
    for (std::uint64_t left = size - 84; left > 0;) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= length;
        feed(zeros, length, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&stream);
    return {"model.stl", deflated, true, static_cast<std::uint32_t>(size),
            static_cast<std::uint32_t>(crc)};
}

// 21,474,834 faces: just under 1 GiB inflated, about 1 MB deflated. Made once.
const RawEntry &gigabyte_of_zero_area_faces() {
    static const RawEntry entry = zero_area_stl_deflated(21474834);
    return entry;
}

// The message of the refusal that reading `bytes` raises; "" when it succeeds.
std::string open_failure(std::string_view bytes,
                         const gw::service::ProjectReadLimits &limits = {}) {
    try {
        gw::service::read_project(bytes, limits);
    } catch (const ProjectFileError &error) {
        EXPECT_EQ(gw::service::known_error_answer(error)->status, 400);
        return error.what();
    }
    return "";
}

// One triangle as ASCII STL. A later test searches for the text "vertex 1 0 0" in an archive, so
// changing that line affects more than the geometry.
const std::string kStl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                         "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n";

// Three faces with their corners on one line: no area at all.
gw::Mesh degenerate_triangles() {
    gw::Mesh mesh;
    mesh.vertices.resize(4, 3);
    mesh.vertices << 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0;
    mesh.faces.resize(3, 3);
    mesh.faces << 0, 1, 2, 1, 2, 3, 0, 1, 3;
    return mesh;
}

// The arguments are pasted into the JSON text unescaped, so they must not contain quotes or
// backslashes.
std::string manifest(const std::string &format, const std::string &path) {
    return R"({"format": ")" + format +
           R"(", "version": 2, "model": {"filename": "m.stl", "path": ")" + path +
           R"("}, "workspace": {"k": 1}})";
}

TEST(ProjectDownloadName, KeepsUnicodeLettersAndDigits) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My Part (rev 2).stl", "My-Part--rev-2.gorewright"},
        {"???.stl", "gorewright.gorewright"},
        {"-x-.stl", "x.gorewright"},
        {"a.b.stl", "a.b.gorewright"},
        {"\xC3\x9C"
         "ber Teil.stl",
         "\xC3\x9C"
         "ber-Teil.gorewright"},                     // Über Teil
        {"\xE9\x83\xA8\xE5\x93\x81\xE2\x85\xAB.stl", // 部品Ⅻ: Lo, Nl
         "\xE9\x83\xA8\xE5\x93\x81\xE2\x85\xAB.gorewright"},
        {"a\xF0\x9F\x98\x80"
         "b.stl",
         "a-b.gorewright"},          // emoji is no letter
        {".stl", ".stl.gorewright"}, // only dot first
        {"", "gorewright.gorewright"},
        {"bad\xFF.stl", "bad.gorewright"}, // invalid UTF-8
    };
    for (const auto &[display, expected] : cases) {
        EXPECT_EQ(gw::service::project_download_name(display), expected) << display;
    }
}

TEST(AttachmentDisposition, ExtendedFormOnlyForNamesThePlainFormCannotCarry) {
    EXPECT_EQ(gw::service::attachment_disposition("x.gorewright"),
              "attachment; filename=\"x.gorewright\"");
    // The plain form carries one underscore for the two bytes of the letter, and the extended form
    // percent-encodes each byte. The literal is split after \x9C because the b and e that follow
    // are hex digits and would be read as part of the escape.
    EXPECT_EQ(gw::service::attachment_disposition("\xC3\x9C"
                                                  "ber-Teil.gorewright"),
              "attachment; filename=\"_ber-Teil.gorewright\"; "
              "filename*=UTF-8''%C3%9Cber-Teil.gorewright");
    // A quote would end the quoted string early, so the plain form replaces it. The space may stay
    // there, but must be encoded in the extended form.
    EXPECT_EQ(gw::service::attachment_disposition("a\"b c.stl"),
              "attachment; filename=\"a_b c.stl\"; filename*=UTF-8''a%22b%20c.stl");
}

// Compact: an indented manifest of a 834 kB run-length selection came to 4.6 MB.
TEST(ProjectManifest, ExactTextWithEscapesAndKeyOrder) {
    const ordered_json workspace = ordered_json::parse(
        R"({"z": [1, 2.5, {"b": true, "a": null}], "note": "\u00e9 \ud83d\ude00 \n", "e": {}})");
    const std::string expected =
        R"({"format":"Gorewright Project","version":2,"model":{"filename":"\u00e9.stl",)"
        R"("mediaType":"model/stl","path":"model.stl"},"workspace":{"z":[1,2.5,{"b":true,)"
        R"("a":null}],"note":"\u00e9 \ud83d\ude00 \n","e":{}}})";
    EXPECT_EQ(gw::service::project_manifest_text("\xC3\xA9.stl", workspace), expected);
}

TEST(ProjectArchive, StoredEntriesInOrderThatUnzipAcceptsAndThatReadBack) {
    const ordered_json workspace = ordered_json::parse(R"({"cuts": [[0, 1]], "name": "x"})");
    const std::string archive =
        gw::service::build_project_archive("part.stl", workspace, kStl, 1700000000, 1600000000);

    // The process id keeps test processes that run at the same time from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("gw-project-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "p.gorewright";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before unzip opens it.
    std::ofstream(file, std::ios::binary) << archive;
    const std::string listing = (dir / "listing.txt").string();
    // An independent tool judges the archive, so unzip and zipinfo must be installed. Because of
    // the &&, the listing is written only if the integrity test passes, and one exit status covers
    // both commands.
    const std::string command = "unzip -t '" + file.string() + "' > /dev/null && zipinfo '" +
                                file.string() + "' > '" + listing + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "unzip refused the archive";
    std::ifstream in(listing);
    std::vector<std::string> entries;
    for (std::string line; std::getline(in, line);) {
        // zipinfo also prints a heading and a total; only the lines for entries begin with file
        // permissions.
        if (line.rfind("-rw", 0) == 0) {
            entries.push_back(line);
        }
    }
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].ends_with(" manifest.json")) << entries[0];
    EXPECT_TRUE(entries[1].ends_with(" model.stl")) << entries[1];
    for (const auto &entry : entries) {
        // "stor" is how zipinfo marks an entry kept without compression.
        EXPECT_NE(entry.find(" stor "), std::string::npos) << entry;
    }
    // The first local header is the manifest's, too.
    EXPECT_EQ(archive.compare(30, 13, "manifest.json"), 0);
    fs::remove_all(dir);

    const auto contents = gw::service::read_project(archive);
    EXPECT_EQ(contents.model_filename, "part.stl");
    EXPECT_EQ(contents.stl_bytes, kStl);
    // The dumps are compared as text, so the order of keys counts too.
    EXPECT_EQ(contents.workspace.dump(), workspace.dump());
}

TEST(ReadProject, ArchiveAnswersTable) {
    const std::string version_7 = R"({"format": "Gorewright Project", "version": 7})";
    // An archive without a manifest, or with one of another format, gets its own message.
    // Unreadable manifests and bytes that are no archive share the general prefix, whose tail
    // varies. The last row opens although its version is 7, so the version number alone does not
    // cause a refusal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Project file is empty"},
        {make_zip({{"model.stl", kStl}}), "Project manifest is missing"},
        {make_zip({{"manifest.json", manifest("Other", "model.stl")}, {"model.stl", kStl}}),
         "This is not a Gorewright project file"},
        {make_zip(
             {{"manifest.json", manifest("Gorewright Project", "mesh.stl")}, {"model.stl", kStl}}),
         "Project STL is missing"},
        {make_zip({{"manifest.json", "{not json"}, {"model.stl", kStl}}),
         "Could not open project: "},
        {make_zip({{"manifest.json", "[1]"}, {"model.stl", kStl}}), "Could not open project: "},
        {make_zip({{"manifest.json", "\"\xff\""}}), "Could not open project: "},
        {"just some notes\n", "Could not open project: "},
        {make_zip({{"manifest.json", version_7}, {"model.stl", kStl}}), ""},
    };
    for (const auto &[bytes, expected] : cases) {
        const std::string message = open_failure(bytes);
        // An expected text that ends in a space is a prefix; any other must match completely, and
        // "" means that the project opens. The empty case is tested first because back() must not
        // be called on an empty string.
        if (expected.empty() || expected.back() != ' ') {
            EXPECT_EQ(message, expected);
        } else {
            EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        }
    }
    // A manifest without "model", or with empty names, falls back to the entry "model.stl" and
    // the name "model.stl".
    const std::string empty_names =
        R"({"format": "Gorewright Project", "model": {"path": "", "filename": ""}})";
    for (const std::string &text : {version_7, empty_names}) {
        const auto contents =
            gw::service::read_project(make_zip({{"manifest.json", text}, {"model.stl", kStl}}));
        EXPECT_EQ(contents.model_filename, "model.stl");
        EXPECT_EQ(contents.stl_bytes, kStl);
        EXPECT_EQ(contents.workspace, ordered_json::object());
    }
}

// Sets the declared uncompressed size of `name` in its local and central headers.
void declare_size(std::string &archive, const std::string &name, std::uint32_t size) {
    auto put = [&](std::size_t at) {
        // ZIP headers store numbers with the lowest byte first: 100 becomes the bytes 64 00 00 00
        // in hex.
        for (int k = 0; k < 4; ++k) {
            archive[at + static_cast<std::size_t>(k)] = static_cast<char>((size >> (8 * k)) & 0xff);
        }
    };
    // The name can also occur in the data, as "model.stl" does in a manifest's path. Only
    // occurrences that sit at the right distance behind a header signature are patched.
    for (std::size_t at = archive.find(name); at != std::string::npos;
         at = archive.find(name, at + 1)) {
        // In a local header the name begins at offset 30 and the uncompressed size is at 22; in
        // the central directory these are 46 and 24. Both copies are changed so that they agree
        // with each other. The checksum and the compressed size stay as they were.
        if (archive.compare(at - 30, 4, "PK\x03\x04") == 0) {
            put(at - 30 + 22);
        } else if (archive.compare(at - 46, 4, "PK\x01\x02") == 0) {
            put(at - 46 + 24);
        }
    }
}

// Manifests and legacy documents are read like request bodies: one JSON text, nested at most
// kMaxJsonDepth deep. A deeper workspace used to overflow the stack while it was copied, and a
// NUL byte used to end the text, so that whatever followed it was ignored.
TEST(ReadProject, JsonThatIsNotOneTextOfBoundedDepthIsRefused) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Built by count, because a "\0" literal would be taken as an empty C string and add nothing.
    const std::string nul(1, '\0');
    // At about 200000 bytes this is far below the size bound for manifests, so the nesting is what
    // gets it refused.
    const std::string deep_manifest =
        R"({"format": "Gorewright Project", "workspace": {"w": )" + deep + "}}";
    const std::string legacy = R"({"format": "Gorewright Project", "model": {"data": "YQ=="}})";
    const std::string deep_legacy =
        R"({"format": "Gorewright Project", "model": {"data": "YQ=="}, "workspace": {"w": )" +
        deep + "}}";
    // Both readers get the same treatment: too deep a workspace, and a tail after a complete
    // document, either behind a NUL byte or as a second JSON value.
    const std::vector<std::string> projects = {
        make_zip({{"manifest.json", deep_manifest}, {"model.stl", kStl}}),
        make_zip({{"manifest.json", manifest("Gorewright Project", "model.stl") + nul + "{[junk"},
                  {"model.stl", kStl}}),
        make_zip({{"manifest.json", manifest("Gorewright Project", "model.stl") + " 2"},
                  {"model.stl", kStl}}),
        deep_legacy,
        legacy + nul + "anything at all",
    };
    for (const auto &bytes : projects) {
        const std::string message = open_failure(bytes);
        EXPECT_EQ(message.rfind("Could not open project: ", 0), 0u) << message;
    }
    EXPECT_EQ(open_failure(legacy), ""); // the same document without the tail opens
}

// A workspace whose manifest comes to exactly `bytes` (at least 100).
ordered_json workspace_of_manifest_size(std::size_t bytes) {
    ordered_json workspace = {{"pad", ""}};
    const std::size_t base = gw::service::project_manifest_text("m.stl", workspace).size();
    workspace["pad"] = std::string(bytes - base, 'x');
    return workspace;
}

// The text an earlier build wrote: the same manifest indented by two spaces a level, every
// character outside ASCII escaped.
std::string indented_manifest(const ordered_json &workspace) {
    return ordered_json::parse(gw::service::project_manifest_text("m.stl", workspace))
        .dump(2, ' ', true);
}

// Save refused no workspace, and open read manifests of at most 4 MiB: a workspace of an 834
// kB body was saved and could never be opened again. One limit holds at both ends now: what
// save writes, open reads, and what open would refuse, save refuses.
TEST(ProjectManifestLimit, SaveRefusesWhatOpenWouldRefuseAndOpenReadsWhatSaveWrote) {
    const std::uint64_t limit = 5000;
    const gw::service::ProjectReadLimits limits{.manifest_bytes = limit};
    for (const std::size_t size : {limit - 1, limit, limit + 1}) {
        const ordered_json workspace = workspace_of_manifest_size(size);
        std::string archive;
        try {
            archive = gw::service::build_project_archive("m.stl", workspace, kStl, 0, 0, limit);
        } catch (const gw::service::ProjectTooLarge &error) {
            EXPECT_GT(size, limit) << error.what();
            EXPECT_EQ(std::string(error.what()),
                      "Project workspace is too large to save: its manifest would take 5001 "
                      "bytes, more than the 5000 a project can hold");
            // The same manifest written anyway is what open refuses.
            const std::string forced = gw::service::build_project_archive(
                "m.stl", workspace, kStl, 0, 0, gw::service::kMaxProjectManifestBytes);
            EXPECT_EQ(open_failure(forced, limits),
                      "Could not open project: entry manifest.json is larger than 5000 bytes");
            continue;
        }
        EXPECT_LE(size, limit);
        EXPECT_EQ(open_failure(archive, limits), "");
        EXPECT_EQ(gw::service::read_project(archive, limits).workspace, workspace);
    }
    // The service's own limit: the largest workspace that a save body can carry fits whole.
    EXPECT_GE(gw::service::kMaxProjectManifestBytes,
              4 * std::uint64_t{gw::service::kSaveBodyBytes});
}

// Earlier builds indented the manifest. Its whitespace is not counted: an indented manifest
// opens whenever the compact one of its workspace fits, however deep the indentation.
TEST(ProjectManifestLimit, IndentedManifestsOfEarlierBuildsCountAsCompact) {
    const std::uint64_t limit = 5000;
    const gw::service::ProjectReadLimits limits{.manifest_bytes = limit};
    ordered_json deep = workspace_of_manifest_size(limit - 400);
    ordered_json inner = ordered_json::array();
    for (int k = 0; k < 150; ++k) {
        inner.push_back(k % 10);
    }
    for (int level = 0; level < 12; ++level) {
        inner = ordered_json::array({inner});
    }
    deep["nested"] = inner;
    ASSERT_LE(gw::service::project_manifest_text("m.stl", deep).size(), limit);
    const std::string indented = indented_manifest(deep);
    ASSERT_GT(indented.size(), limit + 1000);
    const std::string archive =
        raw_zip({stored_entry("manifest.json", indented), stored_entry("model.stl", kStl)});
    EXPECT_EQ(gw::service::read_project(archive, limits).workspace, deep);

    // Dropping whitespace never mends a broken manifest: "[1 2]" stays two numbers.
    const std::string broken = R"({"format": "Gorewright Project", "workspace": {"w": [1 2]}})";
    EXPECT_EQ(open_failure(
                  raw_zip({stored_entry("manifest.json", broken), stored_entry("model.stl", kStl)}))
                  .rfind("Could not open project: manifest: ", 0),
              0u);
}

// What an 8 MiB save body became in an earlier build: the client's workspace shape (a
// run-length selection, lines of points) indented, here several times its body.
TEST(ProjectManifestLimit, IndentedManifestOfAFullSaveBodyOpens) {
    ordered_json runs = ordered_json::array();
    ordered_json points = ordered_json::array();
    for (int k = 0; k < 750000; ++k) { // 7 bytes each
        runs.push_back(123456);
    }
    for (int k = 0; k < 59000; ++k) { // 50 bytes each
        points.push_back({{"position", {-12.345678, 0.5, 33.25}}, {"face", 654321}});
    }
    const ordered_json workspace = {
        {"version", 1},
        {"selection", {{"faceCount", 5000000}, {"runs", runs}}},
        {"lines", {{{"id", "seam-a"}, {"kind", "seam"}, {"points", points}}}}};
    const std::string body = ordered_json{
        {"model_id", "00000000-0000-4000-8000-000000000000"},
        {"workspace", workspace}}.dump();
    ASSERT_LE(body.size(), gw::service::kSaveBodyBytes);
    ASSERT_GT(body.size(), gw::service::kSaveBodyBytes - (200u << 10));
    const std::string indented = indented_manifest(workspace);
    ASSERT_GT(indented.size(), 2 * gw::service::kSaveBodyBytes);
    const std::string archive =
        raw_zip({stored_entry("manifest.json", indented), stored_entry("model.stl", kStl)});
    EXPECT_EQ(gw::service::read_project(archive).workspace, workspace);
}

// A small archive can hold a manifest that inflates to gigabytes. It is refused by its ratio
// before inflating, and by the size it declares while inflating.
TEST(ReadProject, ManifestThatInflatesFarIsRefused) {
    const std::string big_manifest = R"({"format": "Gorewright Project", "workspace": {"pad": ")" +
                                     std::string(5u << 20, 'x') + R"("}})";
    const std::string honest = make_zip({{"manifest.json", big_manifest}, {"model.stl", kStl}});
    ASSERT_LT(honest.size(), 100000u); // deflated
    EXPECT_EQ(open_failure(honest), "Could not open project: entry manifest.json inflates more "
                                    "than 100 times its stored size");
    std::string understated = honest;
    declare_size(understated, "manifest.json", 100);
    EXPECT_EQ(open_failure(understated),
              "Could not open project: entry manifest.json holds more than the 100 bytes it "
              "declares");
    // A workspace of a few hundred kilobytes, however well it compresses.
    const std::string fair = R"({"format": "Gorewright Project", "workspace": {"pad": ")" +
                             std::string(500000, 'x') + R"("}})";
    EXPECT_EQ(open_failure(make_zip({{"manifest.json", fair}, {"model.stl", kStl}})), "");
}

// A 1 MB project whose model.stl inflates to 1 GiB of zero-area faces was opened and stored.
// Now every entry is checked by the sizes it declares before any is inflated, and inflating
// stops one byte past the declared size.
TEST(ReadProject, ZipBombsAreRefusedBeforeTheyInflate) {
    const RawEntry &bomb = gigabyte_of_zero_area_faces();
    ASSERT_LT(bomb.data.size(), 2u << 20);
    const RawEntry manifest_entry =
        stored_entry("manifest.json", manifest("Gorewright Project", "model.stl"));
    std::uint64_t model_bytes_seen = 0;
    bool inflated = false;
    try {
        gw::service::read_project(raw_zip({manifest_entry, bomb}), {},
                                  [&](const gw::service::EntrySizes &sizes) {
                                      inflated = true;
                                      model_bytes_seen = sizes.model_bytes;
                                  });
        ADD_FAILURE() << "the bomb was opened";
    } catch (const ProjectFileError &error) {
        EXPECT_EQ(std::string(error.what()), "Could not open project: entry model.stl inflates "
                                             "more than 100 times its stored size");
    }
    EXPECT_FALSE(inflated);
    EXPECT_EQ(model_bytes_seen, 0u);

    // The same stream declared as 2 MiB: inflating stops at 2 MiB + 1.
    RawEntry lying = bomb;
    lying.size = 2u << 20;
    EXPECT_EQ(open_failure(raw_zip({manifest_entry, lying})),
              "Could not open project: entry model.stl holds more than the 2097152 bytes it "
              "declares");

    // An honest ratio passes, and the caller learns the sizes before anything is inflated.
    const std::string archive = raw_zip({manifest_entry, stored_entry("model.stl", kStl)});
    gw::service::read_project(archive, {}, [&](const gw::service::EntrySizes &sizes) {
        model_bytes_seen = sizes.model_bytes;
    });
    EXPECT_EQ(model_bytes_seen, kStl.size());
}

TEST(ReadProject, DuplicateEntryNamesAreRefused) {
    const RawEntry manifest_entry =
        stored_entry("manifest.json", manifest("Gorewright Project", "model.stl"));
    const RawEntry model = stored_entry("model.stl", kStl);
    const std::vector<std::vector<RawEntry>> archives = {
        {manifest_entry, model, model},
        {manifest_entry, manifest_entry, model},
    };
    for (const auto &entries : archives) {
        EXPECT_EQ(open_failure(raw_zip(entries))
                      .rfind("Could not open project: the archive holds more than one entry "
                             "named ",
                             0),
                  0u);
    }
    EXPECT_EQ(open_failure(raw_zip({manifest_entry, model})), "");
}

// Failures quote no raw bytes of the project: a binary file or a manifest in another encoding
// used to put invalid UTF-8 into the message, which then could not be sent as JSON.
TEST(ReadProject, MessagesAreValidUtf8) {
    // The length is given because the bytes contain NULs; without it the string would end after
    // the first 8 of its 19 bytes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\xc3", 19);
    // The two middle bytes are accented letters in Latin-1 but not valid UTF-8. They stand in an
    // ordinary literal because raw strings do not interpret \x escapes.
    const std::string latin1 = R"({"format": "Gorewright Project", "model": {"filename": "Gr)"
                               "\xFC\xDF"
                               R"(.stl"}})";
    // The first two are no archives and reach the legacy reader; the other two are valid archives
    // whose manifests cannot be decoded. Thus the messages of both paths are checked.
    const std::vector<std::string> projects = {
        png,
        latin1,
        make_zip({{"manifest.json", latin1}, {"model.stl", kStl}}),
        make_zip({{"manifest.json", "\xFF\xFE{"}, {"model.stl", kStl}}),
    };
    for (const auto &bytes : projects) {
        const std::string message = open_failure(bytes);
        EXPECT_EQ(message.rfind("Could not open project: ", 0), 0u) << message;
        EXPECT_TRUE(gw::service::testing::is_valid_utf8(message)) << message;
    }
}

TEST(ReadProject, DamagedArchiveFallsBackToTheLegacyReader) {
    std::string archive =
        gw::service::build_project_archive("p.stl", ordered_json::object(), kStl, 0, 0);
    // The search finds the text only because the entry is stored uncompressed. Changing one byte
    // leaves all sizes and headers intact, so the checksum alone gives the damage away.
    archive[archive.find("vertex 1 0 0")] = 'V'; // stored data no longer matches its CRC
    EXPECT_EQ(open_failure(archive).rfind("Could not open project: ", 0), 0u);
}

TEST(ReadProject, RefusesEntriesLargerThanTheLimitBeforeReadingThem) {
    // A few hundred bytes that claim a 4 GiB model.
    std::string crafted =
        gw::service::build_project_archive("p.stl", ordered_json::object(), kStl, 0, 0);
    declare_size(crafted, "model.stl", 0xFFFFFFF0u);
    const std::string message = open_failure(crafted);
    EXPECT_EQ(message.rfind("Could not open project: ", 0), 0u);
    EXPECT_NE(message.find("larger than 1073741824 bytes"), std::string::npos) << message;

    // Honest sizes above a lower limit; an entry that reads longer than its header says stops
    // one byte past it.
    const std::string big(5000, 'x');
    const std::string plain = make_zip(
        {{"manifest.json", manifest("Gorewright Project", "model.stl")}, {"model.stl", big}});
    EXPECT_NE(open_failure(plain, {.entry_bytes = 1000}).find("larger than 1000 bytes"),
              std::string::npos);
    std::string understated = plain;
    declare_size(understated, "model.stl", 10);
    EXPECT_EQ(open_failure(understated, {.entry_bytes = 1000}),
              "Could not open project: entry model.stl holds more than the 10 bytes it declares");
}

TEST(ReadProject, LegacyDocument) {
    const std::string good =
        R"({"format": "Gorewright Project", "model": {"filename": "dir/a.stl",)"
        R"( "data": "c29saWQgdAo="}, "workspace": {"w": [1]}})";
    const auto contents = gw::service::read_project(good);
    // The directory is kept here, so callers must not take this name for a bare file name.
    EXPECT_EQ(contents.model_filename, "dir/a.stl");
    EXPECT_EQ(contents.stl_bytes, "solid t\n");
    EXPECT_EQ(contents.workspace.dump(), R"({"w":[1]})");

    // A missing file name and a workspace that is not an object are replaced by defaults rather
    // than refused.
    const auto unnamed = gw::service::read_project(
        R"({"format": "Gorewright Project", "model": {"data": "YQ=="}, "workspace": [1]})");
    EXPECT_EQ(unnamed.model_filename, "model.stl");
    EXPECT_EQ(unnamed.workspace, ordered_json::object());

    // A missing or empty "data", another format, or a "model" that is not an object means that the
    // document is not taken for a legacy project, so all of them share one exact message.
    const std::vector<std::string> not_legacy = {
        R"({"format": "Gorewright Project", "model": {}})",
        R"({"format": "Gorewright Project", "model": {"data": ""}})",
        R"({"format": "Other", "model": {"data": "YQ=="}})",
        R"({"format": "Gorewright Project", "model": "YQ=="})",
    };
    for (const auto &document : not_legacy) {
        EXPECT_EQ(open_failure(document),
                  "Could not open project: not a legacy Gorewright project");
    }
    // The \n in the first document is a JSON escape, so the decoded string holds a real line
    // break, which the base64 decoder refuses. Only the prefix is compared, as the reasons differ.
    const std::vector<std::string> bad_data = {
        R"({"format": "Gorewright Project", "model": {"data": "c29s\naWQg"}})",
        R"({"format": "Gorewright Project", "model": {"data": "YQ="}})",
        R"({"format": "Gorewright Project", "model": {"data": 12}})",
        R"([1, 2])",
    };
    for (const auto &document : bad_data) {
        EXPECT_EQ(open_failure(document).rfind("Could not open project: ", 0), 0u) << document;
    }
}

TEST(DecodeBase64Strict, AcceptsOnlyCanonicalPadding) {
    // A null pointer marks text that must be refused: missing or short padding, padding before the
    // end, white space, and the URL-safe characters - and _. In "+/+/" the values 62 and 63
    // alternate, which packs into the bytes fb ff bf.
    const std::vector<std::pair<std::string, const char *>> cases = {
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"+/+/", "\xfb\xff\xbf"},
        {"YQ", nullptr},
        {"YQ=", nullptr},
        {"Y===", nullptr},
        {"YQ==YWJj", nullptr},
        {"YW J", nullptr},
        {"YWJj\n", nullptr},
        {"YW-_", nullptr},
        {"=YWJ", nullptr},
    };
    for (const auto &[text, expected] : cases) {
        std::string out;
        const bool ok = gw::service::decode_base64_strict(text, out);
        EXPECT_EQ(ok, expected != nullptr) << text;
        // Without the second condition, refused text that was wrongly accepted would compare a
        // string with a null pointer.
        if (ok && expected != nullptr) {
            EXPECT_EQ(out, expected) << text;
        }
    }
}

// Adds the upload, save and open requests to the service fixture. `open` sends raw bytes as the
// multipart field "file", so a test can pass a saved answer straight back or hand in damaged data.
class ProjectRoutesTest : public gw::service::testing::ServiceTest {
protected:
    ordered_json upload(const std::string &name, const std::string &bytes) {
        const auto res = client->Post(
            "/api/upload-stl", httplib::MultipartFormDataItems{{"file", bytes, name, "model/stl"}});
        EXPECT_TRUE(res && res->status == 200);
        return ordered_json::parse(res->body);
    }
    httplib::Result save(const ordered_json &body) {
        return client->Post("/api/save-project", body.dump(), "application/json");
    }
    httplib::Result open(const std::string &bytes, const std::string &name = "p.gorewright") {
        return client->Post("/api/open-project",
                            httplib::MultipartFormDataItems{{"file", bytes, name, ""}});
    }
    std::size_t upload_count() { return gw::service::testing::files_in(paths().upload_dir).size(); }
};

TEST_F(ProjectRoutesTest, SaveThenOpenGivesTheSameModelUnderANewId) {
    const std::string bytes =
        gw::service::testing::read_file(fs::path(GOREWRIGHT_TEST_MESHES) / "spot.stl");
    const ordered_json source = upload("spot.stl", bytes);
    // Chosen for values that a careless round trip would alter: a tiny exponent, an integer among
    // fractions, escaped characters, an empty object and a null.
    const ordered_json workspace = ordered_json::parse(
        R"({"cuts": [{"points": [[0.5, 1e-7, -2]], "dart": true}], "label": "\u00e9\ud83d\ude00",
            "empty": {}, "b": null})");
    const auto saved = save({{"model_id", source["model_id"]}, {"workspace", workspace}});
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(saved->get_header_value("Content-Type"), "application/vnd.gorewright.project+zip");
    EXPECT_EQ(saved->get_header_value("Content-Disposition"),
              "attachment; filename=\"spot.gorewright\"");
    EXPECT_EQ(gw::service::read_project(saved->body).stl_bytes, bytes); // byte for byte

    const std::size_t files_before = upload_count();
    const auto opened = open(saved->body);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->status, 200) << opened->body;
    const ordered_json result = ordered_json::parse(opened->body);
    EXPECT_EQ(result.begin().key(), "model");
    EXPECT_EQ(result["workspace"].dump(), workspace.dump());
    ordered_json model = result["model"];
    EXPECT_NE(model["model_id"], source["model_id"]);
    // The id is the one field that must differ. Putting the old one in place lets a single
    // comparison cover the rest of the record, including its key order.
    model["model_id"] = source["model_id"];
    EXPECT_EQ(model.dump(), source.dump()); // filename, face_count, is_watertight, bounds
    EXPECT_EQ(upload_count(), files_before + 1);

    // Saving again and opening again registers yet another model.
    const auto again =
        open(save({{"model_id", source["model_id"]}, {"workspace", workspace}})->body);
    EXPECT_NE(ordered_json::parse(again->body)["model"]["model_id"], result["model"]["model_id"]);
}

// A workspace as large as a save body can carry comes back whole, also when most of it is text
// outside ASCII (each character then takes a six-byte escape in the manifest).
TEST_F(ProjectRoutesTest, WorkspacesUpToTheSaveCeilingOpenAgain) {
    const std::string id = upload("a.stl", kStl)["model_id"];
    ordered_json runs = ordered_json::array();
    while (runs.size() < 1400000) {
        runs.push_back(static_cast<int>(runs.size() * 7 % 100000));
    }
    ordered_json labels = ordered_json::array();
    while (labels.size() < 30000) {
        labels.push_back("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 " +
                         std::string(200, 'a'));
    }
    const std::vector<ordered_json> workspaces = {
        {{"selection", {{"faceCount", 5000000}, {"runs", runs}}}, {"lines", ordered_json::array()}},
        {{"labels", labels}},
    };
    for (const auto &workspace : workspaces) {
        const std::string body = ordered_json{{"model_id", id}, {"workspace", workspace}}.dump();
        ASSERT_LE(body.size(), gw::service::kSaveBodyBytes);
        ASSERT_GT(body.size(), gw::service::kSaveBodyBytes * 3 / 4);
        const auto saved = client->Post("/api/save-project", body, "application/json");
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->status, 200) << saved->body.substr(0, 200);
        const auto opened = open(saved->body);
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->status, 200) << opened->body.substr(0, 200);
        EXPECT_EQ(ordered_json::parse(opened->body)["workspace"], workspace);
    }
}

// The 1 MB project of 1 GiB of zero-area faces: refused before it inflates, nothing stored.
TEST_F(ProjectRoutesTest, ZipBombIsRefusedAndLeavesNothing) {
    const std::string bomb =
        raw_zip({stored_entry("manifest.json", manifest("Gorewright Project", "model.stl")),
                 gigabyte_of_zero_area_faces()});
    const auto res = open(bomb);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(ordered_json::parse(res->body)["detail"],
              "Could not open project: entry model.stl inflates more than 100 times its stored "
              "size");
    EXPECT_EQ(upload_count(), 0u);
    EXPECT_EQ(context->work_budget.in_use(), 0u);
}

TEST_F(ProjectRoutesTest, DownloadNameOutsideAsciiUsesTheExtendedForm) {
    const std::string id = upload("\xC3\x9C"
                                  "ber Teil.stl",
                                  gw::stl_binary_bytes(gw::read_stl_bytes(kStl)))["model_id"];
    const auto saved = save({{"model_id", id}, {"workspace", ordered_json::object()}});
    ASSERT_EQ(saved->status, 200);
    // httplib's client percent-decodes header values: the extended form arrives decoded (its
    // encoded text is checked in AttachmentDisposition above).
    EXPECT_EQ(saved->get_header_value("Content-Disposition"),
              "attachment; filename=\"_ber-Teil.gorewright\"; "
              "filename*=UTF-8''\xC3\x9C"
              "ber-Teil.gorewright");
    const std::string manifest_start = saved->body.substr(30, 13);
    EXPECT_EQ(manifest_start, "manifest.json");
    EXPECT_NE(saved->body.find("\"filename\":\"\\u00dcber Teil.stl\""), std::string::npos);
}

TEST_F(ProjectRoutesTest, SaveAnswers) {
    const std::string id = upload("a.stl", kStl)["model_id"];
    const std::string gone = upload("b.stl", kStl)["model_id"];
    // The record stays while its file is gone, which separates "Model file missing" from "Model
    // not found".
    fs::remove(paths().upload_dir / (gone + ".stl"));
    struct Case {
        std::string body;
        int status;
        std::string detail;
    };
    // A missing or null model id is treated like an unknown one and gives 404. A workspace that is
    // absent or not an object gives 400. Only a body that is not an object at all gives 422, where
    // the empty detail means that the message is not compared.
    const std::vector<Case> cases = {
        {R"({"model_id": "nope", "workspace": {}})", 404, "Model not found"},
        {R"({"workspace": {}})", 404, "Model not found"},
        {R"({"model_id": null, "workspace": {}})", 404, "Model not found"},
        {R"({"model_id": ")" + gone + R"(", "workspace": {}})", 404, "Model file missing"},
        {R"({"model_id": ")" + id + R"(", "workspace": [1]})", 400, "Project workspace is missing"},
        {R"({"model_id": ")" + id + R"("})", 400, "Project workspace is missing"},
        {R"({"model_id": ")" + id + R"(", "workspace": "x"})", 400, "Project workspace is missing"},
        {R"([1])", 422, ""},
    };
    for (const auto &c : cases) {
        const auto res = client->Post("/api/save-project", c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body;
        if (!c.detail.empty()) {
            EXPECT_EQ(ordered_json::parse(res->body)["detail"], c.detail) << c.body;
        }
    }
}

TEST_F(ProjectRoutesTest, OpenAnswersPassStoreMessagesThroughAndRegisterNothing) {
    const std::string not_stl = "this is not an stl file at all";
    auto archive_with = [&](const std::string &filename, const std::string &model) {
        const std::string manifest = R"({"format": "Gorewright Project", "model": {"filename": ")" +
                                     filename + R"(", "path": "model.stl"}})";
        return make_zip({{"manifest.json", manifest}, {"model.stl", model}});
    };
    const std::string legacy_not_stl =
        R"({"format": "Gorewright Project", "model": {"filename": "x.stl", "data": "dGhpcyBpcyBub3QgYW4gc3RsIGZpbGUgYXQgYWxs"}})";
    struct Case {
        std::string bytes;
        std::string detail; // prefix when it ends in ": "
    };
    const std::vector<Case> cases = {
        {"", "Project file is empty"},
        {archive_with("x.stl", not_stl), "Could not read STL: "},
        {legacy_not_stl, "Could not read STL: "},
        {archive_with("notes.txt", kStl), "Only STL files can be loaded"},
        {archive_with("x.stl", "solid empty\nendsolid empty\n"),
         "Uploaded file is not a valid STL mesh"},
        {R"({"format": "Gorewright Project", "model": {}})",
         "Could not open project: not a legacy Gorewright project"},
        {"plain text", "Could not open project: "},
        // Each of these used to end the service, answer 500 or inflate 100 MiB.
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18), "Could not open project: "},
        {make_zip(
             {{"manifest.json", R"({"format": "Gorewright Project", "workspace": {"w": )" +
                                    std::string(100000, '[') + std::string(100000, ']') + "}}"},
              {"model.stl", kStl}}),
         "Could not open project: "},
        {make_zip({{"manifest.json", std::string(16u << 20, ' ')}, {"model.stl", kStl}}),
         "Could not open project: entry manifest.json inflates more than 100 times its stored "
         "size"},
        {make_zip({{"manifest.json", R"({"format": "Gorewright Project"})"},
                   {"model.stl", gw::stl_binary_bytes(degenerate_triangles())}}),
         std::string(gw::service::kNoAreaMessage)},
    };
    const std::size_t files_before = upload_count();
    for (const auto &c : cases) {
        const auto res = open(c.bytes);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << res->body;
        const std::string detail = ordered_json::parse(res->body)["detail"];
        if (c.detail.ends_with(": ")) {
            EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
        } else {
            EXPECT_EQ(detail, c.detail);
        }
    }
    EXPECT_EQ(upload_count(), files_before);
    const auto no_field = client->Post(
        "/api/open-project", httplib::MultipartFormDataItems{{"other", "x", "p.gorewright", ""}});
    EXPECT_EQ(no_field->status, 422);
}

} // namespace
