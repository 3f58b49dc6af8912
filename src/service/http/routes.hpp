#pragma once
/// The route table of the service: one `<area>_routes` function per module, joined by
/// all_routes.

#include "service/http/http_types.hpp"
#include "service/http/service_context.hpp"

#include <vector>

namespace gw::service {

/// "/" (the client's start page) and "/api/health".
std::vector<Route> frame_routes(ServiceContext &context);

/// Upload, examples and model file download (models/model_store.cpp).
std::vector<Route> model_routes(ServiceContext &context);

/// Reduced and scaled preview copies of a model (previews/preview_routes.cpp).
std::vector<Route> preview_routes(ServiceContext &context);

/// Save and open project files (projects/project_routes.cpp).
std::vector<Route> project_routes(ServiceContext &context);

/// The update check (update/version_routes.cpp).
std::vector<Route> version_routes(ServiceContext &context);

/// POST "/api/unwrap-pattern" (unwrap/unwrap_routes.cpp).
std::vector<Route> unwrap_routes(ServiceContext &context);

/// POST "/api/cut-pattern-mesh" (unwrap/cut_routes.cpp).
std::vector<Route> cut_routes(ServiceContext &context);

/// POST "/api/pattern-risk" and "/api/suggest-dart" (analysis/analysis_routes.cpp).
std::vector<Route> analysis_routes(ServiceContext &context);

/// POST "/api/export-pattern": print-ready PDF, SVG or seam report (export/export_routes.cpp).
std::vector<Route> export_routes(ServiceContext &context);

/// Every route of the service.
std::vector<Route> all_routes(ServiceContext &context);

} // namespace gw::service
