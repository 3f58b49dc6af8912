#pragma once
/// STL input and output: binary and ASCII reading into one indexed mesh with coincident
/// vertices merged (`weld_points`), and binary writing.

#include "core/mesh.hpp"

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace gw {

/// A file that is not a readable STL: too short, truncated, malformed text, non-finite
/// coordinates or text coordinates beyond the float32 range (which no STL can hold). The message
/// says which, in one line.
struct StlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Reads STL bytes (binary or ASCII) into one mesh.
///
/// Binary is recognised by its size: 84 + 50 × (triangle count at byte 80) bytes, even when the
/// 80-byte header begins with "solid". Otherwise a text beginning with "solid" is read as ASCII;
/// several solids in one text are joined into one mesh. A binary file longer than its triangle
/// count needs is read up to that count.
///
/// Corners are merged into vertices by position key: each coordinate divided by a grid step of
/// 1e-8 × the bounding-box diagonal of all corners (with a floor relative to the largest
/// coordinate, so the keys fit 64 bits), rounded half to even. Corners with equal keys become
/// one vertex, placed at the first such corner. Vertices are numbered in order of first
/// appearance; faces keep the file's order and corner order, degenerate ones included.
/// Zero triangles give an empty mesh (not an error).
///
/// Throws StlError with a one-line reason for anything that is not an STL.
Mesh read_stl_bytes(std::string_view bytes);

/// Reads an STL file (see read_stl_bytes). Throws StlError, also when the file cannot be read.
Mesh read_stl_file(const std::filesystem::path &path);

/// Writes `mesh` as a binary STL (coordinates and unit normals as float32). Throws
/// std::runtime_error when the file cannot be written, or (before writing) when a coordinate
/// used by a face is beyond the float32 range.
void write_stl_file(const std::filesystem::path &path, const Mesh &mesh);

/// The binary STL bytes that write_stl_file writes; throws std::runtime_error as it does for a
/// coordinate beyond the float32 range.
std::string stl_binary_bytes(const Mesh &mesh);

} // namespace gw
