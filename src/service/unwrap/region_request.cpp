/*
 * Reads the mesh region of a request body and turns failures into HTTP answers.
 * answer_region_request parses the body and runs the route's handler, which calls read_region for
 * vertices, faces and optional params. Large members arrive as number tables that point into the
 * parsed body, so shapes and index ranges are judged first and matrices are built last. The order
 * of these steps also decides which error a client sees when several apply. Separate helpers bound
 * the cut lines and detect non-finite results.
 */
#include "service/unwrap/region_request.hpp"

#include "core/errors.hpp"
#include "core/stop_request.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/request_body.hpp"
#include "service/json/json_arrays.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

namespace gw::service {

namespace {

/// A top-level member of a body, found once: kept aside as a number table, or in the tree
/// (null when absent).
struct Member {
    // Exactly one of the two pointers is set. Both point at data owned elsewhere, mostly the body,
    // which must outlive the member.
    const NumberMatrix *table = nullptr;
    const ordered_json *value = nullptr;

    // A table counts as present even when it has no rows; the short circuit keeps the unset value
    // pointer from being read.
    bool is_null() const { return table == nullptr && value->is_null(); }
};

Member find_member(const JsonBody &body, const char *key) {
    if (const NumberMatrix *table = body.matrix(key))
        return {table, nullptr};
    // Static, because its address is returned for absent keys and must stay valid after the call.
    static const ordered_json kAbsent;
    const auto it = body.tree.find(key);
    return {nullptr, it == body.tree.end() ? &kAbsent : &*it};
}

/// The numbers of a member: its table, whose values are converted only once its shape is
/// accepted (a region body is mostly these tables; converting them twice, or converting one of
/// the wrong shape at all, would cost more memory than the body itself), or the array read from
/// the tree.
template <typename T> struct Numbers {
    const NumberMatrix *table = nullptr;
    ShapedArray<T> array;

    bool is_matrix(std::size_t columns) const {
        return table ? table->columns == columns : array.is_matrix(columns);
    }
    std::size_t rows() const { return table ? table->rows : array.rows(); }

    /// Precondition: `is_matrix(Cols)`; for integer tables, every value passed `number_index`.
    template <int Cols> Eigen::Matrix<T, Eigen::Dynamic, Cols, Eigen::RowMajor> to_matrix() const {
        if (!table)
            return array.template to_matrix<Cols>();
        // Row-major storage lets the flat table be copied by position: with 3 columns, value 3
        // lands in row 1, column 0.
        Eigen::Matrix<T, Eigen::Dynamic, Cols, Eigen::RowMajor> out(
            static_cast<Eigen::Index>(table->rows), Cols);
        T *data = out.data();
        for (std::size_t i = 0; i < table->values.size(); ++i) {
            if constexpr (std::is_same_v<T, double>)
                data[i] = number_value(table->values[i]);
            else
                data[i] = number_index(table->values[i], "faces");
        }
        return out;
    }
};

Numbers<double> read_doubles(const Member &member, const char *key) {
    if (member.table)
        return {member.table, {}};
    return {nullptr, read_double_array(*member.value, key)};
}

/// Also finds the smallest and largest index, for the range check.
Numbers<Index> read_indices(const Member &member, const char *key, Index &lo, Index &hi) {
    lo = 0;
    hi = 0;
    if (member.table) {
        // Checked here, in reading order, as reading the whole table would check them.
        bool first = true;
        // The first value seeds both bounds. Indices 5, 2, 9 give lo 2 and hi 9, whereas starting
        // from the initial zeros would leave lo at 0.
        for (const JsonNumber &number : member.table->values) {
            const Index value = number_index(number, key);
            lo = first ? value : std::min(lo, value);
            hi = first ? value : std::max(hi, value);
            first = false;
        }
        return {member.table, {}};
    }
    Numbers<Index> numbers{nullptr, read_index_array(*member.value, key)};
    // On an empty array minmax_element returns the end iterator, which must not be dereferenced.
    if (!numbers.array.values.empty()) {
        const auto [min, max] =
            std::minmax_element(numbers.array.values.begin(), numbers.array.values.end());
        lo = *min;
        hi = *max;
    }
    return numbers;
}

} // namespace

// The handler runs within the try block, but reading the body does not, so an exception from the
// reader leaves without the failure prefix. A body the reader refuses comes back as a ready
// response.
HttpResponse answer_region_request(const HttpRequest &request, std::string_view failure_prefix,
                                   const std::function<HttpResponse(const JsonBody &)> &handle) {
    auto read = read_json_object_body(request.body, kRegionMatrixMembers, kMaxRegionTreeValues);
    if (auto *refusal = std::get_if<HttpResponse>(&read))
        return std::move(*refusal);
    try {
        // The handlers below run from specific to general: a stop and a malformed array have to be
        // caught before the std::exception branch, which turns unrecognised errors into a 500.
        return handle(std::get<JsonBody>(read));
    } catch (const gw::WorkStopped &) {
        throw; // the frame answers it
    } catch (const JsonArrayError &e) {
        throw HttpError(400, e.what());
    } catch (const std::exception &e) {
        if (known_error_answer(e))
            throw; // the frame answers it with its own status
        throw HttpError(500, std::string(failure_prefix) + e.what());
    } catch (...) {
        throw HttpError(500, std::string(failure_prefix) + "unknown failure");
    }
}

// Looks at doubles, lists of doubles and nested records to any depth. Other value types pass, as
// does an empty record.
bool finite_fields(const gw::Fields &fields) {
    for (const gw::Field &field : fields) {
        const auto &data = field.value.data;
        if (const auto *d = std::get_if<double>(&data); d && !std::isfinite(*d))
            return false;
        if (const auto *list = std::get_if<std::vector<double>>(&data))
            for (const double d : *list)
                if (!std::isfinite(d))
                    return false;
        if (const auto *nested = std::get_if<gw::Fields>(&data); nested && !finite_fields(*nested))
            return false;
    }
    return true;
}

void check_cut_line_bounds(const ordered_json &cut_segments) {
    check_cut_line_bounds(std::vector<const ordered_json *>{&cut_segments});
}

// Both limits apply to the sum over all lists, not to each list. Lists that are not arrays count
// as empty, and a total equal to the limit is accepted.
void check_cut_line_bounds(const std::vector<const ordered_json *> &lists) {
    std::size_t lines = 0;
    for (const ordered_json *list : lists)
        lines += list->is_array() ? list->size() : 0;
    // Refusing on the line count first also caps how many entries the point count below has to
    // visit.
    if (lines > kMaxCutLines)
        throw gw::InputError("Too many cut lines: at most " + std::to_string(kMaxCutLines) +
                             " are accepted");
    std::size_t points = 0;
    for (const ordered_json *lines_of : lists) {
        if (!lines_of->is_array())
            continue;
        for (const ordered_json &entry : *lines_of) {
            // A line is either an object with points or the bare array of points. Lines of 3 and 4
            // points add up to 7, whichever form each uses; anything else adds nothing.
            const ordered_json &list = entry.is_object() ? member_or_null(entry, "points") : entry;
            if (list.is_array())
                points += list.size();
        }
    }
    if (points > kMaxCutLinePoints)
        throw gw::InputError("Cut lines hold too many points: at most " +
                             std::to_string(kMaxCutLinePoints) + " in all are accepted");
}

// Throws for malformed numbers, then for the shape of vertices, the shape of faces and the index
// range, in that order. The params_reading argument decides where errors in params fall in this
// sequence.
Region read_region(const JsonBody &body, const RegionMessages &messages,
                   ParamsReading params_reading) {
    const Numbers<double> vertices = read_doubles(find_member(body, "vertices"), "vertices");
    Index lo = 0, hi = 0;
    const Numbers<Index> faces = read_indices(find_member(body, "faces"), "faces", lo, hi);
    const Member params_member = find_member(body, "params");
    std::optional<Numbers<double>> params;
    const auto read_params = [&] {
        if (!params_member.is_null())
            params = read_doubles(params_member, "params");
    };
    // With with_mesh, unreadable params are reported ahead of a wrong mesh shape; with
    // after_checks the mesh errors come first.
    if (params_reading == ParamsReading::with_mesh)
        read_params();

    if (!vertices.is_matrix(3) || vertices.rows() < 3)
        throw gw::InputError(messages.vertices);
    if (!faces.is_matrix(3) || faces.rows() < 1)
        throw gw::InputError(messages.faces);
    const auto n = static_cast<Index>(vertices.rows());
    // A null indices message turns the range check off, leaving it to the caller. Otherwise 4
    // vertices allow indices 0 to 3, and 4 or -1 is refused.
    if (messages.indices && (lo < 0 || hi >= n))
        throw gw::InputError(messages.indices);

    if (params_reading == ParamsReading::after_checks)
        read_params();
    // The shape checks above establish what to_matrix requires. The last member records that
    // params were sent, even if their shape is rejected next.
    Region region{vertices.to_matrix<3>(), faces.to_matrix<3>(), std::nullopt, params.has_value()};
    // Params that do not fit are dropped without an error; the caller can tell this from absent
    // params by params_sent.
    if (params && params->is_matrix(2) && params->rows() == vertices.rows())
        region.params = params->to_matrix<2>();
    return region;
}

} // namespace gw::service
