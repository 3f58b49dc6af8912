/*
 * Drives a DesktopBridge against a running service and checks three things after a call: the JSON
 * text it answers, the files on disk and the lines of the startup log. No real dialog opens: a
 * test first puts the paths to be chosen into a scripted dialog provider, then calls the bridge,
 * then reads back what the provider was asked. The fixture points GOREWRIGHT_DATA_DIR at a
 * temporary folder before it makes the bridge, so log entries stay inside the test. Project saves
 * and opens go on to the service, while mesh and pattern files are decoded from base64 that the
 * caller passes in. The first two tests need no service and check only the helpers for names and
 * upload bodies.
 */
#include "desktop/core/desktop_bridge.hpp"
#include "desktop_fixture.hpp"

#include "io/stl.hpp"
#include "service/models/model_store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

namespace gw::desktop {
namespace {

using namespace gw::desktop::testing;
using json = nlohmann::ordered_json;

/// Dialogs that answer from a script and record what they were asked.
class ScriptedDialogs : public DialogProvider {
public:
    // What has_window() reports. With false, a call that needs a dialog answers "The application
    // window is unavailable."
    bool window = true;
    std::vector<std::string> answer; ///< the chosen paths; empty = cancel

    // What one dialog was asked. suggested_name stays empty for an open dialog, which offers no
    // name.
    struct Shown {
        std::string kind, suggested_name, filter_label;
        std::vector<std::string> patterns;
    };
    // Grows by one entry per dialog, cancelled ones included. Nothing here empties it, so a test
    // that counts dialogs after an earlier step clears it first.
    std::vector<Shown> shown;

    bool has_window() const override { return window; }
    std::vector<std::string> save_dialog(const std::string &suggested_name,
                                         const FileFilter &filter) override {
        // Keeps two dialog calls from changing the record at once. Tests set the answer and read
        // the record without the lock, so they do so only between bridge calls.
        std::lock_guard lock(mutex_);
        shown.push_back({"save", suggested_name, filter.label, filter.patterns});
        return answer;
    }
    std::vector<std::string> open_dialog(const FileFilter &filter) override {
        std::lock_guard lock(mutex_);
        shown.push_back({"open", "", filter.label, filter.patterns});
        return answer;
    }

private:
    std::mutex mutex_;
};

// A closed tetrahedron spanning (0,0,0)..(2,3,4).
gw::Mesh tetrahedron() {
    gw::Mesh mesh;
    // Eigen's comma initializer needs the final size beforehand and fills row by row: the first
    // vertex is (0,0,0), the second (2,0,0).
    mesh.vertices.resize(4, 3);
    mesh.vertices << 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4;
    mesh.faces.resize(4, 3);
    // Each face is wound so that its normal points outwards: for 0, 2, 1 the edges (0,3,0) and
    // (2,0,0) have the cross product (0,0,-6), away from the fourth vertex at z = 4. A changed
    // order would turn a face inside out.
    mesh.faces << 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3;
    return mesh;
}

// Adds a bridge, its scripted dialogs and a private startup log to the service fixture, which
// supplies the server, its context and the temporary folder. The order of the members matters: the
// environment variable takes its value from launcher_dir, and the bridge is declared last so that
// it is destroyed before the dialogs it uses.
class DesktopBridgeTest : public gw::service::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Needs the server that the base class's SetUp starts. The extra slash at the end of the
        // address means that the project tests pass only if the bridge copes with it when it
        // builds request addresses.
        bridge = std::make_unique<DesktopBridge>(server->base_url() + "/", dialogs);
    }

    fs::path startup_log() const { return launcher_dir / "startup.log"; }
    // A log that was never written reads as empty text, so comparing with "" checks that nothing
    // was logged, whether or not the file exists.
    std::string startup_log_text() const {
        return fs::exists(startup_log()) ? read_file(startup_log()) : "";
    }
    // Puts the mesh straight into the service's store, without an upload. The name "Teil.stl" and
    // the four faces come back when a project saved from this model is opened.
    std::string stored_model_id() {
        return gw::service::store_mesh(*context, "Teil.stl", tetrahedron())["model_id"];
    }
    // The JSON library turns a braced list into an object when its elements are all pairs that
    // start with a string, otherwise into an array. So the workspace becomes {"mode": "pattern",
    // "cuts": [1, 2]}.
    std::string save_request(const std::string &model_id) const {
        return json{{"model_id", model_id}, {"workspace", {{"mode", "pattern"}, {"cuts", {1, 2}}}}}
            .dump();
    }

    // Not created here, so a test can see whether the bridge makes the folder when it needs it.
    fs::path launcher_dir = temp.path / "launcher";
    ScopedEnv env{"GOREWRIGHT_DATA_DIR", launcher_dir.string()};
    // Not created by the fixture either: a test that expects a file here makes the folder first.
    fs::path out_dir = temp.path / "out";
    ScriptedDialogs dialogs;
    std::unique_ptr<DesktopBridge> bridge;
};

TEST(DesktopBridgeNames, SuggestedNames) {
    struct Case {
        const char *given, *stl, *project, *pattern;
    };
    // A pattern name may end in .svg or .pdf, so "sheet.Pdf" stays as it is. Only the last ending
    // counts: "a.pdf.png" ends in .png and becomes "a.pdf.png.svg".
    const Case cases[] = {
        {"../exports/shell", "shell.stl", "shell.gorewright", "shell.svg"},
        {"Model.STL", "Model.STL", "Model.STL.gorewright", "Model.STL.svg"},
        {"", "pattern.stl", "gorewright.gorewright", "pattern.svg"},
        {"dir\\part.Gorewright", "part.Gorewright.stl", "part.Gorewright", "part.Gorewright.svg"},
        {"exports/", "exports.stl", "exports.gorewright", "exports.svg"},
        {"/", "pattern.stl", "gorewright.gorewright", "pattern.svg"},
        {"dome-pattern.SVG", "dome-pattern.SVG.stl", "dome-pattern.SVG.gorewright",
         "dome-pattern.SVG"},
        {"out/sheet.Pdf", "sheet.Pdf.stl", "sheet.Pdf.gorewright", "sheet.Pdf"},
        {"a.pdf.png", "a.pdf.png.stl", "a.pdf.png.gorewright", "a.pdf.png.svg"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(suggested_stl_name(c.given), c.stl) << c.given;
        EXPECT_EQ(suggested_project_name(c.given), c.project) << c.given;
        EXPECT_EQ(suggested_pattern_name(c.given), c.pattern) << c.given;
    }
}

// Multipart delimiters put two dashes before the boundary, so its four become six, and the closing
// one adds two more at the end. Quotes and line breaks in the file name are percent-encoded, since
// raw ones would end the quoted name or the header line. The content keeps its own CR LF, and the
// one that belongs to the next delimiter follows it.
TEST(DesktopBridgeNames, MultipartBodyPieces) {
    EXPECT_EQ(project_upload_body("----GorewrightDesktopabc", "my \"p\"\r\n.gorewright", "PK\r\n"),
              "------GorewrightDesktopabc\r\n"
              "Content-Disposition: form-data; name=\"file\"; "
              "filename=\"my %22p%22%0D%0A.gorewright\"\r\n"
              "Content-Type: application/vnd.gorewright.project+zip\r\n"
              "\r\n"
              "PK\r\n\r\n"
              "------GorewrightDesktopabc--\r\n");
}

TEST_F(DesktopBridgeTest, SaveBinaryFileWritesTheDecodedBytes) {
    const fs::path target = out_dir / "piece.stl";
    fs::create_directories(out_dir);
    // The old content has 24 bytes and the new one 8, so a save that overwrote without truncating
    // would leave a tail behind and fail the comparison below.
    write_file(target, "older and longer content");
    dialogs.answer = {target.string(), "ignored second choice"};
    // Compared as text, so the order of the keys and the spaces count too. The path goes in
    // unescaped, which works as long as the temporary path holds nothing that JSON must escape.
    EXPECT_EQ(bridge->save_binary_file("../exports/shell", "c29saWQgeAo="),
              R"({"ok": true, "path": ")" + target.string() + "\"}");
    EXPECT_EQ(read_file(target), "solid x\n");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "save");
    EXPECT_EQ(dialogs.shown[0].suggested_name, "shell.stl");
    EXPECT_EQ(dialogs.shown[0].filter_label, "STL mesh");
    EXPECT_EQ(dialogs.shown[0].patterns, std::vector<std::string>{"*.stl"});
    EXPECT_EQ(startup_log_text(), "");
}

TEST_F(DesktopBridgeTest, SaveBinaryFileFailuresWriteNothingAndAreLogged) {
    const fs::path target = out_dir / "piece.stl";
    struct Case {
        const char *data;
        bool window;
    };
    // Strict base64 is expected: a line break inside the data, a missing padding character (7
    // characters instead of 8) and padding in the middle are refused. The last case has good data
    // and fails only for want of a window.
    for (const Case c : {Case{"c29s\naWQ=", true}, Case{"c29saWQ", true}, Case{"c2=9", true},
                         Case{"c29saWQgeAo=", false}}) {
        dialogs.window = c.window;
        dialogs.answer = {target.string()};
        const json answer = json::parse(bridge->save_binary_file("shell", c.data));
        // The ordered JSON type keeps the keys as written, so the first key parsed is the first
        // one in the answer. A sorting type would put "error" before "ok" and hide the order.
        EXPECT_EQ(answer.begin().key(), "ok");
        EXPECT_EQ(answer["ok"], false);
        ASSERT_TRUE(answer.contains("error")) << answer;
        EXPECT_FALSE(fs::exists(target)) << c.data;
        if (!c.window) {
            EXPECT_EQ(answer["error"], "The application window is unavailable.");
        }
        EXPECT_TRUE(has_line(startup_log_text(),
                             "[*] STL export failed: " + answer["error"].get<std::string>()))
            << startup_log_text();
    }
    // Empty data is zero bytes, not a failure.
    dialogs.window = true;
    fs::create_directories(out_dir);
    // dialogs.answer still names the target from the last case, so this save goes to the same
    // path.
    EXPECT_EQ(json::parse(bridge->save_binary_file("shell", ""))["ok"], true);
    EXPECT_EQ(read_file(target), "");
}

TEST_F(DesktopBridgeTest, SavePatternFileOffersTheFilterOfItsEnding) {
    fs::create_directories(out_dir);
    struct Case {
        const char *name, *suggested, *filter_label, *pattern;
    };
    // The filter follows the suggested name, not the given one: "dome.png" has no pattern ending,
    // becomes "dome.png.svg" and is therefore offered as an SVG drawing.
    const Case cases[] = {
        {"dome-pattern.svg", "dome-pattern.svg", "SVG drawing", "*.svg"},
        {"../sheets/dome.PDF", "dome.PDF", "PDF document", "*.pdf"},
        {"dome.png", "dome.png.svg", "SVG drawing", "*.svg"},
        {"", "pattern.svg", "SVG drawing", "*.svg"},
    };
    for (const auto &c : cases) {
        const fs::path target = out_dir / c.suggested;
        // Leaves only this case's dialog in the record, so that the size check below holds in
        // later rounds too.
        dialogs.shown.clear();
        dialogs.answer = {target.string()};
        // Through the page's dispatch, as the client calls it.
        const json arguments = {c.name, "PHN2Zy8+"};
        EXPECT_EQ(bridge->call("save_pattern_file", arguments.dump()),
                  R"({"ok": true, "path": ")" + target.string() + "\"}")
            << c.name;
        EXPECT_EQ(read_file(target), "<svg/>");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, "save");
        EXPECT_EQ(dialogs.shown[0].suggested_name, c.suggested);
        EXPECT_EQ(dialogs.shown[0].filter_label, c.filter_label);
        EXPECT_EQ(dialogs.shown[0].patterns, std::vector<std::string>{c.pattern});
    }
    EXPECT_EQ(startup_log_text(), "");
}

TEST_F(DesktopBridgeTest, SavePatternFileFailuresWriteNothingAndAreLogged) {
    const fs::path target = out_dir / "dome.svg";
    for (const bool window : {true, false}) {
        dialogs.window = window;
        dialogs.answer = {target.string()};
        // The CR LF splits otherwise valid base64, so the save is refused even in the round that
        // has a window.
        const json answer = json::parse(bridge->save_pattern_file("dome.svg", "PHN2\r\nZy8+"));
        EXPECT_EQ(answer.begin().key(), "ok");
        EXPECT_EQ(answer["ok"], false);
        ASSERT_TRUE(answer.contains("error")) << answer;
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(has_line(startup_log_text(),
                             "[*] Pattern export failed: " + answer["error"].get<std::string>()))
            << startup_log_text();
    }
}

TEST_F(DesktopBridgeTest, CancelledDialogsAnswerCancelledWithoutLogEntry) {
    dialogs.answer = {};
    // There is no "error" key, which lets the caller tell a cancelled dialog from a failure.
    const std::string cancelled = R"({"ok": false, "cancelled": true})";
    EXPECT_EQ(bridge->save_binary_file("x", "AAAA"), cancelled);
    EXPECT_EQ(bridge->save_pattern_file("x.svg", "AAAA"), cancelled);
    // Uses a stored model, so that a cancelled dialog is the only reason for not saving.
    EXPECT_EQ(bridge->save_project_file("x", save_request(stored_model_id())), cancelled);
    EXPECT_EQ(bridge->open_project_file(), cancelled);
    // A single empty path counts as cancelled as well, not as a file that cannot be read.
    dialogs.answer = {""};
    EXPECT_EQ(bridge->open_project_file(), cancelled);
    EXPECT_EQ(startup_log_text(), "");
}

TEST_F(DesktopBridgeTest, SaveProjectUsesTheCurrentPathUnlessSaveAs) {
    const std::string request = save_request(stored_model_id());
    fs::create_directories(out_dir);
    const fs::path current = out_dir / "current.gorewright";
    const fs::path chosen = out_dir / "chosen.gorewright";
    dialogs.answer = {chosen.string()};

    // With a current path and save_as false, the bridge writes there at once: no dialog is
    // recorded, and the name given first has no effect.
    EXPECT_EQ(bridge->save_project_file("ignored", request, current.string(), false),
              R"({"ok": true, "path": ")" + current.string() + "\"}");
    EXPECT_TRUE(dialogs.shown.empty());
    const std::string archive = read_file(current);
    // A project file is a ZIP archive, and those start with the letters PK.
    EXPECT_EQ(archive.substr(0, 2), "PK");
    // The manifest is stored uncompressed; it may be written compact or spaced.
    EXPECT_NE(archive.find("\"pattern\""), std::string::npos);

    // save_as true opens the dialog although a current path is known, and the chosen path wins.
    // Here the given name does count, as the source of the suggested one.
    EXPECT_EQ(bridge->save_project_file("My Part", request, current.string(), true),
              R"({"ok": true, "path": ")" + chosen.string() + "\"}");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].suggested_name, "My Part.gorewright");
    EXPECT_EQ(dialogs.shown[0].filter_label, "Gorewright project");
    EXPECT_EQ(dialogs.shown[0].patterns, std::vector<std::string>{"*.gorewright"});
    // Only the sizes are compared, so two saves of the same request need not match byte for byte.
    EXPECT_EQ(read_file(chosen).size(), archive.size());

    // No current path: the dialog decides, and without a window nothing is saved.
    dialogs.window = false;
    const json answer = json::parse(bridge->save_project_file("x", request));
    EXPECT_EQ(answer["error"], "The application window is unavailable.");
    EXPECT_TRUE(has_line(startup_log_text(),
                         "[*] Project save failed: The application window is unavailable."));
}

TEST_F(DesktopBridgeTest, SaveProjectFailuresNameTheStatusAndWriteNothing) {
    const fs::path target = out_dir / "unknown.gorewright";
    struct Case {
        std::string request, error_pattern;
    };
    // The service's status reaches the caller as error text: 404 for a model id that is unknown or
    // absent, 400 for a workspace that is an array instead of an object, and 422 for a request
    // that is no object at all. The wording after 422 is left open.
    const Case cases[] = {
        {save_request("no-such-model"), "HTTP Error 404: Not Found"},
        {"", "HTTP Error 404: Not Found"}, // "{}" is sent: no model id
        {json{{"model_id", stored_model_id()}, {"workspace", {1}}}.dump(),
         "HTTP Error 400: Bad Request"},
        {"[1, 2]", "HTTP Error 422: *"},
    };
    for (const auto &c : cases) {
        // Passing a current path keeps the dialogs out of it, so the failure can only come from
        // the request.
        const std::string answer = bridge->save_project_file("x", c.request, target.string());
        EXPECT_TRUE(shape_matches(answer, R"({"ok": false, "error": ")" + c.error_pattern + "\"}"))
            << answer;
        EXPECT_FALSE(fs::exists(target));
        const std::string error = json::parse(answer).value("error", "");
        EXPECT_TRUE(has_line(startup_log_text(), "[*] Project save failed: " + error));
    }
}

// A save goes to a temporary file that replaces the target by a rename: when the write fails
// (here the temporary cannot be made; a full disk fails the same way) the earlier project stays
// whole, and a good save leaves no temporary behind.
TEST_F(DesktopBridgeTest, FailedSaveLeavesTheEarlierProjectWhole) {
    const std::string request = save_request(stored_model_id());
    fs::create_directories(out_dir);
    const fs::path current = out_dir / "kept.gorewright";
    write_file(current, "earlier project");
    // A directory that already has the temporary file's name makes opening that file for writing
    // fail, and the save stops before it touches the target.
    fs::create_directories(out_dir / "kept.gorewright.saving");
    const json failed = json::parse(bridge->save_project_file("x", request, current.string()));
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(read_file(current), "earlier project");

    // Removes the obstacle, which works because the directory is still empty. The same call must
    // now succeed.
    fs::remove(out_dir / "kept.gorewright.saving");
    const json saved = json::parse(bridge->save_project_file("x", request, current.string()));
    EXPECT_EQ(saved["ok"], true);
    EXPECT_EQ(read_file(current).substr(0, 2), "PK");
    EXPECT_FALSE(fs::exists(out_dir / "kept.gorewright.saving"));
}

TEST_F(DesktopBridgeTest, ServiceNotAnsweringIsAFailure) {
    // A second bridge with an address where no service is expected to listen. The model id in the
    // request does not matter, since nobody looks it up.
    DesktopBridge closed("http://127.0.0.1:1", dialogs);
    const fs::path target = out_dir / "x.gorewright";
    const json answer =
        json::parse(closed.save_project_file("x", save_request("id"), target.string()));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
    EXPECT_FALSE(fs::exists(target));
    // The text depends on how the connection failed, so only the start of the log line is fixed.
    EXPECT_TRUE(has_line(startup_log_text(), "[*] Project save failed: *"));
}

TEST_F(DesktopBridgeTest, OpenProjectReturnsPathModelAndWorkspaceInOrder) {
    fs::create_directories(out_dir);
    const fs::path project = out_dir / "Über Teil.gorewright";
    dialogs.answer = {project.string()};
    // Opening needs a real project, so one is saved first. The dialog supplies the path, and the
    // empty name plays no part in it.
    ASSERT_EQ(json::parse(bridge->save_project_file("", save_request(stored_model_id())))["ok"],
              true);

    dialogs.shown.clear();
    const std::string text = bridge->open_project_file();
    // In UTF-8 the letter Ü is the bytes C3 9C, so a C3 byte in the answer would mean that it was
    // written raw.
    EXPECT_EQ(text.find("\xc3"), std::string::npos) << "non-ASCII written as \\u escapes";
    EXPECT_NE(text.find("\\u00dcber Teil.gorewright"), std::string::npos) << text;
    const json answer = json::parse(text);
    std::vector<std::string> keys;
    for (const auto &[key, value] : answer.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "path", "model", "workspace"}));
    EXPECT_EQ(answer["path"], project.string());
    EXPECT_EQ(answer["model"]["filename"], "Teil.stl");
    EXPECT_EQ(answer["model"]["face_count"], 4);
    EXPECT_EQ(answer["workspace"], (json{{"mode", "pattern"}, {"cuts", {1, 2}}}));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_EQ(dialogs.shown[0].filter_label, "Gorewright project");
    EXPECT_EQ(startup_log_text(), "");
}

// Company desktops often set a proxy for everything: the bridge's requests to the service on
// 127.0.0.1 must still go straight there, whether the proxy refuses them or does not exist.
TEST_F(DesktopBridgeTest, ProxyFromTheEnvironmentIsNotUsed) {
    RefusingProxy proxy_server;
    // The port stays 0 when the proxy could not listen, and the count of connections checked at
    // the end would then prove nothing.
    ASSERT_GT(proxy_server.port(), 0);
    const std::string request = save_request(stored_model_id());
    fs::create_directories(out_dir);
    const fs::path project = out_dir / "proxied.gorewright";
    dialogs.answer = {project.string()};
    for (const std::string &proxy : {"http://127.0.0.1:" + std::to_string(proxy_server.port()),
                                     std::string("http://127.0.0.1:9"),
                                     "socks5://127.0.0.1:" + std::to_string(proxy_server.port())}) {
        SCOPED_TRACE(proxy);
        // Also removes the no_proxy variables, so that an exception list on the machine cannot
        // keep the requests off the proxy and make the test pass by itself.
        ProxyEnvironment environment(proxy);
        // Without this, the file of the round before could stand in for a save that did not
        // happen.
        fs::remove(project);
        EXPECT_EQ(bridge->save_project_file("x", request, project.string()),
                  R"({"ok": true, "path": ")" + project.string() + "\"}");
        EXPECT_EQ(json::parse(bridge->open_project_file())["ok"], true);
    }
    // Catches a bridge that tries the proxy first and then connects directly: its answers would be
    // right, but the count would not be zero.
    EXPECT_EQ(proxy_server.connections(), 0);
    EXPECT_EQ(startup_log_text(), "");
}

TEST_F(DesktopBridgeTest, OpenProjectFailuresAreLogged) {
    fs::create_directories(out_dir);
    const fs::path not_project = out_dir / "notes.gorewright";
    write_file(not_project, "plain text");
    struct Case {
        std::string path;
        bool window;
        std::string error_pattern;
    };
    // The three failures arise at different stages: the service rejects a file that is no project,
    // the bridge cannot read a missing file, and without a window there is no path at all.
    const Case cases[] = {
        {not_project.string(), true, "HTTP Error 400: Bad Request"},
        {(out_dir / "missing.gorewright").string(), true, "Could not read *"},
        {not_project.string(), false, "The application window is unavailable."},
    };
    for (const auto &c : cases) {
        dialogs.window = c.window;
        dialogs.answer = {c.path};
        const json answer = json::parse(bridge->open_project_file());
        EXPECT_EQ(answer["ok"], false);
        const std::string error = answer.value("error", "");
        EXPECT_TRUE(shape_matches(error, c.error_pattern)) << error;
        EXPECT_TRUE(has_line(startup_log_text(), "[*] Project open failed: " + error));
    }
}

TEST_F(DesktopBridgeTest, ClientEntriesAndLogReading) {
    // A log that does not exist yet is an empty log, not an error.
    EXPECT_EQ(bridge->read_startup_log(), R"({"ok": true, "log": ""})");
    EXPECT_EQ(bridge->log_client_startup("  client ready \n"), R"({"ok": true})");
    // A missing argument counts as empty text and still makes an entry, the bare "CLIENT " line
    // below. The entry before it loses its surrounding blanks and line break.
    EXPECT_EQ(bridge->call("log_client_startup", "[]"), R"({"ok": true})");
    const json first = json::parse(bridge->read_startup_log());
    const std::string log = first["log"];
    EXPECT_TRUE(shape_matches(log, "[*] CLIENT client ready\n[*] CLIENT \n")) << log;

    // The last 20000 characters, counted as characters; broken bytes read as U+FFFD.
    std::string long_text = "\xff";
    // The text has 1 + 15000 + 15000 = 30001 characters in 45001 bytes. Its last 20000 characters
    // are 5000 é and 15000 a, whereas the last 20000 bytes would hold only 2500 é.
    for (int i = 0; i < 15000; ++i)
        long_text += "\xc3\xa9"; // é
    for (int i = 0; i < 15000; ++i)
        long_text += "a";
    write_file(startup_log(), long_text);
    const std::string tail = json::parse(bridge->read_startup_log())["log"];
    EXPECT_EQ(tail, [] {
        std::string expected;
        for (int i = 0; i < 5000; ++i)
            expected += "\xc3\xa9";
        return expected + std::string(15000, 'a');
    }());
    write_file(startup_log(), "x\xffy");
    EXPECT_EQ(bridge->read_startup_log(), R"({"ok": true, "log": "x\ufffdy"})");
}

TEST_F(DesktopBridgeTest, RevealStartsTheFileViewerOnTheLogFolder) {
    // A stand-in for xdg-open on PATH records the folder it was given.
    const fs::path bin = temp.path / "bin";
    const fs::path record = temp.path / "revealed";
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() +
                                     ".tmp' && mv '" + record.string() + ".tmp' '" +
                                     record.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    {
        ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
        EXPECT_EQ(bridge->reveal_startup_log(), R"({"ok": true})");
    }
    EXPECT_TRUE(fs::is_directory(launcher_dir));
    // The bridge does not wait for the viewer; this waits for the stand-in to finish.
    for (int i = 0; i < 600 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above gives up after 600 × 50 ms = 30 s. The record has no line break at its end,
    // so it must equal the folder exactly.
    EXPECT_EQ(read_file(record), launcher_dir.string());

    // A folder that does not exist as the whole path leaves no xdg-open to be found.
    ScopedEnv empty_path("PATH", (temp.path / "nothing").string());
    const json answer = json::parse(bridge->reveal_startup_log());
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(shape_matches(answer.value("error", ""), "Could not start xdg-open: *"));
    EXPECT_EQ(startup_log_text(), "") << "reveal failures are not logged";
}

TEST_F(DesktopBridgeTest, CallDispatchesPositionalArguments) {
    fs::create_directories(out_dir);
    const fs::path current = out_dir / "via-call.gorewright";
    const json request = json::parse(save_request(stored_model_id()));
    // The project request may come as an object; save_as is judged by truthiness.
    const json arguments = {"name", request, current.string(), 0};
    // The last argument, 0, counts as false, so the current path is used and no dialog opens.
    EXPECT_EQ(json::parse(bridge->call("save_project_file", arguments.dump()))["path"],
              current.string());
    EXPECT_TRUE(dialogs.shown.empty());

    dialogs.answer = {(out_dir / "b64.stl").string()};
    EXPECT_EQ(json::parse(bridge->call("save_binary_file", R"(["n", "QUJD"])"))["ok"], true);
    EXPECT_EQ(read_file(out_dir / "b64.stl"), "ABC");

    struct Case {
        const char *method, *arguments, *error;
    };
    // Refusals come back as ordinary answers, not as exceptions. Arguments are numbered from 1,
    // and too many are refused. The method name is repeated in the error, so its stray byte FF is
    // replaced by U+FFFD to keep the answer valid UTF-8.
    const Case refused[] = {
        {"no_such_method", "[]", "Unknown bridge method: no_such_method"},
        {"read_startup_log", "{}", "Bridge arguments must be a JSON array"},
        {"read_startup_log", "[1", "Bridge arguments must be a JSON array"},
        {"read_startup_log", "[1]", "read_startup_log takes at most 0 arguments"},
        {"save_binary_file", "[1, \"QUJD\"]", "Argument 1 of save_binary_file must be text"},
        {"save_pattern_file", "[\"a\", \"QUJD\", 3]",
         "save_pattern_file takes at most 2 arguments"},
        {"_request_project_archive", "[]", "Unknown bridge method: _request_project_archive"},
        {"bad\xff", "[]", "Unknown bridge method: bad\xef\xbf\xbd"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(json::parse(bridge->call(c.method, c.arguments)),
                  (json{{"ok", false}, {"error", c.error}}))
            << c.method << " " << c.arguments;
}

} // namespace
} // namespace gw::desktop
