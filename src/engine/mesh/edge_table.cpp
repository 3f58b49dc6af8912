#include "mesh/edge_table.hpp"

#include <algorithm>
#include <bit>

namespace gw {

EdgeIdMap::EdgeIdMap(std::size_t expected_keys) {
    // Keep the load factor at most one half.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, expected_keys * 2));
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    keys_.reserve(expected_keys);
}

Index EdgeIdMap::find(const EdgeKey &key) const {
    std::size_t slot = EdgeKeyHash{}(key)&mask_;
    while (true) {
        const std::int64_t entry = slots_[slot];
        if (entry == 0)
            return -1;
        if (keys_[static_cast<std::size_t>(entry - 1)] == key)
            return entry - 1;
        slot = (slot + 1) & mask_;
    }
}

Index EdgeIdMap::insert(const EdgeKey &key) {
    if ((keys_.size() + 1) * 2 > slots_.size())
        grow();
    std::size_t slot = EdgeKeyHash{}(key)&mask_;
    while (true) {
        const std::int64_t entry = slots_[slot];
        if (entry == 0) {
            keys_.push_back(key);
            slots_[slot] = static_cast<std::int64_t>(keys_.size());
            return static_cast<Index>(keys_.size()) - 1;
        }
        if (keys_[static_cast<std::size_t>(entry - 1)] == key)
            return entry - 1;
        slot = (slot + 1) & mask_;
    }
}

void EdgeIdMap::grow() {
    const std::size_t capacity = slots_.size() * 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (std::size_t id = 0; id < keys_.size(); ++id) {
        std::size_t slot = EdgeKeyHash{}(keys_[id]) & mask_;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask_;
        slots_[slot] = static_cast<std::int64_t>(id + 1);
    }
}

FaceEdgeTable face_edge_table(const Faces &faces) {
    FaceEdgeTable table;
    const auto face_count = static_cast<std::size_t>(faces.rows());
    // A closed manifold has 1.5 edges per face, an open strip up to 2; 1.6 is a fair guess.
    EdgeIdMap map(face_count * 8 / 5 + 16);
    table.edge_of_occurrence.resize(face_count * 3);
    table.counts.reserve(face_count * 8 / 5 + 16);
    table.first_occurrence.reserve(face_count * 8 / 5 + 16);
    table.second_occurrence.reserve(face_count * 8 / 5 + 16);
    for (std::size_t f = 0; f < face_count; ++f) {
        const auto row = static_cast<Eigen::Index>(f);
        for (int k = 0; k < 3; ++k) {
            const EdgeKey key = EdgeKey::of(faces(row, k), faces(row, (k + 1) % 3));
            const Index id = map.insert(key);
            const auto occurrence = static_cast<Index>(f * 3 + static_cast<std::size_t>(k));
            const auto uid = static_cast<std::size_t>(id);
            if (uid == table.counts.size()) {
                table.counts.push_back(1);
                table.first_occurrence.push_back(occurrence);
                table.second_occurrence.push_back(-1);
            } else {
                if (++table.counts[uid] == 2)
                    table.second_occurrence[uid] = occurrence;
            }
            table.edge_of_occurrence[f * 3 + static_cast<std::size_t>(k)] = id;
        }
    }
    table.keys = map.keys();
    return table;
}

} // namespace gw
