// The STL reader on any bytes; a mesh it accepts is written as binary STL and read again, and
// the two meshes must agree.

#include "fuzz_support.hpp"

#include "io/stl.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// 64 KiB holds a binary STL of 1,300 triangles and every header and count case.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The writer rounds coordinates to float32 and the reader merges corners on a grid of 1e-8 of
// the span; a corner may move by both, never by more.
double corner_tolerance(const gw::Vertices &vertices) {
    const double span = (vertices.colwise().maxCoeff() - vertices.colwise().minCoeff()).norm();
    const double largest = vertices.cwiseAbs().maxCoeff();
    return 1e-6 * (span + largest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using gw::fuzz::check;
    if (size > kMaxFileBytes)
        return -1;
    gw::Mesh mesh;
    try {
        mesh = gw::read_stl_bytes(gw::fuzz::as_text(data, size));
    } catch (const gw::StlError &) {
        return 0;
    }
    check(mesh.faces.cols() == 3 && mesh.vertices.cols() == 3, "mesh arrays are not N x 3");
    if (mesh.faces.rows() > 0) {
        check(mesh.faces.minCoeff() >= 0 && mesh.faces.maxCoeff() < mesh.vertices.rows(),
              "a face refers to a vertex outside the vertex list");
        check(mesh.vertices.allFinite(), "a vertex is not finite");
    }

    const std::string written = gw::stl_binary_bytes(mesh);
    gw::Mesh again;
    try {
        again = gw::read_stl_bytes(written);
    } catch (const gw::StlError &e) {
        gw::fuzz::fail(std::string("the written STL is refused: ") + e.what());
    }
    check(again.faces.rows() == mesh.faces.rows(), "the triangle count changed");
    check(again.vertices.rows() <= mesh.vertices.rows(), "merged corners came apart");
    if (mesh.faces.rows() == 0)
        return 0;
    const double tolerance = corner_tolerance(mesh.vertices);
    for (Eigen::Index f = 0; f < mesh.faces.rows(); ++f)
        for (Eigen::Index c = 0; c < 3; ++c) {
            const gw::Vec3 before = mesh.vertices.row(mesh.faces(f, c)).transpose();
            const gw::Vec3 after = again.vertices.row(again.faces(f, c)).transpose();
            check((before - after).cwiseAbs().maxCoeff() <= tolerance,
                  "corner " + std::to_string(c) + " of triangle " + std::to_string(f) + " moved");
        }
    return 0;
}
