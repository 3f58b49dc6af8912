// The one translation unit that includes CGAL: it compiles slowly, so nothing else should.
#include "cuts/triangulate.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace gw {

namespace {

// Crossing points are constructed, so the kernel must construct exactly; exact predicates
// alone would misplace them.
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;

// The default −1 does the work here: a vertex that the kernel makes for a crossing starts with it,
// which is how triangulate later tells such vertices from inserted points.
struct VertexTag {
    Index index = -1; // output index; -1 for a crossing point the triangulation added
};

struct FaceTag {
    bool outside = false; // reachable from the unbounded face without crossing a segment
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexTag, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<
    Kernel, CGAL::Triangulation_face_base_with_info_2<FaceTag, Kernel>>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_intersections_tag>;

// Runs before anything is inserted, because triangulate uses the segment indices to address its
// handle list without a check of its own. With no points at all, any segment is refused.
void check_input(const Points2 &points, const IndexPairs &segments) {
    if (!points.allFinite())
        throw TriangulationError("constrained triangulation: a point is not finite");
    const Index count = points.rows();
    for (Index s = 0; s < segments.rows(); ++s)
        for (int k = 0; k < 2; ++k)
            if (segments(s, k) < 0 || segments(s, k) >= count)
                throw TriangulationError("constrained triangulation: segment " + std::to_string(s) +
                                         " refers to point " + std::to_string(segments(s, k)) +
                                         " of " + std::to_string(count));
}

// Flood from the unbounded face across unconstrained edges; what the flood cannot reach is
// enclosed by segments.
void mark_outside(Cdt &cdt) {
    // Every edge of the convex hull that is not a segment lets the flood in. A square outline with
    // one diagonal cut keeps both triangles, as its four sides stop the flood; without those sides
    // nothing would be kept. A closed loop inside the outline is kept too, since crossings are not
    // counted.
    std::vector<Cdt::Face_handle> stack{cdt.infinite_face()};
    cdt.infinite_face()->info().outside = true;
    while (!stack.empty()) {
        const Cdt::Face_handle face = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            // Neighbour i lies across the edge opposite corner i, which is the same edge that
            // Edge(face, i) names.
            const Cdt::Face_handle next = face->neighbor(i);
            if (next->info().outside || cdt.is_constrained(Cdt::Edge(face, i)))
                continue;
            // Marked when pushed, not when popped, so a face enters the stack at most once.
            next->info().outside = true;
            stack.push_back(next);
        }
    }
}

PlanarTriangulation triangulate(const Points2 &points, const IndexPairs &segments) {
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles;
    handles.reserve(static_cast<std::size_t>(points.rows()));
    for (Index i = 0; i < points.rows(); ++i) {
        // Inserting a point that is already present returns the existing vertex. If points 0 and 3
        // coincide, both handles name one vertex with index 0, and no triangle refers to 3.
        const Cdt::Vertex_handle v = cdt.insert(Kernel::Point_2(points(i, 0), points(i, 1)));
        if (v->info().index < 0)
            v->info().index = i;
        handles.push_back(v);
    }
    for (Index s = 0; s < segments.rows(); ++s) {
        const Cdt::Vertex_handle a = handles[static_cast<std::size_t>(segments(s, 0))];
        const Cdt::Vertex_handle b = handles[static_cast<std::size_t>(segments(s, 1))];
        // Compares handles rather than indices, so a segment between two coinciding points is
        // skipped as well.
        if (a != b)
            cdt.insert_constraint(a, b);
    }
    // Has to follow the last constraint, since inserting one rebuilds faces and adds barriers to
    // the flood.
    mark_outside(cdt);

    // Added crossing points follow the input points, in the triangulation's vertex order.
    std::vector<Vec2> added;
    Index next_index = points.rows();
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) {
        if (v->info().index >= 0)
            continue;
        // The index and the position in the added list grow together: with 5 input points, two
        // crossings get indices 5 and 6 and fill rows 5 and 6.
        v->info().index = next_index++;
        added.emplace_back(CGAL::to_double(v->point().x()), CGAL::to_double(v->point().y()));
    }

    PlanarTriangulation out;
    out.points.resize(next_index, 2);
    // Input rows are copied back as given, so indices held by the caller stay valid, even for a
    // repeated point that no triangle uses.
    out.points.topRows(points.rows()) = points;
    for (std::size_t k = 0; k < added.size(); ++k)
        out.points.row(points.rows() + static_cast<Index>(k)) = added[k].transpose();

    std::vector<std::array<Index, 3>> triangles;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (!f->info().outside)
            triangles.push_back({f->vertex(0)->info().index, f->vertex(1)->info().index,
                                 f->vertex(2)->info().index});
    out.triangles.resize(static_cast<Index>(triangles.size()), 3);
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            out.triangles(static_cast<Index>(t), k) = triangles[t][static_cast<std::size_t>(k)];
    return out;
}

} // namespace

PlanarTriangulation constrained_triangulation(const Points2 &points, const IndexPairs &segments) {
    check_input(points, segments);
    try {
        // Only kernel work sits inside the try; errors from check_input keep their own message.
        return triangulate(points, segments);
    } catch (const std::exception &e) {
        throw TriangulationError(std::string("constrained triangulation failed: ") + e.what());
    }
}

} // namespace gw
