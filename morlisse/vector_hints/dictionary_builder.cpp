/*
 * Turns the lexicon and the stored learned corrections into three lists of points (an id, a sparse
 * vector, a JSON payload) and writes each as a JSONL file, with a manifest beside them.
 * build_all_exports drives the run: the three builders make their lists in memory, then the lists
 * are exported, then the manifest counts them. The lexicon and error builders start from
 * iter_top_words, so frequent words come first and win ties in the stable sorts; the learned
 * builder reads its own store. Ids follow the order of making, so a change of order renumbers the
 * points.
 */
#include "morlisse/vector_hints/dictionary_builder.hpp"
#include "morlisse/vector_hints/detail/dictionary_steps.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/learning/learned_file_ops.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/vector_hints/qdrant_names.hpp"

namespace morlisse {

namespace fs = std::filesystem;
using namespace dictionary_detail;

namespace {

// Syllables are cut to this number after the sort by count, so the least common ones are lost.
constexpr std::int64_t SYLLABLE_POINTS = 6000;
// The export is written in pieces of about this size.
constexpr std::size_t EXPORT_CHUNK_BYTES = 1 << 20;

// Used for payload figures only. The sorts run on the full values, so two points that show the
// same zipf may still be ordered by a later decimal.
double round4(double value) { return round_half_even(value, 4); }

// Unaccented letters only: rough_syllables keeps accents, so an accented vowel counts as a
// consonant there. "bébé" therefore has no place to cut and stays one piece.
bool is_plain_vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }

// A payload's opening members: collection_logical, collection, type.
Json payload_head(std::string_view logical, std::string_view actual, std::string_view type) {
    Json payload = Json::object();
    json_append_member(payload, "collection_logical", std::string(logical));
    json_append_member(payload, "collection", std::string(actual));
    json_append_member(payload, "type", std::string(type));
    return payload;
}

// Comes last in a payload. PointList::add calls it, so a builder that uses PointList must not add
// the member itself; learned_mapping_payload calls it because its points bypass PointList.
void close_payload(Json& payload) { json_append_member(payload, "lang", "fr"); }

// Numbers points 1, 2, 3 ... as they are made.
class PointList {
public:
    explicit PointList(const DictionaryBuildConfig& config) : vectorizer_(config.vector_size) {}

    // The payload is closed before it is moved into the point. The id is the size before the push
    // plus one, so ids start at 1 in each list.
    void add(std::string_view text, Json payload) {
        close_payload(payload);
        points_.push_back({points_.size() + 1, vectorizer_.encode_sparse(text), std::move(payload)});
    }
    // Gives the points away, so a builder calls it as its last step.
    std::vector<CollectionPoint> take() { return std::move(points_); }

private:
    HashedNgramVectorizer vectorizer_;
    std::vector<CollectionPoint> points_;
};

// Values counted and given the best frequency of their sources, kept in the order first met.
struct CountedBest {
    // Grows by 0.0 or 1.0 at a time, so the later cast to an integer for the payload loses
    // nothing.
    double count = 0.0;
    double best = 0.0;
};

// Sorts a copy of the table. Rows that `before` finds equal keep the order first met, so equal
// counts do not shuffle from run to run. `before` must be a strict order, as std::stable_sort
// requires.
template <class Compare>
std::vector<std::pair<std::string, CountedBest>> ranked(const OrderedMap<std::string, CountedBest>& table,
                                                        Compare before) {
    std::vector<std::pair<std::string, CountedBest>> rows(table.begin(), table.end());
    std::stable_sort(rows.begin(), rows.end(), before);
    return rows;
}

// Adds to the key's count and keeps the higher z: "mai" met with (1, 5.0) and then (1, 4.2) ends
// at count 2, best 5.0. Prefixes pass a count of 0 because their points carry only the frequency.
void keep_best(OrderedMap<std::string, CountedBest>& table, const std::string& key, double count, double z) {
    auto found = table.find(key);
    if (found == table.end()) {
        table.emplace(key, CountedBest{count, z});
    } else {
        found.value().count += count;
        found.value().best = std::max(found->second.best, z);
    }
}

std::string encode(std::u32string_view text) { return utf8_encode(text); }

std::string_view azerty_neighbours(char32_t c) {
    for (const auto& [letter, neighbours] : AZERTY_NEIGHBORS) {
        // Going through unsigned char keeps a byte from 0x80 up from widening to a huge code point
        // where char is signed.
        if (static_cast<char32_t>(static_cast<unsigned char>(letter)) == c) return neighbours;
    }
    // With an empty view, keyboard_substitutions makes no variant for the character.
    return {};
}

}  // namespace

// ---- Payloads and wire form ---------------------------------------------------------------------------------

Json learned_mapping_payload(std::string_view actual_collection, std::string_view typed_key,
                             const LearnedCandidate& record) {
    Json payload = payload_head(LEARNED_CORRECTIONS_COLLECTION, actual_collection, "learned_mapping");
    json_append_member(payload, "typed_form", std::string(typed_key));
    // The same value as typed_form: the store files its records under the key, not under the text
    // as it was typed.
    json_append_member(payload, "normalized", std::string(typed_key));
    json_append_member(payload, "correction", record.corrected_seq);
    json_append_member(payload, "count", record.count);
    json_append_member(payload, "accept_count", record.accept_count);
    json_append_member(payload, "score", record.score);
    json_append_member(payload, "last_seen_ms", record.last_seen_ms);
    close_payload(payload);
    return payload;
}

void append_point_json(std::string& out, std::uint64_t id, const SparseVector& vector, const Json& payload,
                       bool spaced) {
    // Appends without clearing `out` and without a line end, so a caller can gather many points in
    // one buffer. `spaced` is passed on to the vector and the payload, or one object would mix the
    // two spacings.
    out += spaced ? "{\"id\": " : "{\"id\":";
    out += std::to_string(id);
    out += spaced ? ", \"vector\": " : ",\"vector\":";
    vector.append_json(out, spaced);
    out += spaced ? ", \"payload\": " : ",\"payload\":";
    out += spaced ? dump_json_line(payload) : dump_json_compact(payload);
    out.push_back('}');
}

// ---- Inner steps ------------------------------------------------------------------------------------------------

std::vector<std::string> rough_syllables(std::string_view word) {
    // Works on the lower-cased letters alone, accents kept: hyphens, apostrophes and digits go
    // before any cut, so "l'eau" is read as "leau". Up to three letters come back whole, even a
    // single one; no letters give an empty list.
    std::u32string letters;
    for (const char32_t c : utf8_decode(to_lower(safe_token_clean(word)))) {
        if (is_letter(c)) letters.push_back(c);
    }
    if (letters.empty()) return {};
    if (letters.size() <= 3) return {encode(letters)};

    std::vector<std::u32string> pieces;
    std::size_t mark = 0;
    // Cuts after a vowel that a non-vowel follows. "maison" gives "mai" at i = 2 and "so" at i =
    // 4; the rest, "n", is pushed after the loop and dropped for its length. The bounds leave a
    // letter on each side of i.
    for (std::size_t i = 1; i + 1 < letters.size(); ++i) {
        if (is_plain_vowel(letters[i]) && !is_plain_vowel(letters[i + 1])) {
            pieces.push_back(letters.substr(mark, i + 1 - mark));
            mark = i + 1;
        } else if (is_plain_vowel(letters[i - 1]) && !is_plain_vowel(letters[i]) && is_plain_vowel(letters[i + 1])) {
            // From the third letter on, the first branch has just cut here and mark equals i, so
            // this pushes an empty piece that the length test drops. It cuts something only at the
            // second letter: "avion" gives "a" here, then "vio" and "n", of which "vio" is kept.
            pieces.push_back(letters.substr(mark, i - mark));
            mark = i;
        }
    }
    pieces.push_back(letters.substr(mark));

    std::vector<std::string> syllables;
    for (const std::u32string& piece : pieces) {
        if (piece.size() >= 2) syllables.push_back(encode(piece));
    }
    return syllables;
}

// All canonical forms are read and sorted before the cut. A negative limit means no cut, and zero
// gives an empty list.
std::vector<std::pair<std::string, double>> dictionary_detail::iter_top_words(const LexiconStore& lexicon,
                                                                              std::int64_t limit) {
    std::vector<std::pair<std::string, double>> words;
    words.reserve(lexicon.canonical_forms.size());
    for (const auto& [key, surface] : lexicon.canonical_forms) words.emplace_back(surface, lexicon.zipf(surface));
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (limit >= 0 && static_cast<std::size_t>(limit) < words.size()) words.resize(static_cast<std::size_t>(limit));
    return words;
}

// The first and last characters are never left out. With four characters the last two positions
// repeat the first two: "chat" gives "cat", "cht", "cat", "cht". build_error_points drops such
// repeats.
std::vector<std::string> dictionary_detail::omission_variants(std::string_view word) {
    const std::u32string key = utf8_decode(normalized_token(word));
    const std::size_t length = key.size();
    if (length < 4) return {};
    std::vector<std::string> variants;
    // Positions 2 and 3 and the last two before the final character, counted from 1.
    for (const std::size_t position : {std::size_t{2}, std::size_t{3}, length - 2, length - 1}) {
        std::u32string variant = key;
        variant.erase(position - 1, 1);
        variants.push_back(encode(variant));
    }
    return variants;
}

// Two equal neighbours give the key back: "pomme" gives "opmme", "pmome" and "pomme", and
// build_error_points skips the last. A key of fewer than two characters gives nothing.
std::vector<std::string> dictionary_detail::swap_variants(std::string_view word) {
    const std::u32string key = utf8_decode(normalized_token(word));
    std::vector<std::string> variants;
    for (std::size_t i = 0; i < 3 && i + 1 < key.size(); ++i) {
        std::u32string variant = key;
        std::swap(variant[i], variant[i + 1]);
        variants.push_back(encode(variant));
    }
    return variants;
}

// Variants follow the order of the key, so in a long word those of the last letters are the first
// to fall to the cap in build_error_points. Each byte of the neighbour list is taken as one
// character.
std::vector<std::string> dictionary_detail::keyboard_substitutions(std::string_view word) {
    const std::u32string key = utf8_decode(normalized_token(word));
    std::vector<std::string> variants;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const std::string_view neighbours = azerty_neighbours(key[i]);
        for (std::size_t n = 0; n < 2 && n < neighbours.size(); ++n) {
            std::u32string variant = key;
            variant[i] = static_cast<char32_t>(static_cast<unsigned char>(neighbours[n]));
            variants.push_back(encode(variant));
        }
    }
    return variants;
}

// safe_token_clean has already made ’ straight, so one test covers both forms. Going byte by byte
// works because an ASCII byte never occurs inside a longer UTF-8 sequence. All apostrophes go at
// once: "aujourd'hui" gives only "aujourdhui".
std::vector<std::string> dictionary_detail::apostrophe_drop_variants(std::string_view word) {
    const std::string lowered = to_lower(safe_token_clean(word));
    if (lowered.find('\'') == std::string::npos) return {};
    std::string variant;
    for (const char c : lowered) {
        if (c != '\'') variant.push_back(c);
    }
    return {variant};
}

// ---- Builders -----------------------------------------------------------------------------------------------

std::vector<CollectionPoint> build_lexicon_points(const DictionarySource& source, const DictionaryBuildConfig& config) {
    LexiconStore& lexicon = *source.lexicon;
    // Stays ahead of the first read, so the words, entities and frequencies below all come from
    // the lexicon as this call leaves it.
    lexicon.maybe_reload_entities();
    const std::string actual = collection_name(VALID_LEXICON_COLLECTION, config.collection_prefix);
    const auto head = [&](std::string_view type) { return payload_head(VALID_LEXICON_COLLECTION, actual, type); };
    PointList points(config);

    OrderedMap<std::string, CountedBest> prefixes;
    OrderedMap<std::string, CountedBest> syllables;
    // One pass makes the word points and gathers the prefixes and syllables of the same words, so
    // lexicon_words bounds the source of all three.
    for (const auto& [surface, z] : iter_top_words(lexicon, config.lexicon_words)) {
        const std::string key = normalized_token(surface);
        Json payload = head("word");
        json_append_member(payload, "surface", surface);
        json_append_member(payload, "normalized", key);
        json_append_member(payload, "zipf", round4(z));
        points.add(surface, std::move(payload));

        // Prefixes are sliced by code point, so none ends inside a character: the two-character
        // prefix of "œuvre" is "œu", which takes three bytes.
        const std::u32string key_letters = utf8_decode(key);
        const auto longest =
            std::min<std::int64_t>(static_cast<std::int64_t>(key_letters.size()), config.prefix_max_len);
        // With bounds 2 and 4, "maison" gives "ma", "mai" and "mais". A key shorter than
        // prefix_min_len gives none, and one within both bounds is also its own prefix.
        for (std::int64_t length = config.prefix_min_len; length <= longest; ++length) {
            keep_best(prefixes, encode(key_letters.substr(0, static_cast<std::size_t>(length))), 0.0, z);
        }
        // Taken from the surface, not the key, so syllables that differ by an accent are counted
        // apart.
        for (const std::string& syllable : rough_syllables(surface)) keep_best(syllables, syllable, 1.0, z);
    }

    const auto entities = lexicon.entity_counts();
    std::vector<std::pair<std::string, double>> by_count(entities->begin(), entities->end());
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Entities are not checked against the words above: a surface found in both gets a point of
    // each type.
    for (const auto& [surface, count] : by_count) {
        Json payload = head("entity");
        json_append_member(payload, "surface", surface);
        json_append_member(payload, "normalized", normalized_token(surface));
        json_append_member(payload, "count", round4(count));
        json_append_member(payload, "zipf", round4(lexicon.zipf(surface)));
        points.add(surface, std::move(payload));
    }

    // Longest first, then the best frequency; no cap.
    for (const auto& [prefix, stats] : ranked(prefixes, [](const auto&a, const auto&b) {
             // Compared in code points, as the prefixes were sliced; in bytes, "œu" would rank
             // level with "mai".
             const std::size_t la = utf8_length(a.first);
             const std::size_t lb = utf8_length(b.first);
             return la != lb ? la > lb : a.second.best > b.second.best;
         })) {
        Json payload = head("prefix");
        json_append_member(payload, "surface", prefix);
        json_append_member(payload, "normalized", prefix);
        json_append_member(payload, "zipf", round4(stats.best));
        points.add(prefix, std::move(payload));
    }

    // Equal counts keep the order first met, so at the cap a syllable first seen in a frequent
    // word stays ahead of one first seen in a rarer word.
    auto common = ranked(syllables, [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    if (common.size() > static_cast<std::size_t>(SYLLABLE_POINTS)) common.resize(SYLLABLE_POINTS);
    for (const auto& [syllable, stats] : common) {
        Json payload = head("syllable");
        json_append_member(payload, "surface", syllable);
        json_append_member(payload, "normalized", normalized_token(syllable));
        json_append_member(payload, "count", static_cast<std::int64_t>(stats.count));
        json_append_member(payload, "zipf", round4(stats.best));
        points.add(syllable, std::move(payload));
    }
    return points.take();
}

// Makes the likely misspellings of each top word, merges those that share both variant key and
// word key, and emits the pairs by weight, followed by the trigrams of the variants that the
// lexicon lacks.
std::vector<CollectionPoint> build_error_points(const DictionarySource& source, const DictionaryBuildConfig& config) {
    const LexiconStore& lexicon = *source.lexicon;
    const std::string actual = collection_name(PROBABLE_ERRORS_COLLECTION, config.collection_prefix);

    struct ErrorPair {
        std::string typed_form;
        std::string normalized;
        std::string correction;
        // A view of one of the string literals in `kinds`, which outlive the pairs. A view of a
        // temporary string would dangle.
        std::string_view error_type;
        bool ambiguous_real_word = false;
        // How many surfaces led to this pair; `met` lets each surface count once.
        std::int64_t count = 0;
        double weight = 0.0;
        double zipf = 0.0;
    };
    // Grows during the loop, so pair_index holds places and not pointers, which a reallocation
    // would leave dangling.
    std::vector<ErrorPair> pairs;
    std::unordered_map<std::string, std::size_t> pair_index;  // "variant key\nword key" -> place in `pairs`
    OrderedMap<std::string, CountedBest> fragments;

    for (const auto& [surface, z] : iter_top_words(lexicon, config.error_words)) {
        const std::string key = normalized_token(surface);
        const bool has_apostrophe = safe_token_clean(surface).find('\'') != std::string::npos;
        // A key under four characters goes on only when the cleaned surface has an apostrophe:
        // "qu'" stays in, "mer" does not.
        if (utf8_length(key) < 4 && !has_apostrophe) continue;

        // The order matters twice: a variant made by two kinds is filed under the first, and the
        // cap cuts from the end, so the missing apostrophe is the first kind to be lost.
        const std::pair<std::string_view, std::vector<std::string>> kinds[] = {
            {"omission", omission_variants(surface)},
            {"swap", swap_variants(surface)},
            {"keyboard_neighbor", keyboard_substitutions(surface)},
            {"drop_apostrophe", apostrophe_drop_variants(surface)},
        };
        std::unordered_set<std::string> met;
        std::int64_t considered = 0;
        bool full = false;
        for (const auto& [error_type, variants] : kinds) {
            for (const std::string& variant : variants) {
                const std::string variant_key = normalized_token(variant);
                if (variant_key.empty() || variant_key == key || !met.insert(variant_key).second) continue;
                // Counted before the tests below, so a variant dropped for its length or as a real
                // word still uses up the cap. With a cap of 8, the ninth distinct variant ends the
                // word.
                if (++considered > config.max_error_variants_per_word) {
                    full = true;
                    break;
                }
                if (utf8_length(variant_key) < 3) continue;

                // The separator keeps different pairs apart: without it, "abc" with "de" and "ab"
                // with "cde" would join to the same text.
                const std::string pair_key = variant_key + '\n' + key;
                auto found = pair_index.find(pair_key);
                if (found == pair_index.end()) {
                    // A variant that is itself in the lexicon is dropped, unless it comes from a
                    // missing apostrophe; then it is kept and flagged as ambiguous.
                    const bool real_word = lexicon.contains(variant);
                    if (real_word && error_type != "drop_apostrophe") continue;
                    // The surface that opens a pair stays its correction. Words come by falling
                    // frequency, so it is the most frequent of those that lead to the pair.
                    pairs.push_back({variant, variant_key, surface, error_type, real_word});
                    found = pair_index.emplace(pair_key, pairs.size() - 1).first;
                }
                // Taken after the push above, which may move the elements.
                ErrorPair& pair = pairs[found->second];
                pair.count += 1;
                // Each surface adds at least 1, however rare. If "côté" at 5.5 and "cote" at 4.0
                // both lead to a pair through their shared key "cote", it ends with count 2,
                // weight 9.5 and zipf 5.5.
                pair.weight += std::max(1.0, z);
                pair.zipf = std::max(pair.zipf, z);

                // The grams include the word's edges: "cht" is read as "^ch", "cht" and "ht$".
                // This also runs when the pair already exists, so a fragment's count grows with
                // each surface that leads to it.
                for (const std::string& gram : char_ngrams(variant, 3)) {
                    if (!lexicon.trigram_scores.contains(std::string_view(gram))) keep_best(fragments, gram, 1.0, z);
                }
            }
            // The break above leaves only the loop over one kind's variants; this one ends the
            // word.
            if (full) break;
        }
    }

    PointList points(config);
    std::vector<std::size_t> order(pairs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts places, leaving `pairs` as it is. Equal weights fall back on the best frequency, then
    // on the order of making.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (pairs[a].weight != pairs[b].weight) return pairs[a].weight > pairs[b].weight;
        return pairs[a].zipf > pairs[b].zipf;
    });
    for (const std::size_t i : order) {
        const ErrorPair& pair = pairs[i];
        Json payload = payload_head(PROBABLE_ERRORS_COLLECTION, actual, "generated_error");
        json_append_member(payload, "typed_form", pair.typed_form);
        json_append_member(payload, "normalized", pair.normalized);
        json_append_member(payload, "correction", pair.correction);
        json_append_member(payload, "error_type", std::string(pair.error_type));
        json_append_member(payload, "count", pair.count);
        json_append_member(payload, "weight", round4(pair.weight));
        json_append_member(payload, "zipf", round4(pair.zipf));
        json_append_member(payload, "ambiguous_real_word", pair.ambiguous_real_word);
        points.add(pair.typed_form, std::move(payload));
    }

    auto frequent = ranked(fragments, [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    // A negative setting counts as 0 and gives no fragments. Cast straight to an unsigned size, it
    // would become a huge cap. This differs from iter_top_words, where a negative limit means no
    // limit.
    if (frequent.size() > static_cast<std::size_t>(std::max<std::int64_t>(0, config.max_fragment_points))) {
        frequent.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, config.max_fragment_points)));
    }
    for (const auto& [fragment, stats] : frequent) {
        // These payloads have `fragment` where the generated errors have typed_form and
        // normalized.
        Json payload = payload_head(PROBABLE_ERRORS_COLLECTION, actual, "invalid_fragment");
        json_append_member(payload, "fragment", fragment);
        json_append_member(payload, "count", static_cast<std::int64_t>(stats.count));
        json_append_member(payload, "zipf", round4(stats.best));
        points.add(fragment, std::move(payload));
    }
    return points.take();
}

std::vector<CollectionPoint> build_learned_points(const DictionarySource& source, const DictionaryBuildConfig& config) {
    const std::string actual = collection_name(LEARNED_CORRECTIONS_COLLECTION, config.collection_prefix);
    // The files as they are on disk, opened without writing: the engine that owns them may be running.
    const LearnedCorrectionStore store(source.learned_store_path, read_only_learned_file_ops());
    HashedNgramVectorizer vectorizer(config.vector_size);
    std::vector<CollectionPoint> points;
    for (const auto& [typed_key, bucket] : store.iter_entries()) {
        for (const auto& [corrected_key, record] : bucket) {
            // One point for each correction, with the vector taken from the typed key: the
            // corrections of one key share the same vector and differ in payload. Ids are numbered
            // here as in PointList.
            points.push_back({points.size() + 1, vectorizer.encode_sparse(typed_key),
                              learned_mapping_payload(actual, typed_key, record)});
        }
    }
    return points;
}

// ---- Export -------------------------------------------------------------------------------------------------

void export_collection(const std::vector<CollectionPoint>& points, const fs::path& path) {
    AtomicFileWriter file(path);
    std::string chunk;
    chunk.reserve(EXPORT_CHUNK_BYTES + 8192);
    for (const CollectionPoint& point : points) {
        append_point_json(chunk, point.id, point.vector, point.payload, true);
        chunk.push_back('\n');
        // Tested after a whole line is added, so a piece may pass the limit by up to one line; the
        // extra room reserved above takes an overrun of up to 8192 bytes without a reallocation.
        if (chunk.size() >= EXPORT_CHUNK_BYTES) {
            file.write(chunk);
            chunk.clear();
        }
    }
    // Writes what the last full piece left over, which may be nothing. The commit must follow it,
    // or the last lines would be missing from what is committed.
    file.write(chunk);
    file.commit();
}

void export_manifest(const DictionaryBuildConfig& config, const fs::path& out_dir,
                     const OrderedMap<std::string, std::vector<CollectionPoint>>& points) {
    Json counts = Json::object();
    Json files = Json::object();
    Json recommended = Json::object();
    for (const auto& [logical, collection_points] : points) {
        const std::string actual = collection_name(logical, config.collection_prefix);
        json_append_member(counts, actual, collection_points.size());
        // Keys carry the collection name with its prefix, but the file name uses the logical name.
        // build_all_exports forms the same path for the data, so the two must change together.
        // weakly_canonical accepts a path whose last parts do not exist.
        json_append_member(files, actual, fs::weakly_canonical(fs::absolute(out_dir / (logical + ".jsonl"))).string());
        Json vectors = Json::object();
        // The size given to the vectorizers of all three builders, so the recommended collection
        // fits the exported vectors.
        json_append_member(vectors, "size", config.vector_size);
        json_append_member(vectors, "distance", "Cosine");
        Json entry = Json::object();
        json_append_member(entry, "vectors", std::move(vectors));
        json_append_member(entry, "payload_indexes", Json::array({"type", "normalized", "lang"}));
        json_append_member(recommended, actual, std::move(entry));
    }
    Json build = Json::object();
    json_append_member(build, "lexicon_words", config.lexicon_words);
    json_append_member(build, "error_words", config.error_words);
    json_append_member(build, "prefix_min_len", config.prefix_min_len);
    json_append_member(build, "prefix_max_len", config.prefix_max_len);
    json_append_member(build, "max_error_variants_per_word", config.max_error_variants_per_word);
    json_append_member(build, "max_fragment_points", config.max_fragment_points);
    json_append_member(build, "vector_size", config.vector_size);
    json_append_member(build, "out_dir", config.out_dir);
    json_append_member(build, "collection_prefix", config.collection_prefix);

    Json manifest = Json::object();
    json_append_member(manifest, "vector_size", config.vector_size);
    json_append_member(manifest, "distance", "Cosine");
    json_append_member(manifest, "collection_prefix", config.collection_prefix);
    json_append_member(manifest, "collections", std::move(counts));
    json_append_member(manifest, "files", std::move(files));
    json_append_member(manifest, "recommended_collections", std::move(recommended));
    json_append_member(manifest, "build_config", std::move(build));
    write_file_atomic(out_dir / "manifest.json", dump_json_indented(manifest));
}

// All three builders finish before anything is written, so an exception in one of them leaves the
// output directory untouched. The lists are all held in memory and returned to the caller.
OrderedMap<std::string, std::vector<CollectionPoint>> build_all_exports(const DictionarySource& source,
                                                                        const DictionaryBuildConfig& config) {
    OrderedMap<std::string, std::vector<CollectionPoint>> points;
    // Runs before the error builder, which reads the same lexicon but does not ask it to reload
    // its entities.
    points.emplace(std::string(VALID_LEXICON_COLLECTION), build_lexicon_points(source, config));
    points.emplace(std::string(PROBABLE_ERRORS_COLLECTION), build_error_points(source, config));
    points.emplace(std::string(LEARNED_CORRECTIONS_COLLECTION), build_learned_points(source, config));
    const fs::path out_dir(config.out_dir);
    fs::create_directories(out_dir);
    for (const auto& [logical, collection_points] : points) {
        export_collection(collection_points, out_dir / (logical + ".jsonl"));
    }
    // Comes after the data files, so if an export throws, no new manifest is written.
    export_manifest(config, out_dir, points);
    return points;
}

}  // namespace morlisse
