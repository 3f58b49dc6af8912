// POST /api/export-pattern: any body, through the request reader, the pattern sheet and the
// PDF, SVG or seam report writer.

#include "fuzz_support.hpp"

namespace {

// Bodies up to 32 KiB: the reader's nesting limit and a few answers of some dozens of
// triangles; a PDF of larger sheets only makes each run slower.
constexpr std::size_t kMaxBodyBytes = 32 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxBodyBytes)
        return -1;
    static gw::fuzz::ScratchService service;
    gw::fuzz::post_body(service, "/api/export-pattern", gw::fuzz::as_text(data, size));
    return 0;
}
