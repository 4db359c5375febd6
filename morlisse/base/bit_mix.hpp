// The bit mixer of the core's own hash tables: spreads the bits of a 64-bit key (a packed n-gram, a prefix, a
// polynomial hash of code points) over the low bits that a power-of-two table masks, so that keys which differ only
// in their high bits do not fall into the same slots. One round brings the high bits down; two make every bit of the
// key reach every bit of the result.
//
//   const std::size_t slot = morlisse::mix_bits(key) & (slots.size() - 1);
#pragma once

#include <cstdint>

namespace morlisse {

inline constexpr std::uint64_t BIT_MIX_FIRST_MULTIPLIER = 0xff51afd7ed558ccdULL;
inline constexpr std::uint64_t BIT_MIX_SECOND_MULTIPLIER = 0xc4ceb9fe1a85ec53ULL;

// One round: enough for the n-gram counts of the lexicon build, whose keys differ mostly in their high bits.
constexpr std::uint64_t mix_bits_once(std::uint64_t x) noexcept {
    x ^= x >> 33;
    x *= BIT_MIX_FIRST_MULTIPLIER;
    x ^= x >> 33;
    return x;
}

// Both rounds: the prefix table and the spelling index.
constexpr std::uint64_t mix_bits(std::uint64_t x) noexcept {
    x = mix_bits_once(x);
    x *= BIT_MIX_SECOND_MULTIPLIER;
    x ^= x >> 33;
    return x;
}

}  // namespace morlisse
