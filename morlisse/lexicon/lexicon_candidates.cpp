// Candidate generation: the words a typed token may have been meant to be, gathered from the lexicon and its
// spelling index in a fixed order of sources, and the surface-variant operations that tell whether a typed word has
// a better written form of the very same word.
//
// Nothing here ranks: the order of the sources is the order of the list, and each source keeps the first of equal
// scores (stable sorts, strict comparisons), so the same lexicon always gives the same list.
#include "morlisse/lexicon/lexicon_candidates.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// ---- The bounds of the sources ------------------------------------------------------------------------------------
// (the word splits name theirs beside their search, below)
namespace source_bounds {

// The list gathered from the sources has room for this many candidates before it grows.
constexpr std::size_t GATHERED_RESERVE = 48;

// A rare but listed word (a key of NEIGHBOURS_MIN_LENGTH letters, at most NEIGHBOURS_MAX_TYPED_ZIPF) brings the
// words NEIGHBOURS_NEAR_REACH edits away, NEIGHBOURS_WIDE_REACH from NEIGHBOURS_WIDE_MIN_LENGTH letters, that are
// at least NEIGHBOURS_MIN_ZIPF_GAIN more frequent, among NEIGHBOURS_READ_FACTOR times the candidates' count read.
constexpr std::int64_t NEIGHBOURS_MIN_LENGTH = 4;
constexpr double NEIGHBOURS_MAX_TYPED_ZIPF = 3.2;
constexpr std::int64_t NEIGHBOURS_WIDE_MIN_LENGTH = 6;
constexpr std::int64_t NEIGHBOURS_NEAR_REACH = 1;
constexpr std::int64_t NEIGHBOURS_WIDE_REACH = 2;
constexpr std::size_t NEIGHBOURS_READ_FACTOR = 2;
constexpr double NEIGHBOURS_MIN_ZIPF_GAIN = 1.0;

// A quoted entity scores by its relation to the key (a base per relation) plus its count at the relation's weight:
// the key itself; an entity the key begins (more the more of it is typed); an entity that begins the key; an entity a
// few edits away (from ENTITY_NEAR_MIN_LENGTH letters typed). Entities of fewer than ENTITY_MIN_LENGTH letters only
// count as the key itself; the best ENTITY_MAX_RESULTS are kept.
constexpr double ENTITY_EXACT_BASE = 10.0;
constexpr std::int64_t ENTITY_MIN_LENGTH = 4;
constexpr double ENTITY_COMPLETION_BASE = 5.5;
constexpr double ENTITY_COMPLETION_PER_COUNT = 0.05;
constexpr double ENTITY_PREFIX_BASE = 4.5;
constexpr double ENTITY_PREFIX_PER_COUNT = 0.04;
constexpr double ENTITY_NEAR_MIN_LENGTH = 4.0;
constexpr std::int64_t ENTITY_NEAR_MAX_EDITS = 2;
constexpr double ENTITY_NEAR_BASE = 3.6;
constexpr double ENTITY_NEAR_PER_COUNT = 0.03;
constexpr std::size_t ENTITY_MAX_RESULTS = 6;

// A restored apostrophe after a stem, before a rest of ELISION_MIN_REST_LENGTH letters: the elided form is frequent
// (ELISION_MIN_ZIPF, and ELISION_MIN_GAIN over the typed key), or its rest is a frequent word
// (ELISION_FREQUENT_REST_ZIPF) and the elided form fairly frequent (ELISION_OF_FREQUENT_REST_MIN_ZIPF, and
// ELISION_OF_FREQUENT_REST_MIN_GAIN over the typed key).
constexpr std::int64_t ELISION_MIN_REST_LENGTH = 2;
constexpr double ELISION_MIN_ZIPF = 2.45;
constexpr double ELISION_MIN_GAIN = 0.35;
constexpr double ELISION_FREQUENT_REST_ZIPF = 3.2;
constexpr double ELISION_OF_FREQUENT_REST_MIN_ZIPF = 2.7;
constexpr double ELISION_OF_FREQUENT_REST_MIN_GAIN = 0.2;

// Two adjacent letters swapped into a more frequent word: by SWAP_MIN_GAIN in Zipf value, by SWAP_SHORT_MIN_GAIN
// for a key of SWAP_MIN_LENGTH letters (the shortest swapped).
constexpr std::size_t SWAP_MIN_LENGTH = 3;
constexpr double SWAP_SHORT_MIN_GAIN = 1.0;
constexpr double SWAP_MIN_GAIN = 0.3;

// The long-word lookups (noisy letters, and the exploratory deletion) reach LONG_LOOKUP_DISTANCE edits among
// LONG_LOOKUP_READ_FACTOR times the candidates' count, and keep words of LONG_LOOKUP_MIN_ZIPF, at least
// LONG_LOOKUP_MIN_ZIPF_GAIN more frequent than the typed key; a word scores its word score and its similarity,
// weighted.
constexpr int LONG_LOOKUP_DISTANCE = 3;
constexpr std::size_t LONG_LOOKUP_READ_FACTOR = 3;
constexpr double LONG_LOOKUP_MIN_ZIPF = 2.8;
constexpr double LONG_LOOKUP_MIN_ZIPF_GAIN = 0.45;
constexpr double LONG_WORD_SCORE_WEIGHT = 0.58;
constexpr double LONG_SIMILARITY_WEIGHT = 0.42;

// Noisy long words (from NOISY_MIN_LENGTH letters): the key also with its runs of repeated letters cut to each of
// NOISY_RUN_CUTS; a word close enough for the key's length (up to NOISY_SHORT_MAX_LENGTH, up to
// NOISY_MID_MAX_LENGTH, longer); a bonus for the word that a cut of the runs spells, and for a word of
// NOISY_EDGE_MIN_LENGTH letters per edge of NOISY_EDGE_LETTERS letters shared with the key; the best
// NOISY_MAX_RESULTS kept.
constexpr std::int64_t NOISY_MIN_LENGTH = 7;
constexpr std::array<std::int64_t, 2> NOISY_RUN_CUTS{3, 2};
constexpr std::int64_t NOISY_SHORT_MAX_LENGTH = 8;
constexpr double NOISY_SHORT_MIN_SIMILARITY = 0.66;
constexpr std::int64_t NOISY_MID_MAX_LENGTH = 10;
constexpr double NOISY_MID_MIN_SIMILARITY = 0.64;
constexpr double NOISY_LONG_MIN_SIMILARITY = 0.6;
constexpr double NOISY_CUT_RUNS_BONUS = 0.12;
constexpr std::int64_t NOISY_EDGE_MIN_LENGTH = 4;
constexpr std::size_t NOISY_EDGE_LETTERS = 2;
constexpr double NOISY_EDGE_BONUS = 0.03;
constexpr std::size_t NOISY_MAX_RESULTS = 6;

// The exploratory lookup keeps words this close to the typed key.
constexpr double EXPLORATORY_MIN_SIMILARITY = 0.6;

// The menu offers a word of at most MENU_ACCENT_MAX_LENGTH letters its accented form unless that is rarer by more
// than MENU_ACCENT_ZIPF_SLACK.
constexpr std::int64_t MENU_ACCENT_MAX_LENGTH = 2;
constexpr double MENU_ACCENT_ZIPF_SLACK = 0.1;

// A split's word score: the mean word score of its words, raised by this.
constexpr double SPLIT_WORD_SCORE_BONUS = 0.1;

}  // namespace source_bounds

using ScoredSurface = std::pair<std::string, double>;

// Highest score first; equal scores keep the order in which they were made.
void sort_by_score(std::vector<ScoredSurface>& scored) {
    std::stable_sort(scored.begin(), scored.end(),
                     [](const ScoredSurface& a, const ScoredSurface& b) { return a.second > b.second; });
}

bool holds_apostrophe_or_hyphen(std::string_view text) {
    return text.find('\'') != std::string_view::npos || text.find('-') != std::string_view::npos ||
           text.find("\u2019") != std::string_view::npos;
}

bool holds_apostrophe(std::string_view text) {
    return text.find('\'') != std::string_view::npos || text.find("\u2019") != std::string_view::npos;
}

std::int64_t length_of(std::string_view text) { return static_cast<std::int64_t>(utf8_length(text)); }

// Byte offset of every code point of a text, and its end.
void code_point_offsets(std::string_view text, std::vector<std::size_t>& offsets) {
    offsets.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        offsets.push_back(i);
        i += utf8_next(text, i).length;
    }
    offsets.push_back(text.size());
}

// The spelling index refuses a distance beyond its own; the configuration is expected to stay within it, and a
// lookup never raises here.
int lookup_distance(std::int64_t wanted, const SpellingIndex& index) {
    return static_cast<int>(std::clamp<std::int64_t>(wanted, 0, index.max_dictionary_edit_distance()));
}

std::size_t read_limit(std::int64_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// The least Zipf value of a word that a long-word lookup keeps.
double long_lookup_min_zipf(double typed_zipf) {
    return std::max(source_bounds::LONG_LOOKUP_MIN_ZIPF, typed_zipf + source_bounds::LONG_LOOKUP_MIN_ZIPF_GAIN);
}

// The score of a word that a long-word lookup keeps.
double long_word_score(double word_score, double similarity) {
    return source_bounds::LONG_WORD_SCORE_WEIGHT * word_score + source_bounds::LONG_SIMILARITY_WEIGHT * similarity;
}

// The single words of another key than the typed one that the list holds, each counted once.
std::int64_t other_single_word_keys(const std::vector<std::string>& gathered, std::string_view key) {
    std::vector<std::string> keys;
    for (const std::string& candidate : gathered) {
        if (trim_ws(candidate).find(' ') != std::string::npos) continue;
        std::string candidate_key = normalized_token(candidate);
        if (candidate_key == key) continue;
        if (std::find(keys.begin(), keys.end(), candidate_key) == keys.end()) keys.push_back(std::move(candidate_key));
    }
    return static_cast<std::int64_t>(keys.size());
}

}  // namespace

bool is_ambiguous_accentual_morphology(std::string_view source, std::string_view candidate) {
    return is_present_participle_alternation(source, candidate);
}

// ---- The candidate list ---------------------------------------------------------------------------------------------

std::vector<std::string> LexiconStore::candidate_terms(std::string_view token, bool allow_explicit,
                                                       bool allow_apostrophe) const {
    const std::string clean = safe_token_clean(token);
    if (clean.empty()) return {std::string(token)};
    const std::string key = normalized_token(clean);
    const std::vector<std::string> gathered = _gathered_candidates(clean, key, allow_explicit, allow_apostrophe);
    return _one_entry_per_surface(clean, key, gathered);
}

std::vector<std::string> LexiconStore::_gathered_candidates(const std::string& clean, const std::string& key,
                                                            bool allow_explicit, bool allow_apostrophe) const {
    const double typed_zipf = zipf(clean);
    std::vector<std::string> gathered;
    gathered.reserve(source_bounds::GATHERED_RESERVE);
    auto take = [&gathered](std::vector<std::string>&& found) {
        for (std::string& surface : found) gathered.push_back(std::move(surface));
    };

    if (auto variant = _preferred_surface_variant(clean, key)) gathered.push_back(std::move(*variant));
    gathered.push_back(clean);
    take(_entity_candidates(key));
    if (allow_explicit) {
        if (auto replacement = explicit_replacement_for(key)) gathered.push_back(canonical(*replacement));
    }
    if (allow_apostrophe) take(_apostrophe_candidates(key));
    take(_split_candidates(key));
    if (auto swapped = _adjacent_swap_candidate(key, typed_zipf)) gathered.push_back(std::move(*swapped));
    take(_noisy_long_word_candidates(key, typed_zipf));
    _add_closest_candidates(key, gathered);
    // The exploratory lookup is for long tokens that no single word of another key explains yet.
    take(_exploratory_long_word_candidates(key, typed_zipf, other_single_word_keys(gathered, key)));
    _add_frequent_neighbours(key, typed_zipf, gathered);
    return gathered;
}

void LexiconStore::_add_closest_candidates(std::string_view key, std::vector<std::string>& gathered) const {
    const std::size_t max_candidates = read_limit(config.max_candidates);
    const auto closest = symspell.lookup(key, SpellingVerbosity::closest,
                                         lookup_distance(config.symspell_max_edit_distance, symspell), true,
                                         max_candidates);
    const std::size_t read = std::min(closest.size(), max_candidates);
    for (std::size_t i = 0; i < read; ++i) gathered.push_back(canonical(closest[i].term));
}

// A rare but listed word also brings its frequent neighbours (the list holds common misspellings: ausi): those one
// error away for a short word, two for a longer one.
void LexiconStore::_add_frequent_neighbours(std::string_view key, double typed_zipf,
                                            std::vector<std::string>& gathered) const {
    using namespace source_bounds;
    const std::int64_t key_length = length_of(key);
    const bool rare_listed_word =
        key_length >= NEIGHBOURS_MIN_LENGTH && typed_zipf <= NEIGHBOURS_MAX_TYPED_ZIPF && word_zipf.contains(key);
    if (!rare_listed_word) return;
    const std::int64_t reach = key_length >= NEIGHBOURS_WIDE_MIN_LENGTH ? NEIGHBOURS_WIDE_REACH : NEIGHBOURS_NEAR_REACH;
    const std::size_t read_count = NEIGHBOURS_READ_FACTOR * read_limit(config.max_candidates);
    const auto neighbours = symspell.lookup(
        key, SpellingVerbosity::all,
        lookup_distance(std::min<std::int64_t>(reach, config.symspell_max_edit_distance), symspell), false, read_count);
    const std::size_t read = std::min(neighbours.size(), read_count);
    for (std::size_t i = 0; i < read; ++i) {
        std::string surface = canonical(neighbours[i].term);
        if (normalized_token(surface) == key) continue;
        if (simple_levenshtein(surface, key) > reach) continue;
        if (zipf(surface) < typed_zipf + NEIGHBOURS_MIN_ZIPF_GAIN) continue;
        gathered.push_back(std::move(surface));
    }
}

// One entry per lower-case surface, in order of first appearance, at most config.max_candidates; a later equal entry
// may bring a better written form of it.
std::vector<std::string> LexiconStore::_one_entry_per_surface(const std::string& clean, const std::string& key,
                                                              const std::vector<std::string>& gathered) const {
    struct Entry {
        std::string key;
        std::string surface;
    };
    std::vector<Entry> entries;
    entries.reserve(gathered.size());
    const bool typed_accented = carries_accent(clean);
    const std::u32string typed_letters = typed_accented ? utf8_decode(to_lower(clean)) : std::u32string();
    const std::u32string typed_bare = typed_accented ? utf8_decode(lower_straight_bare(clean)) : std::u32string();
    for (const std::string& candidate : gathered) {
        const std::string candidate_key = normalized_token(candidate);
        std::optional<std::string> variant;
        if (!candidate_key.empty()) variant = _preferred_surface_variant(candidate, candidate_key);
        std::string surface = variant ? std::move(*variant) : canonical(candidate);
        std::string entry_key = to_lower(surface);
        if (entry_key.empty()) continue;
        if (typed_accented && normalized_token(entry_key) != key) {
            surface = _with_typed_accents(typed_letters, typed_bare, surface);
            entry_key = to_lower(surface);
        }
        if (normalized_token(entry_key) == key) {
            std::string kept = _preserve_typed_single_char_surface(clean, surface);
            // A typed single letter stands for every surface of its letter ("à" typed, "a" listed): they are one
            // entry, under the letter as typed, not two entries showing the same text.
            if (kept != surface) {
                std::string kept_key = to_lower(kept);
                if (!kept_key.empty()) entry_key = std::move(kept_key);
            }
            surface = std::move(kept);
        }
        auto seen = std::find_if(entries.begin(), entries.end(),
                                 [&entry_key](const Entry& entry) { return entry.key == entry_key; });
        if (seen == entries.end()) {
            entries.push_back({std::move(entry_key), std::move(surface)});
        } else {
            seen->surface = _choose_better_surface_variant(seen->surface, surface);
        }
    }

    std::vector<std::string> result;
    const std::size_t count = std::min(entries.size(), read_limit(config.max_candidates));
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(std::move(entries[i].surface));
    return result;
}

// ---- Quoted entities ----------------------------------------------------------------------------------------------

std::vector<std::string> LexiconStore::_entity_candidates(std::string_view key) const {
    using namespace source_bounds;
    if (key.empty()) return {};
    const auto snapshot = entity_snapshot();
    if (snapshot->counts.empty()) return {};
    const double key_length = static_cast<double>(length_of(key));
    std::vector<ScoredSurface> scored;
    std::size_t index = 0;
    for (auto it = snapshot->counts.begin(); it != snapshot->counts.end(); ++it, ++index) {
        const std::string_view entity_key = snapshot->keys[index];
        const double count = it->second;
        if (entity_key == key) {
            scored.emplace_back(it->first, ENTITY_EXACT_BASE + count);
            continue;
        }
        const std::int64_t entity_length = length_of(entity_key);
        if (entity_length < ENTITY_MIN_LENGTH) continue;
        const double entity_size = static_cast<double>(std::max<std::int64_t>(1, entity_length));
        if (entity_key.starts_with(key)) {
            scored.emplace_back(it->first, ENTITY_COMPLETION_BASE + key_length / entity_size +
                                               ENTITY_COMPLETION_PER_COUNT * count);
        } else if (key.starts_with(entity_key)) {
            scored.emplace_back(it->first, ENTITY_PREFIX_BASE + entity_size / std::max(1.0, key_length) +
                                               ENTITY_PREFIX_PER_COUNT * count);
        } else if (key_length >= ENTITY_NEAR_MIN_LENGTH &&
                   simple_levenshtein(key, entity_key) <= ENTITY_NEAR_MAX_EDITS) {
            scored.emplace_back(it->first,
                                ENTITY_NEAR_BASE + similarity_ratio(key, entity_key) + ENTITY_NEAR_PER_COUNT * count);
        }
    }
    sort_by_score(scored);
    std::vector<std::string> surfaces;
    for (std::size_t i = 0; i < scored.size() && i < ENTITY_MAX_RESULTS; ++i) {
        surfaces.push_back(std::move(scored[i].first));
    }
    return surfaces;
}

// ---- Restored apostrophes -----------------------------------------------------------------------------------------

std::vector<std::string> LexiconStore::_apostrophe_candidates(std::string_view key) const {
    using namespace source_bounds;
    std::vector<std::string> found;
    if (auto replacement = explicit_replacement_for(key); replacement && holds_apostrophe(*replacement)) {
        found.push_back(canonical(*replacement));
    }
    if (key.find('\'') == std::string_view::npos) {
        std::optional<double> typed_value;  // asked of the frequency list only when a stem fits
        for (std::string_view stem : APOSTROPHE_PREFIXES) {
            if (!key.starts_with(stem)) continue;
            const std::string_view right = key.substr(stem.size());
            if (length_of(right) < ELISION_MIN_REST_LENGTH || !starts_with_vowel_or_h(right)) continue;
            const std::string right_surface = _preferred_component_surface(right);
            std::string candidate(stem);
            candidate += '\'';
            candidate += right_surface;
            if (!typed_value) typed_value = dynamic_zipf(key);
            const double value = dynamic_zipf(candidate);
            const bool frequent = value >= std::max(ELISION_MIN_ZIPF, *typed_value + ELISION_MIN_GAIN);
            const bool frequent_word =
                zipf(right_surface) >= ELISION_FREQUENT_REST_ZIPF &&
                value >= std::max(ELISION_OF_FREQUENT_REST_MIN_ZIPF, *typed_value + ELISION_OF_FREQUENT_REST_MIN_GAIN);
            if (frequent || frequent_word) found.push_back(std::move(candidate));
        }
    } else {
        for (std::string_view stem : APOSTROPHE_MERGE_PREFIXES) {
            if (!key.starts_with(stem) || key.substr(stem.size(), 1) != "'") continue;
            const std::string_view right = key.substr(stem.size() + 1);
            if (length_of(right) < ELISION_MIN_REST_LENGTH || !starts_with_vowel_or_h(right)) continue;
            std::string candidate(stem);
            candidate += '\'';
            candidate += _preferred_component_surface(right);
            // Kept when the right part's accents were restored.
            if (candidate != key) found.push_back(std::move(candidate));
        }
    }
    std::vector<std::string> unique;
    std::vector<std::string> keys;
    for (std::string& candidate : found) {
        std::string candidate_key = normalized_token(candidate);
        if (candidate_key.empty() || std::find(keys.begin(), keys.end(), candidate_key) != keys.end()) continue;
        keys.push_back(std::move(candidate_key));
        unique.push_back(std::move(candidate));
    }
    return unique;
}

// ---- Word splits ----------------------------------------------------------------------------------------------------

namespace {

// ---- Split weights -------------------------------------------------------------------------------------------

// A token is read as two words only from SPLIT_MIN_LENGTH characters; below SPLIT_FREE_MIN_LENGTH, and for a known
// word, one of the two must be a short function word (an anchored split). Each fragment keeps at least
// SPLIT_MIN_FRAGMENT characters.
constexpr std::int64_t SPLIT_MIN_LENGTH = 5;
constexpr std::int64_t SPLIT_FREE_MIN_LENGTH = 8;
constexpr std::int64_t SPLIT_MIN_FRAGMENT = 2;
constexpr std::size_t SPLIT_MAX_RESULTS = 5;

// The options of one fragment. A surface of more than PART_SHORT_WORD_MAX_LENGTH characters needs a word score of
// PART_MIN_WORD_SCORE (a shorter one must be a short word). The fragment itself, when it is a word, scores its word score plus
// PART_EXACT_BONUS; a suggestion of the spelling index scores PART_WORD_WEIGHT × its word score +
// PART_SIMILARITY_WEIGHT × its similarity to the fragment, plus PART_EDGE_BONUS when its key is longer and begins
// or ends with the fragment.
constexpr std::int64_t PART_SHORT_WORD_MAX_LENGTH = 2;
constexpr double PART_MIN_WORD_SCORE = 0.16;
constexpr double PART_EXACT_BONUS = 0.18;
constexpr double PART_WORD_WEIGHT = 0.62;
constexpr double PART_SIMILARITY_WEIGHT = 0.38;
constexpr double PART_EDGE_BONUS = 0.08;
// Suggestions read per fragment, their least similarity (fragments of at most PART_SHORT_WORD_MAX_LENGTH
// characters, longer ones), and the options kept.
constexpr std::size_t PART_SUGGESTIONS_READ = 40;
constexpr double PART_MIN_SIMILARITY_SHORT = 0.5;
constexpr double PART_MIN_SIMILARITY = 0.6;
constexpr std::size_t PART_MAX_OPTIONS = 12;
// The edits a fragment's lookup reaches: PART_SHORT_REACH up to PART_SHORT_MAX_LENGTH characters, else PART_REACH.
// An option of a fragment is thus at most that many characters longer or shorter than the fragment.
constexpr std::int64_t PART_SHORT_MAX_LENGTH = 3;
constexpr std::int64_t PART_SHORT_REACH = 1;
constexpr std::int64_t PART_REACH = 2;
// The fragment's own index entry is kept without the full option list when it leads the best any other suggestion
// could score by more than this (a smaller lead is rounding).
constexpr double OWN_ENTRY_MIN_LEAD = 1e-9;

std::int64_t part_reach(std::int64_t fragment_length) {
    return fragment_length <= PART_SHORT_MAX_LENGTH ? PART_SHORT_REACH : PART_REACH;
}

double part_suggestion_score(double word_score, double similarity, double edge_bonus) {
    return PART_WORD_WEIGHT * word_score + PART_SIMILARITY_WEIGHT * similarity + edge_bonus;
}

// A pair of options scores part_weight × each option's score + similarity_weight × the similarity of the typed key
// to the pair without its blank + offset + exact_weight × its exact sides (sides whose surface has the fragment
// itself as key). It needs a similarity of min_similarity (min_similarity_both_exact with two exact sides) and
// options whose scores add up to min_score_sum.
struct SplitPairRule {
    double part_weight;
    double similarity_weight;
    double offset;
    double exact_weight;
    double min_similarity;
    double min_similarity_both_exact;
    double min_score_sum;
};

// Two longer words: each key of FREE_PAIR_MIN_KEY_LENGTH characters and each option scoring FREE_PAIR_MIN_PART_SCORE.
constexpr std::int64_t FREE_PAIR_MIN_KEY_LENGTH = 4;
constexpr double FREE_PAIR_MIN_PART_SCORE = 0.24;
constexpr SplitPairRule FREE_PAIR{.part_weight = 0.4,
                                  .similarity_weight = 0.2,
                                  .offset = -0.04,
                                  .exact_weight = 0.05,
                                  .min_similarity = 0.8,
                                  .min_similarity_both_exact = 0.76,
                                  .min_score_sum = 0.64};
// A word and a short function word, both exact.
constexpr SplitPairRule ANCHORED_PAIR{.part_weight = 0.38,
                                      .similarity_weight = 0.24,
                                      .offset = 0.0,
                                      .exact_weight = 0.03,
                                      .min_similarity = 0.62,
                                      .min_similarity_both_exact = 0.62,
                                      .min_score_sum = 0.55};

// A part option with what the pair search asks of it, worked out once.
struct PartOption {
    std::string surface;
    double score = 0.0;
    std::string key;
    std::int64_t key_length = 0;
    bool short_word = false;
};

PartOption part_option(ScoredSurface option) {
    PartOption part;
    part.key = normalized_token(option.first);
    part.key_length = length_of(part.key);
    part.short_word = is_split_short_word(option.first);
    part.surface = std::move(option.first);
    part.score = option.second;
    return part;
}

// Part options of the fragments met in earlier calls on this thread. They depend only on the lexicon's fixed
// tables and on its quoted entities, so the cache lives as long as the entity snapshot it was filled against (the
// cache holds that snapshot, so no later snapshot can take its address). Typing a word asks for the same
// fragments keystroke after keystroke.
struct SplitOptionCache {
    std::shared_ptr<const void> entities;
    std::unordered_map<std::string, std::vector<PartOption>, TextHash, std::equal_to<>> options;
};

constexpr std::size_t SPLIT_OPTION_CACHE_LIMIT = 8192;

thread_local SplitOptionCache tl_split_options;

SplitOptionCache& split_option_cache(const std::shared_ptr<const void>& entities) {
    SplitOptionCache& cache = tl_split_options;
    if (cache.entities != entities || cache.options.size() >= SPLIT_OPTION_CACHE_LIMIT) {
        cache.options.clear();
        cache.entities = entities;
    }
    return cache;
}

// What the sources ask of a suggestion of the spelling index, whatever the typed text: its canonical surface, the
// surface's key and Zipf value, whether the lexicon contains it. Neighbouring fragments and keys bring the same
// suggestions again and again; like the option cache, these live as long as the entity snapshot they were worked
// out against.
struct SuggestionFact {
    std::string surface;
    std::string key;
    std::int64_t key_length = 0;
    std::int64_t surface_length = 0;
    double zipf = 0.0;
    bool contained = false;
};

class SuggestionFacts {
public:
    // A table of SLOTS slots, each term in the slot of its hash, a new term replacing the one it meets there: no
    // call pays for clearing many.
    static constexpr std::size_t SLOTS = 16384;

    void bind(const std::shared_ptr<const void>& entities) {
        if (entities_ == entities) return;
        entities_ = entities;
        ++epoch_;
    }

    // The facts of a term, valid until the next call.
    const SuggestionFact& of(const std::string& term, const LexiconStore& lexicon) {
        Slot& slot = slots_[std::hash<std::string>{}(term) % SLOTS];
        if (slot.epoch == epoch_ && slot.term == term) return slot.fact;
        slot.epoch = 0;  // stays invalid until filled
        SuggestionFact& made = slot.fact;
        made.surface = lexicon.canonical(term);
        made.key = normalized_token(made.surface);
        made.key_length = length_of(made.key);
        made.surface_length = length_of(made.surface);
        made.zipf = lexicon.zipf(made.surface);
        made.contained = lexicon.contains(made.surface);
        slot.term = term;
        slot.epoch = epoch_;
        return made;
    }

private:
    struct Slot {
        std::uint64_t epoch = 0;  // the slot holds a term of the bound snapshot when equal to epoch_
        std::string term;
        SuggestionFact fact;
    };

    std::shared_ptr<const void> entities_;
    std::uint64_t epoch_ = 1;
    std::vector<Slot> slots_ = std::vector<Slot>(SLOTS);
};

SuggestionFacts& suggestion_facts(const std::shared_ptr<const void>& entities) {
    thread_local SuggestionFacts facts;
    facts.bind(entities);
    return facts;
}

}  // namespace

// One run of _split_candidates: the typed key, the part options of its fragments (kept by the thread between
// calls) and the pairs scored so far.
class LexiconStore::SplitSearch {
public:
    SplitSearch(const LexiconStore& lexicon, std::string_view key)
        : lexicon_(lexicon), key_(key), key_letters_(key), cache_(split_option_cache(lexicon.entity_snapshot())) {}

    // The pair of a cut whose two options are the fragments themselves, one of them a short word.
    void try_anchored_cut(std::string_view left, std::string_view right) {
        if (!is_split_short_word(left) && !is_split_short_word(right)) return;
        const auto left_option = own_option(left);
        if (!left_option) return;
        const auto right_option = own_option(right);
        if (!right_option) return;
        if (!is_split_short_word(left_option->first) && !is_split_short_word(right_option->first)) return;
        consider(part_option(*left_option), part_option(*right_option), left, right, true);
    }

    // Every pair of an option of the left fragment and one of the right fragment, anchored when either is a
    // short word.
    void try_every_pair(std::string_view left, std::string_view right) {
        const auto& left_options = options_of(left);
        // The right fragment is new at every key typed, and its options cost a lookup: read them only when some
        // option on the left can enter a pair (see consider: an anchored pair needs both sides exact, a free pair
        // two long enough options that score enough).
        const bool any_usable = std::any_of(left_options.begin(), left_options.end(), [left](const PartOption& o) {
            return o.key == left || (!o.short_word && o.key_length >= FREE_PAIR_MIN_KEY_LENGTH &&
                                     o.score >= FREE_PAIR_MIN_PART_SCORE);
        });
        if (!any_usable) return;
        const auto& right_options = options_of(right);
        if (right_options.empty()) return;
        for (const PartOption& left_option : left_options) {
            for (const PartOption& right_option : right_options) {
                consider(left_option, right_option, left, right, left_option.short_word || right_option.short_word);
            }
        }
    }

    // The best splits by score, equal scores in the order found, one per key.
    std::vector<std::string> best_splits() {
        sort_by_score(scored_);
        std::vector<std::string> splits;
        std::vector<std::string> keys;
        for (ScoredSurface& candidate : scored_) {
            if (splits.size() == SPLIT_MAX_RESULTS) break;
            std::string candidate_key = normalized_token(candidate.first);
            if (std::find(keys.begin(), keys.end(), candidate_key) != keys.end()) continue;
            keys.push_back(std::move(candidate_key));
            splits.push_back(std::move(candidate.first));
        }
        return splits;
    }

private:
    const std::vector<PartOption>& options_of(std::string_view fragment) {
        auto it = cache_.options.find(fragment);
        if (it == cache_.options.end()) {
            std::vector<PartOption> parts;
            for (ScoredSurface& option : lexicon_._split_part_options(fragment)) {
                parts.push_back(part_option(std::move(option)));
            }
            it = cache_.options.emplace(fragment, std::move(parts)).first;
        }
        return it->second;
    }

    // The option of a fragment whose key is the fragment itself: the only kind an anchored pair is made of. Its
    // surface is canonical(fragment); it is listed with the exact score, the score of the fragment's own index
    // entry, or both, and the full option list is needed only when the entry's score leads and could still be
    // pushed out of the options kept by better neighbours.
    std::optional<ScoredSurface> own_option(std::string_view fragment) {
        std::string surface = lexicon_.canonical(fragment);
        if (normalized_token(surface) != fragment) return std::nullopt;
        const std::int64_t fragment_length = length_of(fragment);
        const double word_score = lexicon_.word_score(surface);
        const bool fit = length_of(surface) <= PART_SHORT_WORD_MAX_LENGTH ? is_split_short_word(surface)
                                                                          : word_score >= PART_MIN_WORD_SCORE;
        if (!fit) return std::nullopt;
        std::optional<double> exact;
        if (lexicon_.contains(fragment)) exact = word_score + PART_EXACT_BONUS;
        std::optional<double> entry;
        if (lexicon_.symspell.contains(fragment) && lexicon_.contains(surface)) {
            entry = part_suggestion_score(word_score, 1.0, 0.0);
        }
        if (exact && (!entry || *exact >= *entry)) return ScoredSurface{std::move(surface), *exact};
        if (!entry) return std::nullopt;
        // The best another suggestion could score: a perfect word score, the similarity of a key one edit away at
        // the longest length the lookup reaches, and the edge bonus.
        const double reach = static_cast<double>(part_reach(fragment_length));
        const double best_other =
            part_suggestion_score(1.0, 1.0 - 1.0 / (static_cast<double>(fragment_length) + reach), PART_EDGE_BONUS);
        if (*entry > best_other + OWN_ENTRY_MIN_LEAD) return ScoredSurface{std::move(surface), *entry};
        for (const PartOption& option : options_of(fragment)) {
            if (option.key == fragment) return ScoredSurface{option.surface, option.score};
        }
        return std::nullopt;
    }

    // _split_phrase_allowed, on the keys that the options already hold.
    bool phrase_allowed(const PartOption& left, const PartOption& right) const {
        if (left.key.empty() || right.key.empty()) return false;
        const bool plural_determiner = is_plural_determiner(left.key);
        if (plural_determiner && looks_like_bare_infinitive_key(right.key)) return false;
        if (lexicon_._split_elision_expected(left.key, right.key, right.surface)) return false;
        if (plural_determiner) {
            for (const std::string& plural : _split_plural_surface_candidates(right.surface)) {
                if (lexicon_.contains(plural)) return false;
            }
        }
        return true;
    }

    // Scores the pair when it passes its rule. The tests that need neither the phrase rule nor the similarity come
    // first: most pairs stop there.
    void consider(const PartOption& left, const PartOption& right, std::string_view left_fragment,
                  std::string_view right_fragment, bool anchored) {
        const int exact = (left.key == left_fragment ? 1 : 0) + (right.key == right_fragment ? 1 : 0);
        const SplitPairRule& rule = anchored ? ANCHORED_PAIR : FREE_PAIR;
        if (anchored) {
            if (exact != 2) return;
        } else if (left.key_length < FREE_PAIR_MIN_KEY_LENGTH || right.key_length < FREE_PAIR_MIN_KEY_LENGTH ||
                   left.score < FREE_PAIR_MIN_PART_SCORE || right.score < FREE_PAIR_MIN_PART_SCORE) {
            return;
        }
        if (left.score + right.score < rule.min_score_sum) return;
        if (!phrase_allowed(left, right)) return;
        candidate_ = left.surface;
        candidate_ += ' ';
        candidate_ += right.surface;
        const std::string compact = compact_token_key(candidate_);
        const double needed = exact == 2 ? rule.min_similarity_both_exact : rule.min_similarity;
        // A pair whose letters alone keep it below the similarity it needs is dropped before the alignment.
        if (similarity_ratio_ceiling(key_letters_, compact) < needed) return;
        const double similarity = similarity_ratio(key_, compact);
        if (similarity < needed) return;
        const double score = rule.part_weight * left.score + rule.part_weight * right.score +
                             rule.similarity_weight * similarity + rule.offset + rule.exact_weight * exact;
        scored_.emplace_back(candidate_, score);
    }

    const LexiconStore& lexicon_;
    std::string_view key_;
    LetterCounts key_letters_;
    SplitOptionCache& cache_;
    std::string candidate_;
    std::vector<ScoredSurface> scored_;
};

std::vector<std::string> LexiconStore::_split_candidates(std::string_view key) const {
    const std::int64_t length = length_of(key);
    if (length < SPLIT_MIN_LENGTH || explicit_replacement_for(key)) return {};
    const bool known = word_zipf.contains(key) || canonical_forms.contains(key) || contains(key);
    // A known word, or a short one, only splits around a short function word.
    const bool anchored_only = known || length < SPLIT_FREE_MIN_LENGTH;

    SplitSearch search(*this, key);
    std::vector<std::size_t> offsets;
    code_point_offsets(key, offsets);
    for (std::int64_t cut = SPLIT_MIN_FRAGMENT; cut <= length - SPLIT_MIN_FRAGMENT; ++cut) {
        const std::string_view left = key.substr(0, offsets[static_cast<std::size_t>(cut)]);
        const std::string_view right = key.substr(offsets[static_cast<std::size_t>(cut)]);
        if (anchored_only && !_split_fragment_can_reach_short_anchor(left) &&
            !_split_fragment_can_reach_short_anchor(right)) {
            continue;
        }
        // A fragment of two letters has no option of FREE_PAIR_MIN_KEY_LENGTH characters, so a cut at either edge
        // holds anchored pairs only.
        const bool edge = cut == SPLIT_MIN_FRAGMENT || cut == length - SPLIT_MIN_FRAGMENT;
        if (anchored_only || edge) {
            search.try_anchored_cut(left, right);
        } else {
            search.try_every_pair(left, right);
        }
    }
    return search.best_splits();
}

bool LexiconStore::_split_fragment_can_reach_short_anchor(std::string_view fragment) {
    const std::int64_t length = length_of(fragment);
    const std::int64_t reach = part_reach(length);
    for (std::string_view word : SPLIT_SHORT_WORDS) {
        const std::int64_t difference = length - length_of(word);
        if (difference <= reach && difference >= -reach) return true;
    }
    return false;
}

std::vector<std::pair<std::string, double>> LexiconStore::_split_part_options(std::string_view fragment) const {
    if (fragment.empty()) return {};
    const std::int64_t fragment_length = length_of(fragment);
    // Surfaces too rare, or too short without being a function word, cannot stand for a part of a split.
    auto usable = [this](std::string_view surface) {
        if (length_of(surface) <= PART_SHORT_WORD_MAX_LENGTH) return is_split_short_word(surface);
        return word_score(surface) >= PART_MIN_WORD_SCORE;
    };

    // Each option with its key, for the removal of repeated keys below.
    struct Option {
        std::string surface;
        double score;
        std::string key;
    };
    std::vector<Option> options;
    std::optional<Option> exact;
    if (contains(fragment)) {
        std::string surface = canonical(fragment);
        if (usable(surface)) {
            const double score = word_score(surface) + PART_EXACT_BONUS;
            exact = Option{surface, score, normalized_token(surface)};
            options.push_back(*exact);
        }
    }

    const auto suggestions =
        symspell.lookup(fragment, SpellingVerbosity::all, lookup_distance(part_reach(fragment_length), symspell),
                        false, PART_SUGGESTIONS_READ);
    const double minimum_similarity =
        fragment_length <= PART_SHORT_WORD_MAX_LENGTH ? PART_MIN_SIMILARITY_SHORT : PART_MIN_SIMILARITY;
    const std::size_t read = std::min<std::size_t>(suggestions.size(), PART_SUGGESTIONS_READ);
    SuggestionFacts& facts = suggestion_facts(entity_snapshot());
    for (std::size_t i = 0; i < read; ++i) {
        const SuggestionFact& fact = facts.of(suggestions[i].term, *this);
        if (!fact.contained) continue;
        // word_score is the bounded Zipf value.
        const double fact_word_score = bounded_zipf(fact.zipf);
        const bool fact_usable = fact.surface_length <= PART_SHORT_WORD_MAX_LENGTH ? is_split_short_word(fact.surface)
                                                                                   : fact_word_score >= PART_MIN_WORD_SCORE;
        if (!fact_usable) continue;
        const double similarity = similarity_ratio(fragment, fact.key);
        if (similarity < minimum_similarity) continue;
        const bool at_edge = fact.key_length > fragment_length &&
                             (std::string_view(fact.key).starts_with(fragment) ||
                              std::string_view(fact.key).ends_with(fragment));
        const double edge_bonus = at_edge ? PART_EDGE_BONUS : 0.0;
        const double score = part_suggestion_score(fact_word_score, similarity, edge_bonus);
        options.push_back({fact.surface, score, fact.key});
    }

    std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) { return a.score > b.score; });
    std::vector<ScoredSurface> kept;
    std::vector<std::string_view> keys;
    for (Option& option : options) {
        if (kept.size() == PART_MAX_OPTIONS) break;
        if (std::find(keys.begin(), keys.end(), option.key) != keys.end()) continue;
        keys.push_back(option.key);
        kept.emplace_back(std::move(option.surface), option.score);
    }
    if (exact && std::find(keys.begin(), keys.end(), exact->key) == keys.end()) {
        kept.emplace_back(std::move(exact->surface), exact->score);
    }
    return kept;
}

bool LexiconStore::_split_phrase_allowed(std::string_view left_surface, std::string_view right_surface) const {
    const std::string left_key = normalized_token(left_surface);
    const std::string right_key = normalized_token(right_surface);
    if (left_key.empty() || right_key.empty()) return false;
    const bool plural_determiner = is_plural_determiner(left_key);
    if (plural_determiner && _looks_like_split_bare_infinitive(right_surface)) return false;
    if (_split_elision_expected(left_key, right_key, right_surface)) return false;
    if (plural_determiner) {
        for (const std::string& plural : _split_plural_surface_candidates(right_surface)) {
            if (contains(plural)) return false;
        }
    }
    return true;
}

bool LexiconStore::_split_elision_expected(std::string_view left_key, std::string_view right_key,
                                           std::string_view right_surface) const {
    return elision_expected(left_key, right_key, safe_token_clean(right_surface),
                            [this](std::string_view form) { return contains(form); });
}

bool LexiconStore::_looks_like_split_bare_infinitive(std::string_view token) {
    return looks_like_bare_infinitive_key(normalized_token(token));
}

std::vector<std::string> LexiconStore::_split_plural_surface_candidates(std::string_view surface) {
    std::vector<std::string> plurals;
    for (CandidateForm& plural : plural_forms(safe_token_clean(surface))) plurals.push_back(std::move(plural.form));
    return plurals;
}

// ---- Swaps and long-word lookups ----------------------------------------------------------------------------------

std::optional<std::string> LexiconStore::_adjacent_swap_candidate(std::string_view key, double typed_zipf) const {
    using namespace source_bounds;
    std::u32string letters = utf8_decode(key);
    if (letters.size() < SWAP_MIN_LENGTH) return std::nullopt;
    const double minimum_gain = letters.size() == SWAP_MIN_LENGTH ? SWAP_SHORT_MIN_GAIN : SWAP_MIN_GAIN;
    std::string swapped;
    std::string best_key;
    double best_value = 0.0;
    for (std::size_t i = 0; i + 1 < letters.size(); ++i) {
        std::swap(letters[i], letters[i + 1]);
        swapped.clear();
        for (char32_t c : letters) utf8_append(swapped, c);
        std::swap(letters[i], letters[i + 1]);
        auto it = word_zipf.find(std::string_view(swapped));
        if (it == word_zipf.end() || it->second <= 0.0 || it->second < typed_zipf + minimum_gain) continue;
        if (best_key.empty() || it->second > best_value) {
            best_key = swapped;
            best_value = it->second;
        }
    }
    if (best_key.empty()) return std::nullopt;
    return canonical(best_key);
}

std::vector<std::string> LexiconStore::_noisy_long_word_candidates(std::string_view key, double typed_zipf) const {
    using namespace source_bounds;
    const std::int64_t length = length_of(key);
    if (length < NOISY_MIN_LENGTH ||
        std::min<std::int64_t>(LONG_LOOKUP_DISTANCE, config.symspell_dict_edit_distance) < LONG_LOOKUP_DISTANCE) {
        return {};
    }
    if (symspell.max_dictionary_edit_distance() < LONG_LOOKUP_DISTANCE) return {};

    // Letters held down or doubled by mistake: also look up the key with its runs cut to three, then two.
    std::vector<std::string> variants{std::string(key)};
    for (std::int64_t repeat : NOISY_RUN_CUTS) {
        std::string collapsed = collapse_repeated_chars(key, repeat);
        if (std::find(variants.begin(), variants.end(), collapsed) == variants.end()) {
            variants.push_back(std::move(collapsed));
        }
    }
    const double minimum_similarity = length <= NOISY_SHORT_MAX_LENGTH ? NOISY_SHORT_MIN_SIMILARITY
                                      : length <= NOISY_MID_MAX_LENGTH ? NOISY_MID_MIN_SIMILARITY
                                                                       : NOISY_LONG_MIN_SIMILARITY;
    const double minimum_zipf = long_lookup_min_zipf(typed_zipf);
    const std::size_t read_count = LONG_LOOKUP_READ_FACTOR * read_limit(config.max_candidates);
    const std::string_view key_head = key.substr(0, utf8_prefix_bytes(key, NOISY_EDGE_LETTERS));
    const std::size_t tail_offset = utf8_prefix_bytes(key, static_cast<std::size_t>(length) - NOISY_EDGE_LETTERS);
    const std::string_view key_tail = key.substr(tail_offset);

    std::vector<ScoredSurface> scored;
    std::vector<std::string> recorded;
    SuggestionFacts& facts = suggestion_facts(entity_snapshot());
    for (const std::string& variant : variants) {
        const auto suggestions =
            symspell.lookup(variant, SpellingVerbosity::all, LONG_LOOKUP_DISTANCE, false, read_count);
        const std::size_t read = std::min(suggestions.size(), read_count);
        for (std::size_t i = 0; i < read; ++i) {
            const SuggestionFact& fact = facts.of(suggestions[i].term, *this);
            std::string surface = fact.surface;
            const std::string& surface_key = fact.key;
            if (surface_key.empty() || surface_key == key) continue;
            double surface_zipf_value = fact.zipf;
            if (length >= EXPLORATORY_LONG_MIN_LENGTH) {
                if (auto better = _preferred_surface_variant(surface, surface_key)) {
                    surface = std::move(*better);
                    surface_zipf_value = zipf(surface);
                }
            }
            if (std::find(recorded.begin(), recorded.end(), surface_key) != recorded.end()) continue;
            // The frequency test first: it needs no alignment.
            if (surface_zipf_value < minimum_zipf) continue;
            const double similarity = similarity_ratio(key, surface_key);
            if (similarity < minimum_similarity) continue;
            double bonus = 0.0;
            if (variant != key && surface_key == variant) bonus += NOISY_CUT_RUNS_BONUS;
            const std::int64_t surface_length = length_of(surface_key);
            if (surface_length >= NOISY_EDGE_MIN_LENGTH) {
                const std::string_view view(surface_key);
                if (view.substr(0, utf8_prefix_bytes(view, NOISY_EDGE_LETTERS)) == key_head) bonus += NOISY_EDGE_BONUS;
                const std::size_t tail =
                    utf8_prefix_bytes(view, static_cast<std::size_t>(surface_length) - NOISY_EDGE_LETTERS);
                if (view.substr(tail) == key_tail) bonus += NOISY_EDGE_BONUS;
            }
            recorded.push_back(surface_key);
            // word_score is the bounded Zipf value.
            const double score = long_word_score(bounded_zipf(surface_zipf_value), similarity) + bonus;
            scored.emplace_back(std::move(surface), score);
        }
    }
    sort_by_score(scored);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < scored.size() && i < NOISY_MAX_RESULTS; ++i) {
        found.push_back(std::move(scored[i].first));
    }
    return found;
}

std::vector<std::string> LexiconStore::_exploratory_long_word_candidates(
    std::string_view key, double typed_zipf, std::int64_t primary_candidate_count) const {
    const std::int64_t length = length_of(key);
    if (length < EXPLORATORY_LONG_MIN_LENGTH || primary_candidate_count >= EXPLORATORY_LONG_PRIMARY_CANDIDATE_TARGET) {
        return {};
    }
    if (word_zipf.contains(key) || contains(key)) return {};

    // The one-letter deletion that reads most like French; the rightmost of equals.
    std::vector<std::size_t> offsets;
    code_point_offsets(key, offsets);
    std::string query;
    std::string deleted;
    double best_validity = -1.0;
    for (std::int64_t i = 0; i < length; ++i) {
        deleted.assign(key.substr(0, offsets[i]));
        deleted.append(key.substr(offsets[i + 1]));
        const double validity = sequence_validity(deleted);
        if (validity >= best_validity) {
            best_validity = validity;
            query = deleted;
        }
    }

    using namespace source_bounds;
    const double minimum_zipf = long_lookup_min_zipf(typed_zipf);
    const std::size_t read_count = LONG_LOOKUP_READ_FACTOR * read_limit(config.max_candidates);
    const auto suggestions = symspell.lookup(
        query, SpellingVerbosity::all,
        lookup_distance(std::min<std::int64_t>(LONG_LOOKUP_DISTANCE, config.symspell_dict_edit_distance), symspell),
        false, read_count);
    const std::size_t read = std::min(suggestions.size(), read_count);
    std::vector<ScoredSurface> scored;
    std::vector<std::string> recorded;
    for (std::size_t i = 0; i < read; ++i) {
        std::string surface = canonical(suggestions[i].term);
        const std::string surface_key = normalized_token(surface);
        if (surface_key.empty() || surface_key == key) continue;
        if (auto better = _preferred_surface_variant(surface, surface_key)) surface = std::move(*better);
        if (std::find(recorded.begin(), recorded.end(), surface_key) != recorded.end()) continue;
        if (simple_levenshtein(key, surface_key) > EXPLORATORY_LONG_MAX_SOURCE_DISTANCE) continue;
        const double similarity = similarity_ratio(key, surface_key);
        if (similarity < EXPLORATORY_MIN_SIMILARITY || zipf(surface) < minimum_zipf) continue;
        recorded.push_back(surface_key);
        const double score = long_word_score(word_score(surface), similarity);
        scored.emplace_back(std::move(surface), score);
    }
    sort_by_score(scored);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < scored.size() && i < static_cast<std::size_t>(EXPLORATORY_LONG_MAX_RESULTS); ++i) {
        found.push_back(std::move(scored[i].first));
    }
    return found;
}

// ---- Surfaces of one word -------------------------------------------------------------------------------------------

std::string LexiconStore::_preserve_typed_single_char_surface(std::string_view typed, std::string_view candidate) {
    std::string clean_typed = safe_token_clean(typed);
    std::string clean_candidate = safe_token_clean(candidate);
    if (clean_typed.empty() || clean_candidate.empty()) return clean_candidate;
    // A single typed letter is the user's own choice (a, à, y): it stays as typed.
    const std::string letters = plain_letters(clean_typed);
    if (length_of(letters) == 1 && letters == plain_letters(clean_candidate)) return clean_typed;
    return clean_candidate;
}

std::string LexiconStore::with_typed_accents(std::string_view token, std::string_view candidate) const {
    const std::string clean = safe_token_clean(token);
    if (!carries_accent(clean)) return std::string(candidate);
    return _with_typed_accents(utf8_decode(to_lower(clean)), utf8_decode(lower_straight_bare(clean)), candidate);
}

std::string LexiconStore::_with_typed_accents(std::u32string_view typed_letters, std::u32string_view typed_bare,
                                              std::string_view candidate) const {
    const std::u32string written = utf8_decode(candidate);
    const std::u32string written_bare = utf8_decode(lower_straight_bare(candidate));
    if (typed_letters.size() != typed_bare.size() || written.size() != written_bare.size()) {
        return std::string(candidate);
    }
    // Lined up from the start, then from the end: a slip before an accent keeps it in place from the end (fatogué),
    // one after it from the start.
    for (const bool from_end : {false, true}) {
        std::u32string accented = written;
        bool changed = false;
        for (std::size_t i = 0; i < typed_letters.size() && i < written.size(); ++i) {
            const std::size_t t = from_end ? typed_letters.size() - 1 - i : i;
            const std::size_t w = from_end ? written.size() - 1 - i : i;
            if (typed_letters[t] == typed_bare[t] || written[w] != written_bare[w] || written_bare[w] != typed_bare[t]) {
                continue;
            }
            accented[w] = typed_letters[t];
            changed = true;
        }
        if (!changed) continue;
        std::string surface = utf8_encode(accented);
        if (surface_zipf.contains(std::string_view(surface))) return surface;
    }
    return std::string(candidate);
}

std::string LexiconStore::_choose_better_surface_variant(std::string_view current, std::string_view candidate) const {
    if (current.empty()) return std::string(candidate);
    if (candidate.empty()) return std::string(current);
    if (normalized_token(current) != normalized_token(candidate)) return std::string(current);
    if (plain_letters(current) != plain_letters(candidate)) return std::string(current);
    auto value_of = [this](std::string_view surface) {
        auto it = surface_zipf.find(surface);
        return it == surface_zipf.end() ? 0.0 : it->second;
    };
    const std::pair<double, std::int64_t> candidate_rank{value_of(candidate), surface_variant_richness(candidate)};
    const std::pair<double, std::int64_t> current_rank{value_of(current), surface_variant_richness(current)};
    return candidate_rank > current_rank ? std::string(candidate) : std::string(current);
}

std::optional<std::string> LexiconStore::attested_surface_variant(std::string_view token) const {
    const std::string clean = safe_token_clean(token);
    const std::string key = normalized_token(clean);
    if (clean.empty() || key.empty()) return std::nullopt;
    return _preferred_surface_variant(clean, key);
}

std::optional<std::string> LexiconStore::preferred_surface_variant(std::string_view token) const {
    auto variant = attested_surface_variant(token);
    // "aime" and "aimé" are two words, not one misspelt: the typed form stays.
    if (variant && is_ambiguous_accentual_morphology(safe_token_clean(token), *variant)) return std::nullopt;
    return variant;
}

std::optional<std::string> LexiconStore::preferred_surface_variant_for_menu(std::string_view token) const {
    const std::string clean = safe_token_clean(token);
    const std::string key = normalized_token(clean);
    if (clean.empty() || key.empty()) return std::nullopt;
    if (auto variant = preferred_surface_variant(token)) return variant;
    if (length_of(key) > source_bounds::MENU_ACCENT_MAX_LENGTH || holds_apostrophe_or_hyphen(clean)) {
        return std::nullopt;
    }

    const std::string* candidate = nullptr;
    if (auto it = preferred_surface_forms.find(std::string_view(key)); it != preferred_surface_forms.end()) {
        candidate = &it->second;
    } else if (auto found = canonical_forms.find(std::string_view(key)); found != canonical_forms.end()) {
        candidate = &found->second;
    }
    if (candidate == nullptr || *candidate == clean) return std::nullopt;
    if (plain_letters(clean) != plain_letters(*candidate)) return std::nullopt;
    // Only ever adds an accent.
    if (carries_accent(clean) || !carries_accent(*candidate)) return std::nullopt;

    auto value_of = [this](std::string_view text) {
        auto it = surface_zipf.find(token_surface(text));
        const double listed = it == surface_zipf.end() ? 0.0 : it->second;
        return std::max(listed, zipf(text));
    };
    if (value_of(*candidate) + source_bounds::MENU_ACCENT_ZIPF_SLACK < value_of(clean)) return std::nullopt;
    return *candidate;
}

// ---- Split measures -------------------------------------------------------------------------------------------

double LexiconStore::split_word_score(std::string_view candidate) const {
    const std::vector<std::string> parts = split_ws(safe_token_clean(candidate));
    if (parts.size() < 2) return 0.0;
    double total = 0.0;
    for (const std::string& part : parts) {
        if (!contains(part)) return 0.0;
        total += word_score(part);
    }
    return clamp(total / static_cast<double>(parts.size()) + source_bounds::SPLIT_WORD_SCORE_BONUS, 0.0, 1.0);
}

double LexiconStore::split_compact_similarity(std::string_view typed, std::string_view candidate) const {
    const std::string typed_key = normalized_token(typed);
    std::string candidate_key = normalized_token(candidate);
    std::erase(candidate_key, ' ');
    if (typed_key.empty() || candidate_key.empty()) return 0.0;
    return similarity_ratio(typed_key, candidate_key);
}

}  // namespace morlisse
