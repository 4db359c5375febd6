// LexiconStore: the engine's French vocabulary. Built once per engine from the French word-frequency list (and, in
// the large-dictionary mode, the system's French word lists), it answers how frequent a typed word is, how well it
// begins known words, how plausible its letters are, which word two adjacent tokens make together, and it holds the
// quoted entities (words the user protected between double braces) with their file.
//
//   auto lexicon = morlisse::LexiconStore::build(config);
//   lexicon->contains("été");                 // true
//   lexicon->canonical("Ete");                // "été"
//   lexicon->apostrophe_merge_candidate("l", "homme");   // "l'homme"
//
// Words are compared through two forms: the key (normalized_token: cleaned, lower-cased, accents stripped) and the
// surface (cleaned, lower-cased, straight apostrophes, accents kept).
//
// Threads: the word tables, the prefix and n-gram tables and the spelling index are read-only after construction.
// The quoted entities are an immutable snapshot swapped under a lock, so any thread may read them while another
// observes, prunes, clears or reloads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/base/ordered_map.hpp"
#include "morlisse/learning/learning_file.hpp"
#include "morlisse/lexicon/prefix_table.hpp"
#include "morlisse/lexicon/spelling_index.hpp"
#include "morlisse/lexicon/word_frequency.hpp"

namespace morlisse {

// ---- Maps keyed by text, looked up without building a std::string ------------------------------------------------

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using TextMap = OrderedMap<std::string, Value, TextHash, std::equal_to<>>;

using ZipfTable = TextMap<double>;          // text to a Zipf value
using SurfaceTable = TextMap<std::string>;  // key to a surface
using NgramTable = TextMap<double>;         // character n-gram to its score in (0, 1]
using EntityCounts = TextMap<double>;       // quoted-entity surface to its count (at least 1)


// ---- Fixed French tables ------------------------------------------------------------------------------------------

// Fused forms (keys) with a fixed replacement.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> EXPLICIT_REPLACEMENTS{{
    {"cest", "c'est"},
    {"jai", "j'ai"},
    {"ca", "ça"},
    {"ou", "où"},
    {"daccord", "d'accord"},
    {"nimporte", "n'importe"},
    {"estce", "est-ce"},
}};

struct ContractionMerge {
    std::string_view left;
    std::string_view right;
    std::string_view merged;
};
// Pairs of lower-case surfaces (accents included) and the word they contract to.
inline constexpr std::array<ContractionMerge, 4> CONTRACTION_MERGES{{
    {"de", "le", "du"},
    {"de", "les", "des"},
    {"à", "le", "au"},
    {"à", "les", "aux"},
}};

// Short words that may anchor a word split and that are never kept as quoted entities (tested on surfaces).
inline constexpr std::array<std::string_view, 22> SPLIT_SHORT_WORDS{
    "a", "y", "au", "ce", "de", "du", "en", "et", "il", "je", "la",
    "le", "ne", "ou", "se", "te", "tu", "un", "aux", "des", "les", "une"};
inline constexpr const auto& SPLIT_PLURAL_DETERMINERS = PLURAL_DETERMINERS;

// No French word reaches this many characters, an elided particle before it included: the longest of the word lists
// have 26 (désinstitutionnaliseraient) and the standard lexicon's 22. A longer token is no word: it is kept as typed
// without a candidate search, and never counted as a quoted entity, so that no key costs more as it grows.
inline constexpr std::size_t LONGEST_WORD_LENGTH = 40;

// Bounds of the exploratory long-word lookup of candidate generation.
inline constexpr std::int64_t EXPLORATORY_LONG_MIN_LENGTH = 12;
inline constexpr std::int64_t EXPLORATORY_LONG_PRIMARY_CANDIDATE_TARGET = 1;
inline constexpr std::int64_t EXPLORATORY_LONG_MAX_SOURCE_DISTANCE = 4;
inline constexpr std::int64_t EXPLORATORY_LONG_MAX_RESULTS = 3;

// The elision tables under the lexicon's names.
inline constexpr const auto& APOSTROPHE_PREFIXES = AUTO_APOSTROPHE_PREFIXES;         // qu, n, l, j, d, c
inline constexpr const auto& APOSTROPHE_MERGE_PREFIXES = MERGE_APOSTROPHE_PREFIXES;  // c, d, j, l, m, n, qu, s, t
inline constexpr const auto& SPLIT_ELIDABLE_PREFIXES = ELIDABLE_PREFIXES;           // (word, elided form)

// The replacement of a fused key, or nothing.
std::optional<std::string_view> explicit_replacement_for(std::string_view key);
// The contraction of two lower-case surfaces, or nothing.
std::optional<std::string_view> contraction_merge_for(std::string_view left, std::string_view right);
bool is_split_short_word(std::string_view surface);
// The token has more than LONGEST_WORD_LENGTH code points; it reads at most that many, whatever its length.
bool longer_than_any_word(std::string_view token);
bool is_split_plural_determiner(std::string_view key);
bool is_apostrophe_merge_stem(std::string_view key);

// ---- Module functions -----------------------------------------------------------------------------------------------

// Index count of a Zipf value: 10^(z - 1) with the exponent at least 0, truncated, at least 1.
std::int64_t zipf_to_count(double zipf);
// clamp((z - 1.5) / 5.5, 0, 1).
double bounded_zipf(double zipf);
// Zipf value of any text (an elided form included) in the standard French list, 0 when it does not hold it.
double dynamic_zipf(std::string_view text);
// How marked a surface is: 2 per accented letter, plus 1 per apostrophe and per hyphen.
std::int64_t surface_variant_richness(std::string_view token);

// One system word list read by the large-dictionary mode.
struct SystemWordList {
    std::string path;
    bool hunspell = false;  // a hunspell .dic: an entry count may open it and entries carry affix flags
    double fallback_zipf = 0.0;
};
// /usr/share/dict/french, then the four hunspell dictionaries, in reading order.
const std::vector<SystemWordList>& system_word_lists();

// ---- The lexicon ----------------------------------------------------------------------------------------------------

class LexiconStore {
public:
    // The whole build: the first vocab_n words of `list` (nullptr: the list named by config.frequency_wordlist),
    // the system word lists when use_system_lexicon is on, the n-gram scores and the quoted entities of
    // config.entity_store_path. Dynamic Zipf look-ups use `list` when one is given (so a test list stands for the
    // standard one), else the standard list. A failure of the word-frequency list propagates.
    static std::shared_ptr<LexiconStore> build(const EngineConfig& config,
                                               std::shared_ptr<const WordFrequencyList> list = nullptr);
    // The same with explicit system word lists (tests and benchmarks).
    static std::shared_ptr<LexiconStore> build(const EngineConfig& config,
                                               std::shared_ptr<const WordFrequencyList> list,
                                               const std::vector<SystemWordList>& system_lists);

    // Keeps the tables, builds the preferred surfaces and reads the entity file (a damaged one is moved aside and
    // reported in entity_file_problems(); the memory then starts empty).
    // `frequency_source` answers dynamic_zipf (nullptr: the standard list, loaded on first use).
    LexiconStore(EngineConfig config, ZipfTable word_zipf, SurfaceTable canonical_forms, ZipfTable surface_zipf,
                 PrefixTable prefix_stats, NgramTable bigram_scores, NgramTable trigram_scores,
                 SpellingIndex symspell, std::string entity_store_path,
                 std::shared_ptr<const WordFrequencyList> frequency_source = nullptr);
    // The same, given for each surface of surface_zipf (in its order) the position of its key in word_zipf, which
    // the build knows already.
    LexiconStore(EngineConfig config, ZipfTable word_zipf, SurfaceTable canonical_forms, ZipfTable surface_zipf,
                 std::vector<std::uint32_t> surface_key_positions, PrefixTable prefix_stats,
                 NgramTable bigram_scores, NgramTable trigram_scores, SpellingIndex symspell,
                 std::string entity_store_path, std::shared_ptr<const WordFrequencyList> frequency_source);

    LexiconStore(const LexiconStore&) = delete;
    LexiconStore& operator=(const LexiconStore&) = delete;

    // ---- Read-only tables ----
    const EngineConfig config;
    const ZipfTable word_zipf;                  // key -> highest Zipf value of its surfaces
    const SurfaceTable canonical_forms;         // key -> surface whose addition last reached that value
    const ZipfTable surface_zipf;               // surface -> highest Zipf value given to it
    const SurfaceTable preferred_surface_forms; // key -> most frequent, then most marked, then first surface
    const PrefixTable prefix_stats;             // prefix -> best, continuation count and continuation best
    const NgramTable bigram_scores;
    const NgramTable trigram_scores;
    const SpellingIndex symspell;               // one entry per addition: (key, zipf_to_count(z))
    const std::string entity_store_path;

    // ---- Quoted entities (snapshot; never null) ----
    std::shared_ptr<const EntityCounts> entity_counts() const;
    bool is_entity(std::string_view surface) const;
    std::optional<double> entity_count(std::string_view surface) const;

    // ---- Lookups and scores (any text; never throw) ----
    bool contains(std::string_view token) const;
    std::optional<std::string> explicit_replacement(std::string_view token) const;
    std::string canonical(std::string_view token) const;
    double zipf(std::string_view token) const;
    double word_score(std::string_view token) const;
    double prefix_score(std::string_view token) const;
    double ngram_score(std::string_view token) const;
    double unseen_ngram_ratio(std::string_view token, std::int64_t n) const;
    double sequence_validity(std::string_view token) const;
    double continuation_score(std::string_view token) const;
    // dynamic_zipf through this lexicon's frequency source.
    double dynamic_zipf(std::string_view text) const;

    // The prefix table seen as the three tables of the build (nothing when the prefix is not held / has no
    // continuation entry).
    std::optional<double> prefix_best_zipf(std::string_view prefix) const;
    std::optional<std::int64_t> prefix_continuation_count(std::string_view prefix) const;
    std::optional<double> prefix_continuation_best_zipf(std::string_view prefix) const;

    // ---- Merges of two adjacent tokens ----
    std::optional<std::string> direct_merge_candidate(std::string_view previous, std::string_view current) const;
    std::optional<std::string> contraction_merge_candidate(std::string_view previous,
                                                           std::string_view current) const;
    std::optional<std::string> apostrophe_merge_candidate(std::string_view previous,
                                                          std::string_view current) const;
    std::optional<std::string> missing_apostrophe_candidate(std::string_view token) const;
    // The elided readings of a token written as one word, for the six stems after which an apostrophe is generated:
    // the stem, an apostrophe and the usual surface of the rest, which begins with a vowel or h ("quil" -> "qu'il",
    // "ny" -> "n'y", "detait" -> "d'était"), in the stems' order. Unlike missing_apostrophe_candidate it also reads
    // a token the list holds: people type "quil" and "jaime" often enough for the list to hold them, so whether a
    // reading is what was meant is for the caller to judge.
    std::vector<std::string> generated_elisions(std::string_view token) const;
    // The word after the elision of an elided form of a lexicon word ("l'eau" -> "eau", "qu'elle" -> "elle"), or
    // nothing. The list splits elisions, so "l'eau" is no word of it although it is correct French.
    std::optional<std::string> elided_word(std::string_view token) const;
    // The frequency of a word of the lexicon, or of an elided form of one as that of the word after its elision
    // ("l'espoir": that of "espoir"); nothing for a token that is neither.
    std::optional<double> listed_word_zipf(std::string_view token) const;
    // The frequency of the rarest word of a text (one word or several blank-separated words), an elided form counted
    // as the word after its elision ("l'espoir": that of "espoir").
    double rarest_word_zipf(std::string_view text) const;
    // A token that begins with an elided particle (l', d', qu', jusqu', lorsqu'..., with the apostrophe typed straight
    // or typographic) followed by a word that begins with a vowel or h, known or not: the particle as typed, its
    // apostrophe included, and the word after it ("D'aillaurs" -> "D'" and "aillaurs").
    struct ElidedParts {
        std::string particle;
        std::string word;
    };
    std::optional<ElidedParts> elided_parts(std::string_view token) const;

    // ---- Candidate generation (lexicon_candidates.cpp) ----
    // The words a typed token may stand for, in the fixed order of their sources, one per lower-case surface, at
    // most config.max_candidates. A blank token gives a list holding the token unchanged.
    std::vector<std::string> candidate_terms(std::string_view token, bool allow_explicit = true,
                                             bool allow_apostrophe = true) const;
    // A better written form (accents, apostrophe, hyphen) of the very same word, or nothing; the preferred form
    // refuses a present-tense ending against a participle ending of the same letters, the attested one does not.
    std::optional<std::string> preferred_surface_variant(std::string_view token) const;
    std::optional<std::string> attested_surface_variant(std::string_view token) const;
    // The surface of `candidate`'s letters with the accents typed in `token` where the letters line up (from the
    // start or from the end), when the list holds it: pêêches gives pêches of peches. Else `candidate` as it is.
    std::string with_typed_accents(std::string_view token, std::string_view candidate) const;
    // The menu's form: also offers a one- or two-letter word its accented form when that is about as frequent.
    std::optional<std::string> preferred_surface_variant_for_menu(std::string_view token) const;
    // Split measures of a two-word candidate.
    double split_word_score(std::string_view candidate) const;
    double split_compact_similarity(std::string_view typed, std::string_view candidate) const;

    // ---- Quoted-entity memory ----
    // Re-reads the entity file when its modification time changed; true when it re-read. A damaged file is moved
    // aside and empties the memory.
    bool maybe_reload_entities();
    // The entity file's damage found and writes that failed (see LearningFile).
    std::vector<LearningFileProblem> entity_file_problems() const;
    std::size_t entity_file_problem_count() const;
    // Counts a quoted word; false when it is too short, a short word or a lexicon word.
    bool observe_entity(std::string_view token);
    // Removes entities that are short, short words or lexicon words; the number removed.
    std::int64_t prune_entities();
    void clear_entities();
    std::int64_t total_entities() const;
    double total_entity_observations() const;

private:
    // The tests reach the private steps through LexiconSteps (morlisse/lexicon/detail/lexicon_steps.hpp).
    friend struct LexiconSteps;
    class SplitSearch;  // one run of _split_candidates (lexicon_candidates.cpp)

    // Steps of candidate_terms: every source in its order (the cleaned token and its key), then one entry per
    // lower-case surface, at most config.max_candidates.
    std::vector<std::string> _gathered_candidates(const std::string& clean, const std::string& key,
                                                  bool allow_explicit, bool allow_apostrophe) const;
    std::vector<std::string> _one_entry_per_surface(const std::string& clean, const std::string& key,
                                                    const std::vector<std::string>& gathered) const;
    // The sources, each on the typed key; the two that add to the gathered list add to it in place.
    void _add_closest_candidates(std::string_view key, std::vector<std::string>& gathered) const;
    void _add_frequent_neighbours(std::string_view key, double typed_zipf, std::vector<std::string>& gathered) const;
    std::vector<std::string> _entity_candidates(std::string_view key) const;
    std::vector<std::string> _apostrophe_candidates(std::string_view key) const;
    std::vector<std::string> _split_candidates(std::string_view key) const;
    std::optional<std::string> _adjacent_swap_candidate(std::string_view key, double typed_zipf) const;
    std::vector<std::string> _noisy_long_word_candidates(std::string_view key, double typed_zipf) const;
    std::vector<std::string> _exploratory_long_word_candidates(std::string_view key, double typed_zipf,
                                                               std::int64_t primary_candidate_count) const;
    std::vector<std::pair<std::string, double>> _split_part_options(std::string_view fragment) const;
    bool _split_phrase_allowed(std::string_view left_surface, std::string_view right_surface) const;
    bool _split_elision_expected(std::string_view left_key, std::string_view right_key,
                                 std::string_view right_surface) const;
    static bool _looks_like_split_bare_infinitive(std::string_view token);
    static bool _split_fragment_can_reach_short_anchor(std::string_view fragment);
    static std::vector<std::string> _split_plural_surface_candidates(std::string_view surface);
    static std::string _preserve_typed_single_char_surface(std::string_view typed, std::string_view candidate);
    std::string _choose_better_surface_variant(std::string_view current, std::string_view candidate) const;
    // The candidate with the accents the user typed, where its letters line up with the typed token's from the start
    // or from the end, when the list holds that surface (fatogué: fatigué, not fatigue); else the candidate. The typed
    // token comes as its lower-case letters and the same without accents, read once for all its candidates.
    std::string _with_typed_accents(std::u32string_view typed_letters, std::u32string_view typed_bare,
                                    std::string_view candidate) const;

    // ---- Helpers of the lexicon's own operations (candidate generation, merges, entity memory) ----
    // Variant rule: the key's preferred surface when it is a better written form of the same word as `clean`.
    std::optional<std::string> _preferred_surface_variant(std::string_view clean, std::string_view key) const;
    // The cleaned token's variant-rule surface, else its canonical surface; "" for an empty token.
    std::string _preferred_component_surface(std::string_view token) const;
    // Writes the whole entity map (atomically) and remembers the file's new modification time. Throws on I/O error.
    void _save_entities();
    // Modification time of the entity file as of this instance's last read or write (0: unavailable).
    std::int64_t _entity_store_mtime_ns() const;

    // clamp(4.6 + 0.22 * max(0, count - 1), 4.6, 6.2).
    static double _entity_zipf(double count);
    // Reads an entity file: an object of objects with "count", an object of numbers or an array of names. Anything
    // unreadable gives an empty map (the lenient reading of a file that is not the store's own).
    static EntityCounts _load_entity_counts(const std::filesystem::path& path);
    // Parses the text of an entity file (same rules as _load_entity_counts).
    static EntityCounts _parse_entity_counts(std::string_view text);
    // The text the entity file holds for a map.
    static std::string _format_entity_counts(const EntityCounts& counts);
    // The file's modification time in nanoseconds, 0 when its status cannot be read.
    static std::int64_t _path_mtime_ns(const std::filesystem::path& path);

    // The entity map with the key of each entity, in the map's order.
    struct EntitySnapshot {
        EntityCounts counts;
        std::vector<std::string> keys;
    };

    std::shared_ptr<const EntitySnapshot> entity_snapshot() const;
    void publish_entities(EntityCounts counts);  // entity_mutex_ held
    void save_entities_locked();                 // entity_mutex_ held; throws on I/O error
    void load_entities_locked();                 // entity_mutex_ held, entity_file_ set
    const WordFrequencyList& frequency_source() const;
    std::optional<double> surface_value(std::string_view surface) const;
    double prefix_score_of_key(std::string_view key) const;
    double ngram_mean(std::string_view key, std::int64_t n, const NgramTable& table, bool& any) const;

    mutable std::once_flag frequency_source_once_;
    mutable std::shared_ptr<const WordFrequencyList> frequency_source_;

    mutable std::mutex entity_mutex_;  // serialises entity changes, reloads and writes
    std::atomic<std::shared_ptr<const EntitySnapshot>> entities_;
    // The entity file (entity_mutex_); none when the path is empty.
    std::optional<LearningFile> entity_file_;
};

}  // namespace morlisse
