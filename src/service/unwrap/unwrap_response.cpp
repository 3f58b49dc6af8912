#include "service/unwrap/unwrap_response.hpp"

#include "service/json/json_writer.hpp"

#include <cstring>

namespace gw::service {

namespace {

// Most characters one point takes: {"x":D,"y":D}.
constexpr std::size_t kPointChars = 12 + 2 * kMaxJsonNumberChars;

char *put(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The JSON text of every point of the output table, formatted once: a point shared by six
// triangles, two edges and the vertex map is then copied, not formatted, nine times.
class PointTexts {
public:
    explicit PointTexts(const std::vector<gw::Vec2> &points) {
        text_.resize(points.size() * kPointChars);
        offsets_.reserve(points.size() + 1);
        char *out = text_.data();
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

void write_edges(JsonText &text, const PointTexts &points,
                 const std::vector<std::array<gw::Index, 2>> &edges) {
    text.append("[");
    for (std::size_t i = 0; i < edges.size(); ++i) {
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

void write_integer_field(JsonText &text, std::string_view key, gw::Index value) {
    char *p = text.room(key.size() + kMaxJsonNumberChars);
    p = put(p, key);
    text.commit(write_json_integer(p, value));
}

} // namespace

std::string unwrap_response_json(const gw::UnwrapResult &result,
                                 const std::optional<std::string> &dump_path,
                                 std::string_view method) {
    const gw::PatternOutput &output = result.output;
    const PointTexts points(output.points);
    // The most the lists can take, so the text is never moved while it grows.
    JsonText text(output.triangles.size() * (4 + 3 * (kPointChars + 1)) +
                  result.vertex_map.size() * (32 + 3 * kMaxJsonNumberChars + kPointChars) +
                  (output.edges.size() + output.cut_edges.size()) * (24 + 2 * kPointChars) +
                  (1 << 16));
    text.append("{\"triangles\":[");
    for (std::size_t i = 0; i < output.triangles.size(); ++i) {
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
    text.append("],\"debug\":{\"solver\":");
    append_json(text, nlohmann::ordered_json(method));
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
    if (dump_path)
        append_json(text, nlohmann::ordered_json(*dump_path));
    else
        text.append("null");
    text.append("}}");
    return text.take();
}

} // namespace gw::service
