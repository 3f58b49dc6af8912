#pragma once
/// A flat open-addressing hash table from keys to dense numbers in first-insertion order.
///
/// One template serves every table of the engine that numbers keys by their first appearance
/// (edges, welded positions, subdivision vertices, clipped triangle edges, flat points); each
/// key type brings its own hasher, a function object returning 64 bits, and equality is the
/// key's `operator==`. A key must equal itself for `find` to see it (a double NaN does not:
/// each insertion of one adds a new key that is never found).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gw {

/// Keys numbered 0, 1, 2, ... in order of first insertion. Slots form a power-of-two array
/// probed linearly from `hash & mask`; a slot holds the upper half of its key's hash and the
/// key's number (all ones = empty), so a probe reads a stored key only when those halves agree.
/// The keys themselves live in a list by number, which keeps the slots small enough to stay in
/// cache, and makes walking numbers upwards walk the keys in insertion order, whatever the
/// hash. At most half the slots are used: the table doubles before one more key would pass
/// that. Holds at most `kMaxKeys` keys; inserting a new one beyond throws std::length_error.
template <typename Key, typename Hasher> class FlatHashTable {
public:
    static constexpr std::size_t kMaxKeys = 0xFFFFFFFEull; // 32-bit numbers; all ones is empty

    /// What `insert` did: the key's number and whether the key was new.
    struct Insertion {
        std::uint32_t number;
        bool added;
    };

    /// A table sized for about `expected_keys` keys (at least 16 slots); it grows when they are
    /// more.
    explicit FlatHashTable(std::size_t expected_keys = 0) {
        const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, 2 * expected_keys));
        fill_empty(capacity);
        mask_ = capacity - 1;
        grow_at_ = std::min<std::size_t>(capacity / 2, kMaxKeys);
        keys_.reserve(expected_keys);
    }

    /// The number of `key`, giving it the next number (`size()`) when it is new.
    Insertion insert(const Key &key) {
        if (count_ == grow_at_)
            grow();
        const std::uint64_t hash = hash_of(key);
        const std::size_t at = probe(key, hash);
        if (!is_empty(slots_[at]))
            return {number_in(slots_[at]), false};
        const auto number = static_cast<std::uint32_t>(count_++);
        slots_[at] = slot_for(hash, number);
        keys_.push_back(key);
        return {number, true};
    }

    /// The number of `key`, or none when it was never inserted.
    std::optional<std::uint32_t> find(const Key &key) const {
        const std::uint64_t slot = slots_[probe(key, hash_of(key))];
        if (is_empty(slot))
            return std::nullopt;
        return number_in(slot);
    }

    /// The keys by number (first-insertion order).
    const std::vector<Key> &keys() const { return keys_; }
    std::size_t size() const { return count_; }

private:
    static std::uint64_t hash_of(const Key &key) {
        return static_cast<std::uint64_t>(Hasher{}(key));
    }
    // A slot is empty when its number half is all ones, whatever its hash half.
    static bool is_empty(std::uint64_t slot) {
        return static_cast<std::uint32_t>(slot) == 0xFFFFFFFFu;
    }

    // How the slots are cleared decides whether the first probes hit the cache. A fill with a
    // pattern of two byte values is a loop of plain stores, which leaves a table that fits the
    // cache in it; one byte value becomes memset, whose string stores are faster for a large
    // table but leave little of it there. Measured: an 8 MiB table probes faster after the
    // plain stores, a 16 MiB one is filled and probed faster with memset.
    static constexpr std::size_t kPlainFillBytes = 8u << 20;
    void fill_empty(std::size_t capacity) {
        if (capacity * sizeof(std::uint64_t) <= kPlainFillBytes)
            slots_.assign(capacity, 0x00000000FFFFFFFFull);
        else
            slots_.assign(capacity, ~0ull);
    }
    static std::uint32_t number_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
    static std::uint64_t slot_for(std::uint64_t hash, std::uint32_t number) {
        return (hash & 0xFFFFFFFF00000000ull) | number;
    }

    // The one probe loop: the slot that holds `key`, or else the empty slot where it goes.
    // Half the slots stay empty, so the loop always ends.
    std::size_t probe(const Key &key, std::uint64_t hash) const {
        const std::uint64_t tag = hash >> 32;
        for (std::size_t at = static_cast<std::size_t>(hash) & mask_;; at = (at + 1) & mask_) {
            const std::uint64_t slot = slots_[at];
            if (is_empty(slot) || ((slot >> 32) == tag && keys_[number_in(slot)] == key))
                return at;
        }
    }

    // Out of line, so that `insert` stays small enough to inline into its callers' loops.
    [[gnu::noinline]] void grow() {
        if (count_ >= kMaxKeys)
            throw std::length_error("too many keys for one hash table");
        fill_empty(2 * slots_.size());
        mask_ = slots_.size() - 1;
        grow_at_ = std::min<std::size_t>(slots_.size() / 2, kMaxKeys);
        // The keys are distinct, so each probe ends on an empty slot.
        for (std::size_t number = 0; number < keys_.size(); ++number) {
            const std::uint64_t hash = hash_of(keys_[number]);
            slots_[probe(keys_[number], hash)] = slot_for(hash, static_cast<std::uint32_t>(number));
        }
    }

    std::vector<std::uint64_t> slots_;
    std::vector<Key> keys_;
    // Kept apart from the vectors' sizes, which cost a division or a subtraction per probe.
    std::size_t mask_ = 0;
    std::size_t count_ = 0;   // keys_.size()
    std::size_t grow_at_ = 0; // the key count that fills half the slots
};

} // namespace gw
