#include "core/span.hpp"

// Rounding in grid_key relies on the default rounding mode (to nearest, ties to even);
// nothing in the process changes it.
