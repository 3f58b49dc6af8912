import { bridge } from '../bridge.js';
import { downloadBlob } from '../Download.js';
import { toBase64 } from './StlWriter.js';

/**
 * Saves an export's `bytes` under the suggested `name`: inside the desktop window through
 * `saveOnDesktop` (bridge.saveBinaryFile or bridge.savePatternFile, its save dialog), in a
 * plain browser as a download of media type `type`. Resolves to the bridge's answer shape:
 * { ok: true, path } (path null for a download), { ok: false, cancelled: true } or
 * { ok: false, error }.
 */
export async function saveFile(name, bytes, { type, saveOnDesktop }) {
    if (bridge.available) return saveOnDesktop(name, toBase64(bytes));
    downloadBlob(new Blob([bytes], { type }), name);
    return { ok: true, path: null };
}
