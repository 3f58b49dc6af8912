#include "service/http/body_limits.hpp"

#include <array>

namespace gw::service {

namespace {

/// Geometry work per body byte: a 200,000-face unwrap with a dart (about 10 MB of JSON) peaks
/// near 300 MB above the idle service.
constexpr std::size_t kGeometryWorkPerByte = 40;
/// An STL upload is read into mesh arrays and checked; a project is unzipped and then read so.
constexpr std::size_t kModelWorkPerByte = 4;

/// Time budgets: a 200,000-face unwrap or a reduce preview of a 1,000,000-face model takes about
/// a second (bench/README.md); the largest requests the ceilings let in are ten times that size
/// and, solved superlinearly on a loaded machine, may take some tens of seconds. The budgets
/// leave several times that.
constexpr std::chrono::seconds kGeometryTime{120};
constexpr std::chrono::seconds kModelTime{120};
constexpr std::chrono::seconds kPreviewTime{120};
constexpr std::chrono::seconds kSmallTime{60};

constexpr std::array kBodyLimits{
    BodyLimit{"POST", "/api/unwrap-pattern", kGeometryBodyBytes, kGeometryWorkPerByte,
              kGeometryTime},
    BodyLimit{"POST", "/api/cut-pattern-mesh", kGeometryBodyBytes, kGeometryWorkPerByte,
              kGeometryTime},
    BodyLimit{"POST", "/api/pattern-risk", kGeometryBodyBytes, kGeometryWorkPerByte, kGeometryTime},
    BodyLimit{"POST", "/api/suggest-dart", kGeometryBodyBytes, kGeometryWorkPerByte, kGeometryTime},
    BodyLimit{"POST", "/api/export-pattern", kGeometryBodyBytes, kGeometryWorkPerByte,
              kGeometryTime},
    BodyLimit{"POST", "/api/upload-stl", kModelBodyBytes, kModelWorkPerByte, kModelTime},
    BodyLimit{"POST", "/api/open-project", kModelBodyBytes, kModelWorkPerByte, kModelTime},
    BodyLimit{"POST", "/api/save-project", kSaveBodyBytes, 0, kSmallTime},
    BodyLimit{"POST", "/api/models/{model_id}/reduce-preview", kSmallBodyBytes, 0, kPreviewTime},
    BodyLimit{"POST", "/api/models/{model_id}/scale-preview", kSmallBodyBytes, 0, kPreviewTime},
};

constexpr BodyLimit kDefaultLimit{"", "", kSmallBodyBytes, 0, kSmallTime};

bool matches(std::string_view pattern, std::string_view path) {
    while (!pattern.empty() && !path.empty()) {
        const auto pattern_end = pattern.find('/', 1);
        const auto path_end = path.find('/', 1);
        const std::string_view wanted = pattern.substr(0, pattern_end);
        const std::string_view got = path.substr(0, path_end);
        const bool parameter = wanted.size() > 3 && wanted[1] == '{' && wanted.back() == '}';
        if (parameter ? got.size() < 2 : wanted != got)
            return false;
        pattern = pattern_end == std::string_view::npos ? "" : pattern.substr(pattern_end);
        path = path_end == std::string_view::npos ? "" : path.substr(path_end);
    }
    return pattern.empty() && path.empty();
}

} // namespace

const BodyLimit &body_limit_for(std::string_view method, std::string_view path) {
    for (const BodyLimit &limit : kBodyLimits)
        if (limit.method == method && matches(limit.pattern, path))
            return limit;
    return kDefaultLimit;
}

} // namespace gw::service
