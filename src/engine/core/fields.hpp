#pragma once
/// Ordered named values: the counter records that engine steps return and the mappings that
/// the service writes as "[UNWRAP] {stage} {mapping}" log lines. Order is part of the contract,
/// so this is a vector, never a map.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gw {

struct Field;
using Fields = std::vector<Field>;

/// One value of a record: nothing (null), a truth value, a whole number, a double, a text,
/// a list of doubles, a list of whole numbers, or a nested record.
struct FieldValue {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<double>,
                 std::vector<std::int64_t>, Fields>
        data;

    FieldValue() = default;
    FieldValue(std::nullptr_t) {}
    FieldValue(bool v) : data(v) {}
    FieldValue(int v) : data(static_cast<std::int64_t>(v)) {}
    FieldValue(long v) : data(static_cast<std::int64_t>(v)) {}
    FieldValue(long long v) : data(static_cast<std::int64_t>(v)) {}
    FieldValue(unsigned long v) : data(static_cast<std::int64_t>(v)) {}
    FieldValue(unsigned long long v) : data(static_cast<std::int64_t>(v)) {}
    FieldValue(double v) : data(v) {}
    FieldValue(const char *v) : data(std::string(v)) {}
    FieldValue(std::string v) : data(std::move(v)) {}
    FieldValue(std::vector<double> v) : data(std::move(v)) {}
    FieldValue(std::vector<std::int64_t> v) : data(std::move(v)) {}
    FieldValue(Fields v);
};

struct Field {
    std::string name;
    FieldValue value;
};

inline FieldValue::FieldValue(Fields v) : data(std::move(v)) {}

/// Looks a field up by name; nullptr when absent. Records are short, so a scan is right.
inline const FieldValue *find_field(const Fields &fields, std::string_view name) {
    for (const auto &f : fields)
        if (f.name == name)
            return &f.value;
    return nullptr;
}

/// Where engine steps report their stages. The service turns each call into one log line;
/// tests may collect them. An empty sink drops everything.
using LogSink = std::function<void(std::string_view stage, const Fields &values)>;

inline void emit(const LogSink &sink, std::string_view stage, const Fields &values) {
    if (sink)
        sink(stage, values);
}

} // namespace gw
