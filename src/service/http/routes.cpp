/*
 * Builds the service's route table by joining the lists of the area modules, in call order, into
 * one vector; each module receives the same context.
 */
#include "service/http/routes.hpp"

#include <iterator>

namespace gw::service {

namespace {

void append(std::vector<Route> &all, std::vector<Route> more) {
    // Moves the routes out of the by-value list instead of copying them; earlier entries keep
    // their order.
    all.insert(all.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

} // namespace

std::vector<Route> all_routes(ServiceContext &context) {
    std::vector<Route> routes;
    append(routes, frame_routes(context));
    append(routes, model_routes(context));
    append(routes, preview_routes(context));
    append(routes, project_routes(context));
    append(routes, version_routes(context));
    append(routes, unwrap_routes(context));
    append(routes, cut_routes(context));
    append(routes, analysis_routes(context));
    append(routes, export_routes(context));
    return routes;
}

} // namespace gw::service
