#include "pattern/pattern_sheet.hpp"

#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "pattern/flat_point_index.hpp"
#include "pattern/piece_outline.hpp"
#include "pattern/seam_matching.hpp"
#include "planar/geos.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace gw {

namespace {

// The mitre of a cutting-line corner reaches at most this many allowance widths out; sharper
// corners are cut off square there.
constexpr double kMitreLimit = 2.0;
// The grain line spans this fraction of the piece's extent along it.
constexpr double kGrainLengthFraction = 0.6;
// GEOS seeds its inscribed-circle search with a grid of squares as wide as the piece's shorter
// side, so a sliver of aspect ratio R costs R squares before any refinement (a fuzzed sliver
// took minutes). Beyond this ratio the label goes to the point on the surface instead.
constexpr double kInscribedCircleMaxAspect = 1e3;
// Rows of the layout aim at the width of a sheet of this width-to-height ratio that holds
// every piece's box, which is about that of a portrait page.
constexpr double kRowWidthAreaFraction = 0.7;

using Box = std::array<double, 4>;

Box box_of(const std::vector<Vec2> &points, Box box) {
    for (const Vec2 &p : points) {
        box[0] = std::min(box[0], p.x());
        box[1] = std::min(box[1], p.y());
        box[2] = std::max(box[2], p.x());
        box[3] = std::max(box[3], p.y());
    }
    return box;
}

constexpr Box kEmptyBox{
    std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

Box box_of(const std::vector<FlatPolygon> &polygons) {
    Box box = kEmptyBox;
    for (const FlatPolygon &polygon : polygons)
        box = box_of(polygon.outer, box);
    return box;
}

bool polygon_contains(const FlatPolygon &polygon, const Vec2 &p) {
    if (!ring_contains(polygon.outer, p))
        return false;
    for (const std::vector<Vec2> &hole : polygon.holes)
        if (ring_contains(hole, p))
            return false;
    return true;
}

double polygon_area(const FlatPolygon &polygon) {
    double area = ring_signed_area(polygon.outer);
    for (const std::vector<Vec2> &hole : polygon.holes)
        area += ring_signed_area(hole); // clockwise: negative
    return area;
}

// The cutting line: the outline grown by the allowance with mitred corners; the outline
// itself without an allowance or when GEOS cannot grow it.
std::vector<FlatPolygon> cutting_line(GeosContext &context, const FlatPolygon &stitch,
                                      double allowance) {
    if (!(allowance > 0.0) || !std::isfinite(allowance))
        return {stitch};
    try {
        std::vector<FlatPolygon> cut = polygons_of(
            make_polygon(context, stitch.outer, stitch.holes).buffer_mitre(allowance, kMitreLimit));
        if (!cut.empty())
            return cut;
    } catch (const GeosError &) {
    }
    return {stitch};
}

// Area, centroid and central second moments (xx, yy, xy) of a polygon with holes, by Green's
// theorem over its rings.
struct AreaMoments {
    double area = 0.0;
    Vec2 centroid = Vec2::Zero();
    double xx = 0.0, yy = 0.0, xy = 0.0;
};

AreaMoments moments_of(const FlatPolygon &polygon) {
    // Coordinates relative to a point of the piece keep the sums well conditioned.
    const Vec2 origin = polygon.outer.front();
    double a = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
    auto add_ring = [&](const std::vector<Vec2> &ring) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 p = ring[i] - origin;
            const Vec2 q = ring[(i + 1) % n] - origin;
            const double c = p.x() * q.y() - q.x() * p.y();
            a += c;
            sx += (p.x() + q.x()) * c;
            sy += (p.y() + q.y()) * c;
            sxx += (p.x() * p.x() + p.x() * q.x() + q.x() * q.x()) * c;
            syy += (p.y() * p.y() + p.y() * q.y() + q.y() * q.y()) * c;
            sxy += (p.x() * q.y() + 2.0 * p.x() * p.y() + 2.0 * q.x() * q.y() + q.x() * p.y()) * c;
        }
    };
    add_ring(polygon.outer);
    for (const std::vector<Vec2> &hole : polygon.holes)
        add_ring(hole);
    AreaMoments m;
    m.area = a / 2.0;
    if (!(std::abs(m.area) > 0.0))
        return m;
    const double cx = sx / (6.0 * m.area);
    const double cy = sy / (6.0 * m.area);
    m.centroid = origin + Vec2(cx, cy);
    m.xx = sxx / 12.0 - m.area * cx * cx;
    m.yy = syy / 12.0 - m.area * cy * cy;
    m.xy = sxy / 24.0 - m.area * cx * cy;
    return m;
}

// Along `direction` when it is usable, else the principal axis of the area (the direction of
// the largest second moment about the centroid); through the centroid, 60% of the piece's
// extent along it.
std::array<Vec2, 2> grain_line(const FlatPolygon &polygon, const AreaMoments &m,
                               const std::optional<Vec2> &direction) {
    Vec2 axis(1.0, 0.0);
    if (direction && direction->allFinite() && direction->norm() > 0.0) {
        axis = direction->normalized();
    } else {
        const double angle = 0.5 * std::atan2(2.0 * m.xy, m.xx - m.yy);
        axis = Vec2(std::cos(angle), std::sin(angle));
    }
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const Vec2 &p : polygon.outer) {
        const double t = (p - m.centroid).dot(axis);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    const double half = 0.5 * kGrainLengthFraction * (hi - lo);
    return {m.centroid - half * axis, m.centroid + half * axis};
}

// A point well inside: the centre of the largest inscribed circle, else GEOS's point on
// surface, else the centroid.
Vec2 label_point(GeosContext &context, const FlatPolygon &polygon, const Vec2 &centroid) {
    const Box box = box_of(polygon.outer, kEmptyBox);
    const double size = std::max(box[2] - box[0], box[3] - box[1]);
    const double thickness = std::min(box[2] - box[0], box[3] - box[1]);
    const bool sliver = !(thickness * kInscribedCircleMaxAspect >= size);
    try {
        Geometry shape = make_polygon(context, polygon.outer, polygon.holes);
        for (int attempt = sliver ? 1 : 0; attempt < 2; ++attempt) {
            try {
                Geometry point = attempt == 0 ? shape.inscribed_centre(size * kLabelPointTolerance)
                                              : shape.point_on_surface();
                const std::vector<Vec2> at = point.coordinates();
                if (!at.empty() && at.front().allFinite())
                    return at.front();
            } catch (const GeosError &) {
            }
        }
    } catch (const GeosError &) {
    }
    return centroid;
}

// Stretch of one triangle as the client measures it: max(s1, 1 / s2) of the map from the
// 3-D triangle, in its own plane, to the flat one; none when the 3-D triangle has no area.
std::optional<double> triangle_stretch(const Vec3 &a, const Vec3 &b, const Vec3 &c,
                                       const FlatTriangle &flat) {
    const Vec3 e1 = b - a;
    const Vec3 e2 = c - a;
    const double length1 = e1.norm();
    const double double_area = e1.cross(e2).norm();
    const double scale = std::max(length1, e2.norm());
    // A 3-D triangle thinner than this fraction of its longest side squared has no area.
    if (!(length1 > 0.0) || !(double_area > scale * scale * 1e-12))
        return std::nullopt;
    const double x2 = e2.dot(e1) / length1;
    const double y2 = double_area / length1;
    const Vec2 q1 = flat[1] - flat[0];
    const Vec2 q2 = flat[2] - flat[0];
    // J = Q · P⁻¹ with P = [[length1, x2], [0, y2]] holding the source edges as columns.
    const double j11 = q1.x() / length1;
    const double j21 = q1.y() / length1;
    const double j12 = (q2.x() - j11 * x2) / y2;
    const double j22 = (q2.y() - j21 * x2) / y2;
    // Closed-form singular values of a 2 × 2 matrix.
    const double r = std::hypot(j11 + j22, j21 - j12);
    const double t = std::hypot(j11 - j22, j21 + j12);
    const double s1 = (r + t) / 2.0;
    const double s2 = std::abs(r - t) / 2.0;
    return s2 > 0.0 ? std::max(s1, 1.0 / s2) : std::numeric_limits<double>::infinity();
}

// The largest stretch of each of an answer's pieces over the triangles whose three corners
// the vertex map holds; a triangle belongs to the piece around its centroid.
std::vector<std::optional<double>> largest_stretches(const PatternAnswer &answer,
                                                     const std::vector<FlatPolygon> &pieces) {
    std::vector<std::optional<double>> out(pieces.size());
    if (pieces.empty())
        return out;
    const FlatPointIndex index(answer);
    std::vector<Box> boxes;
    for (const FlatPolygon &piece : pieces)
        boxes.push_back(box_of(piece.outer, kEmptyBox));

    for (const FlatTriangle &t : answer.triangles) {
        std::array<std::size_t, 3> corner{};
        bool mapped = true;
        for (int k = 0; k < 3 && mapped; ++k) {
            const std::optional<std::size_t> entry = index.find(t[static_cast<std::size_t>(k)]);
            mapped = entry.has_value();
            if (mapped)
                corner[static_cast<std::size_t>(k)] = *entry;
        }
        if (!mapped)
            continue;
        const std::optional<double> stretch =
            triangle_stretch(answer.vertex_sources[corner[0]], answer.vertex_sources[corner[1]],
                             answer.vertex_sources[corner[2]], t);
        if (!stretch)
            continue;
        std::size_t owner = 0;
        if (pieces.size() > 1) {
            const Vec2 centre = (t[0] + t[1] + t[2]) / 3.0;
            std::vector<std::size_t> candidates;
            for (std::size_t p = 0; p < pieces.size(); ++p)
                if (centre.x() >= boxes[p][0] && centre.x() <= boxes[p][2] &&
                    centre.y() >= boxes[p][1] && centre.y() <= boxes[p][3])
                    candidates.push_back(p);
            if (candidates.empty())
                continue;
            owner = candidates.front();
            if (candidates.size() > 1)
                for (std::size_t p : candidates)
                    if (polygon_contains(pieces[p], centre)) {
                        owner = p;
                        break;
                    }
        }
        auto &largest = out[owner];
        if (!largest || *stretch > *largest)
            largest = *stretch;
    }
    return out;
}

void translate(std::vector<Vec2> &points, const Vec2 &by) {
    for (Vec2 &p : points)
        p += by;
}

void translate(FlatPolygon &polygon, const Vec2 &by) {
    translate(polygon.outer, by);
    for (std::vector<Vec2> &hole : polygon.holes)
        translate(hole, by);
}

void translate(SheetPiece &piece, const Vec2 &by) {
    translate(piece.stitch, by);
    for (FlatPolygon &cut : piece.cut)
        translate(cut, by);
    for (std::vector<Vec2> &line : piece.seam_lines)
        translate(line, by);
    for (std::vector<Vec2> &line : piece.dart_lines)
        translate(line, by);
    for (Notch &notch : piece.notches) {
        notch.from += by;
        notch.to += by;
    }
    for (Vec2 &p : piece.grain)
        p += by;
    piece.label_at += by;
    piece.bounds = {piece.bounds[0] + by.x(), piece.bounds[1] + by.y(), piece.bounds[2] + by.x(),
                    piece.bounds[3] + by.y()};
}

// Shelf layout in piece order: rows from the top down, pieces left to right, `gap` between
// cutting lines; sets the sheet's bounds.
void lay_out(PatternSheet &sheet, double gap) {
    if (sheet.pieces.empty())
        return;
    if (!(gap >= 0.0) || !std::isfinite(gap))
        gap = 0.0;
    double widest = 0.0, box_area = 0.0;
    for (const SheetPiece &piece : sheet.pieces) {
        const double w = piece.bounds[2] - piece.bounds[0];
        const double h = piece.bounds[3] - piece.bounds[1];
        widest = std::max(widest, w);
        box_area += (w + gap) * (h + gap);
    }
    const double row_width = std::max(widest, std::sqrt(box_area * kRowWidthAreaFraction));

    // Place in a frame whose y runs down, then turn it so the first row is on top.
    std::vector<Vec2> top_left(sheet.pieces.size());
    double x = 0.0, row_top = 0.0, row_height = 0.0, sheet_width = 0.0;
    for (std::size_t i = 0; i < sheet.pieces.size(); ++i) {
        const SheetPiece &piece = sheet.pieces[i];
        const double w = piece.bounds[2] - piece.bounds[0];
        const double h = piece.bounds[3] - piece.bounds[1];
        if (x > 0.0 && x + w > row_width) {
            row_top += row_height + gap;
            x = 0.0;
            row_height = 0.0;
        }
        top_left[i] = Vec2(x, row_top);
        sheet_width = std::max(sheet_width, x + w);
        row_height = std::max(row_height, h);
        x += w + gap;
    }
    const double sheet_height = row_top + row_height;
    for (std::size_t i = 0; i < sheet.pieces.size(); ++i) {
        SheetPiece &piece = sheet.pieces[i];
        const Vec2 by(top_left[i].x() - piece.bounds[0],
                      sheet_height - top_left[i].y() - piece.bounds[3]);
        translate(piece, by);
    }
    sheet.bounds = {0.0, 0.0, sheet_width, sheet_height};
}

} // namespace

PatternSheet make_pattern_sheet(const std::vector<PatternAnswer> &answers,
                                const PatternSheetOptions &options) {
    PatternSheet sheet;
    GeosContext context;

    std::vector<PieceShape> shapes;
    std::vector<std::vector<FlatPolygon>> cuts;
    std::vector<std::optional<double>> stretches;
    std::vector<std::vector<std::string>> warnings;
    for (std::size_t a = 0; a < answers.size(); ++a) {
        throw_if_stopped();
        PiecePolygons found = piece_polygons(answers[a]);
        sheet.unioned_answer_count += found.unioned ? 1 : 0;
        sheet.repaired_piece_count += found.repaired_count;
        std::vector<FlatPolygon> kept;
        for (FlatPolygon &polygon : found.polygons) {
            if (!(polygon_area(polygon) > 0.0)) {
                ++sheet.dropped_piece_count;
                continue;
            }
            kept.push_back(std::move(polygon));
        }
        const std::vector<std::optional<double>> largest = largest_stretches(answers[a], kept);
        // The answer's pieces come island by island, as its outline rings do: the k-th
        // polygon is the k-th named piece when there are as many.
        const auto &named = answers[a].named_warnings;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (named.size() == kept.size()) {
                warnings.push_back(named[k]);
            } else {
                warnings.emplace_back();
                if (k == 0)
                    for (const auto &list : named)
                        warnings.back().insert(warnings.back().end(), list.begin(), list.end());
            }
            cuts.push_back(cutting_line(context, kept[k], options.seam_allowance));
            stretches.push_back(largest[k]);
            shapes.push_back({static_cast<int>(a), std::move(kept[k])});
        }
    }

    PatternSeams seams = match_seams(answers, shapes, options);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        throw_if_stopped();
        SheetPiece piece;
        piece.number = static_cast<int>(i) + 1;
        piece.answer_index = shapes[i].answer_index;
        piece.stitch = std::move(shapes[i].polygon);
        piece.cut = std::move(cuts[i]);
        piece.seam_lines = std::move(seams.pieces[i].seam_lines);
        piece.dart_lines = std::move(seams.pieces[i].dart_lines);
        piece.notches = std::move(seams.pieces[i].notches);
        const AreaMoments moments = moments_of(piece.stitch);
        piece.area = moments.area;
        piece.grain =
            grain_line(piece.stitch, moments,
                       answers[static_cast<std::size_t>(piece.answer_index)].grain_direction);
        piece.label_at = label_point(context, piece.stitch, moments.centroid);
        piece.largest_stretch = stretches[i];
        piece.warnings = std::move(warnings[i]);
        piece.bounds = box_of(piece.cut);
        sheet.pieces.push_back(std::move(piece));
    }
    sheet.seams = std::move(seams.rows);
    lay_out(sheet, options.piece_gap);
    return sheet;
}

} // namespace gw
