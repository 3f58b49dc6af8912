#include "service_fixture.hpp"

#include "io/stl.hpp"
#include "mesh/mesh_queries.hpp"
#include "service/models/model_store.hpp"

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <functional>
#include <set>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

// A closed tetrahedron spanning (0,0,0)..(2,3,4).
gw::Mesh tetrahedron() {
    gw::Mesh mesh;
    mesh.vertices.resize(4, 3);
    mesh.vertices << 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4;
    mesh.faces.resize(4, 3);
    // Each edge appears in two faces in opposite directions, for example 0 to 2 in the first face
    // and 2 to 0 in the third. That keeps the surface closed and consistently oriented, which the
    // watertight expectations below depend on.
    mesh.faces << 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3;
    return mesh;
}

// Binary STL takes an 80-byte header, a 4-byte count and 50 bytes per triangle, so these four
// triangles make 284 bytes.
const std::string kTetraBytes = gw::stl_binary_bytes(tetrahedron());

// Three faces with their corners on one line, and one face whose corners are one point.
gw::Mesh collinear_faces() {
    gw::Mesh mesh;
    mesh.vertices.resize(4, 3);
    mesh.vertices << 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3;
    mesh.faces.resize(3, 3);
    mesh.faces << 0, 1, 2, 1, 2, 3, 0, 1, 3;
    return mesh;
}
const std::string kPointFace = "solid p\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 1 2 "
                               "3\nvertex 1 2 3\nendloop\nendfacet\nendsolid p\n";

// The length is tested first because positions 14 and 19 are read right after it; a shorter id
// returns false before either is touched.
bool is_uuid4(const std::string &id) {
    // 8-4-4-4-12 lower-case hex, version digit 4, variant 8, 9, a or b.
    if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        // The four dash positions must hold a dash and the other positions a lower-case hex digit,
        // so upper-case ids fail.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

class ModelStoreTest : public ServiceTest {
protected:
    // Posts the bytes as the multipart field "file". The result is empty when no response arrived,
    // so callers test it before using the arrow operator.
    httplib::Result upload(const std::string &name, const std::string &bytes) {
        return client->Post("/api/upload-stl",
                            httplib::MultipartFormDataItems{{"file", bytes, name, "model/stl"}});
    }
};

TEST_F(ModelStoreTest, UploadRegistersAndServesTheModel) {
    const auto res = upload("part.STL", kTetraBytes);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json record = json::parse(res->body);
    const std::string id = record["model_id"];
    EXPECT_TRUE(is_uuid4(id)) << id;
    // The extents are max minus min per axis, here 2, 3 and 4 because the minimum is the origin.
    const json expected = {
        {"model_id", id},
        {"filename", "part.STL"},
        {"face_count", 4},
        {"is_watertight", true},
        {"bounds",
         {{"min", {0.0, 0.0, 0.0}}, {"max", {2.0, 3.0, 4.0}}, {"extents", {2.0, 3.0, 4.0}}}}};
    EXPECT_EQ(record.dump(), expected.dump()); // key order included
    // The file on disk is named by id with a lower-case extension, while the uploaded name
    // part.STL lives on in the record and the download header.
    EXPECT_EQ(read_file(paths().upload_dir / (id + ".stl")), kTetraBytes);

    const auto file = client->Get("/api/models/" + id + "/file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, kTetraBytes);
    EXPECT_EQ(file->get_header_value("Content-Type"), "model/stl");
    EXPECT_EQ(file->get_header_value("Content-Disposition"), "attachment; filename=\"part.STL\"");
    EXPECT_NE(log_text().find("REQUEST method=POST path=/api/upload-stl status=200"),
              std::string::npos);
}

TEST_F(ModelStoreTest, UploadNamesReduceToTheirLastComponent) {
    // Directories are dropped, an empty name falls back to model.stl, and spaces and valid
    // non-ASCII letters are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"dir/sub/part.stl", "part.stl"},
        {"", "model.stl"},
        {"Schräg teil.stl", "Schräg teil.stl"},
    };
    for (const auto &[given, shown] : cases) {
        const auto res = upload(given, kTetraBytes);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << given << ": " << res->body;
        EXPECT_EQ(json::parse(res->body)["filename"], shown);
    }
}

TEST_F(ModelStoreTest, RefusedUploadsLeaveNoFileAndNoRecord) {
    std::string garbage(400, '\x7f');
    const std::string no_triangles =
        gw::stl_binary_bytes(gw::Mesh{gw::Vertices(0, 3), gw::Faces(0, 3)});
    struct Case {
        const char *name;
        std::string bytes;
        const char *message; // exact, or a prefix when it ends in ": "
    };
    const Case cases[] = {
        {"x.stl", "", "Uploaded STL is empty"},
        {"notes.txt", kTetraBytes, "Only STL files can be loaded"},
        {"part.stl.txt", kTetraBytes, "Only STL files can be loaded"},
        {"stl", kTetraBytes, "Only STL files can be loaded"},
        {"x.stl", garbage, "Could not read STL: "},
        {"x.stl", "solid x\nfacet normal 0 0 1\nouter loop\n", "Could not read STL: "},
        {"x.stl", no_triangles, "Uploaded file is not a valid STL mesh"},
        // No face spans any area: nothing to show or unwrap (21 million such faces were 1 GB).
        {"x.stl", gw::stl_binary_bytes(collinear_faces()),
         "Uploaded file is not a valid STL mesh: no face has a positive area"},
        {"x.stl", kPointFace, "Uploaded file is not a valid STL mesh: no face has a positive area"},
        // The reader quotes the token it stopped at: bytes that are not UTF-8, or a cut at 40
        // bytes inside a character, used to turn this 400 into a 500.
        {"x.stl", "solid x\nfacet normal \xFF\xFE 0 1\n", "Could not read STL: "},
        {"x.stl", "solid x\nfacet normal " + std::string(39, 'a') + "\xC3\xA9 0 1\n",
         "Could not read STL: "},
    };
    for (const auto &c : cases) {
        const auto res = upload(c.name, c.bytes);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.name;
        const std::string detail = json::parse(res->body)["detail"];
        const std::string message = c.message;
        if (message.back() == ' ')
            EXPECT_EQ(detail.rfind(message, 0), 0u) << detail;
        else
            EXPECT_EQ(detail, message);
        EXPECT_TRUE(is_valid_utf8(detail)) << detail;
    }
    EXPECT_TRUE(files_in(paths().upload_dir).empty());
    std::lock_guard lock(context->models.mutex);
    EXPECT_TRUE(context->models.records.empty());
}

// A multipart file name is whatever bytes the client sent. One that is not UTF-8 used to be
// stored and registered, and then the answer could not be written: the client never learnt the
// id and the file stayed behind.
TEST_F(ModelStoreTest, UploadNamesThatAreNotUtf8StillAnswerWithTheRecord) {
    // Each invalid sequence becomes U+FFFD, the bytes EF BF BD. FF FE gives two marks, while the
    // cut character E2 82 gives one. The stray C3 in the third name vanishes with its directory.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xE9.stl", "caf\xEF\xBF\xBD.stl"},           // Latin-1
        {"\xFF\xFE.stl", "\xEF\xBF\xBD\xEF\xBF\xBD.stl"}, // never UTF-8
        {"dir\xC3/a\xE2\x82.stl", "a\xEF\xBF\xBD.stl"},   // cut characters
    };
    for (const auto &[given, shown] : cases) {
        const auto res = upload(given, kTetraBytes);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        const json record = json::parse(res->body);
        EXPECT_EQ(record["filename"], shown);
        const auto file =
            client->Get("/api/models/" + record["model_id"].get<std::string>() + "/file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200);
        EXPECT_EQ(file->body, kTetraBytes);
    }
    // Every stored file belongs to a record.
    std::lock_guard lock(context->models.mutex);
    EXPECT_EQ(files_in(paths().upload_dir).size(), context->models.records.size());
}

TEST_F(ModelStoreTest, ModelFileAnswers404ForUnknownIdsAndMissingFiles) {
    auto res = client->Get("/api/models/00000000-0000-4000-8000-000000000000/file");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(json::parse(res->body), json({{"detail", "Model not found"}}));
    // An id shaped like a path never reaches the file system.
    write_file(paths().upload_dir / "x.stl", kTetraBytes);
    // Decoded, this id reads ../uploads/x, a path that could lead back to the file just written.
    // The answer must be the same as for an unknown id.
    res = client->Get("/api/models/..%2Fuploads%2Fx/file");
    EXPECT_EQ(json::parse(res->body), json({{"detail", "Model not found"}}));

    const std::string id = json::parse(upload("a.stl", kTetraBytes)->body)["model_id"];
    // Deleting the file leaves the record in place, so the id is still known and the answer names
    // the missing file instead of the model.
    fs::remove(paths().upload_dir / (id + ".stl"));
    res = client->Get("/api/models/" + id + "/file");
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(json::parse(res->body), json({{"detail", "Model file missing"}}));
}

// The plain filename is an ASCII fallback in which Ä, two bytes in UTF-8, becomes a single
// underscore; the full name travels in filename*.
TEST_F(ModelStoreTest, DownloadNameOutsideAsciiUsesTheExtendedForm) {
    const std::string id = json::parse(upload("Ärmel.stl", kTetraBytes)->body)["model_id"];
    const auto res = client->Get("/api/models/" + id + "/file");
    // httplib's client percent-decodes header values, so the extended form arrives decoded.
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              "attachment; filename=\"_rmel.stl\"; filename*=UTF-8''Ärmel.stl");
}

TEST_F(ModelStoreTest, ExamplesAreStlFilesInByteOrder) {
    const fs::path examples = paths().examples_dir;
    // The extension runs from the last dot: "..stl" has one, ".stl" (only dot first) has none.
    for (const char *name : {"b.stl", "A.STL", "c.obj", ".stl", "C.Stl.bak", "..stl"})
        write_file(examples / name, kTetraBytes);
    // A directory with a matching name and a link to nothing are left out, while a link to a
    // regular file is listed under its own name.
    fs::create_directories(examples / "d.stl");
    fs::create_symlink(examples / "b.stl", examples / "link.stl");
    fs::create_symlink(examples / "nowhere.stl", examples / "dangling.stl");
    const auto res = client->Get("/api/examples");
    ASSERT_TRUE(res);
    // Byte order puts the dot (0x2E) before A (0x41) and upper case before lower case, hence
    // "..stl", "A.STL", "b.stl".
    EXPECT_EQ(json::parse(res->body), json({{"examples",
                                             {{{"filename", "..stl"}},
                                              {{"filename", "A.STL"}},
                                              {{"filename", "b.stl"}},
                                              {{"filename", "link.stl"}}}}}));
    // The name begins with two dots but is an ordinary file name, so loading must accept what the
    // listing offers.
    const auto dots = client->Post("/api/examples/..stl/load", "", "");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->status, 200) << dots->body;
    // With the directory gone, the listing is an empty array and not an error.
    fs::remove_all(examples);
    EXPECT_EQ(json::parse(client->Get("/api/examples")->body), json({{"examples", json::array()}}));
}

TEST_F(ModelStoreTest, LoadingExamples) {
    const fs::path examples = paths().examples_dir;
    write_file(examples / "b.stl", kTetraBytes);
    write_file(examples / "c.obj", kTetraBytes);
    // This file exists, so the 404 for sub%2Fb.stl below comes from the separator in the name and
    // not from a missing file.
    write_file(examples / "sub" / "b.stl", kTetraBytes);
    for (const char *name :
         {"c.obj", "missing.stl", "sub%2Fb.stl", "..", "%2E%2E%2Fexamples%2Fb.stl"}) {
        const auto res = client->Post(std::string("/api/examples/") + name + "/load", "", "");
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 404) << name;
        EXPECT_EQ(json::parse(res->body), json({{"detail", "Example STL not found"}})) << name;
    }
    // Loading the same example twice must give two models with their own ids and files, so the set
    // has to end up with two entries.
    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const auto res = client->Post("/api/examples/b.stl/load", "", "");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        const json record = json::parse(res->body);
        EXPECT_EQ(record["filename"], "b.stl");
        ids.insert(record["model_id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(files_in(paths().upload_dir).size(), 2u);
}

TEST_F(ModelStoreTest, StoreMeshWritesAndRegisters) {
    // Called directly, without a request; the directory part of the name is dropped just as for
    // uploads.
    const json record = store_mesh(*context, "reduced/preview.stl", tetrahedron());
    EXPECT_EQ(record["filename"], "preview.stl");
    EXPECT_EQ(record["face_count"], 4);
    const auto found = find_model(*context, record["model_id"]);
    ASSERT_TRUE(found);
    // The record looked up by id must give the client the same JSON that store_mesh returned.
    EXPECT_EQ(client_record(*found), record);
    const gw::Mesh back = gw::read_stl_file(found->path);
    EXPECT_EQ(back.faces.rows(), 4);
    // STL stores three separate corners per triangle and no shared indices, so this holds only if
    // reading joins equal corners again.
    EXPECT_TRUE(gw::is_watertight(back.faces));
    EXPECT_FALSE(find_model(*context, "not-an-id"));
}

// A model that does not fit on the disk: a "detail" that says so, and no part of its file.
TEST_F(ModelStoreTest, StoreThatDoesNotFitLeavesNoFile) {
    const std::function<void()> stores[] = {
        [&] { store_mesh(*context, "preview.stl", tetrahedron()); },
        [&] { store_stl(*context, "upload.stl", kTetraBytes); },
    };
    for (const auto &store : stores) {
        try {
            const FileSizeLimit room(kTetraBytes.size() / 2);
            store();
            ADD_FAILURE() << "a cut-short write was stored";
        } catch (const HttpError &e) {
            EXPECT_EQ(e.status, 500);
            EXPECT_EQ(std::string(e.what()).rfind("Could not store the model file: ", 0), 0u)
                << e.what();
        }
    }
    EXPECT_TRUE(files_in(paths().upload_dir).empty());
    EXPECT_TRUE(context->models.records.empty());
}

// A kill while a model is written (here: past the file size limit, whose signal ends the
// process) used to leave a partial file under the model's name. Now it leaves a temporary,
// and the next start removes it with the files of the models of earlier runs (whose ids no
// one can name), keeping every file that is not named as the store names them.
TEST(ModelStoreFiles, KilledWritesAndEarlierRunsLeaveNothingAfterTheNextStart) {
    TempDir temp;
    const fs::path root = temp.path / "install";
    write_file(root / "backend" / "static" / "index.html", "<html></html>");
    const ServicePaths service_paths = make_service_paths(root, temp.path / "data");
    const fs::path uploads = service_paths.upload_dir;
    fs::create_directories(uploads);

    const std::string big = gw::stl_binary_bytes(gw::read_stl_bytes(kTetraBytes)) +
                            std::string(1 << 20, '\0'); // bytes after the faces are ignored
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ServiceContext context;
        context.paths = service_paths;
        rlimit room{};
        ::getrlimit(RLIMIT_FSIZE, &room);
        room.rlim_cur = 1 << 19;
        ::setrlimit(RLIMIT_FSIZE, &room); // SIGXFSZ ends the process mid-write
        try {
            store_stl(context, "big.stl", big);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left;
    for (const auto &file : files_in(uploads))
        left.push_back(file.filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].ends_with(".stl.partial")) << left[0];

    const std::string orphan = "0b7c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3";
    write_file(uploads / (orphan + ".stl"), kTetraBytes);
    write_file(uploads / (orphan + ".stl.partial"), "half");
    const std::vector<std::string> kept = {
        "notes.txt", orphan + ".STL", orphan + ".stl.bak", "part.stl", orphan.substr(1) + ".stl",
    };
    for (const auto &name : kept)
        write_file(uploads / name, "keep");
    fs::create_directories(uploads / ("1b7c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3.stl"));

    const auto context = setup_service(service_paths);
    const auto routes = all_routes(*context);
    std::set<std::string> after;
    for (const auto &file : files_in(uploads))
        after.insert(file.filename().string());
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("1b7c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3.stl"); // a folder, not a model file
    EXPECT_EQ(after, expected);

    // A model of this run keeps its file.
    const std::string id = store_stl(*context, "a.stl", kTetraBytes)["model_id"];
    EXPECT_EQ(remove_orphan_model_files(*context), 0u);
    EXPECT_TRUE(fs::exists(uploads / (id + ".stl")));
}

} // namespace gw::service::testing
