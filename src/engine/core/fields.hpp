#pragma once
/// Ordered named values: the mappings that engine steps report and the service writes as
/// "[UNWRAP] {stage} {mapping}" log lines (counter records among them, see `record_fields`).
/// Order is part of the contract, so this is a vector, never a map.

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
/// The constructors are defined after `Field`: building the variant instantiates
/// `std::vector<Field>`'s members, which need `Field` complete (clang checks this eagerly).
struct FieldValue {
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<double>,
                 std::vector<std::int64_t>, Fields>
        data;

    FieldValue();
    FieldValue(std::nullptr_t);
    FieldValue(bool v);
    FieldValue(int v);
    FieldValue(long v);
    FieldValue(long long v);
    FieldValue(unsigned long v);
    FieldValue(unsigned long long v);
    FieldValue(double v);
    FieldValue(const char *v);
    FieldValue(std::string v);
    FieldValue(std::vector<double> v);
    FieldValue(std::vector<std::int64_t> v);
    FieldValue(Fields v);
};

struct Field {
    std::string name;
    FieldValue value;
};

inline FieldValue::FieldValue() = default;
inline FieldValue::FieldValue(std::nullptr_t) {}
inline FieldValue::FieldValue(bool v) : data(v) {}
inline FieldValue::FieldValue(int v) : data(static_cast<std::int64_t>(v)) {}
inline FieldValue::FieldValue(long v) : data(static_cast<std::int64_t>(v)) {}
inline FieldValue::FieldValue(long long v) : data(static_cast<std::int64_t>(v)) {}
inline FieldValue::FieldValue(unsigned long v) : data(static_cast<std::int64_t>(v)) {}
inline FieldValue::FieldValue(unsigned long long v) : data(static_cast<std::int64_t>(v)) {}
inline FieldValue::FieldValue(double v) : data(v) {}
inline FieldValue::FieldValue(const char *v) : data(std::string(v)) {}
inline FieldValue::FieldValue(std::string v) : data(std::move(v)) {}
inline FieldValue::FieldValue(std::vector<double> v) : data(std::move(v)) {}
inline FieldValue::FieldValue(std::vector<std::int64_t> v) : data(std::move(v)) {}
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
