// Insertion-ordered hash map with the order rules the system relies on: updating a key keeps its place, erasing a
// key and inserting it again puts it last. `erase` keeps the order of the others (never use unordered_erase).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

namespace morlisse {

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
using OrderedMap = tsl::ordered_map<Key, Value, Hash, KeyEqual, std::allocator<std::pair<Key, Value>>,
                                    std::vector<std::pair<Key, Value>>>;

// Removes every entry for which pred(key, value) holds, keeping the order of the others; linear in the map size.
template <class Map, class Pred>
std::size_t erase_if_ordered(Map& map, Pred pred) {
    Map kept;
    kept.reserve(map.size());
    std::size_t removed = 0;
    for (auto& entry : map) {
        if (pred(entry.first, entry.second)) {
            ++removed;
        } else {
            kept.emplace(entry.first, std::move(const_cast<typename Map::mapped_type&>(entry.second)));
        }
    }
    // The kept values were moved out of `map`: it is replaced even when nothing was removed.
    map = std::move(kept);
    return removed;
}

}  // namespace morlisse
