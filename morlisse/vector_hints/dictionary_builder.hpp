// The collection builder: turns the French lexicon and the user's learned corrections into the points of the three
// vector collections that the hint search reads, and writes them as export files from which a server can be filled
// offline.
//
//   lexique_valide      "word" points (the most frequent words), "entity" (quoted entities), "prefix" (every
//                       prefix of 2 to 6 letters of those words) and "syllable" (the 6000 commonest rough syllables)
//   erreurs_probables   "generated_error" (omissions, swaps, AZERTY neighbours, dropped apostrophes of frequent
//                       words) and "invalid_fragment" (3-grams those errors hold and no word does)
//   correctifs_appris   "learned_mapping", one per learned pair
//
//   DictionarySource source{engine.lexicon, engine.config.learned_store_path};
//   DictionaryBuildConfig config;   // the defaults: 30000 words, 12000 error words, vectors of 256, no prefix
//   std::vector<CollectionPoint> points = build_lexicon_points(source, config);
//   build_all_exports(source, {.out_dir = "/tmp/qdrant"});   // lexique_valide.jsonl, ..., manifest.json
//
// Ids run 1, 2, 3 ... within each collection in the order the points are made. Vectors are kept sparse until they
// are written, so the largest collection (about 100000 points) holds a few dozen numbers per point, not 256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/base/ordered_map.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/vector_hints/vectorizer.hpp"

namespace morlisse {

struct DictionaryBuildConfig {
    std::int64_t lexicon_words = 30000;  // most frequent words that become "word" points
    std::int64_t error_words = 12000;    // most frequent words that get error variants
    std::int64_t prefix_min_len = 2;
    std::int64_t prefix_max_len = 6;
    std::int64_t max_error_variants_per_word = 8;  // distinct variants considered per word
    std::int64_t max_fragment_points = 4000;       // most frequent invalid fragments kept
    std::int64_t vector_size = 256;
    std::string out_dir = "./artifacts/qdrant";  // export folder, relative to the current folder unless absolute
    std::string collection_prefix;               // explicit name prefix; empty: none, whatever the environment
};

// What the builder reads of a correction engine: its lexicon, and the path of its learned corrections, which the
// builder opens on its own without writing to them (the engine that owns the files may be running).
struct DictionarySource {
    std::shared_ptr<LexiconStore> lexicon;
    std::filesystem::path learned_store_path;
};

struct CollectionPoint {
    std::uint64_t id = 0;
    SparseVector vector;
    Json payload;
};

// The learned-mapping payload shared by the builder and the learned sync: collection_logical, collection, type,
// typed_form, normalized, correction, count, accept_count, score, last_seen_ms, lang.
Json learned_mapping_payload(std::string_view actual_collection, std::string_view typed_key,
                             const LearnedCandidate& record);

// One point as a JSON object with its members in the order id, vector, payload; `spaced` puts a blank after every
// comma and colon (the export files' lines), else nothing between items (request bodies).
void append_point_json(std::string& out, std::uint64_t id, const SparseVector& vector, const Json& payload,
                       bool spaced);

// ---- Builders; each throws what the lexicon, the store or the file system throws ----
std::vector<CollectionPoint> build_lexicon_points(const DictionarySource& source, const DictionaryBuildConfig& config);
std::vector<CollectionPoint> build_error_points(const DictionarySource& source, const DictionaryBuildConfig& config);
std::vector<CollectionPoint> build_learned_points(const DictionarySource& source, const DictionaryBuildConfig& config);

// ---- Export files ----
// Writes one point per line (replacing the file, creating its folders).
void export_collection(const std::vector<CollectionPoint>& points, const std::filesystem::path& path);
// Writes manifest.json into `out_dir` for the points of each logical collection.
void export_manifest(const DictionaryBuildConfig& config, const std::filesystem::path& out_dir,
                     const OrderedMap<std::string, std::vector<CollectionPoint>>& points);
// Builds the three collections in order, writes their files into config.out_dir (created with its parents), then the
// manifest; returns logical name -> points.
OrderedMap<std::string, std::vector<CollectionPoint>> build_all_exports(const DictionarySource& source,
                                                                        const DictionaryBuildConfig& config);

// The letters of the word (lower case, accents kept) cut at rough vowel boundaries; only pieces of two letters or
// more, except for a word of three letters or fewer, which is its own syllable: "maison" -> "mai", "so".
std::vector<std::string> rough_syllables(std::string_view word);

}  // namespace morlisse
