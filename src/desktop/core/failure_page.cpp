/*
 * Builds a self-contained HTML page that reports a failed backend start and helps the user get at
 * the startup log. backend_failure_html joins fixed markup, kStyle and kScript with values worked
 * out at call time: the log path, its folder and the health URL. Such values pass through
 * markup_escaped where they are page text and through script_string_literal where they become
 * script constants. In the page, the buttons call functions of kScript, which reach the host
 * through window.gorewrightDesktop and report back in the elements with the ids status and log.
 */
#include "desktop/core/failure_page.hpp"

#include "desktop/core/startup_log.hpp"
#include "text/markup_text.hpp"
#include "text/utf8_text.hpp"

#include <nlohmann/json.hpp>

namespace gw::desktop {

namespace {

// The pre block for the log stays hidden until copyDiagnostics adds the class "visible", so that
// name has to match in kStyle and kScript. The minimum height of #status reserves room for a
// message before there is one, and the wrapping rules on code and pre let a long path break
// instead of overflowing.
constexpr std::string_view kStyle = R"(
      * { box-sizing: border-box; }
      body {
        margin: 0;
        min-height: 100vh;
        display: flex;
        align-items: center;
        justify-content: center;
        padding: 32px;
        color: #182033;
        background: #f7f8f3;
        font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif;
      }
      main {
        width: 100%;
        max-width: 760px;
        padding: 28px;
        background: #fffdf7;
        border: 1px solid #d9ded2;
        border-radius: 8px;
        box-shadow: 0 18px 48px rgba(24, 32, 51, 0.12);
      }
      .label {
        margin: 0 0 10px;
        font-size: 12px;
        font-weight: 800;
        letter-spacing: 0.12em;
        text-transform: uppercase;
        color: #1c8f6f;
      }
      h1 { margin: 0 0 16px; font-size: 30px; line-height: 1.1; }
      p { margin: 12px 0 6px; font-size: 15px; line-height: 1.55; color: #4b5565; }
      code {
        display: block;
        padding: 10px 12px;
        font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace;
        font-size: 13px;
        word-break: break-all;
        overflow-wrap: anywhere;
        color: #111827;
        background: #f2f4ed;
        border: 1px solid #d9ded2;
        border-radius: 6px;
      }
      .actions { display: flex; gap: 10px; flex-wrap: wrap; margin-top: 22px; }
      button {
        min-height: 42px;
        padding: 0 18px;
        font: inherit;
        font-weight: 700;
        color: #ffffff;
        background: #182033;
        border: 1px solid #182033;
        border-radius: 7px;
        cursor: pointer;
      }
      button.secondary { color: #182033; background: #eef1e8; border-color: #d9ded2; }
      #status { min-height: 24px; }
      pre {
        display: none;
        max-height: 260px;
        overflow: auto;
        margin: 12px 0 0;
        padding: 12px;
        font-size: 12px;
        white-space: pre-wrap;
        overflow-wrap: anywhere;
        color: #f9fafb;
        background: #111827;
        border-radius: 6px;
      }
      pre.visible { display: block; }
)";

// The bridge answers each call with a Promise of its JSON text; any of its parts may be missing
// when the page is opened outside the desktop window.
constexpr std::string_view kScript = R"(
      function bridge() {
        return window.gorewrightDesktop;
      }

      function parseAnswer(text) {
        return text ? JSON.parse(text) : {};
      }

      async function readLog() {
        const desktop = bridge();
        if (!desktop || typeof desktop.read_startup_log !== "function") {
          return "";
        }
        const answer = parseAnswer(await desktop.read_startup_log());
        const value = answer.ok === true ? answer.log : answer.error;
        return value === undefined || value === null ? "" : String(value);
      }

      function setStatus(text) {
        document.getElementById("status").textContent = text;
      }

      async function showLogFolder() {
        try {
          const desktop = bridge();
          const answer = parseAnswer(await desktop.reveal_startup_log());
          if (answer.ok === true) {
            setStatus("Opened the log folder.");
            return;
          }
        } catch (error) {
          // Reported below like a refusal.
        }
        setStatus("Could not open the folder. Use the path above.");
      }

      function copyWithSelection(text) {
        const area = document.createElement("textarea");
        area.value = text;
        area.setAttribute("readonly", "");
        area.style.position = "fixed";
        area.style.opacity = "0";
        document.body.appendChild(area);
        area.select();
        let copied = false;
        try {
          copied = document.execCommand("copy");
        } finally {
          document.body.removeChild(area);
        }
        if (!copied) {
          throw new Error("copy refused");
        }
      }

      async function copyText(text) {
        if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
          try {
            await navigator.clipboard.writeText(text);
            return;
          } catch (error) {
            // Pages without clipboard permission still have the selection route.
          }
        }
        copyWithSelection(text);
      }

      async function copyDiagnostics() {
        let logText;
        try {
          logText = await readLog();
        } catch (error) {
          logText = String(error && error.message ? error.message : error);
        }
        const text = [
          "Gorewright startup problem",
          LOG_FILE_LINE,
          BACKEND_LINE,
          "",
          logText,
        ].join("\n");
        try {
          await copyText(text);
          setStatus("Diagnostics copied.");
        } catch (error) {
          setStatus("Could not copy automatically. The log is shown below.");
        }
        const block = document.getElementById("log");
        block.textContent = logText || "No startup log content was available.";
        block.classList.add("visible");
      }
)";

} // namespace

std::string script_string_literal(std::string_view text) {
    // The -1 keeps the output on one line, and the final true escapes non-ASCII characters, so the
    // loop below can go byte by byte without cutting a character.
    const std::string json = nlohmann::json(gw::valid_utf8(text)).dump(-1, ' ', true);
    // "</script>" or "<!--" inside a literal would end or change the script element.
    std::string safe;
    // This is only a lower bound, since a replaced character grows from one byte to six; the
    // string reallocates when it needs more.
    safe.reserve(json.size());
    for (const char c : json) {
        if (c == '<')
            safe += "\\u003c";
        else if (c == '>')
            safe += "\\u003e";
        else if (c == '&')
            safe += "\\u0026";
        else
            safe += c;
    }
    return safe;
}

// The caller gets the whole document as one string with its style and script inline, so the page
// can be shown while no server is answering.
std::string backend_failure_html(std::string_view base_url) {
    // The logger appends to the path from this same function, so the page names the file that is
    // really in use.
    const std::filesystem::path log = startup_log_path();
    const std::string log_path = gw::valid_utf8(log.string());
    const std::string log_folder = gw::valid_utf8(log.parent_path().string());
    // The path is appended as it stands, so base_url has to come without a trailing slash; with
    // one, the result would contain "//api/health".
    const std::string health_url = gw::valid_utf8(base_url) + "/api/health";

    std::string page;
    page += "<!doctype html>\n<html lang=\"en\">\n  <head>\n";
    page += "    <meta charset=\"utf-8\">\n";
    page += "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "    <title>Gorewright Startup Problem</title>\n    <style>";
    // kStyle and kScript go in unescaped, so neither may contain the closing tag of its own
    // element.
    page += kStyle;
    page += "    </style>\n  </head>\n  <body>\n    <main>\n";
    page += "      <p class=\"label\">Startup Problem</p>\n";
    page += "      <h1>Gorewright could not start its local backend.</h1>\n";
    page += "      <p>The app opened, but the local Gorewright service did not respond before the "
            "startup timeout. This can happen if a bundled dependency crashes or if the build is "
            "incompatible with this Mac.</p>\n";
    page += "      <p>Please send this log file to Gorewright support:</p>\n";
    // Without the escaping, a folder name containing "<" or "&" would be parsed as markup and the
    // path shown would be wrong.
    page += "      <code id=\"log-path\">" + gw::markup_escaped(log_path) + "</code>\n";
    page += "      <p>Folder:</p>\n";
    page += "      <code id=\"log-folder\">" + gw::markup_escaped(log_folder) + "</code>\n";
    page += "      <p>Backend checked:</p>\n";
    page += "      <code id=\"health-url\">" + gw::markup_escaped(health_url) + "</code>\n";
    page += "      <div class=\"actions\">\n";
    // The inline handler finds showLogFolder by its global name, so a rename in kScript has to be
    // repeated here. When the bridge is missing, the method call on undefined throws, and the
    // function's catch leads to the same status text as a refusal.
    page += "        <button id=\"show-folder\" type=\"button\" onclick=\"showLogFolder()\">"
            "Show Log Folder</button>\n";
    // copyDiagnostics reads the log first, and if that throws, the error message takes the log's
    // place. It tries navigator.clipboard, then a transparent textarea with execCommand, and shows
    // the log block whether or not the copy worked.
    page += "        <button id=\"copy-diagnostics\" class=\"secondary\" type=\"button\" "
            "onclick=\"copyDiagnostics()\">Copy Diagnostics</button>\n";
    page += "      </div>\n";
    // setStatus looks this element up by id; the role lets screen readers announce a new message.
    page += "      <p id=\"status\" role=\"status\"></p>\n";
    // The script fills this through textContent, so log lines that look like tags appear as plain
    // characters.
    page += "      <pre id=\"log\"></pre>\n";
    page += "    </main>\n    <script>\n";
    // copyDiagnostics refers to LOG_FILE_LINE and BACKEND_LINE by name, so both must be declared
    // in this script. script_string_literal supplies the quotes, which is why none are written
    // here.
    page += "      const LOG_FILE_LINE = " + script_string_literal("Log file: " + log_path) + ";\n";
    page +=
        "      const BACKEND_LINE = " + script_string_literal("Backend checked: " + health_url) +
        ";";
    page += kScript;
    page += "    </script>\n  </body>\n</html>\n";
    return page;
}

} // namespace gw::desktop
