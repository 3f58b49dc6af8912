#pragma once
/// The risk signals of the last few analysis meshes, shared by the heat map and the dart
/// suggestion, keyed by the analysis mesh's arrays.

#include "analysis/risk_signals.hpp"
#include "service/analysis/array_keyed_store.hpp"

namespace gw::service {

using RiskSignalsCache = ArrayKeyedStore<gw::RiskSignals>;

} // namespace gw::service
