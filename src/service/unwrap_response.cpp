/*
 * Writes the unwrap answer as JSON text into one buffer reserved up front, without building a JSON
 * tree for the long lists. Each list item goes through the same cycle: room() is asked for the
 * longest form the item can take, the put and write helpers move a raw pointer forward, and
 * commit() receives the place where writing ended. Only the small nested debug values and the dump
 * path pass through append_json.
 */
#include "service/unwrap_response.hpp"

#include "service/backend_log.hpp"
#include "service/json_writer.hpp"

#include <cstring>

namespace gw::service {

namespace {

// Most characters one point takes: {"x":D,"y":D}.
constexpr std::size_t kPointChars = 12 + 2 * kMaxJsonNumberChars;

// Copies without a terminating zero and without checking the space, so the caller must have asked
// room() for enough.
char *put(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The fixed text takes 5 + 5 + 1 = 11 characters, within the 12 that kPointChars allows beside the
// two numbers.
char *write_point(char *out, const gw::Vec2 &p) {
    out = put(out, "{\"x\":");
    out = write_json_double(out, p.x());
    out = put(out, ",\"y\":");
    out = write_json_double(out, p.y());
    *out++ = '}';
    return out;
}

void write_edges(JsonText &text, const std::vector<gw::PatternEdge> &edges) {
    text.append("[");
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Besides the points an edge needs at most 1 + 8 + 6 + 1 = 16 characters, comma included,
        // so 24 covers it.
        char *p = text.room(24 + 2 * kPointChars);
        if (i > 0)
            *p++ = ',';
        p = put(p, "{\"from\":");
        p = write_point(p, edges[i][0]);
        p = put(p, ",\"to\":");
        p = write_point(p, edges[i][1]);
        *p++ = '}';
        text.commit(p);
    }
    text.append("]");
}

// `key` brings its own punctuation, the leading comma, the quotes and the colon, because only the
// number is added here.
void write_integer_field(JsonText &text, std::string_view key, gw::Index value) {
    char *p = text.room(key.size() + kMaxJsonNumberChars);
    p = put(p, key);
    text.commit(write_json_integer(p, value));
}

} // namespace

// The reservation repeats the per-item bounds that the room() calls below use. If the text of an
// item grows, change the bound in both places.
std::string unwrap_response_json(const gw::UnwrapResult &result) {
    // The most the lists can take, so the text is never moved while it grows.
    JsonText text(result.triangles.size() * (4 + 3 * (kPointChars + 1)) +
                  result.vertex_map.size() * (32 + 3 * kMaxJsonNumberChars + kPointChars) +
                  (result.edges.size() + result.cut_edges.size()) * (24 + 2 * kPointChars) +
                  (1 << 16));
    text.append("{\"triangles\":[");
    for (std::size_t i = 0; i < result.triangles.size(); ++i) {
        // Brackets and commas take at most 5 characters here, and the bound leaves 4 + 3 = 7 for
        // them.
        char *p = text.room(4 + 3 * (kPointChars + 1));
        if (i > 0)
            *p++ = ',';
        *p++ = '[';
        for (std::size_t k = 0; k < 3; ++k) {
            if (k > 0)
                *p++ = ',';
            p = write_point(p, result.triangles[i][k]);
        }
        *p++ = ']';
        text.commit(p);
    }
    text.append("],\"edges\":");
    write_edges(text, result.edges);
    text.append(",\"cutEdges\":");
    write_edges(text, result.cut_edges);
    text.append(",\"outlines\":[],\"outline\":[],\"scalePxPerUnit\":");
    text.commit(write_json_double(text.room(kMaxJsonNumberChars), kScalePxPerUnit));
    text.append(",\"units\":\"model\",\"algorithm\":\"libigl-lscm\",\"vertexMap\":[");
    for (std::size_t i = 0; i < result.vertex_map.size(); ++i) {
        const auto &entry = result.vertex_map[i];
        // The fixed text is at most 24 characters: 1 for the comma, 11 up to the first coordinate,
        // 2 between coordinates, 9 before the flat point and 1 to close.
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
        p = write_point(p, entry.flat);
        *p++ = '}';
        text.commit(p);
    }
    text.append("],\"debug\":{\"solver\":\"libigl-lscm\"");
    write_integer_field(text, ",\"rawVertexCount\":", result.raw_vertex_count);
    write_integer_field(text, ",\"vertexCount\":", result.vertex_count);
    write_integer_field(text, ",\"faceCount\":", result.face_count);
    write_integer_field(text, ",\"cutSegmentCount\":", result.cut_segment_count);
    write_integer_field(text, ",\"cutEdgeCount\":", result.cut_edge_count);
    write_integer_field(text, ",\"islandCount\":", result.island_count);
    text.append(",\"meshCut\":");
    append_json(text, json_safe(result.mesh_cut));
    text.append(",\"dartOpening\":");
    append_json(text, json_safe(result.dart_opening));
    text.append(",\"inputDumpPath\":");
    // Passing the path through a JSON value escapes the quotes and backslashes it may hold;
    // append() is used here for text that is already JSON.
    if (result.input_dump_path)
        append_json(text, nlohmann::ordered_json(*result.input_dump_path));
    else
        text.append("null");
    text.append("}}");
    return text.take();
}

} // namespace gw::service
