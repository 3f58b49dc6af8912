#pragma once
/// The conformal maps of the last few islands an unwrap flattened: unwrapping a region again
/// (with the other flattening, say) finds its islands' maps already made.

#include "flatten/flatten_component.hpp"
#include "service/analysis/array_keyed_store.hpp"

#include <string>
#include <utility>
#include <vector>

namespace gw::service {

/// One island's `flatten_component_lscm` result and the log lines it wrote, in order.
struct KeptFlattening {
    gw::Points2 uv;
    std::vector<std::pair<std::string, gw::Fields>> log_lines;
};

using FlatteningStore = ArrayKeyedStore<KeptFlattening>;

/// A flattening source that takes an island's map from `store` when its arrays (vertices,
/// faces, projected) are kept there, bit for bit, and otherwise computes it with
/// `flatten_component_lscm` and keeps it. Either way `log` gets the flattening's lines, so a
/// request logs the same whether it computed or not.
gw::LscmFlatteningSource kept_flattenings(FlatteningStore &store);

} // namespace gw::service
