// A symmetric-delete spelling index: keys with counts, and the keys within a restricted Damerau-Levenshtein
// (optimal string alignment) distance of a looked-up text. Deletes of each key's first `prefix_length` code points
// are stored as 64-bit hashes in flat sorted arrays; candidates are verified on the full strings, so a lookup
// gives exactly what a scan of every key would give.
//
//   morlisse::SpellingIndex index(3, 7);
//   index.create_entry("maison", 120);
//   index.lookup("maisno", morlisse::SpellingVerbosity::closest, 2);   // {"maison", 1, 120}
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morlisse {

enum class SpellingVerbosity {
    closest,  // only the suggestions at the smallest distance found
    all,      // every key within the distance
};

struct SpellingSuggestion {
    std::string term;
    int distance = 0;
    std::int64_t count = 0;
    bool operator==(const SpellingSuggestion&) const = default;
};

// Distances and lengths count code points. Lookups are const and safe from many threads at once; create_entry
// takes an exclusive lock, so entries may be added at any time, also while other threads look up.
class SpellingIndex {
public:
    explicit SpellingIndex(int max_dictionary_edit_distance = 3, int prefix_length = 7);
    ~SpellingIndex();
    SpellingIndex(SpellingIndex&&) noexcept;
    SpellingIndex& operator=(SpellingIndex&&) noexcept;
    SpellingIndex(const SpellingIndex&) = delete;
    SpellingIndex& operator=(const SpellingIndex&) = delete;

    // An entry for a key already present adds its count to that key's count (saturating). An empty key or a
    // count below 1 adds nothing, as in SymSpell with its default count threshold of 1. May be
    // called at any time, also after lookups: later additions go to a small side table merged into the main one
    // once it grows.
    void create_entry(std::string_view key, std::int64_t count);
    // Room for this many keys (avoids regrowth during a build).
    void reserve(std::size_t keys);
    // Indexes every key added so far now (a builder calls it last, so that start-up pays for the index rather
    // than the first lookup, which otherwise does it).
    void build_index();

    // Suggestions in ascending distance, then descending count, then insertion order of the keys (the order of
    // their first create_entry). max_edit_distance must lie in [0, max_dictionary_edit_distance()]
    // (std::invalid_argument otherwise). closest: only those at the smallest distance found (a listed key gives
    // that entry alone); all: every key within the distance (a listed key comes back at distance 0).
    // include_unknown: when nothing is found, the input itself with distance max_edit_distance + 1 and count 0.
    // limit: the first `limit` suggestions of that list, exactly (a caller that reads only the first few saves
    // the verification of far, rare keys that could not reach them).
    std::vector<SpellingSuggestion> lookup(std::string_view input, SpellingVerbosity verbosity,
                                           int max_edit_distance, bool include_unknown = false,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

    bool contains(std::string_view key) const;
    // The key's count, 0 when absent.
    std::int64_t count(std::string_view key) const;
    // Number of distinct keys.
    std::size_t size() const;
    int max_dictionary_edit_distance() const;
    int prefix_length() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace morlisse
