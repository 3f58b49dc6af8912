// POST /api/unwrap-pattern: a marked region in, flat pattern pieces out.

#include "core/errors.hpp"
#include "pipeline/unwrap_pipeline.hpp"
#include "service/backend_log.hpp"
#include "service/json_reader.hpp"
#include "service/routes.hpp"
#include "service/unwrap_dump.hpp"
#include "service/unwrap_request.hpp"
#include "service/unwrap_response.hpp"

namespace gw::service {

namespace {

// The frame's refusal of a body that is not a JSON object (422, the framework's form).
HttpResponse unprocessable(const char *type, const char *message) {
    ordered_json problem = {
        {"type", type}, {"loc", {"body"}}, {"msg", message}, {"input", nullptr}};
    return HttpResponse::json({{"detail", ordered_json::array({std::move(problem)})}}, 422);
}

HttpResponse unwrap_pattern(const ServiceContext &context, const HttpRequest &request) {
    // Unwrap bodies run to many megabytes of numbers; the route takes the raw body and reads it
    // with the fast reader, refusing what the frame's JSON-object check would refuse.
    if (request.body.find_first_not_of(" \t\r\n") == std::string::npos)
        return unprocessable("missing", "Field required");
    // "vertices", "faces" and "params" are read straight into number tables.
    const JsonBody body = parse_json_body(request.body, kUnwrapMatrixMembers);
    if (body.tree.is_discarded())
        return unprocessable("json_invalid", "JSON decode error");
    if (!body.tree.is_object())
        return unprocessable("dict_type", "Input should be a valid dictionary");
    try {
        const gw::UnwrapRequest unwrap_request = read_unwrap_request(body);
        const gw::RecordRequest record = [&](const gw::Vertices &vertices,
                                             const gw::Faces &faces, const gw::Points2 *params) {
            return record_unwrap_request(context, body, vertices, faces, params);
        };
        const gw::UnwrapResult result =
            gw::unwrap_pattern(unwrap_request, unwrap_log_sink(context), record);
        return {200, "application/json", unwrap_response_json(result), {}};
    } catch (const gw::InputError &e) {
        throw HttpError(400, e.what());
    } catch (const HttpError &) {
        throw;
    } catch (const std::exception &e) {
        throw HttpError(500, std::string("Could not unwrap pattern with libigl: ") + e.what());
    } catch (...) {
        throw HttpError(500, "Could not unwrap pattern with libigl: unknown failure");
    }
}

} // namespace

std::vector<Route> unwrap_routes(ServiceContext &context) {
    return {{"POST", "/api/unwrap-pattern", BodyKind::none,
             [&context](const HttpRequest &request) { return unwrap_pattern(context, request); }}};
}

} // namespace gw::service
