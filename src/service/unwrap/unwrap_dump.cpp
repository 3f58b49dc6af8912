/*
 * Records an unwrap request as a JSON dump file and as log lines. `unwrap_record` first copies
 * bounds and samples out of the arrays; `record_unwrap_request` then has `write_unwrap_debug_dump`
 * stream that summary and the body to a new file, and logs the result. Once a dump is complete,
 * older ones are pruned from the same folder. Failures while building, writing or pruning end in
 * an empty or partial result, not in a failed request.
 */
#include "service/unwrap/unwrap_dump.hpp"

#include "service/app/backend_log.hpp"
#include "service/json/json_arrays.hpp"
#include "service/json/json_writer.hpp"
#include "service/models/model_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace gw::service {

using nlohmann::ordered_json;

namespace {

// Works column by column, so the same code serves 3-column vertices and 2-column params. The rows
// (0, 2) and (3, 5) give min [0, 2], max [3, 5] and extent [3, 3]. There must be at least one row,
// because Eigen's `minCoeff` and `maxCoeff` need a non-empty column.
template <typename Matrix> ordered_json bounds_of(const Matrix &points) {
    ordered_json min = ordered_json::array(), max = ordered_json::array(),
                 extent = ordered_json::array();
    for (Eigen::Index c = 0; c < points.cols(); ++c) {
        const double lo = points.col(c).minCoeff();
        const double hi = points.col(c).maxCoeff();
        min.push_back(lo);
        max.push_back(hi);
        extent.push_back(hi - lo);
    }
    return {{"min", std::move(min)}, {"max", std::move(max)}, {"extent", std::move(extent)}};
}

// Closes the dump file on the paths that leave early. The normal path releases the handle and
// calls `fclose` itself, because a deleter cannot report a failed close.
struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f)
            std::fclose(f);
    }
};

/// "unwrap-" + a canonical lower-case UUID + ".json": the names write_unwrap_debug_dump gives.
bool is_dump_name(const std::string &name) {
    constexpr std::string_view kPrefix = "unwrap-", kSuffix = ".json";
    constexpr std::size_t kUuidChars = 36;
    // Only names of 7 + 36 + 5 = 48 characters go on to the comparisons, which keeps the suffix
    // offset from wrapping below zero and the index in the loop inside the name.
    if (name.size() != kPrefix.size() + kUuidChars + kSuffix.size() ||
        name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    for (std::size_t i = 0; i < kUuidChars; ++i) {
        const char c = name[kPrefix.size() + i];
        // Dashes at these offsets split the digits into groups of 8, 4, 4, 4 and 12; a dash
        // elsewhere, or an upper-case digit, fails the test below.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

std::size_t prune_unwrap_dumps(const fs::path &debug_dir, std::size_t max_count,
                               std::uintmax_t max_bytes) noexcept {
    try {
        struct Dump {
            fs::file_time_type written;
            std::string name;
            std::uintmax_t size;
        };
        std::vector<Dump> dumps;
        std::error_code ec;
        // The `error_code` overloads keep a listing failure from throwing: a folder that cannot be
        // opened gives an empty list and a result of 0, and an error midway ends the loop with the
        // dumps found so far.
        for (fs::directory_iterator it(debug_dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::error_code entry_ec;
            if (!is_dump_name(name) || !it->is_regular_file(entry_ec))
                continue;
            const auto written = it->last_write_time(entry_ec);
            const auto size = it->file_size(entry_ec);
            if (!entry_ec)
                dumps.push_back({written, std::move(name), size});
        }
        // Newest first; the name orders dumps written within the clock's resolution.
        std::sort(dumps.begin(), dumps.end(), [](const Dump &a, const Dump &b) {
            return a.written != b.written ? a.written > b.written : a.name > b.name;
        });
        std::size_t removed = 0;
        std::uintmax_t kept_bytes = 0;
        for (std::size_t i = 0; i < dumps.size(); ++i) {
            // The running total includes dumps that are then removed, so once the limit is crossed
            // every older dump goes too, however small. With `max_bytes` 100 and sizes 60, 50 and
            // 10, the totals are 60, 110 and 120: the first stays, the other two go. Index 0 is
            // exempt from both limits, even with a `max_count` of 0.
            kept_bytes += dumps[i].size;
            if (i == 0 || (i < max_count && kept_bytes <= max_bytes))
                continue;
            std::error_code remove_ec;
            // A file that is already gone or cannot be removed is not counted, and the loop goes
            // on to the next one.
            if (fs::remove(debug_dir / dumps[i].name, remove_ec))
                ++removed;
        }
        return removed;
    } catch (...) {
        return 0; // housekeeping: the folder stays as it was
    }
}

ordered_json cut_segment_summary(const ordered_json &cut_segments) {
    auto out = ordered_json::array();
    if (!json_truthy(cut_segments) || !cut_segments.is_array())
        return out;
    std::int64_t index = 0;
    for (const auto &entry : cut_segments) {
        // An entry is either a record with "points" or the point list itself. Anything else counts
        // as zero points, so the sampling loop never indexes a value that is not an array. The
        // entry still uses up an index, which keeps "index" equal to its position in the request.
        const ordered_json &points = entry.is_object() ? member_or_null(entry, "points") : entry;
        const ordered_json &params = member_or_null(entry, "params"); // null unless an object
        const std::size_t point_count = points.is_array() ? points.size() : 0;
        const std::size_t param_count = params.is_array() ? params.size() : 0;
        auto first_points = ordered_json::array();
        for (std::size_t i = 0; i < std::min<std::size_t>(4, point_count); ++i)
            first_points.push_back(points[i]);
        out.push_back({{"index", index++},
                       {"pointCount", point_count},
                       {"paramCount", param_count},
                       {"firstPoints", std::move(first_points)}});
    }
    return out;
}

ordered_json unwrap_dump_summary(const ordered_json &request, const gw::Vertices &vertices,
                                 const gw::Faces &faces, const gw::Points2 *params,
                                 std::string_view method) {
    const ordered_json &cut_segments = member_or_null(request, "cut_segments");
    ordered_json summary = ordered_json::object();
    // `ordered_json` keeps insertion order, so the order of these assignments is the order of the
    // keys in the dump.
    summary["algorithm"] = method;
    summary["rawVertexCount"] = vertices.rows();
    summary["rawFaceCount"] = faces.rows();
    summary["hasParams"] = params != nullptr;
    summary["rawCutSegmentCount"] = cut_segments.is_array() ? cut_segments.size() : 0;
    summary["rawBounds"] = bounds_of(vertices);
    // Without params the value is an explicit null; the key stays present, and
    // `record_unwrap_request` reads it.
    summary["rawParamBounds"] = params ? bounds_of(*params) : ordered_json();
    summary["vertexSample"] = array_sample(&vertices);
    summary["faceSample"] = array_sample(&faces);
    summary["paramSample"] = array_sample(params);
    summary["cutSegments"] = cut_segment_summary(cut_segments);
    return summary;
}

std::optional<std::string> write_unwrap_debug_dump(const ServiceContext &context,
                                                   const JsonBody &request,
                                                   const ordered_json &summary) {
    try {
        const fs::path path = context.paths.debug_dir / ("unwrap-" + new_uuid() + ".json");
        // "x": never replace an existing file.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
        if (!file)
            throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + path.string() +
                                     "'");
        // A file left half written by a failure below is removed again.
        struct RemoveUnlessKept {
            // Refers to the local `path`, which is declared earlier and so outlives this guard.
            const fs::path &path;
            bool keep = false;
            ~RemoveUnlessKept() {
                std::error_code ignored;
                if (!keep)
                    fs::remove(path, ignored);
            }
        } cleanup{path};
        // Streamed through a buffer: the pretty text of a large body is never held whole.
        JsonText text = JsonText::to_file(file.get());
        // The outer object is written by hand so that the summary and the request go to the file
        // one after the other, without first being copied into a common JSON value.
        text.append("{\n  \"summary\": ");
        append_json(text, summary, 2, 1);
        text.append(",\n  \"payload\": ");
        append_json(text, request, 2, 1);
        text.append("\n}");
        // Flushing here brings out write errors, such as a full disk, that the C library's buffer
        // would otherwise hold back until the close.
        const bool written = text.finish() && std::fflush(file.get()) == 0;
        // Saved before `fclose`, which may change `errno`; if it is zero, the message falls back
        // to EIO.
        const int write_errno = errno;
        // `fclose` comes first in the condition, so the file is closed even when writing failed.
        // `release` keeps `FileCloser` from closing it a second time.
        if (std::fclose(file.release()) != 0 || !written)
            throw std::runtime_error(std::string(std::strerror(write_errno ? write_errno : EIO)) +
                                     ": '" + path.string() + "'");
        // Set only after a successful close, so any earlier exit deletes the file. Pruning
        // follows, so that the new dump counts towards the limits; it cannot throw, so the path is
        // returned even if no old dump could be removed.
        cleanup.keep = true;
        prune_unwrap_dumps(context.paths.debug_dir);
        return path.string();
    } catch (const std::exception &e) {
        unwrap_log(context.paths.backend_log, "debug_dump.failed", {{"error", e.what()}});
    } catch (...) {
        unwrap_log(context.paths.backend_log, "debug_dump.failed", {{"error", "unknown failure"}});
    }
    return std::nullopt;
}

std::optional<UnwrapRecord> unwrap_record(const ordered_json &request, const gw::Vertices &vertices,
                                          const gw::Faces &faces, const gw::Points2 *params,
                                          std::string_view method) noexcept {
    try {
        // The record holds JSON copies and no references to the arrays, so the caller may move or
        // change them once this returns.
        UnwrapRecord record;
        record.summary = unwrap_dump_summary(request, vertices, faces, params, method);
        // The log line gets three rows, fewer than the default of eight that the dump summary
        // uses.
        record.vertex_sample = array_sample(&vertices, 3);
        record.face_sample = array_sample(&faces, 3);
        return record;
    } catch (...) {
        return std::nullopt; // recording never stops the request
    }
}

std::optional<std::string> record_unwrap_request(const ServiceContext &context,
                                                 const JsonBody &request,
                                                 const UnwrapRecord &record) noexcept {
    // Declared outside the `try` so that the path of a finished dump is still returned when a
    // later log call throws.
    std::optional<std::string> path;
    try {
        path = write_unwrap_debug_dump(context, request, record.summary);
        if (path)
            unwrap_log(context.paths.backend_log, "debug_dump.wrote", {{"path", *path}});

        // The sample lists and the polyline summary are lists of lists and of records, which
        // the record type of unwrap_log cannot hold; the mapping is written here in the same
        // notation.
        ordered_json fields = ordered_json::object();
        // Null when the dump failed; the input summary is logged all the same.
        fields["dump"] = path ? ordered_json(*path) : ordered_json();
        // `[]` on a const JSON object requires the key to exist. The summary must therefore come
        // from `unwrap_dump_summary`, which sets the three keys read here.
        fields["bounds"] = record.summary["rawBounds"];
        fields["param_bounds"] = record.summary["rawParamBounds"];
        fields["vertex_sample"] = record.vertex_sample;
        fields["face_sample"] = record.face_sample;
        fields["cut_segments"] = record.summary["cutSegments"];
        unwrap_log_json(context.paths.backend_log, "surface.input_summary", fields);
    } catch (...) {
        // Recording never stops the request.
    }
    return path;
}

std::optional<std::string> record_unwrap_request(const ServiceContext &context,
                                                 const JsonBody &request,
                                                 const gw::Vertices &vertices,
                                                 const gw::Faces &faces, const gw::Points2 *params,
                                                 std::string_view method) {
    // The tree is enough here, since the summary takes only "cut_segments" from the request and
    // the arrays come as arguments. Without a record, neither the dump nor the log lines are
    // written.
    const std::optional<UnwrapRecord> record =
        unwrap_record(request.tree, vertices, faces, params, method);
    return record ? record_unwrap_request(context, request, *record) : std::nullopt;
}

} // namespace gw::service
