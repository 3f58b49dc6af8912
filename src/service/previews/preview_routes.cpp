// Reduced and scaled preview copies of a registered model.

#include "core/stop_request.hpp"
#include "decimate/decimate.hpp"
#include "io/stl.hpp"
#include "service/app/backend_log.hpp"
#include "service/http/routes.hpp"
#include "service/models/model_store.hpp"
#include "service/previews/previews.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace gw::service {

namespace {

namespace fs = std::filesystem;

// Takes the id from the route's path. A route without a `model_id` parameter looks up the empty
// id, which ends in the same ModelNotFound as an unknown one.
ModelRecord existing_model(ServiceContext &context, const HttpRequest &request) {
    const auto it = request.path_params.find("model_id");
    return existing_model(context, it == request.path_params.end() ? std::string() : it->second);
}

// The working memory of a preview follows from the model file, not from the request body:
// taken from the work budget before the file is read, by the file's size.
MemoryBudget::Share preview_share(ServiceContext &context, const ModelRecord &record,
                                  std::size_t bytes_per_stl_byte) {
    // With the error code overload a vanished file doesn't throw here; the caller goes on with an
    // empty share.
    std::error_code failed;
    const std::uintmax_t size = fs::file_size(record.path, failed);
    if (failed)
        return {}; // the read below reports it
    return context.work_budget.reserve(static_cast<std::size_t>(size) * bytes_per_stl_byte);
}

gw::Mesh read_model_mesh(const ModelRecord &record) {
    gw::Mesh mesh;
    try {
        mesh = gw::read_stl_file(record.path);
    } catch (const gw::StlError &error) {
        // Only StlError is turned into a PreviewError; other exceptions pass through unchanged.
        throw PreviewError(std::string("Could not read STL: ") + error.what());
    }
    // Callers rely on at least one face: `reduce_preview` divides by the face count.
    if (mesh.faces.rows() == 0) {
        throw PreviewError("Model is not a valid STL mesh");
    }
    return mesh;
}

// The model is read before the body is looked at, so a broken model file is reported first.
HttpResponse reduce_preview(ServiceContext &context, const HttpRequest &request) {
    const ModelRecord record = existing_model(context, request);
    // Held in a named local so that the share lives until the function returns, past the
    // decimation and the storing of its result.
    const MemoryBudget::Share share = preview_share(context, record, kReduceBytesPerStlByte);
    const gw::Mesh mesh = read_model_mesh(record);
    const std::int64_t face_count = mesh.faces.rows();

    // Stays empty when the body is absent or not an object, or when the target is missing or null;
    // `reduce_target` then gets only the face count to go by.
    std::optional<std::int64_t> requested;
    if (request.json.is_object()) {
        const auto it = request.json.find("target_face_count");
        if (it != request.json.end() && !it->is_null()) {
            requested = requested_face_count(*it);
        }
    }
    const std::int64_t target = reduce_target(face_count, requested);

    gw::Decimation reduced;
    // The stop is caught ahead of the general handler, which could otherwise report it as a failed
    // reduction.
    try {
        reduced = gw::decimate_mesh(mesh, target, gw::kDefaultDecimationAggressiveness);
    } catch (const gw::WorkStopped &) {
        throw; // the frame answers it
    } catch (const std::exception &error) {
        throw PreviewFailed(std::string("Could not reduce model: ") + error.what());
    }
    // `store_mesh` doesn't check for faces as `store_stl` does, so an empty result has to be
    // stopped here.
    if (reduced.mesh.faces.rows() == 0) {
        throw PreviewFailed("Reduction produced an empty mesh");
    }

    // The preview becomes a model of its own with a new id, and the source record is left as it
    // was. The keys added below follow those of the client record.
    ordered_json result =
        store_mesh(context, preview_name(record.filename, kReducedPreviewSuffix), reduced.mesh);
    result["source_model_id"] = record.model_id;
    result["original_face_count"] = face_count;
    // The fraction of faces removed: 1000 faces reduced to 250 give 1 - 250/1000 = 0.75. Without
    // the casts the integer division would give 0.
    result["reduction_ratio"] = round_decimal(
        1.0 - static_cast<double>(reduced.face_count) / static_cast<double>(face_count), 4);
    return HttpResponse::json(result);
}

// The body is checked before the model is read.
HttpResponse scale_preview(ServiceContext &context, const HttpRequest &request) {
    const ModelRecord record = existing_model(context, request);
    // A missing "scale" is handed on as null, so `scale_factors` decides about both cases.
    const auto it = request.json.find("scale");
    const std::array<double, 3> factors =
        scale_factors(it == request.json.end() ? ordered_json(nullptr) : *it);
    // Reserved only after the factors are accepted, so a refused body takes nothing from the work
    // budget.
    const MemoryBudget::Share share = preview_share(context, record, kScaleBytesPerStlByte);
    // The mesh read from the file is a temporary, freed at the end of this statement before the
    // scaled copy is stored.
    const gw::Mesh scaled = scaled_about_centre(read_model_mesh(record), factors);

    ordered_json result =
        store_mesh(context, preview_name(record.filename, kScaledPreviewSuffix), scaled);
    result["source_model_id"] = record.model_id;
    // Answers the three factors applied, not the value as the client sent it.
    result["scale"] = factors;
    return HttpResponse::json(result);
}

} // namespace

// The handlers keep a reference to `context`, which must outlive the routes.
std::vector<Route> preview_routes(ServiceContext &context) {
    return {
        {"POST", "/api/models/{model_id}/reduce-preview", BodyKind::optional_json,
         [&context](const HttpRequest &request) { return reduce_preview(context, request); }},
        {"POST", "/api/models/{model_id}/scale-preview", BodyKind::json_object,
         [&context](const HttpRequest &request) { return scale_preview(context, request); }},
    };
}

} // namespace gw::service
