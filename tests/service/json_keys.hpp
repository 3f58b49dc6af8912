#pragma once
// The keys of a JSON object in the order they stand: the shape of an answer, which the service
// writes in a fixed key order.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace gw::service::testing {

inline std::vector<std::string> keys_of(const nlohmann::ordered_json &object) {
    std::vector<std::string> keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace gw::service::testing
