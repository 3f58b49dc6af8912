// A region route (GOREWRIGHT_FUZZ_ROUTE: unwrap-pattern, cut-pattern-mesh, pattern-risk or
// suggest-dart): any body, as the route reads it, down to the pipeline and the answer writer.
// One source for the four targets, which differ only in the route they post to.

#include "fuzz_support.hpp"

namespace {

// Bodies up to 16 KiB: enough for the reader's nesting limit and a region of a few hundred
// faces; larger regions only make each run slower.
constexpr std::size_t kMaxBodyBytes = 16 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxBodyBytes)
        return -1;
    static gw::fuzz::ScratchService service;
    gw::fuzz::post_body(service, GOREWRIGHT_FUZZ_ROUTE, gw::fuzz::as_text(data, size));
    return 0;
}
