// The restricted edit distances of the core, in one place: Levenshtein, optimal string alignment (Damerau-Levenshtein
// where an adjacent swap costs 1 and no substring is edited twice), the similarity ratio built on them, a bounded
// alignment distance that stops once a bound is passed, and a matcher that measures one text against many keys
// bit-parallel (the spelling index's verification step). Every distance counts code points; a bad UTF-8 sequence
// counts as one U+FFFD (utf8.hpp). All functions are pure and thread-safe.
//
//   morlisse::damerau_levenshtein("ca", "ac");                       // 1
//   morlisse::simple_levenshtein("ca", "ac");                        // 2
//   morlisse::bounded_damerau_levenshtein(U"maison", U"mais", 1);    // 2: beyond the bound, bound + 1
//   morlisse::OsaMatcher matcher(U"maisno");
//   matcher.distance(U"maison", 2);                                  // 1
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace morlisse {

// Both distances and the ratio work on code points; the u32 overloads avoid decoding on hot paths.
std::int64_t simple_levenshtein(std::string_view a, std::string_view b);
std::int64_t simple_levenshtein(std::u32string_view a, std::u32string_view b);
// Optimal string alignment distance (adjacent swap costs 1, no substring edited twice).
std::int64_t damerau_levenshtein(std::string_view a, std::string_view b);
std::int64_t damerau_levenshtein(std::u32string_view a, std::u32string_view b);
// The better of the two distances normalised by the longer length: 1 - distance / max(len a, len b, 1), at least 0.
double similarity_ratio(std::string_view a, std::string_view b);
double similarity_ratio(std::u32string_view a, std::u32string_view b);

// damerau_levenshtein when it is at most `bound` (>= 0), else bound + 1. Only a band of width 2 * bound + 1 is
// computed, and the scan stops once a whole row exceeds the bound.
int bounded_damerau_levenshtein(std::u32string_view a, std::u32string_view b, int bound);

// The code points of a text with their counts, for a bound on its similarity to other texts.
class LetterCounts {
public:
    explicit LetterCounts(std::string_view text);
    std::int64_t size() const { return size_; }
    std::int64_t count(char32_t c) const;

private:
    std::array<std::int32_t, 256> small_{};
    std::vector<char32_t> others_;
    std::int64_t size_ = 0;
};

// An upper bound of similarity_ratio(text, other) from the letters alone: each code point that one text holds more
// often than the other needs an edit of its own, so the alignment distance is at least the larger of the two
// multiset differences. The same operations as similarity_ratio, so the bound holds in floating point too.
double similarity_ratio_ceiling(const LetterCounts& text, std::string_view other);

// bounded_damerau_levenshtein of one text against many keys, bit-parallel over the text's code points (Hyyrö's
// extension of Myers' algorithm with adjacent transpositions): a few word operations per code point of the key.
// Texts longer than 64 code points fall back to the banded table. Holds a view of the text: keep it alive.
class OsaMatcher {
public:
    explicit OsaMatcher(std::u32string_view text);

    // The distance from the text to `key` when it is at most `bound`, else bound + 1.
    int distance(const char32_t* key, int length, int bound) const;
    int distance(std::u32string_view key, int bound) const {
        return distance(key.data(), static_cast<int>(key.size()), bound);
    }

private:
    static constexpr char32_t LATIN1_END = 256;

    std::uint64_t mask_of(char32_t c) const {
        if (c < LATIN1_END) return latin1_[c];
        for (std::size_t k = 0; k < others_; ++k) {
            if (other_[k].first == c) return other_[k].second;
        }
        return 0;
    }

    std::u32string_view text_;
    // Bits of the text's positions holding each code point: a table for Latin-1 (all of French but œ), a short
    // list for the rest (at most one per position).
    std::array<std::uint64_t, LATIN1_END> latin1_{};
    std::array<std::pair<char32_t, std::uint64_t>, 64> other_{};
    std::size_t others_ = 0;
    std::uint64_t last_ = 0;
    bool parallel_ = false;
};

}  // namespace morlisse
