#pragma once
/// A fast JSON text reader for large request bodies.
///
/// Builds the same value tree as nlohmann's `ordered_json::parse` (non-negative whole numbers as
/// unsigned, negative ones as signed, others as doubles read with correct rounding; a later
/// duplicate key replaces the earlier value in its place; a leading UTF-8 byte order mark is
/// skipped) and accepts exactly the same texts, except that nesting deeper than
/// `kMaxJsonDepth` is refused. It is several times faster on bodies of numeric arrays because
/// it reads numbers with std::from_chars and builds every array with one allocation.
///
/// `parse_json_body` goes further for request bodies: the members of the top-level object that
/// the caller names and that hold a rectangular list of rows of numbers (the "vertices" and
/// "faces" of a region) are kept as compact number tables instead of value trees.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw::service {

/// Deepest nesting of arrays and objects accepted.
inline constexpr int kMaxJsonDepth = 512;

/// Parses `text` as one JSON value surrounded by optional white space. Returns a value of type
/// `discarded` when the text is not valid JSON (or nests too deeply). Anything after the value
/// but white space, a NUL byte included, makes the text invalid.
nlohmann::ordered_json parse_json_text(std::string_view text);

/// Why a text is not one JSON value. The message names the byte offset where reading stopped
/// and quotes none of the text: "invalid JSON at byte offset 17", "JSON nested deeper than 512
/// levels at byte offset 512".
struct JsonTextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// parse_json_text for readers that report why: throws JsonTextError instead of returning
/// `discarded`.
nlohmann::ordered_json read_json_text(std::string_view text);

/// One JSON number as read: its kind decides how it is written back (5, -5 or 5.0). Packed to
/// 9 bytes: region bodies hold millions of them.
struct [[gnu::packed]] JsonNumber {
    enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
    Kind kind = Kind::unsigned_integer;
    union {
        std::uint64_t u;
        std::int64_t i;
        double d;
    };
    JsonNumber() : u(0) {}

    /// The value tree form of this number.
    nlohmann::ordered_json to_json() const;
};

/// A list of `rows` lists of `columns` numbers each (rows, columns ≥ 1), row-major.
struct NumberMatrix {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<JsonNumber> values;
};

/// A request body: the value tree, with some top-level members kept aside as number tables.
/// A member kept aside holds null in `tree`, at its place in the key order.
struct JsonBody {
    nlohmann::ordered_json tree;                                ///< discarded when not valid JSON
    std::vector<std::pair<std::string, NumberMatrix>> matrices; ///< kept-aside members
    /// The tree would have held more values than the reader was allowed (`tree` is discarded).
    bool too_many_values = false;

    /// The number table of top-level member `key`, or nullptr when it is in the tree.
    const NumberMatrix *matrix(std::string_view key) const;
    /// The member `key` of the top-level object as a value tree (null when absent), whether it
    /// is kept aside or not. Builds a copy for a kept-aside member.
    nlohmann::ordered_json member(std::string_view key) const;
    /// The whole body as one value tree, as `parse_json_text` would have read it.
    nlohmann::ordered_json materialize() const;
};

/// Parses `text` like `parse_json_text`, keeping the top-level members named in
/// `matrix_members` aside as number tables when they are non-empty lists of equally long,
/// non-empty lists of numbers (anything else stays in the tree). A tree of more than
/// `max_tree_values` values (arrays, objects and scalars, number tables not counted) is not
/// built: reading stops there and `too_many_values` tells. Memory: a number in a table costs 9
/// bytes, a value in the tree about 16 to 48 while it is read.
JsonBody parse_json_body(std::string_view text, std::span<const std::string_view> matrix_members,
                         std::size_t max_tree_values = SIZE_MAX);

} // namespace gw::service
