// A region route (GOREWRIGHT_FUZZ_ROUTE: unwrap-pattern, cut-pattern-mesh, pattern-risk or
// suggest-dart): any body, as the route reads it, down to the pipeline and the answer writer.
// One source for the four targets, which differ only in the route they post to. Each body is
// also read both ways the service can read it: with its number tables kept aside (by helper
// threads, whose size threshold fuzz builds lower to a few bytes) and as a plain value tree,
// which must agree.

#include "fuzz_support.hpp"

#include "service/json/json_reader.hpp"
#include "service/unwrap/region_request.hpp"

namespace {

// Bodies up to 16 KiB: enough for the reader's nesting limit and a region of a few hundred
// faces; larger regions only make each run slower.
constexpr std::size_t kMaxBodyBytes = 16 * 1024;

void check_readings_agree(std::string_view text) {
    using namespace gw::service;
    const JsonBody body = parse_json_body(text, kRegionMatrixMembers, kMaxRegionTreeValues);
    const nlohmann::ordered_json tree = parse_json_text(text);
    gw::fuzz::check(body.tree.is_discarded() == tree.is_discarded(),
                    "the table reader and the tree reader disagree on validity");
    if (!tree.is_discarded())
        gw::fuzz::check(body.materialize() == tree,
                        "the table reader and the tree reader read different values");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxBodyBytes)
        return -1;
    static gw::fuzz::ScratchService service;
    const std::string_view text = gw::fuzz::as_text(data, size);
    check_readings_agree(text);
    gw::fuzz::post_body(service, GOREWRIGHT_FUZZ_ROUTE, text);
    return 0;
}
