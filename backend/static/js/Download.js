/** Offers `blob` to the user as a download named `name` (a plain browser's way to save). */
export function downloadBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The download has taken the data by the next task; freeing it sooner can cancel it.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
