#include "morlisse/spelling_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace morlisse {

namespace {

using Id = std::uint32_t;

constexpr std::uint64_t HORNER = 0x100000001B3ull;
// Far more keys than any vocabulary; keeps key ids and packed entries within 32 bits.
constexpr std::size_t MAX_KEYS = std::size_t{1} << 28;

std::uint64_t mix64(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t finish_hash(std::uint64_t horner, std::size_t length) {
    return mix64(horner ^ (static_cast<std::uint64_t>(length) * 0x9E3779B97F4A7C15ull));
}

std::uint64_t hash_codepoints(const char32_t* s, std::size_t n) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < n; ++i) h = h * HORNER + s[i];
    return finish_hash(h, n);
}

// Decodes UTF-8 into `out` (cleared first); a bad sequence gives one U+FFFD and skips one byte.
void decode_utf8(std::string_view text, std::u32string& out) {
    out.clear();
    out.reserve(text.size());
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        const auto b0 = static_cast<unsigned char>(text[pos]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++pos;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++pos;
            continue;
        }
        bool ok = pos + static_cast<std::size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[pos + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++pos;
            continue;
        }
        out.push_back(cp);
        pos += static_cast<std::size_t>(extra) + 1;
    }
}

void encode_utf8(std::u32string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() + 4);
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// Every distinct string obtained from s[0, n) by deleting between `min_deletes` and `max_deletes` code points,
// each given once to `emit` as (hash, length). A string is produced only by its leftmost embedding (a kept code
// point never equals one deleted since the previous kept one), so repeated letters give no duplicates.
template <typename Emit>
class DeleteWalker {
public:
    DeleteWalker(const char32_t* s, int n, int min_deletes, int max_deletes, Emit& emit)
        : s_(s), n_(n), min_(min_deletes), max_(max_deletes), emit_(emit) {}

    void run() { walk(0, 0, 0, 0, 0); }

private:
    // `run` counts the code points deleted since the last kept one: s_[pos - run, pos).
    void walk(int pos, int deletes, int kept, int run, std::uint64_t h) {
        if (pos == n_) {
            if (deletes >= min_) emit_(finish_hash(h, static_cast<std::size_t>(kept)), kept);
            return;
        }
        // Not enough positions left to reach the minimum number of deletes.
        if (n_ - pos < min_ - deletes) return;
        const char32_t c = s_[pos];
        bool keep = true;
        for (int k = pos - run; k < pos; ++k) {
            if (s_[k] == c) {
                keep = false;
                break;
            }
        }
        if (keep) walk(pos + 1, deletes, kept + 1, 0, h * HORNER + c);
        if (deletes < max_) walk(pos + 1, deletes + 1, kept, run + 1, h);
    }

    const char32_t* s_;
    int n_;
    int min_;
    int max_;
    Emit& emit_;
};

template <typename Emit>
void for_each_delete(const char32_t* s, int n, int min_deletes, int max_deletes, Emit&& emit) {
    DeleteWalker<std::remove_reference_t<Emit>> walker(s, n, min_deletes, max_deletes, emit);
    walker.run();
}

// Optimal string alignment distance when it is at most `bound`, else bound + 1. Common ends are trimmed, only a
// band of width 2 * bound + 1 is computed, and the scan stops once a whole row exceeds the bound.
int bounded_osa(const char32_t* a, int n, const char32_t* b, int m, int bound) {
    while (n > 0 && m > 0 && a[0] == b[0]) {
        ++a;
        ++b;
        --n;
        --m;
    }
    while (n > 0 && m > 0 && a[n - 1] == b[m - 1]) {
        --n;
        --m;
    }
    if (n > m) {
        std::swap(a, b);
        std::swap(n, m);
    }
    if (m - n > bound) return bound + 1;
    if (n == 0) return m;
    const int inf = bound + 1;
    constexpr int STACK = 96;
    std::array<int, 3 * STACK> stack_rows;
    std::vector<int> heap_rows;
    int* rows = stack_rows.data();
    if (m + 1 > STACK) {
        heap_rows.resize(3 * static_cast<std::size_t>(m + 1));
        rows = heap_rows.data();
    }
    const int width = std::max(STACK, m + 1) ;
    int* before = rows;             // row i - 2
    int* previous = rows + width;   // row i - 1
    int* current = rows + 2 * width;
    for (int j = 0; j <= m; ++j) previous[j] = j <= bound ? j : inf;
    for (int i = 1; i <= n; ++i) {
        const int low = std::max(1, i - bound);
        const int high = std::min(m, i + bound);
        current[low - 1] = low == 1 ? (i <= bound ? i : inf) : inf;
        int row_min = current[low - 1];
        const char32_t ca = a[i - 1];
        for (int j = low; j <= high; ++j) {
            const int cost = ca == b[j - 1] ? 0 : 1;
            int value = std::min(std::min(previous[j] + 1, current[j - 1] + 1), previous[j - 1] + cost);
            if (i > 1 && j > 1 && ca == b[j - 2] && a[i - 2] == b[j - 1]) value = std::min(value, before[j - 2] + 1);
            current[j] = value;
            row_min = std::min(row_min, value);
        }
        if (high < m) current[high + 1] = inf;
        if (row_min > bound) return inf;
        int* recycled = before;
        before = previous;
        previous = current;
        current = recycled;
    }
    return std::min(previous[m], inf);
}

// One bit per code point value modulo 64. One edit removes at most one letter kind of a text and adds at most one,
// so two texts whose masks differ by more than k bits on either side are more than k edits apart.
std::uint64_t letter_mask(const char32_t* s, int n) {
    std::uint64_t mask = 0;
    for (int i = 0; i < n; ++i) mask |= std::uint64_t{1} << (s[i] & 63u);
    return mask;
}

// A small open-addressing set of key ids, local to one lookup.
class IdSet {
public:
    IdSet() : slots_(64, EMPTY) {}
    // True when the id was not there yet.
    bool insert(Id id) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        return place(id);
    }

private:
    static constexpr Id EMPTY = std::numeric_limits<Id>::max();
    bool place(Id id) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = (static_cast<std::size_t>(id) * 0x9E3779B1u) & mask;
        while (slots_[slot] != EMPTY) {
            if (slots_[slot] == id) return false;
            slot = (slot + 1) & mask;
        }
        slots_[slot] = id;
        ++size_;
        return true;
    }
    void grow() {
        std::vector<Id> old(slots_.size() * 2, EMPTY);
        old.swap(slots_);
        size_ = 0;
        for (const Id id : old) {
            if (id != EMPTY) place(id);
        }
    }
    std::vector<Id> slots_;
    std::size_t size_ = 0;
};

}  // namespace

struct SpellingIndex::Impl {
    int max_distance;
    int prefix;

    mutable std::shared_mutex mutex;

    // Interned keys: key i is chars[starts[i], starts[i + 1]).
    std::vector<char32_t> chars;
    std::vector<std::uint32_t> starts{0};
    std::vector<std::int64_t> counts;
    std::vector<Id> key_slots = std::vector<Id>(16, 0);  // open addressing: id + 1, 0 when free
    int longest = 0;

    // Main delete table over keys [0, indexed): entries of bucket b are entries[bucket_starts[b],
    // bucket_starts[b + 1]), each the key id in the low id_bits and a fingerprint of the delete's hash above.
    std::size_t indexed = 0;
    int bucket_bits = 0;
    int id_bits = 1;
    std::vector<std::uint32_t> bucket_starts;
    std::vector<std::uint32_t> entries;
    // Keys [indexed, side_end) added after the main table was built: full delete hash -> key ids.
    std::size_t side_end = 0;
    std::unordered_map<std::uint64_t, std::vector<Id>> side;
    bool built = false;

    Impl(int distance, int prefix_length) : max_distance(distance), prefix(prefix_length) {}

    std::size_t key_count() const { return counts.size(); }
    const char32_t* key_data(Id id) const { return chars.data() + starts[id]; }
    int key_length(Id id) const { return static_cast<int>(starts[id + 1] - starts[id]); }

    std::ptrdiff_t find_key(const char32_t* s, std::size_t n) const {
        const std::size_t mask = key_slots.size() - 1;
        std::size_t slot = hash_codepoints(s, n) & mask;
        while (key_slots[slot] != 0) {
            const Id id = key_slots[slot] - 1;
            if (static_cast<std::size_t>(key_length(id)) == n && std::equal(s, s + n, key_data(id))) return id;
            slot = (slot + 1) & mask;
        }
        return -1;
    }

    void place_key(Id id) {
        const std::size_t mask = key_slots.size() - 1;
        std::size_t slot = hash_codepoints(key_data(id), static_cast<std::size_t>(key_length(id))) & mask;
        while (key_slots[slot] != 0) slot = (slot + 1) & mask;
        key_slots[slot] = id + 1;
    }

    void rehash_keys(std::size_t capacity_for) {
        std::size_t capacity = 16;
        while (capacity < capacity_for * 2) capacity <<= 1;
        if (capacity <= key_slots.size()) return;
        key_slots.assign(capacity, 0);
        for (Id id = 0; id < key_count(); ++id) place_key(id);
    }

    int prefix_of(int length) const { return std::min(length, prefix); }

    // Fingerprint and bucket of a delete's hash in the main table.
    std::size_t bucket_of(std::uint64_t h) const { return static_cast<std::size_t>(h >> (64 - bucket_bits)); }
    // The bits of an entry above the key id: a fingerprint of the delete's hash and, in the low two bits when
    // there is room, how many code points the key lost to make the delete (3 standing for 3 or more). A key within
    // k edits of the input shares with it a delete of at most k code points of the key, so a lookup within k skips
    // the entries of deeper deletes without verifying their keys.
    int field_bits() const { return std::max(0, std::min(32 - bucket_bits, 32 - id_bits)); }
    int tag_bits() const { return field_bits() >= 3 ? 2 : 0; }
    std::uint32_t field_of(std::uint64_t h, int deletes) const {
        const int tags = tag_bits();
        const int bits = field_bits() - tags;
        const std::uint32_t fingerprint =
            bits <= 0 ? 0u : static_cast<std::uint32_t>(fingerprint_of(h) & ((std::uint64_t{1} << bits) - 1));
        const std::uint32_t tag = tags == 0 ? 0u : static_cast<std::uint32_t>(std::min(deletes, 3));
        return (fingerprint << tags) | tag;
    }
    std::uint32_t fingerprint_of(std::uint64_t h) const {
        const int bits = 32 - id_bits;
        return static_cast<std::uint32_t>(h & ((std::uint64_t{1} << bits) - 1));
    }

    // Rebuilds the main table over every key: deletes hashed once, then a counting sort into buckets.
    void rebuild() {
        const std::size_t n = key_count();
        // Upper bound on the number of deletes, to size the buckets before hashing.
        std::vector<std::uint64_t> per_length(static_cast<std::size_t>(prefix) + 1, 0);
        for (int len = 0; len <= prefix; ++len) {
            std::uint64_t total = 0;
            std::uint64_t binomial = 1;
            for (int k = 0; k <= std::min(len, max_distance); ++k) {
                total += binomial;
                binomial = binomial * static_cast<std::uint64_t>(len - k) / static_cast<std::uint64_t>(k + 1);
            }
            per_length[static_cast<std::size_t>(len)] = total;
        }
        std::uint64_t estimate = 0;
        for (Id id = 0; id < n; ++id) estimate += per_length[static_cast<std::size_t>(prefix_of(key_length(id)))];

        // About four entries per bucket: one cache line holds a bucket.
        bucket_bits = 4;
        while (bucket_bits < 30 && (std::uint64_t{1} << bucket_bits) * 4 < estimate) ++bucket_bits;
        id_bits = std::max(1, static_cast<int>(std::bit_width(n > 0 ? n - 1 : 0)));
        const std::size_t buckets = std::size_t{1} << bucket_bits;

        // Pass 1: each delete as (bucket, fingerprint) packed in 32 bits, in key order.
        std::vector<std::uint32_t> packed;
        packed.reserve(static_cast<std::size_t>(estimate));
        std::vector<std::uint32_t> key_ends(n);
        const int fingerprint_bits = field_bits();
        const std::uint32_t fingerprint_mask =
            fingerprint_bits <= 0 ? 0u : static_cast<std::uint32_t>((std::uint64_t{1} << fingerprint_bits) - 1);
        int key_prefix = 0;
        auto emit = [&](std::uint64_t h, int kept) {
            packed.push_back(static_cast<std::uint32_t>(bucket_of(h) << (32 - bucket_bits)) |
                             (field_of(h, key_prefix - kept) & fingerprint_mask));
        };
        for (Id id = 0; id < n; ++id) {
            key_prefix = prefix_of(key_length(id));
            for_each_delete(key_data(id), key_prefix, 0, max_distance, emit);
            key_ends[id] = static_cast<std::uint32_t>(packed.size());
        }
        if (packed.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("spelling index too large");

        // Pass 2: counting sort by bucket; within a bucket, ids stay in key order.
        bucket_starts.assign(buckets + 1, 0);
        for (const std::uint32_t p : packed) ++bucket_starts[(p >> (32 - bucket_bits)) + 1];
        for (std::size_t b = 0; b < buckets; ++b) bucket_starts[b + 1] += bucket_starts[b];
        std::vector<std::uint32_t> cursor(bucket_starts.begin(), bucket_starts.end() - 1);
        entries.assign(packed.size(), 0);
        std::size_t next = 0;
        for (Id id = 0; id < n; ++id) {
            for (; next < key_ends[id]; ++next) {
                const std::uint32_t p = packed[next];
                const std::uint32_t fingerprint = p & fingerprint_mask;
                entries[cursor[p >> (32 - bucket_bits)]++] =
                    static_cast<std::uint32_t>((static_cast<std::uint64_t>(fingerprint) << id_bits) | id);
            }
        }
        indexed = n;
        side_end = n;
        side.clear();
        built = true;
    }

    void add_to_side(Id id) {
        for_each_delete(key_data(id), prefix_of(key_length(id)), 0, max_distance,
                        [&](std::uint64_t h, int) { side[h].push_back(id); });
    }

    // Indexes keys added since the last call: a full rebuild the first time and whenever the side table has grown
    // large next to the main one (the cost stays linear overall), else into the side table.
    void index_pending() {
        if (side_end == key_count()) return;
        const std::size_t side_keys = key_count() - indexed;
        if (!built || side_keys > std::max<std::size_t>(4096, indexed / 8)) {
            rebuild();
            return;
        }
        for (; side_end < key_count(); ++side_end) add_to_side(static_cast<Id>(side_end));
    }

    bool pending() const { return side_end != key_count(); }

    // Calls visit(id) for every key whose indexed deletes of at most `max_deletes` code points hold the hash h
    // (with rare false hits; keys added after the main table are visited whatever their delete).
    template <typename Visit>
    void probe(std::uint64_t h, int max_deletes, Visit& visit) const {
        if (indexed > 0) {
            const std::size_t b = bucket_of(h);
            const int tags = tag_bits();
            const std::uint32_t wanted = field_of(h, 0) >> tags;
            const std::uint32_t deepest = tags == 0 ? 0u : static_cast<std::uint32_t>(std::min(max_deletes, 3));
            const std::uint32_t tag_mask = (std::uint32_t{1} << tags) - 1;
            const std::uint64_t id_mask = (std::uint64_t{1} << id_bits) - 1;
            for (std::uint32_t e = bucket_starts[b]; e < bucket_starts[b + 1]; ++e) {
                const std::uint64_t entry = entries[e];
                const auto field = static_cast<std::uint32_t>(entry >> id_bits);
                if ((field >> tags) == wanted && (field & tag_mask) <= deepest) {
                    visit(static_cast<Id>(entry & id_mask));
                }
            }
        }
        if (!side.empty()) {
            const auto found = side.find(h);
            if (found != side.end()) {
                for (const Id id : found->second) visit(id);
            }
        }
    }
};

SpellingIndex::SpellingIndex(int max_dictionary_edit_distance, int prefix_length) {
    if (max_dictionary_edit_distance < 0) throw std::invalid_argument("max_dictionary_edit_distance must be >= 0");
    if (prefix_length < 1 || prefix_length > 60) throw std::invalid_argument("prefix_length must be in 1..60");
    if (max_dictionary_edit_distance > prefix_length) {
        throw std::invalid_argument("prefix_length must not be below max_dictionary_edit_distance");
    }
    impl_ = std::make_unique<Impl>(max_dictionary_edit_distance, prefix_length);
}

SpellingIndex::~SpellingIndex() = default;
SpellingIndex::SpellingIndex(SpellingIndex&&) noexcept = default;
SpellingIndex& SpellingIndex::operator=(SpellingIndex&&) noexcept = default;

void SpellingIndex::create_entry(std::string_view key, std::int64_t count) {
    // As with a count threshold of 1: an entry with no positive count adds nothing.
    if (key.empty() || count <= 0) return;
    std::u32string cps;
    decode_utf8(key, cps);
    Impl& d = *impl_;
    const std::unique_lock lock(d.mutex);
    const std::ptrdiff_t found = d.find_key(cps.data(), cps.size());
    if (found >= 0) {
        std::int64_t& total = d.counts[static_cast<std::size_t>(found)];
        total = total > std::numeric_limits<std::int64_t>::max() - count ? std::numeric_limits<std::int64_t>::max()
                                                                          : total + count;
        return;
    }
    if (d.key_count() >= MAX_KEYS) throw std::length_error("spelling index holds too many keys");
    if (d.chars.size() + cps.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("spelling index keys too long");
    }
    const Id id = static_cast<Id>(d.key_count());
    d.chars.insert(d.chars.end(), cps.begin(), cps.end());
    d.starts.push_back(static_cast<std::uint32_t>(d.chars.size()));
    d.counts.push_back(count);
    d.longest = std::max(d.longest, static_cast<int>(cps.size()));
    if ((d.key_count() + 1) * 2 > d.key_slots.size()) {
        d.rehash_keys(d.key_count() * 2);
    } else {
        d.place_key(id);
    }
    // Once lookups have started, a new key is indexed at once so that readers never wait for a rebuild.
    if (d.built) d.index_pending();
}

void SpellingIndex::reserve(std::size_t keys) {
    Impl& d = *impl_;
    const std::unique_lock lock(d.mutex);
    d.chars.reserve(keys * 10);
    d.starts.reserve(keys + 1);
    d.counts.reserve(keys);
    d.rehash_keys(keys);
}

void SpellingIndex::build_index() {
    const std::unique_lock lock(impl_->mutex);
    impl_->index_pending();
}

std::vector<SpellingSuggestion> SpellingIndex::lookup(std::string_view input, SpellingVerbosity verbosity,
                                                      int max_edit_distance, bool include_unknown) const {
    const Impl& d = *impl_;
    if (max_edit_distance < 0 || max_edit_distance > d.max_distance) {
        throw std::invalid_argument("max_edit_distance must be between 0 and the dictionary edit distance");
    }
    std::u32string text;
    decode_utf8(input, text);
    const int length = static_cast<int>(text.size());

    std::shared_lock lock(d.mutex);
    while (d.pending()) {
        // Keys added before the first lookup are indexed in one go, under the exclusive lock.
        lock.unlock();
        {
            const std::unique_lock exclusive(impl_->mutex);
            impl_->index_pending();
        }
        lock.lock();
    }

    struct Found {
        Id id;
        int distance;
    };
    std::vector<Found> found;
    const bool closest = verbosity == SpellingVerbosity::closest;
    const std::ptrdiff_t exact = d.find_key(text.data(), text.size());
    int best = max_edit_distance;  // closest: the smallest distance found so far
    if (exact >= 0) {
        found.push_back({static_cast<Id>(exact), 0});
        best = 0;
    }
    if (!(closest && exact >= 0) && max_edit_distance > 0 && length - max_edit_distance <= d.longest) {
        IdSet seen;
        if (exact >= 0) seen.insert(static_cast<Id>(exact));
        const int prefix = d.prefix_of(length);
        const std::uint64_t input_letters = letter_mask(text.data(), length);
        auto verify = [&](Id id) {
            // The bound only shrinks, so a key turned away by the length or letter test stays turned away and
            // need not be remembered; only keys that reach the alignment are.
            const int bound = closest ? best : max_edit_distance;
            const int key_length = d.key_length(id);
            if (std::abs(key_length - length) > bound) return;
            if (!seen.insert(id)) return;
            const std::uint64_t key_letters = letter_mask(d.key_data(id), key_length);
            if (std::popcount(input_letters & ~key_letters) > bound ||
                std::popcount(key_letters & ~input_letters) > bound) {
                return;
            }
            const int distance = bounded_osa(text.data(), length, d.key_data(id), key_length, bound);
            if (distance > bound) return;
            found.push_back({id, distance});
            if (closest) best = std::min(best, distance);
        };
        auto on_delete = [&](std::uint64_t h, int) { d.probe(h, max_edit_distance, verify); };
        // A key within distance k shares a delete of at most k code points of each prefix with the input, so
        // after level k every key within k is known; closest stops as soon as nothing nearer can appear.
        for (int level = 0; level <= std::min(max_edit_distance, prefix); ++level) {
            if (closest && !found.empty() && best <= level - 1) break;
            for_each_delete(text.data(), prefix, level, level, on_delete);
        }
    }

    if (closest && !found.empty()) {
        int smallest = found.front().distance;
        for (const Found& f : found) smallest = std::min(smallest, f.distance);
        std::erase_if(found, [&](const Found& f) { return f.distance != smallest; });
    }
    std::sort(found.begin(), found.end(), [&](const Found& x, const Found& y) {
        if (x.distance != y.distance) return x.distance < y.distance;
        if (d.counts[x.id] != d.counts[y.id]) return d.counts[x.id] > d.counts[y.id];
        return x.id < y.id;
    });

    std::vector<SpellingSuggestion> out;
    out.reserve(found.size() + 1);
    for (const Found& f : found) {
        SpellingSuggestion suggestion;
        encode_utf8(std::u32string_view(d.key_data(f.id), static_cast<std::size_t>(d.key_length(f.id))),
                    suggestion.term);
        suggestion.distance = f.distance;
        suggestion.count = d.counts[f.id];
        out.push_back(std::move(suggestion));
    }
    if (out.empty() && include_unknown) out.push_back({std::string(input), max_edit_distance + 1, 0});
    return out;
}

bool SpellingIndex::contains(std::string_view key) const { return count(key) > 0; }

std::int64_t SpellingIndex::count(std::string_view key) const {
    std::u32string cps;
    decode_utf8(key, cps);
    const std::shared_lock lock(impl_->mutex);
    const std::ptrdiff_t id = impl_->find_key(cps.data(), cps.size());
    return id < 0 ? 0 : impl_->counts[static_cast<std::size_t>(id)];
}

std::size_t SpellingIndex::size() const {
    const std::shared_lock lock(impl_->mutex);
    return impl_->key_count();
}

int SpellingIndex::max_dictionary_edit_distance() const { return impl_->max_distance; }
int SpellingIndex::prefix_length() const { return impl_->prefix; }

}  // namespace morlisse
