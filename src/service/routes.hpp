#pragma once
/// The route table of the service: one `<area>_routes` function per module, joined by
/// all_routes.

#include "service/http_types.hpp"
#include "service/service_context.hpp"

#include <vector>

namespace gw::service {

/// "/" (the client's start page) and "/api/health".
std::vector<Route> frame_routes(ServiceContext &context);

/// Upload, examples and model file download (model_store.cpp).
std::vector<Route> model_routes(ServiceContext &context);

/// Reduced and scaled preview copies of a model (routes_previews.cpp).
std::vector<Route> preview_routes(ServiceContext &context);

/// Save and open project files (routes_project.cpp).
std::vector<Route> project_routes(ServiceContext &context);

/// The update check (routes_version.cpp).
std::vector<Route> version_routes(ServiceContext &context);

/// POST "/api/unwrap-pattern" (routes_unwrap.cpp).
std::vector<Route> unwrap_routes(ServiceContext &context);

/// POST "/api/cut-pattern-mesh" (routes_cut.cpp).
std::vector<Route> cut_routes(ServiceContext &context);

/// POST "/api/pattern-risk" and "/api/suggest-dart" (routes_analysis.cpp).
std::vector<Route> analysis_routes(ServiceContext &context);

/// Every route of the service.
std::vector<Route> all_routes(ServiceContext &context);

} // namespace gw::service
