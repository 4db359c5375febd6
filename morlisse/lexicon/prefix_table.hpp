// The lexicon's prefix statistics as a compact trie over code points: node ids in one flat open-addressing table
// keyed by (parent node, code point), statistics in a vector indexed by node. The held prefixes of a key always form
// a chain from the root (a key's prefixes of 1 to max_prefix_len characters are held together), so a lookup is a
// walk of at most a dozen integer probes and building costs no string per prefix.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morlisse {

// What the build learns of one prefix (1 to max_prefix_len characters of a key):
// best_zipf is the highest Zipf value of an addition whose key begins with the prefix (the key itself included);
// continuation_count counts the additions whose key begins with the prefix and is longer than it, and
// continuation_best_zipf is the highest Zipf value among those. A prefix with continuation_count 0 has no
// continuation entry.
struct PrefixStats {
    double best_zipf = 0.0;
    std::int64_t continuation_count = 0;
    double continuation_best_zipf = 0.0;
};

class PrefixTable {
public:
    using Node = std::uint32_t;
    static constexpr Node ROOT_NODE = 0;
    static constexpr Node NO_NODE = UINT32_MAX;

    PrefixTable();

    // The statistics of a held prefix, nullptr when it is not held (or empty).
    const PrefixStats* find(std::string_view prefix) const;
    bool contains(std::string_view prefix) const { return find(prefix) != nullptr; }
    // The longest held prefix of `text` of at most `max_length` code points: its length (0 when none) and stats.
    std::pair<std::size_t, const PrefixStats*> longest_held(std::string_view text, std::size_t max_length) const;
    // Number of held prefixes.
    std::size_t size() const { return stats_.size() - 1; }

    // Building: the child of `node` for one more code point, created when missing.
    Node child_or_add(Node node, char32_t c);
    Node child(Node node, char32_t c) const;
    PrefixStats& stats(Node node) { return stats_[node]; }
    void reserve(std::size_t prefixes);

private:
    struct Slot {
        std::uint64_t key = EMPTY_KEY;
        Node node = NO_NODE;
    };
    static constexpr std::uint64_t EMPTY_KEY = UINT64_MAX;

    static std::uint64_t slot_key(Node node, char32_t c) { return (static_cast<std::uint64_t>(node) << 21) | c; }
    std::size_t probe(std::uint64_t key) const;
    void grow();

    std::vector<Slot> slots_;
    std::vector<PrefixStats> stats_;  // index 0: the root (the empty prefix, never held)
};

}  // namespace morlisse
