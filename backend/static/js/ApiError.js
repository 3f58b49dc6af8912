/**
 * A failed service call: the HTTP status (0 when the service did not answer) and the
 * service's "detail" as one readable line.
 */
export class ApiError extends Error {
    constructor(status, detail) {
        super(detail);
        this.name = 'ApiError';
        this.status = status;
        this.detail = detail;
    }

    /** Builds the error from a failed response, reading its {"detail": …} body if any. */
    static async fromResponse(response) {
        let body = null;
        try {
            body = JSON.parse(await response.text());
        } catch {
            // not JSON (or no body): fall back on the status line
        }
        const detail = ApiError.detailText(body?.detail);
        const fallback = `The service answered ${response.status}` +
            (response.statusText ? ` ${response.statusText}` : '');
        return new ApiError(response.status, detail || fallback);
    }

    /**
     * Turns a "detail" value into one line: a text stays as it is; a list of validation
     * problems (as a refused request body gets) becomes "where: what; where: what";
     * anything else is shown as JSON. Absent or empty details give "".
     */
    static detailText(detail) {
        if (detail === undefined || detail === null) return '';
        if (typeof detail === 'string') return detail.trim();
        if (Array.isArray(detail)) {
            return detail.map(problemText).filter(Boolean).join('; ');
        }
        if (typeof detail === 'object') return problemText(detail);
        return String(detail);
    }
}

function problemText(item) {
    if (item === null || item === undefined) return '';
    if (typeof item !== 'object') return String(item);
    const message = item.msg ?? item.message;
    if (typeof message !== 'string') return JSON.stringify(item);
    const where = Array.isArray(item.loc) ? item.loc.join('.') : (item.loc ?? '');
    return where === '' ? message : `${where}: ${message}`;
}
