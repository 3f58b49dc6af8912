/*
 * Checks the HTML page that backend_failure_html builds for a service address: its wording and
 * order, the escaping of the values put into it, and the behaviour of its script. The page shows
 * the startup log's path, so the tests that build it set GOREWRIGHT_DATA_DIR first. One helper
 * reads a constant back out of the script, and another hands the page to Node.js and returns what
 * happened in each scenario as JSON. The last test checks the escaping of script strings on its
 * own.
 */
#include "desktop/core/failure_page.hpp"

#include "desktop_fixture.hpp"
#include "text/markup_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace gw::desktop {
namespace {

using namespace gw::desktop::testing;

/// The string value of `const {name} = "…";` in the page's script.
std::string script_constant(const std::string &page, const std::string &name) {
    const std::string head = "const " + name + " = ";
    const std::size_t start = page.find(head);
    if (start == std::string::npos)
        return "(missing)";
    const std::size_t value_at = start + head.size();
    // A semicolon inside the value does no harm: a JSON string cannot hold a raw line break, so
    // the first ";\n" is the end of the statement.
    const std::size_t end = page.find(";\n", value_at);
    return nlohmann::json::parse(page.substr(value_at, end - value_at)).get<std::string>();
}

/// Positions of `parts` in `text`, checked to be present and in this order.
void expect_in_order(const std::string &text, const std::vector<std::string> &parts) {
    std::size_t from = 0;
    for (const auto &part : parts) {
        // Searches from the end of the part before, so parts can neither overlap nor be satisfied
        // by an earlier occurrence.
        const std::size_t at = text.find(part, from);
        // Ends this helper at the first missing part, since later positions would mean nothing.
        // The calling test goes on.
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part;
        from = at + part.size();
    }
}

TEST(FailurePage, ContentInDocumentOrder) {
    // Must exist before the page is built, because it sets the variable that decides the log's
    // path.
    LauncherDataDir data;
    const std::string page = backend_failure_html("http://127.0.0.1:8123");
    const std::string log = data.log().string(), folder = data.dir.string();
    expect_in_order(
        page,
        {"<!doctype html>",
         "<html lang=\"en\">",
         "<meta charset=\"utf-8\">",
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
         "<title>Gorewright Startup Problem</title>",
         ">Startup Problem</p>",
         "<h1>Gorewright could not start its local backend.</h1>",
         "<p>The app opened, but the local Gorewright service did not respond before the startup "
         "timeout. This can happen if a bundled dependency crashes or if the build is "
         "incompatible with this Mac.</p>",
         "<p>Please send this log file to Gorewright support:</p>",
         ">" + log + "</code>",
         "<p>Folder:</p>",
         ">" + folder + "</code>",
         "<p>Backend checked:</p>",
         ">http://127.0.0.1:8123/api/health</code>",
         ">Show Log Folder</button>",
         ">Copy Diagnostics</button>",
         "<p id=\"status\"",
         "<pre id=\"log\"></pre>",
         "<script>",
         "window.gorewrightDesktop",
         "</script>",
         "</html>"});
    // The script has its own copy of both lines for the copied diagnostics, separate from the
    // markup checked above.
    EXPECT_EQ(script_constant(page, "LOG_FILE_LINE"), "Log file: " + log);
    EXPECT_EQ(script_constant(page, "BACKEND_LINE"),
              "Backend checked: http://127.0.0.1:8123/api/health");
    for (const char *message :
         {"Opened the log folder.", "Could not open the folder. Use the path above.",
          "Diagnostics copied.", "Could not copy automatically. The log is shown below.",
          "No startup log content was available.", "Gorewright startup problem"})
        EXPECT_NE(page.find(message), std::string::npos) << message;
    for (const char *style : {"#182033", "#f7f8f3", "#fffdf7", "#d9ded2", "#1c8f6f", "#4b5565",
                              "#111827", "#f2f4ed", "#eef1e8", "#f9fafb", "max-width: 760px",
                              "max-height: 260px", "min-height: 42px", "letter-spacing: 0.12em"})
        EXPECT_NE(page.find(style), std::string::npos) << style;
}

TEST(FailurePage, InsertedValuesAreEscapedForTheirPlace) {
    TempDir temp;
    // Holds characters that are special in markup, in attributes and in script, as well as a
    // non-ASCII letter. The folder is never created, as only its name matters.
    const fs::path dir = temp.path / "R&D <\"team\"> 'é' </script>";
    ScopedEnv env("GOREWRIGHT_DATA_DIR", dir.string());
    const std::string page = backend_failure_html("http://127.0.0.1:8000");
    const std::string log = (dir / "startup.log").string();

    EXPECT_NE(page.find(">" + gw::markup_escaped(log) + "</code>"), std::string::npos);
    EXPECT_NE(page.find(">" + gw::markup_escaped(dir.string()) + "</code>"), std::string::npos);
    // Spelled out by hand, so that the result does not rest on markup_escaped alone. The é stays
    // as it is in the markup, which is declared as UTF-8.
    EXPECT_NE(page.find("R&amp;D &lt;&quot;team&quot;&gt; &#x27;é&#x27; &lt;/script&gt;"),
              std::string::npos);
    // The script keeps the path unchanged for copying, yet cannot end its own element.
    EXPECT_EQ(script_constant(page, "LOG_FILE_LINE"), "Log file: " + log);
    const std::size_t script_at = page.find("<script>");
    // The first closing tag after the script's start is also the last on the page, so the one in
    // the folder's name did not get through.
    EXPECT_EQ(page.find("</script>", script_at), page.rfind("</script>"));
    EXPECT_EQ(page.find("é", script_at), std::string::npos) << "non-ASCII escaped in the script";
}

/// What the page's script did in each scenario of failure_page_script.mjs.
nlohmann::json run_page_script(const std::string &page) {
    // Lives until the function returns, and pclose waits for Node.js before that, so the page file
    // is there for as long as the script needs it.
    TempDir temp;
    const fs::path page_file = temp.path / "page.html";
    write_file(page_file, page);
    // The command goes through a shell, and the quotes keep paths with spaces in one piece.
    const std::string command = std::string("'") + GOREWRIGHT_NODE_PROGRAM + "' '" +
                                GOREWRIGHT_DESKTOP_TESTS_DIR + "/failure_page_script.mjs' '" +
                                page_file.string() + "'";
    std::string output;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        // Reads until nothing more comes, so the program cannot block on a full pipe while pclose
        // waits for it.
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, got);
        ::pclose(pipe);
    }
    // With exceptions turned off, output that is not JSON, or none at all, gives a discarded
    // value. The caller sees that it is not an object and stops.
    return nlohmann::json::parse(output, nullptr, false);
}

TEST(FailurePage, ScriptWithAndWithoutTheBridge) {
    if (std::string_view(GOREWRIGHT_NODE_PROGRAM).empty())
        GTEST_SKIP() << "Node.js is not installed";
    TempDir temp;
    const fs::path dir = temp.path / "R&D <logs>";
    ScopedEnv env("GOREWRIGHT_DATA_DIR", dir.string());
    const auto results = run_page_script(backend_failure_html("http://127.0.0.1:8001"));
    ASSERT_TRUE(results.is_object()) << "the script did not run";

    // The path appears here with its plain & and <, because the copied text is not markup. The
    // log's content follows the blank line.
    const std::string head =
        "Gorewright startup problem\nLog file: " + (dir / "startup.log").string() +
        "\nBackend checked: http://127.0.0.1:8001/api/health\n\n";
    const std::string copied = "Diagnostics copied.", refused = "Could not copy automatically. "
                                                                "The log is shown below.";
    const std::string empty = "No startup log content was available.";
    // The expected end of one scenario: the status line, the text copied (null if none was) and
    // the content of the log block.
    struct Case {
        const char *scenario;
        std::string status;
        nlohmann::json copied;
        std::string block;
    };
    // Without log content the copied text has only the head, while the block explains that there
    // was none. An error from reading the log takes the log's place in both.
    const Case cases[] = {
        {"copyWithoutBridge", copied, head, empty},
        {"copyWithLog", copied, head + "[t] first\n[t] second", "[t] first\n[t] second"},
        {"copyWithReadError", copied, head + "Permission denied", "Permission denied"},
        {"copyWithEmptyAnswer", copied, head, empty},
        {"copyRefused", refused, nullptr, "kept"},
        {"copyWithoutClipboard", refused, nullptr, empty},
    };
    for (const auto &c : cases) {
        const auto &result = results[c.scenario];
        EXPECT_EQ(result["status"], c.status) << c.scenario;
        EXPECT_EQ(result["copied"], c.copied) << c.scenario;
        EXPECT_EQ(result["block"], c.block) << c.scenario;
        // The log block becomes visible after a copy whether it worked or not, so the text can
        // still be selected by hand.
        EXPECT_EQ(result["shown"], true) << c.scenario;
    }
    const std::string not_opened = "Could not open the folder. Use the path above.";
    for (const char *scenario :
         {"folderWithoutBridge", "folderWithoutMethod", "folderRefused", "folderCallFails"})
        EXPECT_EQ(results[scenario]["status"], not_opened) << scenario;
    EXPECT_EQ(results["folderOpened"]["status"], "Opened the log folder.");
    // Opening the folder, unlike copying, leaves the log block hidden.
    EXPECT_EQ(results["folderOpened"]["shown"], false);
}

TEST(FailurePage, ScriptStringLiteral) {
    EXPECT_EQ(script_string_literal("x</script>&\"\\\n\xc3\xa9\xff"),
              "\"x\\u003c/script\\u003e\\u0026\\\"\\\\\\n\\u00e9\\ufffd\"");
}

} // namespace
} // namespace gw::desktop
