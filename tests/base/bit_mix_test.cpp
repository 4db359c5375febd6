#include "morlisse/base/bit_mix.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace morlisse {
namespace {

TEST(BitMix, SpreadsHighBitsOverTheLowOnes) {
    static_assert(mix_bits(0) == 0 && mix_bits_once(0) == 0);
    // Keys that differ only above bit 32 (packed n-grams with another first code point) land in distinct low slots,
    // after one round as after both.
    std::set<std::uint64_t> one_round;
    std::set<std::uint64_t> both_rounds;
    for (std::uint64_t high = 1; high <= 64; ++high) {
        one_round.insert(mix_bits_once(high << 42) & 0xFFF);
        both_rounds.insert(mix_bits(high << 42) & 0xFFF);
    }
    EXPECT_GT(one_round.size(), 60u);
    EXPECT_GT(both_rounds.size(), 60u);
    EXPECT_NE(mix_bits(1), mix_bits(2));
}

}  // namespace
}  // namespace morlisse
