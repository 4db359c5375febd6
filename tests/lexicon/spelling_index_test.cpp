/*
 * Checks a spelling index, which finds listed words within a given number of edits, against a
 * plain scan that measures the distance to the stored keys. Random words go into both with the
 * same counts and in the same order, and their lookups must then agree in content and in sequence.
 * Fixed tables add cases whose answers can be checked by eye, and further tests cover counts,
 * remembered results, refused arguments, broken input and lookups during additions. The random
 * generators have fixed seeds, so the drawn values depend on the order of the calls to them.
 */
#include "morlisse/lexicon/spelling_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <ostream>
#include <thread>
#include <vector>

namespace morlisse {

// Stands in the named namespace, outside the unnamed one, because GoogleTest finds it through the
// namespace of its argument. Without it a failed comparison would print the raw bytes of a
// suggestion.
void PrintTo(const SpellingSuggestion& s, std::ostream* out) {
    *out << '{' << s.term << ", " << s.distance << ", " << s.count << '}';
}

namespace {

// ---- Naive reference (tests only): every key scanned with a full OSA table ------------------------------------------

std::u32string decode(std::string_view text) {
    // Distances count code points, not bytes, so the text is decoded first. The input must be
    // well-formed UTF-8, since the lead byte alone decides how many bytes are read after it.
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // Each continuation byte adds six bits. For é, stored as C3 A9, the lead byte leaves 3,
        // and 3 * 64 + 0x29 gives 0xE9.
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Fewer random lookups in the sanitizer build, where the naive scan is slow.
#if defined(__SANITIZE_ADDRESS__)
constexpr int LOOKUP_SCALE = 10;
#else
// Divides the number of random lookups: 2000 per configuration stay 2000 here and become 200 with
// the divisor of 10.
constexpr int LOOKUP_SCALE = 1;
#endif

// Fills a table in which cell (i, j) holds the fewest edits between the first i letters of a and
// the first j of b. Insertions, deletions, substitutions and swaps of neighbours cost 1 each. A
// swapped pair is not edited again, so "ca" to "abc" costs 3 and not 2.
int reference_osa(const std::u32string& a, const std::u32string& b) {
    const std::size_t w = b.size() + 1;
    // The buffer is kept between calls to avoid an allocation for each key scanned. The assign
    // below sets its size and clears it, so nothing carries over from the previous pair of words.
    static thread_local std::vector<int> d;
    d.assign((a.size() + 1) * w, 0);
    // The borders compare with an empty word: reaching or removing i letters takes i edits. The
    // main loop reads these cells, so they have to be set first.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i * w] = static_cast<int>(i);
    for (std::size_t j = 0; j <= b.size(); ++j) d[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int v = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1, d[(i - 1) * w + j - 1] + cost});
            // The swap step looks two cells back on the diagonal. For "masion" and "maison" at i =
            // j = 4 the letters cross, so the cell becomes d(2, 2) + 1 = 1, where two
            // substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, d[(i - 2) * w + j - 2] + 1);
            d[i * w + j] = v;
        }
    }
    return d[a.size() * w + b.size()];
}

// The slow model that the real index is measured against. Its three vectors run in parallel:
// position i means the same key in each, and that position also serves as the insertion rank when
// results tie.
struct ReferenceIndex {
    std::vector<std::string> keys;  // insertion order
    std::vector<std::u32string> decoded;
    std::vector<std::int64_t> counts;

    // A repeated key adds to its count and keeps its first position, as the index must do too.
    // Callers pass nonempty keys and counts above 0, because create_entry ignores others and the
    // two sides would drift apart.
    void add(const std::string& key, std::int64_t count) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                counts[i] += count;
                return;
            }
        }
        keys.push_back(key);
        decoded.push_back(decode(key));
        counts.push_back(count);
    }

    std::vector<SpellingSuggestion> lookup(const std::string& input, SpellingVerbosity verbosity, int max,
                                           bool include_unknown) const {
        const std::u32string text = decode(input);
        std::vector<std::pair<std::size_t, int>> hits;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The distance is at least the difference in length.
            const auto gap = static_cast<int>(std::max(text.size(), decoded[i].size()) - std::min(text.size(), decoded[i].size()));
            // Skipping here saves the table for keys that cannot match: a word of 9 letters is at
            // least 3 edits from one of 6. It leaves the result unchanged.
            if (gap > max) continue;
            const int distance = reference_osa(text, decoded[i]);
            if (distance <= max) hits.emplace_back(i, distance);
        }
        // Closest keeps each hit at the smallest distance found, not a single best one, so several
        // suggestions may remain.
        if (verbosity == SpellingVerbosity::closest && !hits.empty()) {
            int smallest = max;
            for (const auto& [i, distance] : hits) smallest = std::min(smallest, distance);
            std::erase_if(hits, [&](const auto& hit) { return hit.second != smallest; });
        }
        // Order is distance first, then higher count. The hits were gathered by position, so the
        // stable sort leaves full ties in insertion order; an ordinary sort could shuffle them and
        // make the comparison fail at random.
        std::stable_sort(hits.begin(), hits.end(), [&](const auto& x, const auto& y) {
            if (x.second != y.second) return x.second < y.second;
            return counts[x.first] > counts[y.first];
        });
        std::vector<SpellingSuggestion> out;
        for (const auto& [i, distance] : hits) out.push_back({keys[i], distance, counts[i]});
        // When nothing is found, the input itself may stand in, marked by a distance one past the
        // limit and a count of 0, so it cannot be mistaken for a listed word.
        if (out.empty() && include_unknown) out.push_back({input, max + 1, 0});
        return out;
    }
};

// ---- Random vocabulary with accents, apostrophes, hyphens and dense neighbourhoods -------------------------------

const std::vector<std::string> LETTERS = {"a", "b", "c", "d", "e", "é", "è", "ê", "à", "ç", "i", "l", "m", "n",
                                          "o", "œ", "r", "s", "t", "u", "'", "-"};

// Cuts a word into whole code points, so that later edits move or drop é as one letter and never
// leave half of it behind, which decode could not read.
std::vector<std::string> split_letters(const std::string& word) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < word.size();) {
        const auto b = static_cast<unsigned char>(word[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(word.substr(i, n));
        i += n;
    }
    return out;
}

std::string join(const std::vector<std::string>& letters) {
    std::string out;
    for (const auto& l : letters) out += l;
    return out;
}

// Applies random edits to a word. The result lies at most that many edits away but may be closer:
// a substitution can pick the letter already there, two edits can cancel out, and a deletion or
// swap does nothing on a word too short for it.
std::string edit(const std::string& word, int edits, std::mt19937& rng) {
    std::vector<std::string> letters = split_letters(word);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int e = 0; e < edits; ++e) {
        const auto pick_letter = [&] { return LETTERS[rng() % LETTERS.size()]; };
        switch (kind(rng)) {
            case 0:  // insertion
                // The extra 1 allows insertion after the last letter. It also keeps the divisor
                // above 0 for an empty word, which is how inputs are grown from nothing.
                letters.insert(letters.begin() + static_cast<long>(rng() % (letters.size() + 1)), pick_letter());
                break;
            case 1:  // deletion
                if (!letters.empty()) letters.erase(letters.begin() + static_cast<long>(rng() % letters.size()));
                break;
            case 2:  // substitution
                if (!letters.empty()) letters[rng() % letters.size()] = pick_letter();
                break;
            default:  // adjacent swap
                if (letters.size() >= 2) {
                    // The first index stops two short of the size, so its right neighbour exists:
                    // with 5 letters it runs from 0 to 3.
                    const std::size_t i = rng() % (letters.size() - 1);
                    std::swap(letters[i], letters[i + 1]);
                }
                break;
        }
    }
    return join(letters);
}

// Makes a reproducible list of nonempty words from the given generator. The same word may come up
// twice, which exercises the adding of counts, and longest limits fresh words alone, as variants
// can grow beyond it.
std::vector<std::string> make_vocabulary(std::size_t size, std::mt19937& rng, int longest = 14) {
    std::vector<std::string> words;
    std::uniform_int_distribution<int> length(1, longest);
    while (words.size() < size) {
        // A third are close variants of earlier words, so that lookups meet many keys within a few edits.
        if (!words.empty() && rng() % 3 == 0) {
            // One or two edits on an earlier word, which may itself be a variant, so that chains
            // of close neighbours build up.
            words.push_back(edit(words[rng() % words.size()], 1 + static_cast<int>(rng() % 2), rng));
        } else {
            std::vector<std::string> letters;
            // Every fourth letter, at positions 3, 7 and 11, is drawn from the first five of the
            // alphabet instead of the whole of it.
            const int n = length(rng);
            // Repeated letters stress the handling of identical deletes.
            for (int i = 0; i < n; ++i) letters.push_back(LETTERS[rng() % (i % 4 == 3 ? 5 : LETTERS.size())]);
            words.push_back(join(letters));
        }
        // Deleting from a one-letter word can leave nothing. Such a word is dropped and the loop
        // draws again, so the list still reaches its full size.
        if (words.back().empty()) words.pop_back();
    }
    return words;
}

std::string describe(const std::vector<SpellingSuggestion>& suggestions) {
    std::string out;
    for (const auto& s : suggestions) out += s.term + "/" + std::to_string(s.distance) + "/" + std::to_string(s.count) + " ";
    return out;
}

// Draws inputs and options, asks both sides and compares the full list and a shortened one. A
// failed assertion leaves just this function, so the calling test goes on with its next step.
void expect_same_lookups(const SpellingIndex& index, const ReferenceIndex& reference,
                         const std::vector<std::string>& vocabulary, int lookups, std::mt19937& rng) {
    const int dictionary = index.max_dictionary_edit_distance();
    for (int n = 0; n < lookups; ++n) {
        const std::string base = vocabulary[rng() % vocabulary.size()];
        // One input in ten is built from up to six random edits on an empty word and may resemble
        // no key; the others are listed words with 0 to 3 edits, so exact, near and missing
        // matches all occur.
        const std::string input = rng() % 10 == 0 ? edit("", 1 + static_cast<int>(rng() % 6), rng)
                                                  : edit(base, static_cast<int>(rng() % 4), rng);
        const auto verbosity = rng() % 2 == 0 ? SpellingVerbosity::closest : SpellingVerbosity::all;
        // The limit runs from 0, which allows exact matches alone, up to and including the largest
        // distance the index was made for.
        const int max = static_cast<int>(rng() % (dictionary + 1));
        const bool include_unknown = rng() % 2 == 0;
        const auto expected = reference.lookup(input, verbosity, max, include_unknown);
        const auto actual = index.lookup(input, verbosity, max, include_unknown);
        ASSERT_EQ(actual, expected) << "input '" << input << "' max " << max << " verbosity "
                                    << (verbosity == SpellingVerbosity::all ? "all" : "closest") << "\n actual: "
                                    << describe(actual) << "\n expected: " << describe(expected);
        // The first `limit` only: exactly the head of the full list.
        const std::size_t limit = rng() % 4 == 0 ? 0 : rng() % 2 == 0 ? 1 + rng() % 4 : 1 + rng() % 40;
        // A limit of 0 asks for no results, so the head must be empty, even where an unknown input
        // would otherwise be returned. It does not mean "no limit".
        const auto head = index.lookup(input, verbosity, max, include_unknown, limit);
        const std::vector<SpellingSuggestion> expected_head(
            expected.begin(), expected.begin() + static_cast<long>(std::min(limit, expected.size())));
        ASSERT_EQ(head, expected_head) << "input '" << input << "' max " << max << " limit " << limit
                                       << "\n actual: " << describe(head) << "\n expected: " << describe(expected_head);
    }
}

// ---- Agreement with the brute-force scan ---------------------------------------------------------------------------

TEST(SpellingIndexTest, LookupsAgreeWithBruteForceScan) {
    struct Config {
        int distance;
        int prefix;
    };
    // Keys longer than the length that index entries record exactly (15), with prefixes below and above it.
    for (const Config config : {Config{3, 7}, Config{2, 7}, Config{3, 4}, Config{2, 3}, Config{1, 1}, Config{3, 16},
                                Config{2, 20}}) {
        SCOPED_TRACE("distance " + std::to_string(config.distance) + " prefix " + std::to_string(config.prefix));
        // Each pair of settings gets its own seed, 1234 + 73 for distance 3 and prefix 7, so a
        // failure repeats exactly and the vocabularies differ from one setting to the next.
        std::mt19937 rng(1234u + static_cast<unsigned>(config.prefix * 10 + config.distance));
        // Long prefixes need long words: with a prefix of 16 or 20, words of up to 14 letters
        // would rarely reach past it, so fresh words go up to 22.
        const std::vector<std::string> vocabulary = make_vocabulary(2500, rng, config.prefix > 7 ? 22 : 14);
        SpellingIndex index(config.distance, config.prefix);
        ReferenceIndex reference;
        for (const std::string& word : vocabulary) {
            // Few distinct counts, so that ties fall back to insertion order.
            const std::int64_t count = 1 + static_cast<std::int64_t>(rng() % 4);
            index.create_entry(word, count);
            reference.add(word, count);
        }
        // The list contains repeats, so the size is compared with the distinct keys of the
        // reference and not with the 2500 words added.
        ASSERT_EQ(index.size(), reference.keys.size());
        expect_same_lookups(index, reference, vocabulary, 2000 / LOOKUP_SCALE, rng);
    }
}

TEST(SpellingIndexTest, EntriesAddedAfterLookupsAreFound) {
    std::mt19937 rng(99);
    // The 9000 words go in by four uneven batches with lookups between them, so the index answers
    // soon after a small addition of 100 words as well as after a large one of 5000.
    const std::vector<std::string> vocabulary = make_vocabulary(9000, rng);
    SpellingIndex index;
    ReferenceIndex reference;
    std::size_t next = 0;
    // A first batch, then additions between lookups: the side table, then its merge (after 4096 side keys).
    for (const std::size_t until : {std::size_t{1500}, std::size_t{1600}, std::size_t{4000}, std::size_t{9000}}) {
        for (; next < until; ++next) {
            const std::int64_t count = 1 + static_cast<std::int64_t>(rng() % 3);
            index.create_entry(vocabulary[next], count);
            reference.add(vocabulary[next], count);
        }
        // Inputs are drawn from the words added so far. Later ones would mostly test misses and
        // say little about whether the newest entries are found.
        const std::vector<std::string> seen(vocabulary.begin(), vocabulary.begin() + static_cast<long>(next));
        expect_same_lookups(index, reference, seen, 400 / LOOKUP_SCALE, rng);
    }
}

// ---- Behaviour table ---------------------------------------------------------------------------------------------------

TEST(SpellingIndexTest, LookupBehaviour) {
    // The default index has to allow distance 3, since one of the cases below asks for it and a
    // greater distance than the index was made for throws.
    SpellingIndex index;
    const std::vector<std::pair<std::string, std::int64_t>> entries = {
        {"maison", 500}, {"raison", 300}, {"saison", 300}, {"maisons", 40}, {"maçon", 20},
        {"eleve", 80},   {"elevé", 5},    {"a", 900},      {"au", 700},     {"aujourd'hui", 60}};
    for (const auto& [key, count] : entries) index.create_entry(key, count);

    using V = SpellingVerbosity;
    struct Case {
        std::string input;
        V verbosity;
        int max;
        bool include_unknown;
        std::vector<SpellingSuggestion> expected;
    };
    // Distances can be followed by hand: élève needs two substitutions to become eleve, while
    // counting bytes would make it 4 edits. For "ua", dropping the u gives a and swapping gives
    // au, both at 1, so the higher count of a puts it first.
    const std::vector<Case> cases = {
        // A listed key alone in closest, first at distance 0 in all.
        {"maison", V::closest, 2, false, {{"maison", 0, 500}}},
        {"maison", V::all, 1, false, {{"maison", 0, 500}, {"raison", 1, 300}, {"saison", 1, 300}, {"maisons", 1, 40}}},
        // Equal counts keep the insertion order of their keys.
        {"laison", V::closest, 2, false, {{"maison", 1, 500}, {"raison", 1, 300}, {"saison", 1, 300}}},
        // An adjacent swap is one edit; an accented letter is one code point.
        {"masion", V::closest, 2, false, {{"maison", 1, 500}}},
        {"maçons", V::closest, 1, false, {{"maçon", 1, 20}}},
        {"élève", V::closest, 2, false, {{"eleve", 2, 80}}},
        {"élevé", V::all, 2, false, {{"elevé", 1, 5}, {"eleve", 2, 80}}},
        {"aujourdhui", V::closest, 2, false, {{"aujourd'hui", 1, 60}}},
        // Nothing within the distance: empty, or the input itself past the distance.
        {"xyzxyz", V::closest, 2, false, {}},
        {"xyzxyz", V::closest, 2, true, {{"xyzxyz", 3, 0}}},
        {"xyzxyz", V::all, 3, true, {{"xyzxyz", 4, 0}}},
        {"maisonx", V::closest, 0, true, {{"maisonx", 1, 0}}},
        // Short inputs reach keys through the empty delete.
        {"o", V::all, 1, false, {{"a", 1, 900}}},
        {"ua", V::closest, 1, false, {{"a", 1, 900}, {"au", 1, 700}}},
        {"", V::all, 1, false, {{"a", 1, 900}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.lookup(c.input, c.verbosity, c.max, c.include_unknown), c.expected)
            << c.input << " max " << c.max << ": " << describe(index.lookup(c.input, c.verbosity, c.max, c.include_unknown));
    }
}

TEST(SpellingIndexTest, CountsAddUpAndAccessorsAnswer) {
    SpellingIndex index(2, 5);
    EXPECT_EQ(index.max_dictionary_edit_distance(), 2);
    EXPECT_EQ(index.prefix_length(), 5);
    // Reserving room must leave the content alone: the size checked further down counts just the
    // keys that were really added.
    index.reserve(10);
    index.create_entry("chat", 10);
    index.create_entry("chat", 7);
    index.create_entry("chien", 3);
    index.create_entry("", 5);       // ignored
    index.create_entry("rien", 0);   // ignored
    index.create_entry("rien", -4);  // ignored
    index.create_entry("géant", std::numeric_limits<std::int64_t>::max());
    index.create_entry("géant", 5);  // saturates
    // The three keys are chat, chien and géant. The repeated chat and géant add no key, and the
    // ignored entries leave no trace, so rien has the count 0 like a word never mentioned.
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.count("chat"), 17);
    // Adding 5 to the largest 64-bit value must stop there; wrapping around would turn the most
    // frequent word into one with a negative count and put it last.
    EXPECT_EQ(index.count("géant"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(index.count("rien"), 0);
    EXPECT_TRUE(index.contains("chien"));
    EXPECT_FALSE(index.contains("chiens"));
    EXPECT_FALSE(index.contains(""));
    EXPECT_EQ(index.lookup("chat", SpellingVerbosity::closest, 2), (std::vector<SpellingSuggestion>{{"chat", 0, 17}}));
    // A new count changes the order of later lookups.
    index.create_entry("chut", 20);
    EXPECT_EQ(index.lookup("chbt", SpellingVerbosity::all, 1),
              (std::vector<SpellingSuggestion>{{"chut", 1, 20}, {"chat", 1, 17}}));
}

// Lookups are remembered per thread; an addition of any kind, to this index only, makes them look again.
TEST(SpellingIndexTest, RepeatedLookupsFollowAdditions) {
    SpellingIndex index;
    // Receives the same queries as the first index, so a result remembered for one would show up
    // as a wrong word in the other.
    SpellingIndex other;
    index.create_entry("chat", 10);
    index.create_entry("chas", 5);
    other.create_entry("chut", 3);
    using V = SpellingVerbosity;
    const auto both = [&] { return index.lookup("chot", V::all, 1, false, 8); };
    // Only chat is one edit from "chot"; chas differs in two letters and stays out, so the next
    // key that appears in this list must come from an addition.
    EXPECT_EQ(both(), (std::vector<SpellingSuggestion>{{"chat", 1, 10}}));
    EXPECT_EQ(other.lookup("chot", V::all, 1, false, 8), (std::vector<SpellingSuggestion>{{"chut", 1, 3}}));
    EXPECT_EQ(both(), (std::vector<SpellingSuggestion>{{"chat", 1, 10}}));
    index.create_entry("chou", 20);  // a new key
    EXPECT_EQ(both(), (std::vector<SpellingSuggestion>{{"chou", 1, 20}, {"chat", 1, 10}}));
    index.create_entry("chat", 15);  // a new count
    // The count rises to 10 + 15 = 25 and lifts chat over the 20 of chou. A remembered list would
    // still show the old order here.
    EXPECT_EQ(both(), (std::vector<SpellingSuggestion>{{"chat", 1, 25}, {"chou", 1, 20}}));
    // The same query with another limit must not be answered from the list remembered for 8
    // results.
    EXPECT_EQ(index.lookup("chot", V::all, 1, false, 1), (std::vector<SpellingSuggestion>{{"chat", 1, 25}}));
    EXPECT_EQ(other.lookup("chot", V::all, 1, false, 8), (std::vector<SpellingSuggestion>{{"chut", 1, 3}}));
}

TEST(SpellingIndexTest, RejectsDistancesBeyondTheDictionary) {
    SpellingIndex index(2, 7);
    index.create_entry("mot", 1);
    // The distance is checked against both ends: below 0 and above the 2 the index was made for,
    // with 3 as the first value too large. It is refused, not lowered to fit, even though the word
    // itself is listed.
    for (const int bad : {-1, 3, 10}) {
        EXPECT_THROW(index.lookup("mot", SpellingVerbosity::all, bad), std::invalid_argument) << bad;
    }
    // The constructor refuses a negative distance, an empty prefix and a prefix shorter than the
    // distance. Equal values are accepted, as the configuration with 1 and 1 shows.
    EXPECT_THROW(SpellingIndex(-1, 7), std::invalid_argument);
    EXPECT_THROW(SpellingIndex(3, 0), std::invalid_argument);
    EXPECT_THROW(SpellingIndex(3, 2), std::invalid_argument);
}

TEST(SpellingIndexTest, InvalidUtf8IsLookedUpWithoutHarm) {
    SpellingIndex index;
    index.create_entry("mot", 4);
    // Ends in a lead byte with nothing after it. Whether that byte counts as one odd letter or is
    // dropped, "mot" is one edit away. The answers are written out here, since the reference
    // decoder needs well-formed text.
    const std::string bad = std::string("mo") + '\xC3';
    EXPECT_EQ(index.lookup(bad, SpellingVerbosity::closest, 1), (std::vector<SpellingSuggestion>{{"mot", 1, 4}}));
    // Nothing lies within one edit of these bytes, so the input comes back as unknown at distance
    // 1 + 1 = 2.
    EXPECT_EQ(index.lookup("\xFF\xFE", SpellingVerbosity::closest, 1, true).front().distance, 2);
}

TEST(SpellingIndexTest, LookupsRunWhileEntriesAreAdded) {
    SpellingIndex index;
    std::mt19937 rng(7);
    const std::vector<std::string> vocabulary = make_vocabulary(5000, rng);
    // The first 2000 words are in place before a reader starts and are the ones readers ask for,
    // so a lookup that fails to find its word is a real miss and not a matter of timing.
    for (std::size_t i = 0; i < 2000; ++i) index.create_entry(vocabulary[i], 1);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> misses{0};
    for (int t = 0; t < 3; ++t) {
        // The thread number is captured by value because the loop variable changes and ends while
        // the threads run. It seeds a generator for each thread, as a shared one would be a data
        // race.
        readers.emplace_back([&, t] {
            std::mt19937 local(static_cast<unsigned>(t));
            while (!done.load()) {
                const std::string& word = vocabulary[local() % 2000];
                const auto found = index.lookup(word, SpellingVerbosity::closest, 2);
                // An exact key must come first at distance 0. Misses are counted in an atomic and
                // checked after the threads have ended, which keeps the assertion in the main
                // thread.
                if (found.empty() || found.front().term != word) ++misses;
                // The result is not used; the wider search with edited words is there to read more
                // of the index while it changes.
                index.lookup(edit(word, 2, local), SpellingVerbosity::all, 2);
            }
        });
    }
    for (std::size_t i = 2000; i < vocabulary.size(); ++i) index.create_entry(vocabulary[i], 2);
    // The flag has to be set before the joins, because readers loop until they see it and joining
    // first would wait forever.
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(index.lookup(vocabulary.back(), SpellingVerbosity::closest, 2).front().term, vocabulary.back());
}

}  // namespace
}  // namespace morlisse
