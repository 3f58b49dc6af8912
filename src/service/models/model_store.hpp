#pragma once
/// The model store: the models loaded in this run, each backed by an STL file in the upload
/// folder, and the example models of the install root.

#include "core/mesh.hpp"
#include "service/http/service_context.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gw::service {

/// No model, model file or example under the name asked for (answered as 404).
struct ModelNotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// STL bytes the store refuses to take; the message is for the client (answered as 400).
struct InvalidModelFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A new random version-4 UUID in canonical lower-case form (36 characters).
std::string new_uuid();

/// The display name of a file name: its last path component ("dir/sub/part.stl" -> "part.stl"),
/// or "model.stl" when `name` is empty. Bytes that are not UTF-8 become U+FFFD, so that the
/// name can be sent back as JSON text.
std::string display_name(std::string_view name);

/// The record sent to clients: model_id, filename, face_count, is_watertight, bounds (the
/// record without its file path), in that key order.
nlohmann::ordered_json client_record(const ModelRecord &record);

/// The refusal of STL bytes whose faces all have zero area.
inline constexpr std::string_view kNoAreaMessage =
    "Uploaded file is not a valid STL mesh: no face has a positive area";

/// Validates, stores and registers uploaded STL bytes; returns the client record.
/// InvalidModelFile: "Uploaded STL is empty", "Only STL files can be loaded" (display name not
/// ending in ".stl", letter case ignored), "Could not read STL: {error}", "Uploaded file is not
/// a valid STL mesh" (no triangles), kNoAreaMessage. Refused bytes are never written; the
/// file is written under a temporary name and renamed once complete, and removed again on any
/// failure before the record is registered: either a record comes back or nothing is stored.
nlohmann::ordered_json store_stl(ServiceContext &context, std::string_view filename,
                                 std::string_view bytes);

/// Stores a mesh made by the service as binary STL under a new id (display name as in
/// store_stl, no extension check) and registers it; returns the client record. A write failure
/// (full disk, folder gone or read-only) is HttpError 500 "Could not store the model file: …"
/// and leaves no file behind, as for store_stl.
nlohmann::ordered_json store_mesh(ServiceContext &context, std::string_view filename,
                                  const gw::Mesh &mesh);

/// A copy of the record registered under `id`; nothing when there is none.
std::optional<ModelRecord> find_model(ServiceContext &context, const std::string &id);

/// A copy of the record registered under `id` whose file still exists. ModelNotFound "Model not
/// found" when there is no such record, "Model file missing" when its file is gone.
ModelRecord existing_model(ServiceContext &context, const std::string &id);

/// Names of the files (links to files too) directly in `examples_dir` whose extension (the last
/// dot and what follows) is ".stl", letter case ignored, sorted by byte value. A name whose
/// only dot is its first character has no extension; "..stl" has ".stl". Empty when the folder
/// does not exist.
std::vector<std::string> example_stl_files(const std::filesystem::path &examples_dir);

/// Removes the files in the upload folder that no registered model owns and that are named as
/// the store names them ("{uuid}.stl", and their temporaries "{uuid}.stl.partial"); any other
/// file stays. Answers how many it removed.
std::size_t remove_orphan_model_files(ServiceContext &context);

/// The routes of the store: upload, examples list, example load, model file download. Making
/// them removes the orphaned model files (remove_orphan_model_files): they are made once, as
/// the service starts.
std::vector<Route> model_routes(ServiceContext &context);

} // namespace gw::service
