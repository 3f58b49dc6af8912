#pragma once
/// How much each route may receive, how much memory its requests may hold at once and how long
/// its work may run.
///
/// Every route has a body ceiling that fits what it takes; a request that declares more (or a
/// chunked body that grows past it) is refused with 413 and a "detail" before its body is read
/// (or as soon as it passes the ceiling). Requests that carry a body also take shares of two
/// process-wide memory budgets, so that no number of concurrent requests can exhaust the
/// machine:
///   - the body budget, `kBodyMemoryBudget`: the first `kUnsharedBodyBytes` of a body are read
///     without a share (each connection holds at most that much; the budget sets aside what
///     every connection together may hold so); a longer body then reserves twice its declared
///     length (the ceiling for a chunked one) at once and keeps it until it is answered. A client
///     that trickles its body holds nothing, and a share is taken whole, so that two bodies
///     never hold parts of the budget while each waits for the rest;
///   - the work budget, `kWorkMemoryBudget`: once its body is in, a geometry request reserves
///     its body size times its route's `work_bytes_per_body_byte` before its handler runs.
/// A request waits while its share is not free; a share larger than a whole budget is clamped
/// to the budget, so one request always fits once it runs alone.
///
/// Each route also has a time budget: work that runs past it is stopped and answered 503.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace gw::service {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;
inline constexpr std::size_t kGiB = std::size_t{1} << 30;

/// A region of 2,000,000 faces (and its 1,000,000 vertices) is about 100 MB of JSON.
inline constexpr std::size_t kGeometryBodyBytes = 160 * kMiB;
/// An STL upload or a project file: the model store takes up to 1 GiB.
inline constexpr std::size_t kModelBodyBytes = kGiB;
/// A project save: the workspace. Its compact manifest takes at most four times the body, within
/// the project file's manifest limit of five times it (kMaxProjectManifestBytes).
inline constexpr std::size_t kSaveBodyBytes = 8 * kMiB;
/// Previews and every other route: a few small fields.
inline constexpr std::size_t kSmallBodyBytes = kMiB;

/// Bodies held or being read by all requests together (see above).
inline constexpr std::size_t kBodyMemoryBudget = 3 * kGiB;
/// The part of a body read before its request takes a share of the body budget.
inline constexpr std::size_t kUnsharedBodyBytes = kMiB;
/// Estimated working memory of all geometry requests computing together.
inline constexpr std::size_t kWorkMemoryBudget = 8 * kGiB;

/// One row of the route table of body limits.
struct BodyLimit {
    std::string_view method;
    std::string_view pattern; ///< "{name}" segments match any one non-empty segment
    std::size_t max_body_bytes;
    /// Working memory of a request per byte of its body, for the work budget; 0: the request
    /// does not take from it. From measured peaks of the heaviest requests (an unwrap with a
    /// dart at 200,000 faces) with room to spare.
    std::size_t work_bytes_per_body_byte;
    /// How long a request's work may run, from the moment its body is in until its answer is
    /// ready; past it the work is stopped and the request answered 503.
    std::chrono::seconds time_budget;
};

/// The limits of the route `method` `path` (a path without its query, percent-decoded); the
/// small default for any path not in the table.
const BodyLimit &body_limit_for(std::string_view method, std::string_view path);

} // namespace gw::service
