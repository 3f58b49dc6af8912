/*
 * Turns an unwrap result into the JSON text of the answer, in a full form that repeats point
 * objects at each use and a compact form built on a point table with index lists. Both reserve a
 * large text up front, then ask it for room, write through a raw pointer and commit the end they
 * reached. The full form first formats the output points into a shared buffer and copies from it.
 * The compact form looks up vertex map sources among the request's vertices and writes the indices
 * as runs. Debug, pieces and seams come from the same helpers, in that order, before the closing
 * brace.
 */
#include "service/unwrap/unwrap_response.hpp"

#include "core/flat_hash.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/record_keys.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace gw::service {

namespace {

// Most characters one point takes: {"x":D,"y":D}.
constexpr std::size_t kPointChars = 12 + 2 * kMaxJsonNumberChars;

// Copies the text without a terminator or a bounds check, so the caller must have reserved the
// space first. The returned pointer is where the next write goes, which lets calls be chained.
char *put(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The JSON text of every point of the output table, formatted once: a point shared by six
// triangles, two edges and the vertex map is then copied, not formatted, nine times.
class PointTexts {
public:
    // The buffer gets its worst-case size before the first write and is not resized afterwards, so
    // `out` stays valid through the loop. Points are packed one after another, not in slots of
    // `kPointChars`.
    explicit PointTexts(const std::vector<gw::Vec2> &points) {
        text_.resize(points.size() * kPointChars);
        offsets_.reserve(points.size() + 1);
        char *out = text_.data();
        // With the leading 0 there is one offset more than there are points, so text i runs from
        // offset i to offset i + 1, the last point included. Texts of 15 and 17 characters give
        // the offsets 0, 15, 32.
        offsets_.push_back(0);
        for (const gw::Vec2 &p : points) {
            out = put(out, "{\"x\":");
            out = write_json_double(out, p.x());
            out = put(out, ",\"y\":");
            out = write_json_double(out, p.y());
            *out++ = '}';
            offsets_.push_back(static_cast<std::size_t>(out - text_.data()));
        }
    }
    // Needs an index within the point table and up to `kPointChars` characters free at `out`;
    // neither is checked here.
    char *write(char *out, gw::Index point) const {
        const auto i = static_cast<std::size_t>(point);
        const std::size_t length = offsets_[i + 1] - offsets_[i];
        std::memcpy(out, text_.data() + offsets_[i], length);
        return out + length;
    }

private:
    std::string text_;
    std::vector<std::size_t> offsets_;
};

// Edges hold indices into the point table, and both ends are written out as whole point objects.
// An empty list gives [].
void write_edges(JsonText &text, const PointTexts &points,
                 const std::vector<std::array<gw::Index, 2>> &edges) {
    text.append("[");
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Apart from the two points, an entry takes at most 16 characters: 1 for the comma, 8 for
        // the "from" key with its brace, 6 for the "to" key and 1 for the closing brace. The 24
        // covers that.
        char *p = text.room(24 + 2 * kPointChars);
        if (i > 0)
            *p++ = ',';
        p = put(p, "{\"from\":");
        p = points.write(p, edges[i][0]);
        p = put(p, ",\"to\":");
        p = points.write(p, edges[i][1]);
        *p++ = '}';
        text.commit(p);
    }
    text.append("]");
}

// The key is copied as it stands, so it must bring its own leading comma, quotes and colon.
void write_integer_field(JsonText &text, std::string_view key, gw::Index value) {
    char *p = text.room(key.size() + kMaxJsonNumberChars);
    p = put(p, key);
    text.commit(write_json_integer(p, value));
}

// The debug object and the closing braces, shared by both forms.
void write_debug(JsonText &text, const gw::UnwrapResult &result,
                 const std::optional<std::string> &dump_path, std::string_view method) {
    text.append(",\"debug\":{\"solver\":");
    // The method goes through a JSON value rather than in as raw text, so that it gets its quotes
    // and any escaping.
    append_json(text, nlohmann::ordered_json(method));
    write_integer_field(text, ",\"rawVertexCount\":", result.raw_vertex_count);
    write_integer_field(text, ",\"vertexCount\":", result.vertex_count);
    write_integer_field(text, ",\"faceCount\":", result.face_count);
    write_integer_field(text, ",\"cutSegmentCount\":", result.cut_segment_count);
    write_integer_field(text, ",\"cutEdgeCount\":", result.cut_edge_count);
    write_integer_field(text, ",\"islandCount\":", result.island_count);
    text.append(",\"meshCut\":");
    append_json(text, json_safe(answer_fields(result.mesh_cut)));
    text.append(",\"dartOpening\":");
    append_json(text, json_safe(answer_fields(result.dart_opening)));
    text.append(",\"inputDumpPath\":");
    // The key is present in both cases: without a dump its value is a JSON null. A path may hold
    // backslashes or quotes, so it is written as a JSON string value and not appended raw.
    if (dump_path)
        append_json(text, nlohmann::ordered_json(*dump_path));
    else
        text.append("null");
    // Closes the debug object alone. The callers still add the pieces and seams beside it and then
    // close the answer itself.
    text.append("}");
}

// Two plain numbers in braces make a JSON array; nlohmann builds an object from a brace list when
// its elements are all pairs that start with a string. The point (1.5, 2) becomes [1.5,2.0], not
// the {"x","y"} object used in the full form's lists.
nlohmann::ordered_json flat_point(const gw::Vec2 &p) { return {p.x(), p.y()}; }

const char *kind_name(gw::OutlineKind kind) {
    switch (kind) {
    case gw::OutlineKind::seam:
        return "seam";
    case gw::OutlineKind::dart:
        return "dart";
    case gw::OutlineKind::rim:
        break;
    }
    // Reached for `rim`, and also for a value outside the enum, so the caller gets a valid string
    // in either case.
    return "rim";
}

// The places a piece covers twice, each ring as [[x, y], ...].
nlohmann::ordered_json overlap_regions(const std::vector<std::vector<gw::Vec2>> &rings) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::vector<gw::Vec2> &ring : rings) {
        nlohmann::ordered_json points = nlohmann::ordered_json::array();
        for (const gw::Vec2 &p : ring)
            points.push_back(flat_point(p));
        list.push_back(std::move(points));
    }
    return list;
}

// `,"pieces":[...]`: what the unwrap made of each piece.
void write_pieces(JsonText &text, const std::vector<gw::PieceRecord> &pieces) {
    using nlohmann::ordered_json;
    // The records are gathered in a JSON tree and appended in one go at the end. The ordered type
    // keeps keys in the order they are inserted, so the order of the initialisers below is the
    // order in the answer.
    ordered_json list = ordered_json::array();
    for (const gw::PieceRecord &piece : pieces) {
        ordered_json darts = ordered_json::array();
        for (const gw::PieceDart &dart : piece.darts)
            darts.push_back({{"dart", dart.dart},
                             {"tip", flat_point(dart.tip)},
                             {"mouth", {flat_point(dart.mouth[0]), flat_point(dart.mouth[1])}},
                             {"legs", {dart.legs[0], dart.legs[1]}},
                             {"legLengths", {dart.leg_lengths[0], dart.leg_lengths[1]}},
                             {"length3d", dart.length3d}});
        ordered_json kinds = ordered_json::array();
        for (const gw::OutlineEdgeKind &edge : piece.edge_kinds) {
            ordered_json entry = {{"edge", edge.edge}, {"kind", kind_name(edge.kind)}};
            // Seam edges carry their 3D source points as [x, y, z]; dart and rim edges get no
            // "sources" key at all, rather than an empty list.
            if (edge.kind == gw::OutlineKind::seam) {
                ordered_json sources = ordered_json::array();
                for (const gw::Vec3 &p : edge.sources)
                    sources.push_back({p.x(), p.y(), p.z()});
                entry["sources"] = std::move(sources);
            }
            kinds.push_back(std::move(entry));
        }
        ordered_json warnings = ordered_json::array();
        for (const gw::PieceWarning &warning : piece.warnings)
            warnings.push_back({{"kind", warning.kind}, {"message", warning.message}});
        const gw::FlatteningFigures &f = piece.figures;
        const ordered_json figures = {{"areaRatio", f.area_ratio},
                                      {"stretchP50", f.stretch_p50},
                                      {"stretchP95", f.stretch_p95},
                                      {"stretchMax", f.stretch_max},
                                      {"flippedCount", f.flipped_count},
                                      {"flippedArea", f.flipped_area},
                                      {"overlapArea", f.overlap_area},
                                      {"outlineLength", f.outline_length},
                                      {"outlineLength3d", f.outline_length_3d},
                                      {"overlapRegions", overlap_regions(f.overlap_rings)}};
        ordered_json entry = {{"darts", std::move(darts)},
                              {"edgeKinds", std::move(kinds)},
                              {"figures", figures},
                              {"flattening", piece.flattening},
                              {"warnings", warnings}};
        // A piece without a proposed seam has no "proposedSeam" key, so a reader must test for the
        // key and not for an empty list.
        if (!piece.proposed_seam.empty()) {
            ordered_json points = ordered_json::array();
            for (const gw::Vec3 &p : piece.proposed_seam)
                points.push_back({p.x(), p.y(), p.z()});
            entry["proposedSeam"] = {{"points", std::move(points)}};
        }
        list.push_back(std::move(entry));
    }
    text.append(",\"pieces\":");
    append_json(text, list);
}

// `,"seams":[...]`: each seam between the pieces, with both sides' flat lengths.
void write_seams(JsonText &text, const std::vector<gw::SeamRecord> &seams) {
    using nlohmann::ordered_json;
    // An empty `seams` still writes the key with an empty list. Leaving the key out altogether is
    // decided by the callers.
    ordered_json list = ordered_json::array();
    for (const gw::SeamRecord &seam : seams)
        list.push_back({{"pieces", {seam.pieces[0], seam.pieces[1]}},
                        {"lengths", {seam.lengths[0], seam.lengths[1]}},
                        {"length3d", seam.length3d}});
    text.append(",\"seams\":");
    append_json(text, list);
}

// A position's exact bits: -0 and 0 differ, a NaN matches the same NaN.
using PositionBits = std::array<std::uint64_t, 3>;

// Comparing bits instead of doubles makes equality an exact match that fits the hash: with ==, 0
// and -0 would be equal yet hash differently, and a NaN would not even equal itself.
PositionBits bits_of(const gw::Vec3 &p) {
    return {std::bit_cast<std::uint64_t>(p[0]), std::bit_cast<std::uint64_t>(p[1]),
            std::bit_cast<std::uint64_t>(p[2])};
}

// Coordinates such as 1.0 or 0.5 have zeros in their low bits, and a multiplication carries
// differences upwards only. The final shift folds the high bits back down, so that the low bits of
// the hash differ too.
struct PositionBitsHash {
    std::uint64_t operator()(const PositionBits &bits) const noexcept {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (const std::uint64_t part : bits)
            h = (h ^ part) * 0xff51afd7ed558ccdULL;
        return h ^ (h >> 29);
    }
};

// Request vertices by the exact bits of their position, first index kept: a flat table, as the
// lookups are as many as the vertices.
class PositionIndex {
public:
    // Relies on the table numbering new keys 0, 1, 2 and so on in order of insertion, since
    // `first_vertices_` grows by one exactly when a key is new. For vertices at A, B, A, C it
    // becomes [0, 1, 3], so A finds vertex 0 and C, the third key, finds vertex 3.
    explicit PositionIndex(const gw::Vertices &vertices)
        : positions_(static_cast<std::size_t>(vertices.rows())) {
        first_vertices_.reserve(static_cast<std::size_t>(vertices.rows()));
        for (gw::Index v = 0; v < vertices.rows(); ++v)
            if (positions_.insert(bits_of(vertices.row(v).transpose())).added)
                first_vertices_.push_back(v);
    }
    /// The first request vertex at exactly `p`, or -1.
    gw::Index find(const gw::Vec3 &p) const {
        const std::optional<std::uint32_t> position = positions_.find(bits_of(p));
        return position ? first_vertices_[*position] : -1;
    }

private:
    gw::FlatHashTable<PositionBits, PositionBitsHash> positions_;
    std::vector<gw::Index> first_vertices_; // by position number: its first request vertex
};

// `"key":[i,j,...]` of a list of index tuples, flattened.
template <std::size_t N>
void write_index_list(JsonText &text, std::string_view key,
                      const std::vector<std::array<gw::Index, N>> &tuples) {
    // The tuple borders are not marked, so a reader must split the list by N: triangles (0,1,2)
    // and (2,1,3) come out as 0,1,2,2,1,3. The key brings its own comma, quotes and colon.
    text.append(key);
    text.append("[");
    for (std::size_t i = 0; i < tuples.size(); ++i) {
        char *p = text.room(N * (kMaxJsonNumberChars + 1));
        for (std::size_t k = 0; k < N; ++k) {
            if (i > 0 || k > 0)
                *p++ = ',';
            p = write_json_integer(p, tuples[i][k]);
        }
        text.commit(p);
    }
    text.append("]");
}

// `"key":[first,count,...]`: `values` as runs of consecutive integers (each run its first value
// and its length). The vertex map's indices mostly count up one by one, so a map of a hundred
// thousand entries takes a few runs instead of a hundred thousand numbers.
void write_runs(JsonText &text, std::string_view key, const std::vector<gw::Index> &values) {
    text.append(key);
    text.append("[");
    // There is no step in the loop head because `i` jumps to the end of the run just written. The
    // values 5,6,7,2,3,9 give 5,3,2,2,9,1: three from 5, two from 2, one from 9. Repeated or
    // falling values do not extend a run, so 4,4 gives 4,1,4,1.
    for (std::size_t i = 0; i < values.size();) {
        std::size_t end = i + 1;
        while (end < values.size() && values[end] == values[end - 1] + 1)
            ++end;
        char *p = text.room(2 * (kMaxJsonNumberChars + 1));
        if (i > 0)
            *p++ = ',';
        p = write_json_integer(p, values[i]);
        *p++ = ',';
        text.commit(write_json_integer(p, static_cast<gw::Index>(end - i)));
        i = end;
    }
    text.append("]");
}

} // namespace

// Writes the full form. Triangles, edges, cut edges and the vertex map all take their points from
// the one `PointTexts`, so the indices in them must lie within `output.points`.
std::string unwrap_response_json(const gw::UnwrapResult &result,
                                 const std::optional<std::string> &dump_path,
                                 std::string_view method, bool pieces) {
    const gw::PatternOutput &output = result.output;
    const PointTexts points(output.points);
    // The most the lists can take, so the text is never moved while it grows.
    JsonText text(output.triangles.size() * (4 + 3 * (kPointChars + 1)) +
                  result.vertex_map.size() * (32 + 3 * kMaxJsonNumberChars + kPointChars) +
                  (output.edges.size() + output.cut_edges.size()) * (24 + 2 * kPointChars) +
                  (1 << 16));
    text.append("{\"triangles\":[");
    for (std::size_t i = 0; i < output.triangles.size(); ++i) {
        // The syntax around the points takes at most 5 characters: a comma before the triangle,
        // two brackets and two separators. The 4 and the three extra ones reserve 7.
        char *p = text.room(4 + 3 * (kPointChars + 1));
        if (i > 0)
            *p++ = ',';
        *p++ = '[';
        for (std::size_t k = 0; k < 3; ++k) {
            if (k > 0)
                *p++ = ',';
            p = points.write(p, output.triangles[i][k]);
        }
        *p++ = ']';
        text.commit(p);
    }
    text.append("],\"edges\":");
    write_edges(text, points, output.edges);
    text.append(",\"cutEdges\":");
    write_edges(text, points, output.cut_edges);
    text.append(",\"outlines\":[],\"outline\":[],\"scalePxPerUnit\":");
    text.commit(write_json_double(text.room(kMaxJsonNumberChars), kScalePxPerUnit));
    text.append(",\"units\":\"model\",\"algorithm\":");
    append_json(text, nlohmann::ordered_json(method));
    text.append(",\"vertexMap\":[");
    for (std::size_t i = 0; i < result.vertex_map.size(); ++i) {
        const auto &entry = result.vertex_map[i];
        // Besides the three source numbers and the flat point, an entry needs at most 24
        // characters of keys, brackets and commas, which the 32 covers.
        char *p = text.room(32 + 3 * kMaxJsonNumberChars + kPointChars);
        if (i > 0)
            *p++ = ',';
        p = put(p, "{\"source\":[");
        p = write_json_double(p, entry.source.x());
        *p++ = ',';
        p = write_json_double(p, entry.source.y());
        *p++ = ',';
        p = write_json_double(p, entry.source.z());
        p = put(p, "],\"flat\":");
        p = points.write(p, entry.flat);
        *p++ = '}';
        text.commit(p);
    }
    text.append("]");
    write_debug(text, result, dump_path, method);
    if (pieces)
        write_pieces(text, result.pieces);
    // Seams need both the request for pieces and a result that has them; otherwise the key is
    // missing, not null.
    if (pieces && result.seams)
        write_seams(text, *result.seams);
    text.append("}");
    return text.take();
}

// Writes the compact form, in which triangles, edges and flat vertices are indices into "points".
// Vertex map sources are indices into the request's own vertices, continued by "addedSources", so
// `request_vertices` must have the numbering the receiver knows.
std::string unwrap_response_compact_json(const gw::UnwrapResult &result,
                                         const gw::Vertices &request_vertices,
                                         const std::optional<std::string> &dump_path,
                                         std::string_view method, bool pieces) {
    const gw::PatternOutput &output = result.output;
    constexpr std::size_t kNumber = kMaxJsonNumberChars + 1;
    // Room for the doubles at their longest; the indices rarely need more than 8 characters.
    JsonText text(output.points.size() * 2 * kNumber + output.triangles.size() * 3 * 8 +
                  (output.edges.size() + output.cut_edges.size()) * 2 * 8 +
                  result.vertex_map.size() * 2 * 8 + (1 << 16));
    text.append("{\"answerForm\":\"compact\",\"points\":[");
    for (std::size_t i = 0; i < output.points.size(); ++i) {
        char *p = text.room(2 * kNumber);
        if (i > 0)
            *p++ = ',';
        p = write_json_double(p, output.points[i].x());
        *p++ = ',';
        p = write_json_double(p, output.points[i].y());
        text.commit(p);
    }
    text.append("]");
    write_index_list(text, ",\"triangles\":", output.triangles);
    write_index_list(text, ",\"edges\":", output.edges);
    write_index_list(text, ",\"cutEdges\":", output.cut_edges);
    text.append(",\"outlines\":[],\"outline\":[],\"scalePxPerUnit\":");
    text.commit(write_json_double(text.room(kMaxJsonNumberChars), kScalePxPerUnit));
    text.append(",\"units\":\"model\",\"algorithm\":");
    append_json(text, nlohmann::ordered_json(method));

    const PositionIndex request_positions(request_vertices);
    // Holds pointers into `result.vertex_map`, which stay valid because the result is const and
    // outlives this function's use of them.
    std::vector<const gw::Vec3 *> added;
    std::vector<gw::Index> sources(result.vertex_map.size());
    std::vector<gw::Index> flat(result.vertex_map.size());
    for (std::size_t i = 0; i < result.vertex_map.size(); ++i) {
        const gw::Vec3 &source = result.vertex_map[i].source;
        sources[i] = request_positions.find(source);
        // A source that matches no request vertex bit for bit is numbered after the last one. With
        // 100 request vertices, the first such source gets 100 and the next 101. The number is
        // taken before the push, as it must equal the position the source is about to have in
        // `added`. Added sources are not compared with each other, so the same new position met
        // twice gets two entries.
        if (sources[i] < 0) {
            sources[i] = request_vertices.rows() + static_cast<gw::Index>(added.size());
            added.push_back(&source);
        }
        flat[i] = result.vertex_map[i].flat;
    }
    text.append(",\"vertexMap\":{");
    // Both run lists cover the vertex map in the same order, so once expanded they have equal
    // length and entry i of one belongs to entry i of the other. Their runs may break at different
    // places.
    write_runs(text, "\"sourceRuns\":", sources);
    write_runs(text, ",\"flatRuns\":", flat);
    text.append(",\"addedSources\":[");
    // The coordinates are flattened, three numbers to a source: source index s, at or above the
    // request's vertex count n, starts at element 3 * (s - n).
    for (std::size_t i = 0; i < added.size(); ++i) {
        char *p = text.room(3 * kNumber);
        for (int k = 0; k < 3; ++k) {
            if (i > 0 || k > 0)
                *p++ = ',';
            p = write_json_double(p, (*added[i])[k]);
        }
        text.commit(p);
    }
    // Closes the list of added sources and the "vertexMap" object, so that "debug" lands at the
    // top level as it does in the full form.
    text.append("]}");
    write_debug(text, result, dump_path, method);
    if (pieces)
        write_pieces(text, result.pieces);
    if (pieces && result.seams)
        write_seams(text, *result.seams);
    text.append("}");
    return text.take();
}

} // namespace gw::service
