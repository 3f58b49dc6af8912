/**
 * Asks the service once whether a newer release exists and, when one does, shows a small
 * link in the top bar to the download for this platform. A failed or offline check, or no
 * newer release, shows nothing. <body data-update> is "checking", "none" or "available".
 */
export class UpdateNotice {
    #parent;
    #api;

    constructor(parent, { api }) {
        this.#parent = parent;
        this.#api = api;
    }

    async check(platform = platformText()) {
        document.body.dataset.update = 'checking';
        let result = null;
        try {
            result = await this.#api.versionCheck();
        } catch {
            // offline or an old service: say nothing
        }
        const address = result?.checked && result.updateAvailable && !result.error
            ? downloadFor(result, platform) : null;
        if (!address) {
            document.body.dataset.update = 'none';
            return;
        }
        const version = typeof result.latest?.version === 'string' ? result.latest.version : '';
        const link = document.createElement('a');
        link.className = 'update-notice';
        link.href = address;
        link.target = '_blank';
        link.rel = 'noopener';
        link.textContent = version
            ? `Gorewright ${version} is available` : 'An update is available';
        link.title = `Download: ${address}`;
        // A desktop window may not open links: the address can be copied instead.
        const copy = document.createElement('button');
        copy.type = 'button';
        copy.className = 'button small update-copy';
        copy.textContent = 'Copy link';
        copy.title = `Copy ${address}`;
        copy.addEventListener('click', () => navigator.clipboard?.writeText(address)
            .then(() => { copy.textContent = 'Copied'; }, () => {}));
        this.#parent.append(link, copy);
        document.body.dataset.update = 'available';
    }
}

/**
 * The download address for a platform text (navigator's platform or user agent): the
 * installer on Windows, the macOS build on a Mac, and elsewhere (no build of
 * ours) the release folder the manifests sit in. null when the answer holds no usable
 * address (only http and https addresses are offered).
 */
export function downloadFor(result, platform) {
    const downloads = result?.downloads ?? {};
    const text = String(platform ?? '').toLowerCase();
    let candidates;
    if (/win/.test(text) && !/darwin/.test(text)) {
        candidates = [downloads.windowsInstaller, downloads.windows];
    } else if (/mac|darwin/.test(text)) {
        // Browsers call every Mac "MacIntel": the processor cannot be told apart here.
        candidates = [downloads.macos, downloads.macosAppleSilicon, downloads.macosIntel];
    } else {
        const manifest = result?.latest?.macosManifest ?? result?.latest?.windowsManifest;
        candidates = [typeof manifest === 'string' ? manifest.replace(/\/[^/]*$/, '') : null];
    }
    return candidates.find((address) => typeof address === 'string' &&
        /^https?:\/\/\S+$/i.test(address)) ?? null;
}

function platformText() {
    return navigator.userAgentData?.platform || navigator.platform || navigator.userAgent || '';
}
