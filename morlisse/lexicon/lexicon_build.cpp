// Building the lexicon: the add-word step over the frequency list and the system word lists, the n-gram scores and
// the preferred surfaces.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <tsl/ordered_set.h>

#include "morlisse/base/bit_mix.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

// Turns a word-frequency list, and optionally the system word lists, into the tables a
// LexiconStore is made from. A build takes the most frequent words first and passes each through
// one add-word step that fills the key, surface, prefix, n-gram and spelling tables together. The
// system lists then go through the same step with a fixed fallback frequency. N-gram counts become
// scores once the last word is in, the spelling index is laid out, and the tables are moved into
// the store. The constructor derives the preferred surfaces from them and loads the quoted
// entities. The tables refer to one another by insertion position, so their entries must keep that
// order.
std::int64_t zipf_to_count(double zipf) {
    // Below a Zipf value of 1 the exponent stays 0, so the count is 1. A value of 2.05 gives
    // 10^1.05 = 11.2, hence 11, and 3.5 gives 10^2.5 = 316.2, hence 316.
    double exponent = std::max(0.0, zipf - 1.0);
    double value = std::pow(10.0, exponent);
    // Converting a double beyond the int64 range is undefined behaviour, so huge values saturate
    // here. The negated test also catches a NaN.
    if (!(value < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(value));
}

// A Zipf value of 1.5 or less gives 0, 4.25 gives 0.5, and 7 or more gives 1.
double bounded_zipf(double zipf) { return clamp((zipf - 1.5) / 5.5, 0.0, 1.0); }

// Asks the shared "best" list whatever list a lexicon was built from; the member function of the
// same name asks the lexicon's own source instead.
double dynamic_zipf(std::string_view text) { return WordFrequencyList::shared("best")->zipf_frequency(text); }

// Works on the cleaned surface, where apostrophes are already straight, so one comparison finds
// them all. "l'été" scores 5: two accented letters at 2 each and one apostrophe. The score breaks
// ties between surfaces of equal frequency when the preferred forms are chosen.
std::int64_t surface_variant_richness(std::string_view token) {
    std::string surface = token_surface(token);
    if (surface.empty()) return 0;
    std::int64_t accented = 0;
    std::int64_t marks = 0;
    std::u32string cps = utf8_decode(surface);
    std::string one;
    for (char32_t c : cps) {
        if (c == U'\'' || c == U'-') {
            ++marks;
            continue;
        }
        // ASCII characters carry no accent, which spares most letters the two conversions below.
        if (c < 0x80) continue;
        one.clear();
        utf8_append(one, c);
        // A character counts as accented only if stripping accents changes it, so a non-ASCII
        // character without an accent adds nothing.
        if (lower_straight_bare(one) != lower_straight(one)) ++accented;
    }
    return 2 * accented + marks;
}

const std::vector<SystemWordList>& system_word_lists() {
    // The order matters: a word takes the fallback value of the first list that holds it, because
    // later lists skip it as seen. A word in both /usr/share/dict/french and a hunspell list is
    // therefore added at 2.05, not 2.25.
    static const std::vector<SystemWordList> lists{
        {"/usr/share/dict/french", false, 2.05},
        {"/usr/share/hunspell/fr_FR.dic", true, 2.25},
        {"/usr/share/hunspell/fr.dic", true, 2.25},
        {"/usr/share/myspell/dicts/fr_FR.dic", true, 2.25},
        {"/usr/share/myspell/dicts/fr.dic", true, 2.25},
    };
    return lists;
}

namespace {

// Packed n-grams keep their first code point in the high bits; mix them all into the low bits the table masks.
struct PackedNgramHash {
    std::size_t operator()(std::uint64_t x) const noexcept { return static_cast<std::size_t>(mix_bits_once(x)); }
};
using CodePointCounter = OrderedMap<std::uint64_t, std::int64_t, PackedNgramHash>;

// Everything the add-word step fills, with reusable scratch buffers so that a word costs no allocation beyond the
// entries it creates.
struct LexiconBuilder {
    std::int64_t max_prefix_len = 12;
    ZipfTable word_zipf;
    SurfaceTable canonical_forms;
    ZipfTable surface_zipf;
    // Grows in step with surface_zipf, one entry per new surface, so that the preferred forms can
    // be chosen without normalizing each surface again.
    std::vector<std::uint32_t> surface_key_positions;  // per surface: its key's position in word_zipf
    PrefixTable prefix_stats;
    CodePointCounter bigrams;
    CodePointCounter trigrams;
    SpellingIndex symspell;

    std::string surface;
    std::string key;
    std::u32string key_cps;

    LexiconBuilder(const EngineConfig& config, std::size_t expected_words)
        : max_prefix_len(config.max_prefix_len),
          symspell(static_cast<int>(config.symspell_dict_edit_distance),
                   static_cast<int>(config.symspell_prefix_len)) {
        word_zipf.reserve(expected_words);
        canonical_forms.reserve(expected_words);
        surface_zipf.reserve(expected_words);
        surface_key_positions.reserve(expected_words);
        // An estimate of 1.75 prefix nodes per expected word (1,000 words reserve 1,750). It only
        // sizes the table and does not limit it.
        prefix_stats.reserve(expected_words * 2 - expected_words / 4);
        symspell.reserve(expected_words);
    }

    // Adds the word whose surface and key are in `surface` and `key`; gives the surface's position in
    // surface_zipf (SIZE_MAX when it is not stored there).
    std::size_t add_current(double z) {
        if (surface.empty() || key.empty()) return SIZE_MAX;

        // The key first: a new surface records its key's position.
        auto w = word_zipf.find(std::string_view(key));
        std::size_t key_position = SIZE_MAX;
        if (w == word_zipf.end()) {
            if (z >= 0.0) {
                key_position = word_zipf.size();
                word_zipf.emplace(key, z);
                canonical_forms.emplace(key, surface);
            }
        } else {
            key_position = static_cast<std::size_t>(w - word_zipf.begin());
            // On a tie the later surface wins: if "cote" and then "côte" arrive with the same
            // value, the canonical form of "cote" becomes "côte". The preferred forms settle ties
            // differently, by richness and then by first arrival.
            if (z >= w->second) {
                w.value() = z;
                // canonical_forms holds the same keys in the same order.
                (canonical_forms.begin() + static_cast<std::ptrdiff_t>(key_position)).value() = surface;
            }
        }

        std::size_t surface_position = SIZE_MAX;
        auto s = surface_zipf.find(std::string_view(surface));
        if (s == surface_zipf.end()) {
            if (z >= 0.0) {
                surface_position = surface_zipf.size();
                surface_zipf.emplace(surface, z);
                // The position is valid here: a non-negative z has either found the key or just
                // created it above.
                surface_key_positions.push_back(static_cast<std::uint32_t>(key_position));
            }
        } else {
            surface_position = static_cast<std::size_t>(s - surface_zipf.begin());
            if (z >= s->second) s.value() = z;
        }

        key_cps.clear();
        // In an ASCII key each byte is one code point, so it is copied without decoding.
        if (is_ascii(key)) {
            for (char c : key) key_cps.push_back(static_cast<unsigned char>(c));
        } else {
            utf8_decode_into(key, key_cps);
        }
        const std::size_t length = key_cps.size();

        // Prefix lengths count code points, not bytes. A zero or negative limit holds no prefix;
        // without the test, a negative one would become a huge unsigned number.
        const std::size_t held = std::min<std::size_t>(length, max_prefix_len > 0 ? max_prefix_len : 0);
        PrefixTable::Node node = PrefixTable::ROOT_NODE;
        for (std::size_t p = 1; p <= held; ++p) {
            node = prefix_stats.child_or_add(node, key_cps[p - 1]);
            PrefixStats& stats = prefix_stats.stats(node);
            if (z > stats.best_zipf) stats.best_zipf = z;
            // A prefix shorter than the word has a continuation; the whole word is not a
            // continuation of itself. For "ete", "e" and "et" count one each while "ete" only
            // updates its best value. A word cut at the length limit counts as a continuation of
            // its longest held prefix.
            if (p < length) {
                stats.continuation_count += 1;
                if (z > stats.continuation_best_zipf) stats.continuation_best_zipf = z;
            }
        }

        // N-grams of the accent-free surface, which is the key, padded with ^ and $.
        auto at = [&](std::size_t i) -> std::uint64_t {
            if (i == 0) return U'^';
            if (i == length + 1) return U'$';
            return key_cps[i - 1];
        };
        if (length >= 2) {
            // Each code point fits in 21 bits, so two or three pack into one 64-bit number without
            // overlap. A key of n letters gives n + 1 bigrams: "ete" gives ^e, et, te and e$.
            for (std::size_t i = 0; i + 2 <= length + 2; ++i) bigrams[(at(i) << 21) | at(i + 1)] += 1;
        }
        if (length >= 3) {
            // A key of n letters gives n trigrams: "ete" gives ^et, ete and te$. Like the bigrams,
            // they count one per addition, whatever the frequency of the word.
            for (std::size_t i = 0; i + 3 <= length + 2; ++i) {
                trigrams[(at(i) << 42) | (at(i + 1) << 21) | at(i + 2)] += 1;
            }
        }

        symspell.create_entry(key, zipf_to_count(z));
        return surface_position;
    }

    void add_word(std::string_view word, double z) {
        token_surface_and_key(word, surface, key);
        add_current(z);
    }
};

// Scores are logarithmic and relative to the most common n-gram, which gets exactly 1. If the
// highest count is 99, a count of 9 gives log(10) / log(100) = 0.5. Counts must be final before
// this runs, since a new maximum would change every score.
NgramTable score_ngrams(const CodePointCounter& counter, int n) {
    NgramTable table;
    if (counter.empty()) return table;
    std::int64_t highest = 0;
    for (const auto& [packed, count] : counter) highest = std::max(highest, count);
    // Each counter entry was created by an increment, so the highest count is at least 1 and the
    // denominator at least log(2), never zero.
    const double denominator = std::log(1.0 + static_cast<double>(highest));
    table.reserve(counter.size());
    std::string text;
    for (const auto& [packed, count] : counter) {
        text.clear();
        // Unpacks from the high bits down, which restores the reading order used when packing; n
        // must match the size the counter was filled with, or characters would be lost or null
        // ones added.
        for (int k = n - 1; k >= 0; --k) utf8_append(text, static_cast<char32_t>((packed >> (21 * k)) & 0x1FFFFF));
        table.emplace(text, std::log(1.0 + static_cast<double>(count)) / denominator);
    }
    return table;
}

// Device and inode tell that two paths lead to the same file, through a link for instance. The
// kind is part of the identity because it decides whether an opening line of digits is skipped.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool hunspell;
    bool operator==(const FileIdentity&) const = default;
};

// The words that the system lists gave so far, shared by all of them: a flag per position of surface_zipf, and a
// set for the rare word that surface_zipf does not store.
struct SeenSystemWords {
    std::vector<bool> at_surface;
    tsl::ordered_set<std::string, TextHash, std::equal_to<>> others;

    // Being in surface_zipf is not enough to count as seen: the word may come from the frequency
    // list alone, and then its flag is unset or beyond the end of the vector. Such a word is added
    // once more, which can raise it to the fallback value.
    bool contains(const LexiconBuilder& builder, std::string_view surface) const {
        auto it = builder.surface_zipf.find(surface);
        if (it != builder.surface_zipf.end()) {
            const auto position = static_cast<std::size_t>(it - builder.surface_zipf.begin());
            if (position < at_surface.size() && at_surface[position]) return true;
        }
        return others.contains(surface);
    }

    void add(std::string_view surface, std::size_t position) {
        // SIZE_MAX is what add_current returns for a word it did not store, so there is no
        // position to flag and the text itself is remembered.
        if (position == SIZE_MAX) {
            others.emplace(surface);
            return;
        }
        if (at_surface.size() <= position) at_surface.resize(position + 1, false);
        at_surface[position] = true;
    }
};

// Reads one system word list line by line (CR, LF and CRLF all end a line) and adds every word not seen yet.
// Returns false when a read error cut the file short. Undecodable bytes are dropped.
bool read_system_list(const SystemWordList& list, std::FILE* file, LexiconBuilder& builder, SeenSystemWords& seen) {
    constexpr std::size_t CHUNK = 1 << 16;
    std::string buffer;
    std::vector<char> chunk(CHUNK);
    bool first_line = true;

    std::u32string cps;
    std::string field;
    auto handle_line = [&](std::string_view raw) {
        cps.clear();
        // Decoding takes whole lines, never raw chunks, so a multi-byte character split between
        // two reads is complete by the time it gets here.
        utf8_decode_into(raw, cps, Utf8Errors::ignore);
        std::size_t begin = 0;
        std::size_t end = cps.size();
        while (begin < end && is_white_space(cps[begin])) ++begin;
        while (end > begin && is_white_space(cps[end - 1])) --end;
        // Blank lines are dropped before the first-line test, so they do not use it up. This also
        // absorbs the empty line that lies between the CR and LF of a CRLF.
        if (begin == end) return;
        if (first_line) {
            first_line = false;
            // Only the first non-blank line of a hunspell file can be taken for the entry count; a
            // later line made of digits is treated as an entry.
            if (list.hunspell && std::all_of(cps.begin() + begin, cps.begin() + end,
                                             [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
                return;
            }
        }
        // The first white-space separated field, cut before the affix flags.
        std::size_t cut = begin;
        while (cut < end && !is_white_space(cps[cut]) && cps[cut] != U'/') ++cut;
        field.clear();
        for (std::size_t i = begin; i < cut; ++i) utf8_append(field, cps[i]);
        token_surface_and_key(field, builder.surface, builder.key);
        if (builder.surface.empty()) return;
        if (seen.contains(builder, builder.surface)) return;
        // The word is added first, and the position it returns is then flagged. add_current leaves
        // the `surface` buffer unchanged, so the text passed to the seen set is still this word.
        seen.add(builder.surface, builder.add_current(list.fallback_zipf));
    };

    while (true) {
        std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0) buffer.append(chunk.data(), got);
        std::size_t start = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            char c = buffer[i];
            if (c == '\n' || c == '\r') {
                handle_line(std::string_view(buffer).substr(start, i - start));
                start = i + 1;
            }
        }
        // Keeps the unfinished line at the front of the buffer, where the next chunk completes it.
        buffer.erase(0, start);
        // A short read means end of file or an error. After an error the unfinished line is
        // dropped, though words already added stay; at a normal end the last line counts even
        // without a line ending. A file that exactly fills its last chunk ends on the next read,
        // which returns nothing.
        if (got < chunk.size()) {
            if (std::ferror(file)) return false;
            if (!buffer.empty()) handle_line(buffer);
            return true;
        }
    }
}

void add_system_lists(const std::vector<SystemWordList>& lists, LexiconBuilder& builder) {
    SeenSystemWords seen;
    seen.at_surface.reserve(builder.surface_zipf.size() + 400000);
    std::vector<FileIdentity> fully_read;
    for (const SystemWordList& list : lists) {
        struct stat status {};
        // A list that is absent or cannot be opened is skipped silently, so a system with none of
        // them still gets a lexicon from the frequency list.
        if (::stat(list.path.c_str(), &status) != 0) continue;
        // The hunspell dictionaries are often one file under several names; a file read whole before under the
        // same kind can add no word that the shared seen set does not already hold.
        FileIdentity identity{status.st_dev, status.st_ino, list.hunspell};
        if (std::find(fully_read.begin(), fully_read.end(), identity) != fully_read.end()) continue;
        std::FILE* file = std::fopen(list.path.c_str(), "rb");
        if (file == nullptr) continue;
        bool complete = false;
        try {
            complete = read_system_list(list, file, builder, seen);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        std::fclose(file);
        // A file cut short by a read error is not recorded, so another path to it gets a fresh
        // attempt; the words it already gave are skipped as seen.
        if (complete) fully_read.push_back(identity);
    }
}

}  // namespace

std::shared_ptr<LexiconStore> LexiconStore::build(const EngineConfig& config,
                                                  std::shared_ptr<const WordFrequencyList> list) {
    return build(config, std::move(list), system_word_lists());
}

std::shared_ptr<LexiconStore> LexiconStore::build(const EngineConfig& config,
                                                  std::shared_ptr<const WordFrequencyList> list,
                                                  const std::vector<SystemWordList>& system_lists) {
    std::shared_ptr<const WordFrequencyList> frequency_source;
    if (list) {
        // Only a list given by the caller becomes the source for dynamic look-ups. Otherwise the
        // source stays null and the store loads "best" on first use, even when
        // config.frequency_wordlist names another list for the vocabulary.
        frequency_source = list;
    } else {
        list = WordFrequencyList::shared(config.frequency_wordlist);
    }
    // A negative vocab_n becomes 0 instead of wrapping to a huge unsigned size.
    const std::size_t vocab = config.vocab_n > 0 ? static_cast<std::size_t>(config.vocab_n) : 0;
    std::vector<FrequencyEntry> words = list->top_n_words(vocab);

    std::size_t expected = words.size();
    // Only reserves room for the system words; a larger or smaller number of them is still
    // handled.
    if (config.use_system_lexicon) expected += 350000;
    LexiconBuilder builder(config, expected);
    for (const FrequencyEntry& entry : words) builder.add_word(entry.word, entry.zipf);
    // The entries are already in the tables, so their memory is released before the system lists
    // make those tables grow.
    words.clear();
    words.shrink_to_fit();

    if (config.use_system_lexicon) add_system_lists(system_lists, builder);

    NgramTable bigram_scores = score_ngrams(builder.bigrams, 2);
    NgramTable trigram_scores = score_ngrams(builder.trigrams, 3);
    // The raw counters are no longer needed once scored; emptying them lowers the memory in use
    // while the spelling index is laid out.
    builder.bigrams = {};
    builder.trigrams = {};

    // The spelling index is laid out here, on the thread that builds the lexicon, not by the first lookup: that one
    // is the first key the user types.
    builder.symspell.build_index();
    return std::make_shared<LexiconStore>(config, std::move(builder.word_zipf), std::move(builder.canonical_forms),
                                          std::move(builder.surface_zipf), std::move(builder.surface_key_positions),
                                          std::move(builder.prefix_stats),
                                          std::move(bigram_scores), std::move(trigram_scores),
                                          std::move(builder.symspell), config.entity_store_path,
                                          std::move(frequency_source));
}

namespace {

// For each surface of surface_zipf (in its order), the position of its key in word_zipf (SIZE_MAX as uint32 when
// word_zipf lacks it).
std::vector<std::uint32_t> key_positions_of(const ZipfTable& surface_zipf, const ZipfTable& word_zipf) {
    std::vector<std::uint32_t> positions;
    positions.reserve(surface_zipf.size());
    for (const auto& [surface, value] : surface_zipf) {
        auto it = word_zipf.find(normalized_token(surface));
        positions.push_back(it == word_zipf.end() ? UINT32_MAX : static_cast<std::uint32_t>(it - word_zipf.begin()));
    }
    return positions;
}

// Walks the surfaces in insertion order: the first surface of a key is its preferred one until a later surface
// has a strictly greater (value, richness) pair. Keys come out in word_zipf's order.
SurfaceTable build_preferred_surface_forms(const ZipfTable& surface_zipf, const ZipfTable& word_zipf,
                                           std::vector<std::uint32_t> positions) {
    // A count that differs from the number of surfaces, as with the empty vector of the shorter
    // constructor, means the positions cannot be matched one to one, so they are worked out
    // afresh.
    if (positions.size() != surface_zipf.size()) positions = key_positions_of(surface_zipf, word_zipf);
    struct Choice {
        std::size_t surface_index = SIZE_MAX;
        double value = 0.0;
        std::int64_t richness = -1;  // computed when a tie needs it
    };
    std::vector<Choice> chosen(word_zipf.size());
    for (std::size_t index = 0; index < positions.size(); ++index) {
        const std::uint32_t position = positions[index];
        if (position == UINT32_MAX || position >= chosen.size()) continue;
        const auto& [surface, value] = *(surface_zipf.begin() + static_cast<std::ptrdiff_t>(index));
        Choice& current = chosen[position];
        if (current.surface_index == SIZE_MAX || value > current.value) {
            // The richness goes back to -1 because the stored one belonged to the surface just
            // replaced; it is computed again only if a later surface ties on value.
            current = Choice{index, value, -1};
            continue;
        }
        if (value < current.value) continue;
        if (current.richness < 0) {
            current.richness = surface_variant_richness(
                (surface_zipf.begin() + static_cast<std::ptrdiff_t>(current.surface_index))->first);
        }
        const std::int64_t richness = surface_variant_richness(surface);
        if (richness > current.richness) current = Choice{index, value, richness};
    }
    SurfaceTable preferred;
    preferred.reserve(word_zipf.size());
    std::size_t position = 0;
    for (auto it = word_zipf.begin(); it != word_zipf.end(); ++it, ++position) {
        const Choice& choice = chosen[position];
        // A key that no surface maps to gets no preferred form, so this table can hold fewer keys
        // than word_zipf and its positions must not be assumed to match.
        if (choice.surface_index == SIZE_MAX) continue;
        preferred.emplace(it->first, (surface_zipf.begin() + static_cast<std::ptrdiff_t>(choice.surface_index))->first);
    }
    return preferred;
}

}  // namespace

// Passes an empty position vector on, which makes the other constructor find each surface's key by
// normalizing it.
LexiconStore::LexiconStore(EngineConfig config_, ZipfTable word_zipf_, SurfaceTable canonical_forms_,
                           ZipfTable surface_zipf_, PrefixTable prefix_stats_, NgramTable bigram_scores_,
                           NgramTable trigram_scores_, SpellingIndex symspell_, std::string entity_store_path_,
                           std::shared_ptr<const WordFrequencyList> frequency_source)
    : LexiconStore(std::move(config_), std::move(word_zipf_), std::move(canonical_forms_), std::move(surface_zipf_),
                   {}, std::move(prefix_stats_), std::move(bigram_scores_), std::move(trigram_scores_),
                   std::move(symspell_), std::move(entity_store_path_), std::move(frequency_source)) {}

// Members are initialized in the order the class declares them, so word_zipf and surface_zipf are
// ready when the preferred forms are built from them. Here those names mean the members, not the
// parameters, which have been moved from. Declaring preferred_surface_forms before either table
// would make it read an unbuilt one.
LexiconStore::LexiconStore(EngineConfig config_, ZipfTable word_zipf_, SurfaceTable canonical_forms_,
                           ZipfTable surface_zipf_, std::vector<std::uint32_t> surface_key_positions,
                           PrefixTable prefix_stats_, NgramTable bigram_scores_, NgramTable trigram_scores_,
                           SpellingIndex symspell_, std::string entity_store_path_,
                           std::shared_ptr<const WordFrequencyList> frequency_source)
    : config(std::move(config_)),
      word_zipf(std::move(word_zipf_)),
      canonical_forms(std::move(canonical_forms_)),
      surface_zipf(std::move(surface_zipf_)),
      preferred_surface_forms(
          build_preferred_surface_forms(surface_zipf, word_zipf, std::move(surface_key_positions))),
      prefix_stats(std::move(prefix_stats_)),
      bigram_scores(std::move(bigram_scores_)),
      trigram_scores(std::move(trigram_scores_)),
      symspell(std::move(symspell_)),
      entity_store_path(std::move(entity_store_path_)),
      frequency_source_(std::move(frequency_source)) {
    // The two helpers called below require this lock to be held.
    std::lock_guard lock(entity_mutex_);
    // An empty snapshot is published first, so readers find a non-null one even when no entity
    // file is configured.
    publish_entities({});
    if (!entity_store_path.empty()) {
        // The file object must exist before loading, which relies on it. With an empty path it is
        // never created.
        entity_file_.emplace(entity_store_path);
        load_entities_locked();
    }
}

const WordFrequencyList& LexiconStore::frequency_source() const {
    // Concurrent first callers wait for a single load, and later calls only return the stored
    // list. A source given to the constructor is kept, so no list is loaded here in that case.
    std::call_once(frequency_source_once_, [this] {
        if (!frequency_source_) frequency_source_ = WordFrequencyList::shared("best");
    });
    return *frequency_source_;
}

double LexiconStore::dynamic_zipf(std::string_view text) const { return frequency_source().zipf_frequency(text); }

}  // namespace morlisse
