/**
 * Start-up steps written to the desktop launcher's start-up log ("CLIENT {message}"), so a
 * window that stays blank can be diagnosed. In a plain browser there is no bridge and
 * nothing is written. Never throws and never waits: a failing bridge must not stop the page.
 */
export function logStartup(message, bridge = globalThis.gorewrightDesktop) {
    if (!bridge || typeof bridge.log_client_startup !== 'function') return;
    try {
        Promise.resolve(bridge.log_client_startup(message)).catch(() => {});
    } catch {
        // the log is a diagnosis aid only
    }
}
