#include "morlisse/lexicon/spelling_index.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

#include "morlisse/base/bit_mix.hpp"
#include "morlisse/base/large_array.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/edit_distance.hpp"

namespace morlisse {

namespace {

using Id = std::uint32_t;

constexpr std::uint64_t HORNER = 0x100000001B3ull;
// Far more keys than any vocabulary; keeps key ids and packed entries (with their length code) within 32 bits.
constexpr std::size_t MAX_KEYS = std::size_t{1} << 28;

std::uint64_t finish_hash(std::uint64_t horner, std::size_t length) {
    return mix_bits(horner ^ (static_cast<std::uint64_t>(length) * 0x9E3779B97F4A7C15ull));
}

std::uint64_t hash_codepoints(const char32_t* s, std::size_t n) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < n; ++i) h = h * HORNER + s[i];
    return finish_hash(h, n);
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

// Key ids already seen by the current lookup: a bitmap per thread, cleared through the list of ids it set, so a
// lookup costs nothing for the keys it never meets.
class SeenKeys {
public:
    explicit SeenKeys(std::size_t keys) : state_(local()) {
        if (state_.bits.size() * 64 < keys) state_.bits.resize(keys / 64 + 1, 0);
    }
    ~SeenKeys() {
        for (std::size_t i = 0; i < state_.set_size; ++i) state_.bits[state_.set[i] >> 6] = 0;
        state_.set_size = 0;
    }
    SeenKeys(const SeenKeys&) = delete;
    SeenKeys& operator=(const SeenKeys&) = delete;

    // True when the id was not seen yet.
    bool insert(Id id) { return insert_if(id, true); }

    // When `wanted`, the same as insert; else false and nothing changes. Without a branch on either: a lookup
    // calls it for thousands of ids in no predictable pattern.
    bool insert_if(Id id, bool wanted) {
        std::uint64_t& word = state_.bits[id >> 6];
        const std::uint64_t bit = static_cast<std::uint64_t>(wanted) << (id & 63);
        const bool fresh = ((word & bit) == 0) & wanted;
        word |= bit;
        if (state_.set_size == state_.set.size()) state_.set.resize(2 * state_.set.size() + 256);
        state_.set[state_.set_size] = id;
        state_.set_size += fresh ? 1 : 0;
        return fresh;
    }

private:
    struct State {
        std::vector<std::uint64_t> bits;
        std::vector<Id> set;  // the ids set, in set[0, set_size)
        std::size_t set_size = 0;
    };
    static State& local() {
        thread_local State state;
        return state;
    }
    State& state_;
};

// What a lookup reads of a candidate key before its distance: its letters, and where its text lies.
struct KeyRecord {
    std::uint64_t letters;  // letter_signature
    std::uint32_t start;
    std::uint32_t length;
};

// Set bits of a word, inline: without a target that has the instruction, std::popcount is a library call, and a
// lookup counts bits for thousands of candidates.
int count_bits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Letters present (low half) and present twice or more (high half), letters a-z each on their own bit and every
// other code point on one of six shared bits.
std::uint64_t letter_signature(std::u32string_view text) {
    std::uint64_t once = 0;
    std::uint64_t twice = 0;
    for (const char32_t c : text) {
        const unsigned slot = c >= U'a' && c <= U'z' ? static_cast<unsigned>(c - U'a') : 26u + static_cast<unsigned>(c % 6);
        const std::uint64_t bit = std::uint64_t{1} << slot;
        twice |= once & bit;
        once |= bit;
    }
    return once | (twice << 32);
}

// A lower bound of the edit distance from the letters alone: every letter one text holds more often than the
// other (counted up to twice, per signature bit) needs an edit of its own.
int letter_distance_bound(std::uint64_t a, std::uint64_t b) {
    return std::max(count_bits(a & ~b), count_bits(b & ~a));
}

// Each delete entry carries its key's length (up to LENGTH_CAP, which stands for that length or more), so that a
// lookup rejects most entries without reading the key: the length difference bounds the distance from below, and
// the delete's depth in the key (its key prefix's length less the delete's) too.
constexpr int LENGTH_BITS = 4;
constexpr std::uint32_t LENGTH_CAP = (1u << LENGTH_BITS) - 1;

std::uint32_t length_code(std::uint32_t length) { return std::min(length, LENGTH_CAP); }

// Keys met by a lookup with their stage, (stage << 32 | id), in a list that grows without initialising its room:
// a bucket scan writes up to a bucket's length at once and keeps as many as it filed.
class FiledList {
public:
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const std::uint64_t* begin() const { return data_.data(); }
    const std::uint64_t* end() const { return data_.data() + size_; }
    // Room for `more` past the end; commit(n) keeps the first n written there.
    std::uint64_t* room(std::size_t more) {
        if (data_.size() < size_ + more) data_.resize(std::max(2 * data_.size(), size_ + more));
        return data_.data() + size_;
    }
    void commit(std::size_t n) { size_ += n; }

private:
    std::vector<std::uint64_t> data_;
    std::size_t size_ = 0;
};

std::uint64_t next_index_uid() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The last lookups of one thread with their results. Typing asks again and again for the same texts (a word's
// fragments while it grows, the same tokens when a sentence is analysed again), and a lookup of a long text costs
// tens of microseconds where a copy of its few suggestions costs one. A table of SLOTS slots, each lookup in the
// slot of its hash: a new lookup replaces the one it meets there, so no call ever pays for clearing many.
class LookupMemo {
public:
    static constexpr std::size_t SLOTS = 8192;
    // Results longer than this are not kept: they come from unbounded lookups, rare here and costly to hold.
    static constexpr std::size_t LONGEST = 64;

    static LookupMemo& local() {
        thread_local LookupMemo memo;
        return memo;
    }

    // Forgets everything when the index or its state differs from the one remembered.
    void bind(std::uint64_t uid, std::uint64_t generation) {
        if (uid == uid_ && generation == generation_) return;
        ++epoch_;
        uid_ = uid;
        generation_ = generation;
    }

    static void make_key(std::string& key, std::string_view input, SpellingVerbosity verbosity, int distance,
                         bool include_unknown, std::size_t limit) {
        key.clear();
        const std::uint64_t fields[] = {static_cast<std::uint64_t>(verbosity), static_cast<std::uint64_t>(distance),
                                        include_unknown ? 1u : 0u, static_cast<std::uint64_t>(limit)};
        key.append(reinterpret_cast<const char*>(fields), sizeof fields);
        key.append(input);
    }

    // A copy of the remembered result, if any.
    std::optional<std::vector<SpellingSuggestion>> fetch(const std::string& key) const {
        const Slot& slot = slots_[slot_of(key)];
        if (slot.epoch != epoch_ || slot.key != key) return std::nullopt;
        return slot.result;
    }

    void remember(const std::string& key, const std::vector<SpellingSuggestion>& result) {
        if (result.size() > LONGEST) return;
        Slot& slot = slots_[slot_of(key)];
        slot.epoch = 0;  // stays invalid until filled
        slot.key = key;
        slot.result = result;
        slot.epoch = epoch_;
    }

private:
    struct Slot {
        std::uint64_t epoch = 0;  // the slot holds a lookup of the bound index state when equal to epoch_
        std::string key;
        std::vector<SpellingSuggestion> result;
    };

    static std::size_t slot_of(const std::string& key) { return std::hash<std::string>{}(key) % SLOTS; }

    std::uint64_t uid_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t epoch_ = 1;
    std::vector<Slot> slots_ = std::vector<Slot>(SLOTS);
};

}  // namespace

struct SpellingIndex::Impl {
    class Lookup;  // one lookup, below

    int max_distance;
    int prefix;

    // Readers share `mutex`; a writer holds `gate` while it waits for and holds `mutex`, and readers pass
    // through `gate` first, so that a steady stream of lookups cannot starve an addition.
    mutable std::shared_mutex mutex;
    mutable std::mutex gate;

    std::shared_lock<std::shared_mutex> read_lock() const {
        { const std::lock_guard pass(gate); }
        return std::shared_lock(mutex);
    }

    // Interned keys: key i is chars[records[i].start, + records[i].length), with its letter signature beside
    // (most candidates of a lookup are turned down on it alone) and its count apart.
    LargeArray<char32_t> chars;
    LargeArray<KeyRecord> records;
    LargeArray<std::int64_t> counts;
    LargeArray<Id> key_slots;  // open addressing: id + 1, 0 when free
    int longest = 0;

    // Main delete table over keys [0, indexed): entries of bucket b are entries[bucket_starts[b],
    // bucket_starts[b + 1]), each the key id in the low id_bits, the key's length code in the next LENGTH_BITS
    // and a fingerprint of the delete's hash above.
    std::size_t indexed = 0;
    int bucket_bits = 0;
    int id_bits = 1;
    LargeArray<std::uint32_t> bucket_starts;
    LargeArray<std::uint32_t> entries;
    // Keys [indexed, side_end) added after the main table was built: full delete hash -> key ids.
    std::size_t side_end = 0;
    std::unordered_map<std::uint64_t, std::vector<Id>> side;
    bool built = false;

    // Lookups remembered by a thread belong to one index (uid, never reused) in one state (generation, changed
    // by every addition, under the exclusive lock).
    const std::uint64_t uid = next_index_uid();
    std::uint64_t generation = 0;

    Impl(int distance, int prefix_length) : max_distance(distance), prefix(prefix_length) {
        key_slots.assign(16, 0);
    }

    std::size_t key_count() const { return records.size(); }
    const char32_t* key_data(Id id) const { return chars.data() + records[id].start; }
    int key_length(Id id) const { return static_cast<int>(records[id].length); }
    std::uint32_t key_code(Id id) const { return length_code(records[id].length); }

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

    // Bucket (top bits) and fingerprint (low bits, all that the key id leaves free) of a delete's hash.
    std::size_t bucket_of(std::uint64_t h) const { return static_cast<std::size_t>(h >> (64 - bucket_bits)); }
    int fingerprint_shift() const { return id_bits + LENGTH_BITS; }
    std::uint32_t fingerprint_of(std::uint64_t h) const {
        const int bits = 32 - fingerprint_shift();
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

        // About eight entries per bucket: a bucket is one or two cache lines, and the bucket table stays small
        // enough for the cache while it is filled.
        bucket_bits = 4;
        while (bucket_bits < 30 && (std::uint64_t{1} << bucket_bits) * 8 < estimate) ++bucket_bits;
        id_bits = std::max(1, static_cast<int>(std::bit_width(n > 0 ? n - 1 : 0)));
        const std::size_t buckets = std::size_t{1} << bucket_bits;

        // Two walks over the deletes (counting, then placing) rather than one walk into a buffer: hashing is cheap
        // next to touching a second array as large as the table. The deletes of a few keys at a time are gathered
        // so that the random accesses of a batch can be prefetched a little ahead of their use.
        constexpr std::size_t BATCH = 1024;
        constexpr std::size_t AHEAD = 16;
        std::vector<std::uint64_t> hashes;
        std::vector<Id> owners;
        std::vector<std::uint32_t> slots;
        hashes.reserve(BATCH + 4096);
        owners.reserve(BATCH + 4096);
        slots.reserve(BATCH + 4096);
        Id current = 0;
        auto gather = [&](std::uint64_t h, int) {
            hashes.push_back(h);
            owners.push_back(current);
        };

        bucket_starts.reset();
        bucket_starts.assign(buckets + 1, 0);
        auto count_batch = [&] {
            const std::size_t m = hashes.size();
            for (std::size_t i = 0; i < m; ++i) {
                if (i + AHEAD < m) __builtin_prefetch(&bucket_starts[bucket_of(hashes[i + AHEAD]) + 1], 1);
                ++bucket_starts[bucket_of(hashes[i]) + 1];
            }
            hashes.clear();
            owners.clear();
        };
        for (Id id = 0; id < n; ++id) {
            current = id;
            for_each_delete(key_data(id), prefix_of(key_length(id)), 0, max_distance, gather);
            if (hashes.size() >= BATCH) count_batch();
        }
        count_batch();
        for (std::size_t b = 0; b < buckets; ++b) {
            if (bucket_starts[b + 1] > std::numeric_limits<std::uint32_t>::max() - bucket_starts[b]) {
                throw std::length_error("spelling index too large");
            }
            bucket_starts[b + 1] += bucket_starts[b];
        }
        const std::size_t total = bucket_starts[buckets];

        // Each bucket is filled from its end, so that its end becomes its start. Walking the keys by decreasing
        // length code, then decreasing id, leaves each bucket ordered by length code, then id: a lookup reads only
        // the part of a bucket whose lengths it can use.
        entries.reset();
        entries.reserve(total);
        entries.resize(total);  // touched in order first: faulting pages in at random is slower
        auto place_batch = [&] {
            const std::size_t m = hashes.size();
            slots.resize(m);
            for (std::size_t i = 0; i < m; ++i) {
                if (i + AHEAD < m) __builtin_prefetch(&bucket_starts[bucket_of(hashes[i + AHEAD]) + 1], 1);
                slots[i] = --bucket_starts[bucket_of(hashes[i]) + 1];
            }
            for (std::size_t i = 0; i < m; ++i) {
                if (i + AHEAD < m) __builtin_prefetch(&entries[slots[i + AHEAD]], 1);
                entries[slots[i]] = static_cast<std::uint32_t>(
                    (static_cast<std::uint64_t>(fingerprint_of(hashes[i])) << fingerprint_shift()) |
                    (static_cast<std::uint64_t>(key_code(owners[i])) << id_bits) | owners[i]);
            }
            hashes.clear();
            owners.clear();
        };
        std::array<std::size_t, LENGTH_CAP + 2> code_starts{};
        for (Id id = 0; id < n; ++id) ++code_starts[key_code(id) + 1];
        for (std::size_t c = 0; c <= LENGTH_CAP; ++c) code_starts[c + 1] += code_starts[c];
        std::vector<Id> by_code(n);
        for (Id id = 0; id < n; ++id) by_code[code_starts[key_code(id)]++] = id;
        for (std::size_t k = n; k-- > 0;) {
            current = by_code[k];
            for_each_delete(key_data(current), prefix_of(key_length(current)), 0, max_distance, gather);
            if (hashes.size() >= BATCH) place_batch();
        }
        place_batch();
        // bucket_starts[b + 1] now holds the start of bucket b; shift back by one.
        for (std::size_t b = 0; b < buckets; ++b) bucket_starts[b] = bucket_starts[b + 1];
        bucket_starts[buckets] = static_cast<std::uint32_t>(total);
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

    void prefetch_bucket(std::uint64_t h) const {
        if (indexed > 0) __builtin_prefetch(bucket_starts.data() + bucket_of(h));
    }
    void prefetch_entries(std::uint64_t h) const {
        if (indexed > 0) __builtin_prefetch(entries.data() + bucket_starts[bucket_of(h)]);
    }

    // Files every key whose indexed deletes hold the hash h (with rare false hits), as (stage << 32 | id), under
    // the stage that its length code gives (stage_of[code]); a stage of `rejected` or more drops the key. The
    // scan of a long bucket neither branches nor waits on its own writes.
    void scan(std::uint64_t h, const std::uint8_t* stage_of, std::uint8_t rejected, std::uint32_t lowest_code,
              std::uint32_t highest_code, FiledList& filed) const {
        if (indexed > 0) {
            const std::size_t b = bucket_of(h);
            std::uint32_t begin = bucket_starts[b];
            std::uint32_t end = bucket_starts[b + 1];
            // A long bucket is cut down to the length codes that the lookup can use.
            constexpr std::uint32_t SHORT_BUCKET = 16;
            if (end - begin > SHORT_BUCKET) {
                const std::uint32_t* first = entries.data() + begin;
                const std::uint32_t* last = entries.data() + end;
                auto code_of = [this](std::uint32_t entry) { return (entry >> id_bits) & LENGTH_CAP; };
                first = std::partition_point(first, last, [&](std::uint32_t e) { return code_of(e) < lowest_code; });
                last = std::partition_point(first, last, [&](std::uint32_t e) { return code_of(e) <= highest_code; });
                begin = static_cast<std::uint32_t>(first - entries.data());
                end = static_cast<std::uint32_t>(last - entries.data());
            }
            std::uint64_t* out = filed.room(end - begin);
            std::size_t n = 0;
            const std::uint64_t wanted = fingerprint_of(h);
            const int shift = fingerprint_shift();
            const std::uint32_t id_mask = static_cast<std::uint32_t>((std::uint64_t{1} << id_bits) - 1);
            const std::uint32_t* table = entries.data();
            for (std::uint32_t e = begin; e < end; ++e) {
                const std::uint32_t entry = table[e];
                const std::uint64_t stage = (static_cast<std::uint64_t>(entry) >> shift) == wanted
                                                ? stage_of[(entry >> id_bits) & LENGTH_CAP]
                                                : rejected;
                out[n] = (stage << 32) | (entry & id_mask);
                n += stage < rejected ? 1 : 0;
            }
            filed.commit(n);
        }
        if (!side.empty()) {
            const auto found = side.find(h);
            if (found != side.end()) {
                for (const Id id : found->second) {
                    const std::uint64_t stage = stage_of[key_code(id)];
                    if (stage >= rejected) continue;
                    *filed.room(1) = (stage << 32) | id;
                    filed.commit(1);
                }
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
    utf8_decode_into(key, cps);
    Impl& d = *impl_;
    const std::lock_guard gate(d.gate);
    const std::unique_lock lock(d.mutex);
    ++d.generation;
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
    d.records.push_back(
        KeyRecord{letter_signature(cps), static_cast<std::uint32_t>(d.chars.size()), static_cast<std::uint32_t>(cps.size())});
    d.counts.push_back(count);
    d.chars.append(cps.begin(), cps.end());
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
    const std::lock_guard gate(d.gate);
    const std::unique_lock lock(d.mutex);
    d.chars.reserve(keys * 10);
    d.records.reserve(keys);
    d.counts.reserve(keys);
    d.rehash_keys(keys);
}

void SpellingIndex::build_index() {
    const std::lock_guard gate(impl_->gate);
    const std::unique_lock lock(impl_->mutex);
    impl_->index_pending();
}

namespace {

struct Found {
    Id id;
    int distance;
};

// Buffers of one thread's lookups, kept between calls so that a lookup allocates only its result.
struct LookupScratch {
    std::string memo_key;
    std::u32string text;
    FiledList filed;
    std::vector<std::pair<std::uint64_t, int>> deletes;
    std::vector<Id> unique;
    std::vector<Id> near;
    std::vector<Found> found;
    std::vector<Id> far;  // the best keys at the largest distance, as a heap (worst first)
};

LookupScratch& lookup_scratch() {
    thread_local LookupScratch scratch;
    return scratch;
}

}  // namespace

// One lookup over the index, read-locked by the caller: the keys found and their distances.
//
// A key within distance k shares with the text a delete of at most k code points of each prefix. The search runs
// in stages 0, 1, ..., max: each index entry met is filed under its stage, a lower bound of its key's distance (the
// larger of the deletes' depths on both sides and of the length difference, which the entry's length code gives).
// Once stage k is verified, every key within k is known; stage k needs the text's deletes of levels up to k only,
// so a closest lookup stops at the first stage that finds a key, and a lookup of the first `limit` once it has
// them.
class SpellingIndex::Impl::Lookup {
public:
    Lookup(const Impl& index, LookupScratch& scratch, std::u32string_view text, SpellingVerbosity verbosity,
           int max_distance, std::size_t limit)
        : d_(index),
          scratch_(scratch),
          text_(text),
          length_(static_cast<int>(text.size())),
          max_distance_(max_distance),
          limit_(limit),
          closest_(verbosity == SpellingVerbosity::closest),
          limited_(!closest_ && limit != std::numeric_limits<std::size_t>::max()),
          best_(max_distance),
          rejected_(static_cast<std::uint8_t>(max_distance + 1)) {
        scratch_.found.clear();
        scratch_.far.clear();
    }

    // The keys found, in the order of the result (ascending distance, then rank), at most `limit`.
    std::vector<Found>& run() {
        std::vector<Found>& found = scratch_.found;
        const std::ptrdiff_t exact = d_.find_key(text_.data(), text_.size());
        if (exact >= 0) {
            found.push_back({static_cast<Id>(exact), 0});
            best_ = 0;
        }
        const bool search = !(closest_ && exact >= 0) && max_distance_ > 0 && length_ - max_distance_ <= d_.longest &&
                            limit_ > 0;
        if (search) staged_search(exact);
        if (closest_ && !found.empty()) {
            int smallest = found.front().distance;
            for (const Found& f : found) smallest = std::min(smallest, f.distance);
            std::erase_if(found, [&](const Found& f) { return f.distance != smallest; });
        }
        std::sort(found.begin(), found.end(), [&](const Found& x, const Found& y) {
            if (x.distance != y.distance) return x.distance < y.distance;
            return ranks_before(x.id, y.id);
        });
        if (found.size() > limit_) found.resize(limit_);
        return found;
    }

private:
    // Rank of a key among those at one distance: higher count first, then earlier key.
    bool ranks_before(Id x, Id y) const {
        const std::int64_t cx = d_.counts[x];
        const std::int64_t cy = d_.counts[y];
        return cx != cy ? cx > cy : x < y;
    }

    // The largest distance a key may still have to be kept: in a closest lookup the smallest found so far.
    int bound() const { return closest_ ? best_ : max_distance_; }

    void staged_search(std::ptrdiff_t exact) {
        SeenKeys seen(d_.key_count());
        const OsaMatcher matcher(text_);
        if (exact >= 0) seen.insert(static_cast<Id>(exact));
        std::array<std::size_t, 64> at_distance{};  // keys found per distance so far
        if (exact >= 0) at_distance[0] = 1;
        scratch_.filed.clear();
        const int prefix = d_.prefix_of(length_);
        const std::uint64_t letters = letter_signature(text_);
        for (int stage = 0; stage <= max_distance_; ++stage) {
            // Everything within stage - 1 is known here.
            std::size_t known = 0;
            for (int k = 0; k < stage; ++k) known += at_distance[static_cast<std::size_t>(k)];
            if (closest_ && known > 0) break;
            if (limited_ && known >= limit_) break;
            if (stage <= prefix) file_stage_entries(stage, prefix);
            // The last stage of a lookup that wants only the first `limit`: the keys still missing all lie at the
            // largest distance, where the most frequent come first; a key that ranks after `room` keys already
            // found there is not verified at all.
            const bool last = limited_ && stage == max_distance_;
            const std::size_t room = last ? limit_ - known : 0;
            if (last) keep_best_far(room);
            verify_stage(stage, seen, letters, matcher, last, room, at_distance);
        }
        for (const Id id : scratch_.far) scratch_.found.push_back({id, max_distance_});
    }

    // Fills stage_of with the stage of an index entry by its length code, for the text's deletes of `level`
    // code points that keep `kept` of them; rejected_ for entries whose key cannot lie within the bound.
    void stage_table(int level, int kept, std::array<std::uint8_t, LENGTH_CAP + 1>& stage_of) const {
        const int cap = static_cast<int>(LENGTH_CAP);
        for (int code = 0; code <= cap; ++code) {
            int key_prefix;
            int gap;
            if (code < cap) {
                key_prefix = std::min(code, d_.prefix);
                gap = std::abs(code - length_);
            } else {
                // A long key: its prefix is whole when the prefix is shorter than the cap, else unknown here.
                key_prefix = d_.prefix <= cap ? d_.prefix : kept;
                gap = std::max(0, cap - length_);
            }
            const int depth = key_prefix - kept;  // below 0 only for a false hit
            const int stage = std::max(std::max(level, depth), gap);
            stage_of[static_cast<std::size_t>(code)] =
                depth < 0 || stage > bound() ? rejected_ : static_cast<std::uint8_t>(stage);
        }
    }

    // Files the index entries of the text's deletes of `level` code points. The deletes are listed first, so that
    // the scattered buckets they probe are read in parallel.
    void file_stage_entries(int level, int prefix) {
        auto& deletes = scratch_.deletes;
        deletes.clear();
        for_each_delete(text_.data(), prefix, level, level,
                        [&](std::uint64_t h, int kept) { deletes.emplace_back(h, kept); });
        for (const auto& [h, kept] : deletes) d_.prefetch_bucket(h);
        for (const auto& [h, kept] : deletes) d_.prefetch_entries(h);
        std::array<std::uint8_t, LENGTH_CAP + 1> stage_of{};
        std::uint32_t lowest_code = 0;
        std::uint32_t highest_code = 0;
        int table_kept = -1;
        for (const auto& [h, kept] : deletes) {
            if (kept != table_kept) {
                stage_table(level, kept, stage_of);
                table_kept = kept;
                lowest_code = LENGTH_CAP + 1;
                highest_code = 0;
                for (std::uint32_t code = 0; code <= LENGTH_CAP; ++code) {
                    if (stage_of[code] == rejected_) continue;
                    lowest_code = std::min(lowest_code, code);
                    highest_code = std::max(highest_code, code);
                }
            }
            if (lowest_code > highest_code) continue;
            d_.scan(h, stage_of.data(), rejected_, lowest_code, highest_code, scratch_.filed);
        }
    }

    // Moves the keys found at the largest distance to the heap of the best `room` of them.
    void keep_best_far(std::size_t room) {
        std::vector<Id>& far = scratch_.far;
        auto worse_first = [this](Id x, Id y) { return ranks_before(x, y); };
        std::erase_if(scratch_.found, [&](const Found& f) {
            if (f.distance != max_distance_) return false;
            far.push_back(f.id);
            return true;
        });
        std::make_heap(far.begin(), far.end(), worse_first);
        while (far.size() > room) {
            std::pop_heap(far.begin(), far.end(), worse_first);
            far.pop_back();
        }
    }

    // Verifies the keys filed under `stage` in three passes, so that the reads of scattered keys are issued well
    // ahead of their use: new keys only, then the letter bound on each key's signature, then the distance on the
    // key's text.
    void verify_stage(int stage, SeenKeys& seen, std::uint64_t letters, const OsaMatcher& matcher, bool last,
                      std::size_t room, std::array<std::size_t, 64>& at_distance) {
        std::vector<Id>& unique = scratch_.unique;
        unique.resize(scratch_.filed.size());
        std::size_t unique_count = 0;
        for (const std::uint64_t entry : scratch_.filed) {
            const auto id = static_cast<Id>(entry);
            unique[unique_count] = id;
            unique_count += seen.insert_if(id, (entry >> 32) == static_cast<std::uint64_t>(stage)) ? 1 : 0;
        }
        unique.resize(unique_count);

        std::vector<Id>& near = scratch_.near;
        near.clear();
        constexpr std::size_t AHEAD = 8;
        const KeyRecord* records = d_.records.data();
        for (std::size_t i = 0; i < unique.size(); ++i) {
            if (i + AHEAD < unique.size()) __builtin_prefetch(records + unique[i + AHEAD]);
            const Id id = unique[i];
            const KeyRecord& record = records[id];
            if (letter_distance_bound(letters, record.letters) > bound()) continue;
            const char32_t* text_start = d_.chars.data() + record.start;
            __builtin_prefetch(text_start);
            __builtin_prefetch(text_start + record.length - 1);
            if (limited_) __builtin_prefetch(d_.counts.data() + id);
            near.push_back(id);
        }

        std::vector<Id>& far = scratch_.far;
        auto worse_first = [this](Id x, Id y) { return ranks_before(x, y); };
        for (const Id id : near) {
            const int limit = bound();
            if (last && far.size() >= room && !ranks_before(id, far.front())) continue;
            const int distance = matcher.distance(d_.key_data(id), d_.key_length(id), limit);
            if (distance > limit) continue;
            if (last && distance == max_distance_) {
                far.push_back(id);
                std::push_heap(far.begin(), far.end(), worse_first);
                if (far.size() > room) {
                    std::pop_heap(far.begin(), far.end(), worse_first);
                    far.pop_back();
                }
                continue;
            }
            scratch_.found.push_back({id, distance});
            ++at_distance[static_cast<std::size_t>(distance)];
            if (closest_) best_ = std::min(best_, distance);
        }
    }

    const Impl& d_;
    LookupScratch& scratch_;
    std::u32string_view text_;
    int length_;
    int max_distance_;
    std::size_t limit_;
    bool closest_;
    bool limited_;
    int best_;  // closest: the smallest distance found so far
    std::uint8_t rejected_;
};

std::vector<SpellingSuggestion> SpellingIndex::lookup(std::string_view input, SpellingVerbosity verbosity,
                                                      int max_edit_distance, bool include_unknown,
                                                      std::size_t limit) const {
    const Impl& d = *impl_;
    if (max_edit_distance < 0 || max_edit_distance > d.max_distance) {
        throw std::invalid_argument("max_edit_distance must be between 0 and the dictionary edit distance");
    }
    LookupScratch& scratch = lookup_scratch();
    utf8_decode_into(input, scratch.text);

    std::shared_lock lock = d.read_lock();
    while (d.pending()) {
        // Keys added before the first lookup are indexed in one go, under the exclusive lock.
        lock.unlock();
        {
            const std::lock_guard gate(impl_->gate);
            const std::unique_lock exclusive(impl_->mutex);
            impl_->index_pending();
        }
        lock = d.read_lock();
    }

    LookupMemo& memo = LookupMemo::local();
    memo.bind(d.uid, d.generation);
    LookupMemo::make_key(scratch.memo_key, input, verbosity, max_edit_distance, include_unknown, limit);
    if (auto remembered = memo.fetch(scratch.memo_key)) return std::move(*remembered);

    Impl::Lookup search(d, scratch, scratch.text, verbosity, max_edit_distance, limit);
    const std::vector<Found>& found = search.run();
    std::vector<SpellingSuggestion> out;
    out.reserve(found.size() + 1);
    for (const Found& f : found) {
        SpellingSuggestion suggestion;
        suggestion.term = utf8_encode(std::u32string_view(d.key_data(f.id), static_cast<std::size_t>(d.key_length(f.id))));
        suggestion.distance = f.distance;
        suggestion.count = d.counts[f.id];
        out.push_back(std::move(suggestion));
    }
    if (found.empty() && include_unknown && limit > 0) out.push_back({std::string(input), max_edit_distance + 1, 0});
    memo.remember(scratch.memo_key, out);
    return out;
}

bool SpellingIndex::contains(std::string_view key) const { return count(key) > 0; }

std::int64_t SpellingIndex::count(std::string_view key) const {
    std::u32string cps;
    utf8_decode_into(key, cps);
    const auto lock = impl_->read_lock();
    const std::ptrdiff_t id = impl_->find_key(cps.data(), cps.size());
    return id < 0 ? 0 : impl_->counts[static_cast<std::size_t>(id)];
}

std::size_t SpellingIndex::size() const {
    const auto lock = impl_->read_lock();
    return impl_->key_count();
}

int SpellingIndex::max_dictionary_edit_distance() const { return impl_->max_distance; }
int SpellingIndex::prefix_length() const { return impl_->prefix; }

}  // namespace morlisse
