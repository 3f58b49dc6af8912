#pragma once
/// Precondition checks shared by the dart steps. A broken precondition is a caller's bug, not
/// degenerate geometry: it throws std::invalid_argument with a message naming the step, so the
/// request fails cleanly instead of reading outside an array.

#include "core/mesh.hpp"

#include <stdexcept>
#include <string>

namespace gw {

/// Throws unless `rows` == `expected_rows`.
inline void require_rows(Index rows, Index expected_rows, const char *step, const char *what) {
    if (rows != expected_rows)
        throw std::invalid_argument(std::string(step) + ": " + what + " has " +
                                    std::to_string(rows) + " rows, expected " +
                                    std::to_string(expected_rows));
}

/// Throws unless every index of `faces` lies in [0, vertex_count).
inline void require_face_indices(const Faces &faces, Index vertex_count, const char *step) {
    if (faces.size() == 0)
        return;
    if (faces.minCoeff() < 0 || faces.maxCoeff() >= vertex_count)
        throw std::invalid_argument(std::string(step) + ": a face index lies outside [0, " +
                                    std::to_string(vertex_count) + ")");
}

} // namespace gw
