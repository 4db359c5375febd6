/*
 * Checks that a map iterated in insertion order keeps that order through updates, erasure and
 * removal by predicate. The keys are read back by plain iteration and compared as a list, so a
 * wrong order fails just as a missing key does.
 */
#include "morlisse/base/ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morlisse {
namespace {

std::vector<std::string> keys_of(const OrderedMap<std::string, int>& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

TEST(OrderedMapTest, KeepsInsertionOrderAcrossUpdatesAndReinsertion) {
    OrderedMap<std::string, int> map;
    map["b"] = 1;
    map["a"] = 2;
    map["c"] = 3;
    map["b"] = 10;  // an update keeps the place
    EXPECT_EQ(keys_of(map), (std::vector<std::string>{"b", "a", "c"}));
    map.erase("b");
    map["b"] = 11;  // removed then inserted again: last
    EXPECT_EQ(keys_of(map), (std::vector<std::string>{"a", "c", "b"}));
    // The predicate gets key and value, and the number of removed entries comes back. Here "c"
    // holds 3 and goes, while "a" and "b" keep their relative order.
    EXPECT_EQ(erase_if_ordered(map, [](const std::string&, int v) { return v == 3; }), 1u);
    EXPECT_EQ(keys_of(map), (std::vector<std::string>{"a", "b"}));
}

TEST(OrderedMapTest, EraseIfThatRemovesNothingKeepsTheValues) {
    OrderedMap<std::string, std::string> map;
    map["a"] = std::string(40, 'x');  // long enough not to fit in the string itself
    map["b"] = std::string(40, 'y');
    EXPECT_EQ(erase_if_ordered(map, [](const std::string&, const std::string&) { return false; }), 0u);
    // A value moved out during the scan and not put back would show here.
    EXPECT_EQ(map["a"], std::string(40, 'x'));
    EXPECT_EQ(map["b"], std::string(40, 'y'));
}

}  // namespace
}  // namespace morlisse
