#include "service/models/model_store.hpp"

#include "io/stl.hpp"
#include "mesh/mesh_queries.hpp"
#include "service/http/file_names.hpp"
#include "text/utf8_text.hpp"

#include <Eigen/Geometry>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace gw::service {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// Looks at the last four characters only, so "part.STL" passes, and so does a bare ".stl". The
// casts matter: `std::tolower` is undefined for a negative `char`, which a byte of non-ASCII text
// can be.
bool ends_with_stl(std::string_view name) {
    if (name.size() < 4)
        return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 's' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 't' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'l';
}

/// The extension: the last dot and what follows ("..stl" -> ".stl"); none when the only dot is
/// the first character (".stl").
std::string_view extension_of(std::string_view name) {
    // The result is a view into `name`, so it must not outlive the caller's string.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot);
}

/// The temporary name a model file is written under before it is renamed to its own.
constexpr std::string_view kPartialSuffix = ".partial";

/// Removes a model's temporary file, and its file unless the store took it: whatever fails
/// between writing and registering, nothing is left behind.
class UncommittedFile {
public:
    explicit UncommittedFile(fs::path path) : path_(std::move(path)) {}
    ~UncommittedFile() {
        std::error_code ec;
        fs::remove(partial_path(), ec);
        if (!committed_)
            fs::remove(path_, ec);
    }
    UncommittedFile(const UncommittedFile &) = delete;
    UncommittedFile &operator=(const UncommittedFile &) = delete;
    const fs::path &path() const { return path_; }
    fs::path partial_path() const {
        fs::path partial = path_;
        partial += std::string(kPartialSuffix);
        return partial;
    }
    void commit() { committed_ = true; }

private:
    fs::path path_;
    bool committed_ = false;
};

/// True for the 36 characters of a canonical lower-case UUID.
bool is_model_id(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

/// The model id of a file name of the store's own: "{id}.stl" or its temporary
/// "{id}.stl.partial"; nothing for any other name.
std::optional<std::string> model_id_of_file(std::string_view name) {
    if (name.ends_with(kPartialSuffix))
        name.remove_suffix(kPartialSuffix.size());
    if (!name.ends_with(".stl"))
        return std::nullopt;
    name.remove_suffix(4);
    if (!is_model_id(name))
        return std::nullopt;
    return std::string(name);
}

ModelRecord make_record(std::string id, std::string filename, const gw::Mesh &mesh, fs::path path) {
    ModelRecord record;
    record.model_id = std::move(id);
    record.filename = std::move(filename);
    record.face_count = static_cast<std::int64_t>(mesh.faces.rows());
    // Face count, watertightness and bounds are worked out once here and kept, so later answers
    // about the model need no second look at the mesh.
    record.is_watertight = gw::is_watertight(mesh.faces);
    const auto bounds = gw::used_vertex_bounds(mesh);
    for (int a = 0; a < 3; ++a) {
        record.min[static_cast<std::size_t>(a)] = bounds.min[a];
        record.max[static_cast<std::size_t>(a)] = bounds.max[a];
        // Extents are side lengths per axis: a model from -1 to 3 along x has an extent of 4.
        record.extents[static_cast<std::size_t>(a)] = bounds.max[a] - bounds.min[a];
    }
    record.path = std::move(path);
    return record;
}

ordered_json register_record(ServiceContext &context, ModelRecord record) {
    // The answer is built before the record is moved into the map, and before the lock is taken,
    // so the lock covers just the two insertions.
    ordered_json answer = client_record(record);
    std::lock_guard lock(context.models.mutex);
    // `order` and `records` must stay in step: each registered id goes into both under the same
    // lock.
    context.models.order.push_back(record.model_id);
    context.models.records.emplace(record.model_id, std::move(record));
    return answer;
}

// A full disk or an upload folder that was removed or made read-only is answered with a
// "detail" that says so, not as a crash. The bytes go to a temporary file that is renamed to
// the model's own once complete, so that a write cut short (a full disk, or the process killed)
// never leaves a partial model file under a model's name; a temporary left by a kill is removed
// at the next start.
void write_model_file(const UncommittedFile &file, std::string_view bytes) {
    const fs::path partial = file.partial_path();
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        const int error = errno;
        throw HttpError(500, "Could not store the model file: " +
                                 std::string(std::strerror(error ? error : EIO)));
    }
    std::error_code ec;
    fs::rename(partial, file.path(), ec);
    if (ec)
        throw HttpError(500, "Could not store the model file: " + ec.message());
}

// True when some face spans a positive area. A mesh without one (all its corners on one point
// or one line) has no surface to show or unwrap; 21 million such faces are 1 GB of nothing.
bool has_face_of_positive_area(const gw::Mesh &mesh) {
    for (gw::Index f = 0; f < mesh.faces.rows(); ++f) {
        const gw::Vec3 a = mesh.vertices.row(mesh.faces(f, 0)).transpose();
        const gw::Vec3 b = mesh.vertices.row(mesh.faces(f, 1)).transpose();
        const gw::Vec3 c = mesh.vertices.row(mesh.faces(f, 2)).transpose();
        if ((b - a).cross(c - a).squaredNorm() > 0.0)
            return true;
    }
    return false;
}

std::string read_bytes(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("Could not read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        throw std::runtime_error("Could not read " + path.string());
    // Calling `str()` on an rvalue lets the stream give up its buffer instead of copying the whole
    // file again. An empty file gives an empty string, which `store_stl` then refuses.
    return std::move(bytes).str();
}

} // namespace

std::string new_uuid() {
    uuid_t id;
    uuid_generate_random(id);
    // Room for the 36 characters and the terminating zero that `uuid_unparse_lower` writes.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

std::string display_name(std::string_view name) {
    if (name.empty())
        return "model.stl";
    // The last component: trailing "/" are not a component of their own.
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    // "dir/sub/" has become "dir/sub" by now and gives "sub". A name made only of slashes has been
    // cut to "/" and gives an empty name, which `store_stl` refuses for lacking the extension.
    const auto slash = name.rfind('/');
    // The name is sent back in every answer about the model, as JSON text.
    return valid_utf8(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

ordered_json client_record(const ModelRecord &record) {
    // `ordered_json` keeps the members in the order written here. The routes that add fields to
    // this answer therefore append them after "bounds".
    return {{"model_id", record.model_id},
            {"filename", record.filename},
            {"face_count", record.face_count},
            {"is_watertight", record.is_watertight},
            {"bounds", {{"min", record.min}, {"max", record.max}, {"extents", record.extents}}}};
}

ordered_json store_stl(ServiceContext &context, std::string_view filename, std::string_view bytes) {
    if (bytes.empty())
        throw InvalidModelFile("Uploaded STL is empty");
    std::string id = new_uuid();
    std::string name = display_name(filename);
    if (!ends_with_stl(name))
        throw InvalidModelFile("Only STL files can be loaded");
    // Read before anything is written: bytes the store refuses never reach the disk.
    gw::Mesh mesh;
    try {
        mesh = gw::read_stl_bytes(bytes);
    } catch (const std::exception &e) {
        throw InvalidModelFile(std::string("Could not read STL: ") + valid_utf8(e.what()));
    }
    if (mesh.faces.rows() == 0)
        throw InvalidModelFile("Uploaded file is not a valid STL mesh");
    if (!has_face_of_positive_area(mesh))
        throw InvalidModelFile(std::string(kNoAreaMessage));
    UncommittedFile file(context.paths.upload_dir / (id + ".stl"));
    write_model_file(file, bytes);
    ordered_json answer =
        register_record(context, make_record(std::move(id), std::move(name), mesh, file.path()));
    file.commit();
    return answer;
}

ordered_json store_mesh(ServiceContext &context, std::string_view filename, const gw::Mesh &mesh) {
    std::string id = new_uuid();
    std::string name = display_name(filename);
    // Written as an upload is: a write cut short leaves no partial file and answers a "detail".
    UncommittedFile file(context.paths.upload_dir / (id + ".stl"));
    write_model_file(file, gw::stl_binary_bytes(mesh));
    ordered_json answer =
        register_record(context, make_record(std::move(id), std::move(name), mesh, file.path()));
    file.commit();
    return answer;
}

std::optional<ModelRecord> find_model(ServiceContext &context, const std::string &id) {
    std::lock_guard lock(context.models.mutex);
    const auto found = context.models.records.find(id);
    if (found == context.models.records.end())
        return std::nullopt;
    // The copy is made while the lock is still held, so another request cannot change the record
    // halfway through.
    return found->second;
}

ModelRecord existing_model(ServiceContext &context, const std::string &id) {
    auto record = find_model(context, id);
    if (!record)
        throw ModelNotFound("Model not found");
    // The file test runs after `find_model` has released the lock, so a slow disk does not hold up
    // other requests. An error while testing counts as a missing file.
    std::error_code ec;
    if (!fs::exists(record->path, ec))
        throw ModelNotFound("Model file missing");
    return std::move(*record);
}

std::vector<std::string> example_stl_files(const fs::path &examples_dir) {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(examples_dir, ec))
        return names;
    // Both the constructor and `increment` report through `ec`, so a folder that cannot be read
    // gives an empty list, and an error midway ends the list with the names found so far.
    for (fs::directory_iterator it(examples_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) // follows links
            continue;
        const std::string name = it->path().filename().string();
        // Taking the extension first is what keeps out a file named just ".stl", which
        // `ends_with_stl` alone would accept.
        const std::string_view extension = extension_of(name);
        if (extension.size() == 4 && ends_with_stl(extension))
            names.push_back(name);
    }
    // Directory iteration has no defined order; sorting gives the same list each time.
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t remove_orphan_model_files(ServiceContext &context) {
    std::size_t removed = 0;
    std::error_code ec;
    std::lock_guard lock(context.models.mutex);
    for (fs::directory_iterator it(context.paths.upload_dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto id = model_id_of_file(it->path().filename().string());
        std::error_code type_ec;
        if (!id || !it->is_regular_file(type_ec) ||
            (context.models.records.contains(*id) &&
             !it->path().string().ends_with(kPartialSuffix)))
            continue;
        std::error_code remove_ec;
        if (fs::remove(it->path(), remove_ec))
            ++removed;
    }
    return removed;
}

std::vector<Route> model_routes(ServiceContext &context) {
    ServiceContext *ctx = &context;
    // The routes are made once, as the service starts: the files of models of earlier runs
    // (whose ids no one can name any more) and temporaries of writes cut short are removed.
    remove_orphan_model_files(context);
    std::vector<Route> routes;
    routes.push_back(
        {"POST", "/api/upload-stl", BodyKind::multipart_file, [ctx](const HttpRequest &request) {
             const Upload &upload = *request.upload;
             const std::string name = upload.filename.empty() ? "model.stl" : upload.filename;
             return HttpResponse::json(store_stl(*ctx, name, upload.content));
         }});
    routes.push_back({"GET", "/api/examples", BodyKind::none, [ctx](const HttpRequest &) {
                          auto examples = ordered_json::array();
                          for (const auto &name : example_stl_files(ctx->paths.examples_dir))
                              examples.push_back({{"filename", name}});
                          return HttpResponse::json({{"examples", std::move(examples)}});
                      }});
    routes.push_back({"POST", "/api/examples/{filename}/load", BodyKind::none,
                      [ctx](const HttpRequest &request) {
                          const std::string &name = request.path_params.at("filename");
                          const auto listed = example_stl_files(ctx->paths.examples_dir);
                          if (display_name(name) != name ||
                              std::find(listed.begin(), listed.end(), name) == listed.end())
                              throw ModelNotFound("Example STL not found");
                          const std::string bytes = read_bytes(ctx->paths.examples_dir / name);
                          return HttpResponse::json(store_stl(*ctx, name, bytes));
                      }});
    routes.push_back(
        {"GET", "/api/models/{model_id}/file", BodyKind::none, [ctx](const HttpRequest &request) {
             // The id is only ever a key into the store; the path comes from the
             // record.
             const auto record = find_model(*ctx, request.path_params.at("model_id"));
             if (!record)
                 throw ModelNotFound("Model not found");
             std::error_code ec;
             if (!fs::is_regular_file(record->path, ec))
                 throw ModelNotFound("Model file missing");
             HttpResponse response;
             response.content_type = "model/stl";
             response.body = read_bytes(record->path);
             response.headers.emplace_back("Content-Disposition",
                                           attachment_disposition(record->filename));
             return response;
         }});
    return routes;
}

} // namespace gw::service
