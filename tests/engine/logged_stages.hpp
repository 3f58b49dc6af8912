#pragma once
// Collecting the stages an engine step reports, and reading their records.

#include "core/fields.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gw::test {

struct LoggedStage {
    std::string stage;
    Fields values;
};

/// A sink that appends every reported stage to `lines`.
inline LogSink collect(std::vector<LoggedStage> &lines) {
    return [&lines](std::string_view stage, const Fields &values) {
        lines.push_back({std::string(stage), values});
    };
}

/// The first record reported under `stage`, or nullptr.
inline const LoggedStage *first_stage(const std::vector<LoggedStage> &lines,
                                      std::string_view stage) {
    for (const auto &l : lines)
        if (l.stage == stage)
            return &l;
    return nullptr;
}

/// The whole-number field `name` of a record (which must hold it).
inline std::int64_t int_field(const Fields &f, std::string_view name) {
    return std::get<std::int64_t>(find_field(f, name)->data);
}

/// The number field `name` of a record (which must hold it).
inline double double_field(const Fields &f, std::string_view name) {
    return std::get<double>(find_field(f, name)->data);
}

/// The yes/no field `name` of a record (which must hold it).
inline bool bool_field(const Fields &f, std::string_view name) {
    return std::get<bool>(find_field(f, name)->data);
}

/// The field names of a record, in order.
inline std::vector<std::string> names(const Fields &f) {
    std::vector<std::string> out;
    for (const auto &field : f)
        out.push_back(field.name);
    return out;
}

} // namespace gw::test
