// POST /api/unwrap-pattern: a marked region in, flat pattern pieces out.

#include "core/errors.hpp"
#include "pipeline/unwrap_pipeline.hpp"
#include "service/backend_log.hpp"
#include "service/json_reader.hpp"
#include "service/request_body.hpp"
#include "service/routes.hpp"
#include "service/unwrap_dump.hpp"
#include "service/unwrap_request.hpp"
#include "service/unwrap_response.hpp"

namespace gw::service {

namespace {

HttpResponse unwrap_pattern(const ServiceContext &context, const HttpRequest &request) {
    // Unwrap bodies run to many megabytes of numbers; the route takes the raw body and reads
    // "vertices", "faces" and "params" straight into number tables.
    auto read = read_json_object_body(request.body, kUnwrapMatrixMembers);
    if (auto *refusal = std::get_if<HttpResponse>(&read))
        return std::move(*refusal);
    const JsonBody &body = std::get<JsonBody>(read);
    try {
        const gw::UnwrapRequest unwrap_request = read_unwrap_request(body);
        const gw::RecordRequest record = [&](const gw::Vertices &vertices, const gw::Faces &faces,
                                             const gw::Points2 *params) {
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
