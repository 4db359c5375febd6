// Lookups and scores of the lexicon: membership, canonical surfaces, Zipf values, prefix, n-gram and continuation
// scores, and the variant rule that picks a better written form of a word.
#include "morlisse/lexicon/lexicon.hpp"

#include <algorithm>

#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

// ---- Fixed tables -----------------------------------------------------------------------------------------------

std::optional<std::string_view> explicit_replacement_for(std::string_view key) {
    // Keys are compared byte for byte, so a caller passes the normalized key, as
    // explicit_replacement does, not the text as typed. The first match in table order wins.
    for (const auto& [fused, replacement] : EXPLICIT_REPLACEMENTS) {
        if (fused == key) return replacement;
    }
    return std::nullopt;
}

std::optional<std::string_view> contraction_merge_for(std::string_view left, std::string_view right) {
    // Both halves must match one entry exactly, in order; a pair given the other way round finds
    // nothing.
    for (const ContractionMerge& merge : CONTRACTION_MERGES) {
        if (merge.left == left && merge.right == right) return merge.merged;
    }
    return std::nullopt;
}

bool is_split_short_word(std::string_view surface) {
    return std::find(SPLIT_SHORT_WORDS.begin(), SPLIT_SHORT_WORDS.end(), surface) != SPLIT_SHORT_WORDS.end();
}

bool longer_than_any_word(std::string_view token) {
    constexpr std::size_t LONGEST_CODE_POINT_BYTES = 4;
    // A code point takes one to four bytes, so the byte count alone settles most tokens: no more
    // bytes than the limit cannot be too long, and more than four times the limit must be. Only
    // sizes in between, where accented letters make bytes and characters disagree, need the
    // characters counted.
    if (token.size() <= LONGEST_WORD_LENGTH) return false;
    if (token.size() > LONGEST_CODE_POINT_BYTES * LONGEST_WORD_LENGTH) return true;
    return utf8_length(token) > LONGEST_WORD_LENGTH;
}

bool is_split_plural_determiner(std::string_view key) { return is_plural_determiner(key); }

bool is_apostrophe_merge_stem(std::string_view key) { return is_recognized_apostrophe_stem(key); }

// ---- Entities seen by the lookups -------------------------------------------------------------------------------

std::shared_ptr<const LexiconStore::EntitySnapshot> LexiconStore::entity_snapshot() const {
    // Readers take no lock. Each holds its own reference to the snapshot it loaded, which stays
    // alive and unchanged for that reader even if another is published meanwhile.
    return entities_.load(std::memory_order_acquire);
}

std::shared_ptr<const EntityCounts> LexiconStore::entity_counts() const {
    auto snapshot = entity_snapshot();
    // The aliasing constructor points at the counts but shares ownership of the whole snapshot, so
    // the counts cannot be freed while a caller holds the result.
    return std::shared_ptr<const EntityCounts>(snapshot, &snapshot->counts);
}

bool LexiconStore::is_entity(std::string_view surface) const {
    return entity_snapshot()->counts.contains(surface);
}

std::optional<double> LexiconStore::entity_count(std::string_view surface) const {
    // The named pointer keeps the snapshot alive while the iterator into its counts is in use.
    auto snapshot = entity_snapshot();
    auto it = snapshot->counts.find(surface);
    if (it == snapshot->counts.end()) return std::nullopt;
    return it->second;
}

// ---- Lookups ----------------------------------------------------------------------------------------------------

std::optional<double> LexiconStore::surface_value(std::string_view surface) const {
    auto it = surface_zipf.find(surface);
    if (it == surface_zipf.end()) return std::nullopt;
    return it->second;
}

bool LexiconStore::contains(std::string_view token) const {
    std::string surface = token_surface(token);
    if (surface.empty()) return false;
    // Only the surface is looked up, never the accent-free key: a word known solely under another
    // accentuation is not contained, though zipf may still give it a value through its key.
    return surface_zipf.contains(std::string_view(surface)) || is_entity(surface);
}

std::optional<std::string> LexiconStore::explicit_replacement(std::string_view token) const {
    auto replacement = explicit_replacement_for(normalized_token(token));
    if (!replacement) return std::nullopt;
    return canonical(*replacement);
}

std::string LexiconStore::canonical(std::string_view token) const {
    std::string surface;
    std::string key;
    token_surface_and_key(token, surface, key);
    if (!surface.empty()) {
        // A surface that is already known wins over the forms listed under its key, so a valid
        // word is not turned into a more usual homograph that differs by its accents.
        if (surface_zipf.contains(std::string_view(surface)) || is_entity(surface)) return surface;
    }
    if (!key.empty()) {
        // A typed past participle that the lexicon knows under another accentuation stays as typed.
        if (canonical_forms.contains(std::string_view(key)) && ends_with_participle_ending(surface)) {
            // The token goes back untouched, not as its cleaned surface. This test has to precede
            // both key lookups, which would otherwise replace the accentuation.
            return std::string(token);
        }
        // The preferred form is consulted before the canonical one, so it decides when a key has
        // both.
        auto preferred = preferred_surface_forms.find(std::string_view(key));
        if (preferred != preferred_surface_forms.end()) return preferred->second;
        auto canonical_form = canonical_forms.find(std::string_view(key));
        if (canonical_form != canonical_forms.end()) return canonical_form->second;
    }
    return lower_straight(token);
}

double LexiconStore::zipf(std::string_view token) const {
    std::string surface;
    std::string key;
    token_surface_and_key(token, surface, key);
    if (!surface.empty()) {
        // From the most exact evidence to the least: the written surface, then a protected entity,
        // then the accent-free key. An entity is thus weighed by its count only when the lexicon
        // has no value for that surface.
        if (auto value = surface_value(surface)) return *value;
        if (auto count = entity_count(surface)) return _entity_zipf(*count);
    }
    if (!key.empty()) {
        auto it = word_zipf.find(std::string_view(key));
        if (it != word_zipf.end()) return it->second;
    }
    return 0.0;
}

double LexiconStore::_entity_zipf(double count) {
    // A count of 1 or less gives 4.6, a count of 3 gives 5.04, and the 6.2 ceiling is reached from
    // a count of 9 (6.36 before clamping).
    return clamp(4.6 + 0.22 * std::max(0.0, count - 1.0), 4.6, 6.2);
}

double LexiconStore::word_score(std::string_view token) const { return bounded_zipf(zipf(token)); }

// ---- Prefix and n-gram scores -----------------------------------------------------------------------------------

std::optional<double> LexiconStore::prefix_best_zipf(std::string_view prefix) const {
    const PrefixStats* stats = prefix_stats.find(prefix);
    if (stats == nullptr) return std::nullopt;
    return stats->best_zipf;
}

std::optional<std::int64_t> LexiconStore::prefix_continuation_count(std::string_view prefix) const {
    const PrefixStats* stats = prefix_stats.find(prefix);
    // A prefix that is held but has no continuation is reported like one that is not held, so
    // callers never receive a count of 0.
    if (stats == nullptr || stats->continuation_count == 0) return std::nullopt;
    return stats->continuation_count;
}

std::optional<double> LexiconStore::prefix_continuation_best_zipf(std::string_view prefix) const {
    const PrefixStats* stats = prefix_stats.find(prefix);
    if (stats == nullptr || stats->continuation_count == 0) return std::nullopt;
    return stats->continuation_best_zipf;
}

double LexiconStore::prefix_score(std::string_view token) const { return prefix_score_of_key(normalized_token(token)); }

double LexiconStore::prefix_score_of_key(std::string_view key) const {
    if (key.empty()) return 0.0;
    const PrefixStats* held = prefix_stats.find(key);
    // A held prefix whose best value is 0 falls through to the entities and then to shorter
    // prefixes.
    if (held != nullptr && held->best_zipf != 0.0) return bounded_zipf(held->best_zipf);

    const std::size_t length = utf8_length(key);
    // A word the user protected counts for the keys that begin it, scaled by how much of it is typed.
    double best = 0.0;
    // Counts and keys are read from one snapshot because they are matched by position: keys[index]
    // must belong to the entry the iterator has reached. Loading them separately could pair an
    // entity with another's key.
    auto snapshot = entity_snapshot();
    std::size_t index = 0;
    for (auto it = snapshot->counts.begin(); it != snapshot->counts.end(); ++it, ++index) {
        const std::string& entity_key = snapshot->keys[index];
        if (!std::string_view(entity_key).starts_with(key)) continue;
        const double entity_length = static_cast<double>(std::max<std::size_t>(1, utf8_length(entity_key)));
        // With four letters typed of an eight-letter entity, the entity's bounded score is halved;
        // the complete key earns it in full.
        const double score = bounded_zipf(_entity_zipf(it->second)) * (static_cast<double>(length) / entity_length);
        best = std::max(best, score);
    }
    // Any matching entity settles the score here, even if a shorter held prefix would have scored
    // higher.
    if (best > 0.0) return best;

    // The held prefixes of a key form a chain from its first character, so the longest one shorter than the key
    // is the first found walking down from length - 1.
    const auto [held_length, stats] = prefix_stats.longest_held(key, length - 1);
    if (stats == nullptr) return 0.0;
    // The score shrinks with the part of the key that is not covered: a held prefix of three
    // characters in a key of five keeps 0.6 of its value.
    return bounded_zipf(stats->best_zipf) * (static_cast<double>(held_length) / static_cast<double>(length));
}

namespace {

// The n-grams of a text as char_ngrams gives them (key form padded with ^ and $), passed to `visit` one by one.
template <class Visit>
std::size_t for_each_ngram(std::string_view key, std::size_t n, Visit visit) {
    // Padding lets grams at the start and end of a word differ from the same letters inside it.
    // "mot" with n = 2 gives ^m, mo, ot and t$.
    std::u32string padded;
    padded.push_back(U'^');
    // In ASCII each byte is a code point, so the decoding step can be skipped.
    if (is_ascii(key)) {
        for (char c : key) padded.push_back(static_cast<unsigned char>(c));
    } else {
        std::u32string cps = utf8_decode(key);
        padded += cps;
    }
    padded.push_back(U'$');
    const std::size_t length = padded.size() - 2;
    // The length compared is that of the key without its padding: "le" has no trigrams, although
    // ^le$ would have room for two.
    if (n == 0 || length < n) return 0;
    std::string gram;
    std::size_t windows = 0;
    for (std::size_t i = 0; i + n <= padded.size(); ++i) {
        gram.clear();
        for (std::size_t k = 0; k < n; ++k) utf8_append(gram, padded[i + k]);
        // The view points into a buffer rewritten for the next window, so a visitor must not keep
        // it.
        visit(std::string_view(gram));
        ++windows;
    }
    return windows;
}

}  // namespace

double LexiconStore::ngram_mean(std::string_view key, std::int64_t n, const NgramTable& table, bool& any) const {
    double total = 0.0;
    // A gram missing from the table adds nothing to the total but still counts as a window, so
    // unseen grams pull the mean down.
    std::size_t windows = for_each_ngram(key, static_cast<std::size_t>(n), [&](std::string_view gram) {
        auto it = table.find(gram);
        if (it != table.end()) total += it->second;
    });
    // Tells a mean of 0 over real windows from a key too short to have any.
    any = windows > 0;
    return windows > 0 ? total / static_cast<double>(windows) : 0.0;
}

double LexiconStore::ngram_score(std::string_view token) const {
    const std::string key = normalized_token(token);
    if (utf8_length(key) <= 1) return prefix_score_of_key(key);
    const std::string gram_form = normalized_token(key);
    bool has_bigrams = false;
    bool has_trigrams = false;
    const double bigram = ngram_mean(gram_form, 2, bigram_scores, has_bigrams);
    const double trigram = ngram_mean(gram_form, 3, trigram_scores, has_trigrams);
    // A two-letter key has bigrams but no trigrams; its bigram mean is then used alone instead of
    // being halved by an absent score.
    if (has_bigrams && has_trigrams) return (bigram + trigram) / 2.0;
    if (has_bigrams) return bigram;
    if (has_trigrams) return trigram;
    return 0.0;
}

double LexiconStore::unseen_ngram_ratio(std::string_view token, std::int64_t n) const {
    const NgramTable& table = n == 2 ? bigram_scores : trigram_scores;
    std::size_t missing = 0;
    std::size_t windows = 0;
    // Sizes of zero or less go through char_ngrams, since a negative n cast to an unsigned size
    // would become huge and give no windows.
    if (n <= 0) {
        for (const std::string& gram : char_ngrams(token, n)) {
            ++windows;
            if (!table.contains(std::string_view(gram))) ++missing;
        }
    } else {
        windows = for_each_ngram(normalized_token(token), static_cast<std::size_t>(n), [&](std::string_view gram) {
            if (!table.contains(gram)) ++missing;
        });
    }
    // A token too short for any window counts as having nothing unseen, so sequence_improbability
    // gets no trigram penalty for a two-letter key.
    if (windows == 0) return 0.0;
    return static_cast<double>(missing) / static_cast<double>(windows);
}

double LexiconStore::sequence_validity(std::string_view token) const {
    if (token.empty()) return 0.0;
    return clamp(0.55 * prefix_score(token) + 0.45 * ngram_score(token), 0.0, 1.0);
}

double LexiconStore::continuation_score(std::string_view token) const {
    const std::string key = normalized_token(token);
    if (key.empty()) return 0.0;
    const PrefixStats* stats = prefix_stats.find(key);
    if (stats == nullptr || stats->continuation_count == 0) return 0.0;
    const double count = static_cast<double>(stats->continuation_count);
    const double best = bounded_zipf(stats->continuation_best_zipf);
    // The number of continuations saturates at 6. With a best score of 0.8 and three
    // continuations, the result is 0.44 + 0.225 = 0.665.
    return clamp(0.55 * best + 0.45 * clamp(count / 6.0, 0.0, 1.0), 0.0, 1.0);
}

// ---- Better written forms ---------------------------------------------------------------------------------------

std::optional<std::string> LexiconStore::_preferred_surface_variant(std::string_view clean,
                                                                    std::string_view key) const {
    auto it = preferred_surface_forms.find(key);
    if (it == preferred_surface_forms.end()) return std::nullopt;
    const std::string& preferred = it->second;
    if (same_surface_form(preferred, clean)) return std::nullopt;
    const bool marked = clean.find('\'') != std::string_view::npos || clean.find('-') != std::string_view::npos ||
                        clean.find("\u2019") != std::string_view::npos;
    // Keys of one or two characters are too ambiguous to rewrite on their own; a typed apostrophe,
    // straight or curly, or a hyphen lets them through to the remaining checks.
    if (utf8_length(key) <= 2 && !marked) return std::nullopt;
    // Being listed under the same key is not enough: the bare letters must also agree, so the
    // variant never changes the letters themselves.
    if (bare_letters(clean) != bare_letters(preferred)) return std::nullopt;
    // A typed accented word is never replaced by a bare one.
    if (carries_accent(clean) && !carries_accent(preferred)) return std::nullopt;
    return preferred;
}

std::string LexiconStore::_preferred_component_surface(std::string_view token) const {
    const std::string clean = safe_token_clean(token);
    if (clean.empty()) return "";
    // The variant is tried before canonical, which returns any known surface as it is and would
    // hide a better written form.
    if (auto variant = _preferred_surface_variant(clean, normalized_token(clean))) return *variant;
    return canonical(clean);
}

}  // namespace morlisse
