/*
 * Checks flattening a mesh piece to the plane from a given reference layout, and laying a single
 * triangle flat. Each flattening test builds a mesh, passes its x and y (sometimes scaled) as the
 * reference, and hands over a sink that records what is logged. The returned points and the one
 * recorded line are then checked together: the stage name tells a solved piece from one that fell
 * back to its reference, and the fields give the figures or the reason.
 */
#include "flatten/flatten_component.hpp"

#include "flatten_fixtures.hpp"
#include "planar/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace gw {
namespace {

using test::dome;
using test::flat_grid;
using test::signed_area;
using test::xy_of;

// Owns a copy of the stage name, because the string_view given to the sink need not outlive the
// call.
struct LogLine {
    std::string stage;
    Fields fields;
};

struct LogCapture {
    std::vector<LogLine> lines;
    // The returned callable holds a pointer to this capture, so the capture must stay in place and
    // alive for as long as the sink may be called.
    LogSink sink() {
        return [this](std::string_view stage, const Fields &f) {
            lines.push_back({std::string(stage), f});
        };
    }
};

// Keeps the order of the fields, so comparing the result pins their sequence as well as their
// names.
std::vector<std::string> keys_of(const Fields &fields) {
    std::vector<std::string> keys;
    for (const Field &f : fields)
        keys.push_back(f.name);
    return keys;
}

// The stored alternative must be exactly T: a count is read as std::int64_t, and asking for double
// would throw instead of converting. The exception fails the running test, so a missing field
// can't pass as a default value.
template <typename T> T field(const Fields &fields, std::string_view name) {
    const FieldValue *v = find_field(fields, name);
    if (v == nullptr || !std::holds_alternative<T>(v->data))
        throw std::runtime_error("missing field " + std::string(name));
    return std::get<T>(v->data);
}

/// The square of side 10 from two triangles, counter-clockwise seen from +z.
Mesh square() {
    Mesh m;
    m.vertices.resize(4, 3);
    m.vertices << 0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0;
    m.faces.resize(2, 3);
    m.faces << 0, 1, 2, 0, 2, 3;
    return m;
}

TEST(FlattenComponentLscm, SquareComesBackAndIsLogged) {
    const Mesh m = square();
    for (double scale : {1.0, 2.0}) {
        // A fresh capture per scale, so that the count of one line below applies to a single call.
        LogCapture log;
        const Points2 projected = scale * xy_of(m.vertices);
        const Points2 uv = flatten_component_lscm(m.vertices, m.faces, projected, log.sink());
        // The doubled reference is reproduced doubled, then the rescale by sqrt(100 / 400)
        // brings it back to side 10.
        EXPECT_LT((uv - xy_of(m.vertices)).cwiseAbs().maxCoeff(), 1e-9) << scale;
        // Fatal on purpose, since the next lines index lines[0].
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].stage, "component.lscm_ok");
        const Fields &f = log.lines[0].fields;
        EXPECT_EQ(keys_of(f),
                  (std::vector<std::string>{"algorithm", "vertices", "faces", "boundary", "area_3d",
                                            "area_2d", "span_x", "span_y"}));
        EXPECT_EQ(field<std::string>(f, "algorithm"), "libigl-lscm");
        EXPECT_EQ(field<std::int64_t>(f, "vertices"), 4);
        EXPECT_EQ(field<std::int64_t>(f, "faces"), 2);
        EXPECT_EQ(field<std::int64_t>(f, "boundary"), 4);
        EXPECT_DOUBLE_EQ(field<double>(f, "area_3d"), 100.0);
        EXPECT_NEAR(field<double>(f, "area_2d"), 100.0, 1e-9);
        EXPECT_NEAR(field<double>(f, "span_x"), 10.0, 1e-9);
    }
}

// The rescale makes the flat area equal the surface area, and the dome flattens without a
// flipped face, in one piece.
TEST(FlattenComponentLscm, DomeKeepsItsSurfaceArea) {
    const Mesh m = dome(30, 120, 100.0);
    LogCapture log;
    const Points2 uv = flatten_component_lscm(m.vertices, m.faces, xy_of(m.vertices), log.sink());
    ASSERT_EQ(log.lines.size(), 1u);
    ASSERT_EQ(log.lines[0].stage, "component.lscm_ok");
    double area_3d = 0.0, area_2d = 0.0;
    for (Index f = 0; f < m.faces.rows(); ++f) {
        area_3d += triangle_area_3d(m.vertices.row(m.faces(f, 0)), m.vertices.row(m.faces(f, 1)),
                                    m.vertices.row(m.faces(f, 2)));
        area_2d += signed_area(uv, m.faces, f);
        // Checked per face because the sum alone could hide a flipped face whose negative area is
        // offset by others.
        EXPECT_GT(signed_area(uv, m.faces, f), 0.0) << "face " << f;
    }
    EXPECT_NEAR(area_2d / area_3d, 1.0, 1e-9);
    // Allows only a few units in the last place, so adding the face areas in another order in the
    // tested code could be enough to fail this.
    EXPECT_DOUBLE_EQ(field<double>(log.lines[0].fields, "area_3d"), area_3d);
}

// Each case makes the solve unusable in a different way and expects its own reason and its own
// list of fields.
TEST(FlattenComponentLscm, FallsBackToTheReference) {
    struct Case {
        const char *name;
        Mesh mesh;
        Points2 projected;
        const char *reason;
        std::vector<std::string> keys;
    };
    // The four faces share each edge in pairs, so the surface has no boundary loop to flatten
    // from.
    Mesh tetra;
    tetra.vertices.resize(4, 3);
    tetra.vertices << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    tetra.faces.resize(4, 3);
    tetra.faces << 0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2;
    const Mesh strip = flat_grid(1, 40, 1000.0, 0.5); // width 0.0005 of the length
    // A thin strip laid along the diagonal: both spans large, almost no area in its box.
    Mesh diagonal = flat_grid(1, 40, 1000.0, 0.02);
    // Turns the strip by 45 degrees without changing its shape: the end (1000, 0) goes to about
    // (707, 707). Its area stays 1000 · 0.02 = 20 in a box of about 707 by 707, roughly 0.00004 of
    // it, while neither span is small.
    for (Index v = 0; v < diagonal.vertices.rows(); ++v) {
        const double x = diagonal.vertices(v, 0), y = diagonal.vertices(v, 1);
        diagonal.vertices.row(v) << (x - y) / std::sqrt(2.0), (x + y) / std::sqrt(2.0), 0.0;
    }
    const Mesh sq = square();
    const std::vector<Case> cases = {
        {"closed",
         tetra,
         xy_of(tetra.vertices),
         "boundary-too-small",
         {"reason", "vertices", "faces"}},
        {"coincident reference",
         sq,
         Points2::Constant(4, 2, 3.0),
         "lscm-exception",
         {"reason", "error", "vertices", "faces"}},
        {"thin strip",
         strip,
         xy_of(strip.vertices),
         "lscm-nearly-1d",
         {"reason", "vertices", "faces", "span_x", "span_y"}},
        {"diagonal strip",
         diagonal,
         xy_of(diagonal.vertices),
         "lscm-low-area",
         {"reason", "vertices", "faces", "area_ratio"}},
    };
    for (const Case &c : cases) {
        LogCapture log;
        const Points2 uv =
            flatten_component_lscm(c.mesh.vertices, c.mesh.faces, c.projected, log.sink());
        // Exact equality: on fallback the reference comes back untouched, without the rescale to
        // the surface area.
        EXPECT_EQ(uv, c.projected) << c.name;
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_EQ(log.lines[0].stage, "component.projected_fallback") << c.name;
        EXPECT_EQ(field<std::string>(log.lines[0].fields, "reason"), c.reason) << c.name;
        EXPECT_EQ(keys_of(log.lines[0].fields), c.keys) << c.name;
        EXPECT_EQ(field<std::int64_t>(log.lines[0].fields, "vertices"), c.mesh.vertices.rows());
    }
}

// Vertices no face uses keep their reference point (scaled with everything else) and collapsed
// faces do not spoil the solve.
TEST(FlattenComponentLscm, LooseVerticesAndCollapsedFacesFlatten) {
    // Sixteen vertices, 0 to 15, so the one appended below gets index 16, which no face uses.
    Mesh m = flat_grid(3, 3, 9.0, 9.0);
    const Index n = m.vertices.rows();
    m.vertices.conservativeResize(n + 1, 3);
    m.vertices.row(n) << 4.0, 5.0, 0.0;
    m.faces.conservativeResize(m.faces.rows() + 1, 3);
    // Names vertex 5 twice, so the face has no area.
    m.faces.row(m.faces.rows() - 1) << 5, 6, 5;
    LogCapture log;
    // The doubled reference puts the loose vertex at (8, 10). The areas 81 and 324 give a factor
    // of sqrt(81 / 324) = 0.5, which must bring it back to (4, 5) along with the grid.
    const Points2 projected = 2.0 * xy_of(m.vertices);
    const Points2 uv = flatten_component_lscm(m.vertices, m.faces, projected, log.sink());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].stage, "component.lscm_ok");
    EXPECT_LT((uv - xy_of(m.vertices)).cwiseAbs().maxCoeff(), 1e-9 * 9.0);
}

TEST(TriangleLocalUv, LaysTheTriangleFlat) {
    struct Case {
        Vec3 a, b, c;
        Eigen::Matrix<double, 3, 2, Eigen::RowMajor> expected;
    };
    using M = Eigen::Matrix<double, 3, 2, Eigen::RowMajor>;
    // Rows are a, b, c: a lands on the origin, b on the positive x axis at its distance from a,
    // and c on the side of positive y. The tilted triangle has legs 3 and 4 at a right angle,
    // hence (3, 0) and (0, 4). With a and b coincident there is no direction for the x axis and
    // all rows are zero, even though c lies apart; with three points in line c keeps its distance,
    // 5, along x.
    const std::vector<Case> cases = {
        {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, (M() << 0, 0, 3, 0, 0, 4).finished()},
        // clockwise seen from +z and tilted in space: still counter-clockwise when flat
        {{1, 1, 1}, {1, 1, 4}, {1, 5, 1}, (M() << 0, 0, 3, 0, 0, 4).finished()},
        {{2, 2, 2}, {2, 2, 2}, {5, 1, 0}, M::Zero()},
        {{0, 0, 0}, {2, 0, 0}, {5, 0, 0}, (M() << 0, 0, 2, 0, 5, 0).finished()},
    };
    for (const Case &c : cases)
        EXPECT_LT((triangle_local_uv(c.a, c.b, c.c) - c.expected).cwiseAbs().maxCoeff(), 1e-12)
            << c.a.transpose() << " | " << c.b.transpose() << " | " << c.c.transpose();
}

} // namespace
} // namespace gw
