#include "service/unwrap_response.hpp"

#include "service/backend_log.hpp"
#include "service/json_writer.hpp"

namespace gw::service {

namespace {

void append_point(std::string &out, const gw::Vec2 &p) {
    out += "{\"x\":";
    append_json_double(out, p.x());
    out += ",\"y\":";
    append_json_double(out, p.y());
    out += '}';
}

void append_edges(std::string &out, const std::vector<gw::PatternEdge> &edges) {
    out += '[';
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"from\":";
        append_point(out, edges[i][0]);
        out += ",\"to\":";
        append_point(out, edges[i][1]);
        out += '}';
    }
    out += ']';
}

} // namespace

std::string unwrap_response_json(const gw::UnwrapResult &result) {
    std::string out;
    // About 130 characters per triangle and 90 per vertex map entry and edge.
    out.reserve(result.triangles.size() * 140 + result.vertex_map.size() * 100 +
                result.edges.size() * 100 + 4096);
    out += "{\"triangles\":[";
    for (std::size_t i = 0; i < result.triangles.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '[';
        for (std::size_t k = 0; k < 3; ++k) {
            if (k > 0)
                out += ',';
            append_point(out, result.triangles[i][k]);
        }
        out += ']';
    }
    out += "],\"edges\":";
    append_edges(out, result.edges);
    out += ",\"cutEdges\":";
    append_edges(out, result.cut_edges);
    out += ",\"outlines\":[],\"outline\":[],\"scalePxPerUnit\":";
    append_json_double(out, kScalePxPerUnit);
    out += ",\"units\":\"model\",\"algorithm\":\"libigl-lscm\",\"vertexMap\":[";
    for (std::size_t i = 0; i < result.vertex_map.size(); ++i) {
        if (i > 0)
            out += ',';
        const auto &entry = result.vertex_map[i];
        out += "{\"source\":[";
        append_json_double(out, entry.source.x());
        out += ',';
        append_json_double(out, entry.source.y());
        out += ',';
        append_json_double(out, entry.source.z());
        out += "],\"flat\":";
        append_point(out, entry.flat);
        out += '}';
    }
    out += "],\"debug\":{\"solver\":\"libigl-lscm\",\"rawVertexCount\":";
    append_json_integer(out, result.raw_vertex_count);
    out += ",\"vertexCount\":";
    append_json_integer(out, result.vertex_count);
    out += ",\"faceCount\":";
    append_json_integer(out, result.face_count);
    out += ",\"cutSegmentCount\":";
    append_json_integer(out, result.cut_segment_count);
    out += ",\"cutEdgeCount\":";
    append_json_integer(out, result.cut_edge_count);
    out += ",\"islandCount\":";
    append_json_integer(out, result.island_count);
    out += ",\"meshCut\":";
    append_json(out, json_safe(result.mesh_cut));
    out += ",\"dartOpening\":";
    append_json(out, json_safe(result.dart_opening));
    out += ",\"inputDumpPath\":";
    if (result.input_dump_path)
        append_json_string(out, *result.input_dump_path);
    else
        out += "null";
    out += "}}";
    return out;
}

} // namespace gw::service
