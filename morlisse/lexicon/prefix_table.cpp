/*
 * Stores a trie as edges in a hash table with linear probing, each edge leading to a node id that
 * indexes the statistics vector. Building goes through child_or_add, which appends a node and
 * enlarges the table when it gets too full; lookups follow child from the root, one code point at
 * a time. Nodes are never removed, so probing needs no deletion markers.
 */
#include "morlisse/lexicon/prefix_table.hpp"

#include <utility>

#include "morlisse/base/bit_mix.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {
namespace {

// Calls visit(code point) for each code point of a UTF-8 text until it returns false.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    if (is_ascii(text)) {
        for (char c : text) {
            if (!visit(static_cast<char32_t>(static_cast<unsigned char>(c)))) return;
        }
        return;
    }
    for (char32_t c : utf8_decode(text)) {
        if (!visit(c)) return;
    }
}

}  // namespace

// The slot count must stay a power of two for probe's mask. The one initial statistics entry is
// the root, so the first added node gets id 1.
PrefixTable::PrefixTable() : slots_(64), stats_(1) {}

// Doubles until the prefixes fill at most 70% of the slots: 100 prefixes take 64 to 256, as 128 *
// 7 is below 1000.
void PrefixTable::reserve(std::size_t prefixes) {
    stats_.reserve(prefixes + 1);
    std::size_t wanted = slots_.size();
    while (wanted * 7 < prefixes * 10) wanted *= 2;
    if (wanted == slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(wanted, Slot{});
    for (const Slot& slot : old) {
        if (slot.key != EMPTY_KEY) slots_[probe(slot.key)] = slot;
    }
}

// Returns the key's slot or the free one where it belongs. The loop ends only because the table
// keeps free slots.
std::size_t PrefixTable::probe(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = mix_bits(key) & mask;
    while (slots_[i].key != EMPTY_KEY && slots_[i].key != key) i = (i + 1) & mask;
    return i;
}

void PrefixTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& slot : old) {
        if (slot.key != EMPTY_KEY) slots_[probe(slot.key)] = slot;
    }
}

PrefixTable::Node PrefixTable::child(Node node, char32_t c) const {
    const Slot& slot = slots_[probe(slot_key(node, c))];
    return slot.key == EMPTY_KEY ? NO_NODE : slot.node;
}

PrefixTable::Node PrefixTable::child_or_add(Node node, char32_t c) {
    const std::uint64_t key = slot_key(node, c);
    std::size_t i = probe(key);
    if (slots_[i].key == key) return slots_[i].node;
    if ((stats_.size() + 1) * 10 > slots_.size() * 7) {
        grow();
        // Growing moved the slots, so the earlier index no longer applies.
        i = probe(key);
    }
    const Node added = static_cast<Node>(stats_.size());
    // May reallocate: references from stats and pointers from find or longest_held do not survive
    // an addition.
    stats_.emplace_back();
    slots_[i] = Slot{key, added};
    return added;
}

const PrefixStats* PrefixTable::find(std::string_view prefix) const {
    if (prefix.empty()) return nullptr;
    Node node = ROOT_NODE;
    for_each_code_point(prefix, [&](char32_t c) {
        node = child(node, c);
        // Stopping at the first missing edge keeps NO_NODE from being used as a parent.
        return node != NO_NODE;
    });
    return node == NO_NODE ? nullptr : &stats_[node];
}

std::pair<std::size_t, const PrefixStats*> PrefixTable::longest_held(std::string_view text,
                                                                      std::size_t max_length) const {
    Node node = ROOT_NODE;
    std::size_t length = 0;
    for_each_code_point(text, [&](char32_t c) {
        if (length >= max_length) return false;
        Node next = child(node, c);
        if (next == NO_NODE) return false;
        // Node and length advance together only after a successful step, so the result describes
        // the last prefix held.
        node = next;
        ++length;
        return true;
    });
    if (length == 0) return {0, nullptr};
    return {length, &stats_[node]};
}

}  // namespace morlisse
