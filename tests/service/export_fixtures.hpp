#pragma once
// Helpers of the pattern export tests: reading an SVG's attributes and path points, and unwrap
// answers written as the client holds them.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace gw::service::testing {

/// The value of attribute `name` of the first element at or after `from`.
inline std::string attribute(const std::string &text, std::size_t from, const std::string &name) {
    const std::string key = " " + name + "=\"";
    const auto at = text.find(key, from);
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size();
    return text.substr(start, text.find('"', start) - start);
}

/// The numbers of the `d` attribute of the first path of `css_class`, as (x, y) pairs.
inline std::vector<std::array<double, 2>> path_points(const std::string &svg,
                                                      const char *css_class) {
    const auto at = svg.find(std::string("<path class=\"") + css_class + "\"");
    const std::string d = at == std::string::npos ? "" : attribute(svg, at, "d");
    std::vector<double> numbers;
    for (const char *p = d.c_str(); *p;) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.') {
            char *end = nullptr;
            numbers.push_back(std::strtod(p, &end));
            p = end;
        } else {
            ++p;
        }
    }
    std::vector<std::array<double, 2>> points;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        points.push_back({numbers[i], numbers[i + 1]});
    return points;
}

/// (min x, min y, max x, max y) of `points`.
inline std::array<double, 4> box_of(const std::vector<std::array<double, 2>> &points) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 4> box{inf, inf, -inf, -inf};
    for (const auto &p : points) {
        box[0] = std::min(box[0], p[0]);
        box[1] = std::min(box[1], p[1]);
        box[2] = std::max(box[2], p[0]);
        box[3] = std::max(box[3], p[1]);
    }
    return box;
}

/// A flat polygon piece as an unwrap answer: a fan of triangles from its first corner, its
/// outline edges in corner order, the edges from corner i to i + 1 listed in `cut_from` as cut
/// edges, and each corner's 3-D source `sources[i]`.
inline nlohmann::ordered_json polygon_answer(const std::vector<std::array<double, 2>> &corners,
                                             const std::vector<std::array<double, 3>> &sources,
                                             const std::vector<std::size_t> &cut_from = {}) {
    using json = nlohmann::ordered_json;
    const auto point = [&](std::size_t i) {
        return json{{"x", corners[i][0]}, {"y", corners[i][1]}};
    };
    const auto edge = [&](std::size_t i) {
        return json{{"from", point(i)}, {"to", point((i + 1) % corners.size())}};
    };
    json triangles = json::array(), edges = json::array(), cut_edges = json::array(),
         vertex_map = json::array();
    for (std::size_t i = 1; i + 1 < corners.size(); ++i)
        triangles.push_back({point(0), point(i), point(i + 1)});
    for (std::size_t i = 0; i < corners.size(); ++i) {
        edges.push_back(edge(i));
        vertex_map.push_back({{"source", sources[i]}, {"flat", point(i)}});
    }
    for (const std::size_t i : cut_from)
        cut_edges.push_back(edge(i));
    return {{"triangles", triangles},
            {"edges", edges},
            {"cutEdges", cut_edges},
            {"vertexMap", vertex_map},
            {"debug", {{"cutSegmentCount", 0}}}};
}

/// A flat 100 × 100 square in z = 0 (model units), as one answer.
inline nlohmann::ordered_json square_answer() {
    return polygon_answer({{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                          {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
}

} // namespace gw::service::testing
