#pragma once
/// An unwrap result in the form the pattern sheet reads, for callers that unwrap and export in
/// one process (benchmarks, tests) rather than through a JSON answer.

#include "pattern/pattern_sheet.hpp"
#include "pipeline/unwrap_pipeline.hpp"

namespace gw {

/// The answer the service would write for `result`: its triangles, outline and cut edges as
/// flat points, its vertex map, and `dart_answer` when the request had 3-D cut segments.
PatternAnswer pattern_answer_from(const UnwrapResult &result);

} // namespace gw
