// Runs the failure page's script in a bare JavaScript context with a stand-in document,
// clipboard and (optionally) bridge, and prints what each scenario left on the page as JSON:
// {scenario: {status, copied, block, shown}}. Usage: node failure_page_script.mjs page.html
import fs from "node:fs";
import vm from "node:vm";

const html = fs.readFileSync(process.argv[2], "utf8");
const script = html.slice(html.indexOf("<script>") + "<script>".length, html.lastIndexOf("</script>"));

const answer = (value) => () => Promise.resolve(typeof value === "string" ? value : JSON.stringify(value));

async function run({ bridge, clipboard = "works", action }) {
  const elements = {
    status: { textContent: "" },
    log: { textContent: "", classList: { shown: false, add() { this.shown = true; } } },
  };
  let copied = null;
  const navigator = {};
  if (clipboard === "works") {
    navigator.clipboard = { writeText: async (text) => { copied = text; } };
  } else if (clipboard === "refuses") {
    navigator.clipboard = { writeText: async () => { throw new Error("not allowed"); } };
  }
  const document = {
    getElementById: (id) => elements[id],
    createElement: () => ({ style: {}, setAttribute() {}, select() {} }),
    body: { appendChild() {}, removeChild() {} },
    execCommand: () => false,
  };
  const window = bridge === undefined ? {} : { gorewrightDesktop: bridge };
  const context = vm.createContext({ window, document, navigator });
  vm.runInContext(`${script}\nglobalThis.page = { showLogFolder, copyDiagnostics };`, context);
  await context.page[action]();
  return {
    status: elements.status.textContent,
    copied,
    block: elements.log.textContent,
    shown: elements.log.classList.shown,
  };
}

const results = {
  copyWithoutBridge: await run({ action: "copyDiagnostics" }),
  folderWithoutBridge: await run({ action: "showLogFolder" }),
  folderWithoutMethod: await run({ bridge: {}, action: "showLogFolder" }),
  copyWithLog: await run({
    bridge: { read_startup_log: answer({ ok: true, log: "[t] first\n[t] second" }) },
    action: "copyDiagnostics",
  }),
  copyWithReadError: await run({
    bridge: { read_startup_log: answer({ ok: false, error: "Permission denied" }) },
    action: "copyDiagnostics",
  }),
  copyWithEmptyAnswer: await run({ bridge: { read_startup_log: answer("") }, action: "copyDiagnostics" }),
  copyRefused: await run({
    bridge: { read_startup_log: answer({ ok: true, log: "kept" }) },
    clipboard: "refuses",
    action: "copyDiagnostics",
  }),
  copyWithoutClipboard: await run({ clipboard: "absent", action: "copyDiagnostics" }),
  folderOpened: await run({ bridge: { reveal_startup_log: answer({ ok: true }) }, action: "showLogFolder" }),
  folderRefused: await run({
    bridge: { reveal_startup_log: answer({ ok: false, error: "no viewer" }) },
    action: "showLogFolder",
  }),
  folderCallFails: await run({
    bridge: { reveal_startup_log: () => Promise.reject(new Error("gone")) },
    action: "showLogFolder",
  }),
};
process.stdout.write(JSON.stringify(results));
