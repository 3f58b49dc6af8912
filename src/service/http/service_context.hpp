#pragma once
/// What every route module receives: the service's paths, its log and its model store.

#include "service/http/body_limits.hpp"
#include "service/http/http_types.hpp"
#include "service/http/memory_budget.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gw::service {

namespace fs = std::filesystem;

/// Where the service finds its own files and keeps the user's data.
struct ServicePaths {
    fs::path install_root;    ///< holds backend/static and examples
    fs::path static_dir;      ///< install_root/backend/static
    fs::path examples_dir;    ///< install_root/examples
    fs::path build_info_path; ///< install_root/backend/build_info.json
    fs::path project_file;    ///< install_root/project.toml
    fs::path data_dir;        ///< GOREWRIGHT_DATA_DIR or ~/Library/Application Support/Gorewright
    fs::path upload_dir;      ///< data_dir/uploads
    fs::path debug_dir;       ///< data_dir/debug
    fs::path backend_log;     ///< data_dir/backend.log
};

/// One registered model. Field order is the key order of the client record.
struct ModelRecord {
    std::string model_id;
    std::string filename;
    std::int64_t face_count = 0;
    bool is_watertight = false;
    std::array<double, 3> min{}, max{}, extents{};
    fs::path path; ///< never sent to a client
};

/// The models loaded in this run: insert-only, one lock, readers copy.
struct ModelStore {
    std::mutex mutex;
    std::vector<std::string> order;
    std::unordered_map<std::string, ModelRecord> records;
};

struct ServiceContext {
    ServicePaths paths;
    ModelStore models;
    std::string release_base_url; ///< read once at set-up
    /// Working memory of the requests computing now. The frame takes a geometry request's
    /// share from its body size; a route whose work follows from something else (a stored
    /// model's size, an archive's declared entry sizes) takes a further share itself.
    MemoryBudget work_budget{kWorkMemoryBudget};
};

} // namespace gw::service
