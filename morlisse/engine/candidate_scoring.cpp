// Candidate scoring: one typed token against one candidate becomes a CandidateScore, and the small judgements that
// analysis and commit share (length windows, noisy long words, error families, the typed word's demotion, the rescue
// of long unknown words, visible de-duplication).
//
// A score is the sum of named terms: the candidate's value as a word (its similarity, word score, prefix score,
// correction affinity and vector support, with the clitic and surface-variant bonuses), the typed token's observed
// validity, the error, the learned score, then the bonuses and penalties that each judge one kind of candidate (a
// long word, a noisy long word, a split, a restored plural, a dropped plural, the raw form of a fixed replacement).
// Each term is worked out by the step of CandidateScoring named after it; the weights and bounds they read are
// gathered below, one block per judgement.
#include <algorithm>
#include <unordered_set>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::ScoreInputs;
using engine_detail::TokenLengthPolicy;
using engine_detail::TypedForms;

namespace engine_detail {

TypedForms TypedForms::of(std::string_view clean) {
    TypedForms forms;
    forms.clean = std::string(clean);
    forms.normal = normalized_token(clean);
    forms.compact = compact_token_key(clean);
    forms.surface_key = surface_form_key(clean);
    forms.bare_normal = without_apostrophes(forms.normal);
    forms.collapsed = collapse_repeated_chars(forms.normal);
    forms.normal_len = cp_length(forms.normal);
    forms.marked = clean.find('\'') != std::string_view::npos || clean.find('-') != std::string_view::npos;
    return forms;
}

}  // namespace engine_detail

using engine_detail::cp_length;
using engine_detail::holds_space_after_trim;
using engine_detail::without_apostrophes;

namespace {

// ---- The weights and bounds of a candidate's score -------------------------------------------------------------------
namespace score_weights {

// The candidate's value as a word: the weight of each reading of it (the clitic bonus and the vector support of the
// candidate are added in too, bounded to [0, 1]).
constexpr double VALUE_SIMILARITY = 0.35;
constexpr double VALUE_WORD_SCORE = 0.25;
constexpr double VALUE_PREFIX = 0.1;
constexpr double VALUE_AFFINITY = 0.18;
constexpr double VALUE_HINT = 0.12;

// The final score: the value, plus the typed token's observed validity and the vector support again, less the
// error, plus the learned score at the stage's weight; bounded to [-1, 1] after every term.
constexpr double FINAL_OBSERVED_VALIDITY = 0.18;
constexpr double FINAL_ERROR = 0.65;
constexpr double FINAL_HINT = 0.2;

// The error: mostly what the typed token's letters say of themselves, then the candidate's distance in letters and
// in likely corrections (none for the typed token itself).
constexpr double ERROR_OBSERVED = 0.7;
constexpr double ERROR_DISSIMILARITY = 0.15;
constexpr double ERROR_NO_AFFINITY = 0.15;

// A split into words: its affinity is its letters' similarity and its words' score; every split gets a small bonus,
// so that a clear split can beat the token it splits.
constexpr double SPLIT_AFFINITY_SIMILARITY = 0.72;
constexpr double SPLIT_AFFINITY_WORD_SCORE = 0.28;
constexpr double SPLIT_BONUS = 0.06;

// A long word close to the token (lengths from the length policy's long-word window): a bonus that grows with the
// similarity above its floor, more for a likely error, a likely correction or different compact letters, capped.
constexpr double LONG_WORD_MIN_SIMILARITY = 0.78;
constexpr double LONG_WORD_MIN_WORD_SCORE = 0.18;
constexpr double LONG_WORD_BASE = 0.02;
constexpr double LONG_WORD_PER_SIMILARITY = 0.14;
constexpr double LONG_WORD_ERROR_FLOOR = 0.22;
constexpr double LONG_WORD_ERROR_BONUS = 0.02;
constexpr double LONG_WORD_AFFINITY_FLOOR = 0.6;
constexpr double LONG_WORD_AFFINITY_BONUS = 0.015;
constexpr double LONG_WORD_COMPACT_CHANGE_BONUS = 0.01;
constexpr double LONG_WORD_BONUS_CAP = 0.07;

// The rescue of a long non-word (from this length, the longer of token and candidate): the word its runs of
// repeated letters hide (paaaaarfait), or a word of the lexicon close to its noisy letters.
constexpr std::int64_t NOISY_RESCUE_MIN_LENGTH = 8;
constexpr double REPEATED_LETTERS_MIN_SIMILARITY = 0.84;
constexpr double REPEATED_LETTERS_RESCUE = 0.44;
constexpr double NOISY_MIN_ERROR = 0.3;
constexpr double NOISY_MIN_WORD_SCORE = 0.22;
constexpr double NOISY_RESCUE_BASE = 0.07;
constexpr double NOISY_RESCUE_PER_SIMILARITY = 0.08;
constexpr double NOISY_RESCUE_SIMILARITY_FLOOR = 0.66;
constexpr double NOISY_RESCUE_CAP = 0.44;

// A richer written form of the same letters (accents, apostrophes, hyphens): a bonus per mark gained, capped.
constexpr double SURFACE_VARIANT_BASE = 0.05;
constexpr double SURFACE_VARIANT_PER_MARK = 0.03;
constexpr double SURFACE_VARIANT_CAP = 0.12;

// Clitics and marks: the token's fixed replacement; its omitted apostrophe restored (more when the elided form is
// the more frequent word); or the same compact letters written with other marks.
constexpr double EXPLICIT_REPLACEMENT_BONUS = 0.28;
constexpr double APOSTROPHE_MIN_SIMILARITY = 0.78;
constexpr double APOSTROPHE_BONUS = 0.12;
constexpr double APOSTROPHE_PER_WORD_SCORE = 0.18;
constexpr double MARKED_COMPACT_MIN_SIMILARITY = 0.84;
constexpr double MARKED_COMPACT_MIN_WORD_SCORE = 0.18;
constexpr double MARKED_COMPACT_BONUS = 0.1;

// The token's fixed replacement written as typed, without its apostrophe: a penalty, so that the replacement wins.
constexpr double RAW_FORM_PENALTY = 0.12;

// A learned pair counts for a typed word of the lexicon only once the user confirmed it this often.
constexpr double LEARNED_MIN_CONFIRMATIONS_FOR_A_WORD = 1.0;

// A plural typed with a slip (from this length): its plural candidate gets a bonus that grows with the similarity.
constexpr std::int64_t PLURAL_MIN_LENGTH = 5;
constexpr double PLURAL_RESTORE_MIN_SIMILARITY = 0.8;
constexpr double PLURAL_RESTORE_MIN_WORD_SCORE = 0.18;
constexpr double PLURAL_RESTORE_BASE = 0.06;
constexpr double PLURAL_RESTORE_PER_SIMILARITY = 0.1;
constexpr double PLURAL_RESTORE_CAP = 0.1;

// A singular candidate for a typed plural whose plural is a closer word about as frequent: a penalty that grows with
// what the plural has over it.
constexpr double SINGULAR_DROP_MIN_PLURAL_SIMILARITY = 0.78;
constexpr double SINGULAR_DROP_SIMILARITY_LEAD = 0.1;
constexpr double SINGULAR_DROP_MIN_PLURAL_WORD_SCORE = 0.18;
constexpr double SINGULAR_DROP_WORD_SCORE_SLACK = 0.08;
constexpr double SINGULAR_DROP_BASE = 0.14;
constexpr double SINGULAR_DROP_PER_SIMILARITY = 0.18;
constexpr double SINGULAR_DROP_PER_WORD_SCORE = 0.08;
constexpr double SINGULAR_DROP_CAP = 0.26;

// A split into words is penalised, term by term: when the token reads as a word, when it is the typed word itself,
// when its letters show no error, when the split is far from them, when neither or only one of its edge words is
// typed as it stands, and when one of its words is very short.
constexpr double SPLIT_TYPED_LOOKS_VALID = 0.42;
constexpr double SPLIT_OF_A_VALID_TOKEN = 0.16;
constexpr double SPLIT_SAME_LETTERS_SIMILARITY = 0.98;
constexpr double SPLIT_OF_THE_TYPED_WORD = 0.18;
constexpr double SPLIT_LOW_ERROR = 0.32;
constexpr double SPLIT_WITHOUT_ERROR = 0.1;
constexpr double SPLIT_MIN_SIMILARITY = 0.76;
constexpr double SPLIT_DISSIMILAR = 0.08;
constexpr double SPLIT_NO_EXACT_EDGE = 0.1;
constexpr double SPLIT_ONE_EXACT_EDGE_MIN_SIMILARITY = 0.9;
constexpr double SPLIT_ONE_EXACT_EDGE = 0.1;
constexpr double SPLIT_VERY_SHORT_WORD = 0.12;
constexpr double SPLIT_SHORT_WORD = 0.06;

}  // namespace score_weights

// ---- The bounds of the shared pair judgements ------------------------------------------------------------------------
namespace pair_bounds {

// The length windows: a reinforced suggestion and a short commit need at least these lengths, whatever the
// configured suggestion minimum.
constexpr std::int64_t REINFORCED_SUGGESTION_MIN_LENGTH = 4;
constexpr std::int64_t SHORT_COMMIT_MIN_LENGTH = 3;

// A long noisy word pair: a long typed token and a long enough word, the same two letters at each end, and letters
// close enough (between the two similarities, only a collapse of repeated letters or a small length gap).
constexpr std::size_t NOISY_TYPED_MIN_LENGTH = 8;
constexpr std::size_t NOISY_WORD_MIN_LENGTH = 6;
constexpr double NOISY_MIN_SIMILARITY = 0.62;
constexpr double NOISY_CLEAR_SIMILARITY = 0.66;
constexpr std::size_t NOISY_MAX_LENGTH_GAP = 4;

// The typed non-word at the top gives way to a lexicon rival this close in letters and in score (closer still when
// the token's letters hold repeated runs); a rival without a likely error needs a fair score.
constexpr double DEMOTE_REPEATED_MIN_SIMILARITY = 0.74;
constexpr double DEMOTE_MIN_SIMILARITY = 0.77;
constexpr double DEMOTE_REPEATED_MAX_GAP = 0.08;
constexpr double DEMOTE_MAX_GAP = 0.06;
constexpr double DEMOTE_RIVAL_MIN_ERROR = 0.28;
constexpr double DEMOTE_RIVAL_MIN_SCORE = 0.56;
// A clearly better rival also takes the typed token's score down below its own, by this much.
constexpr double DEMOTE_CLEAR_RIVAL_SIMILARITY = 0.82;
constexpr double DEMOTE_CLEAR_RIVAL_ERROR = 0.3;
constexpr double DEMOTE_CLEAR_RIVAL_SCORE = 0.48;
constexpr double DEMOTE_SCORE_DROP = 0.08;

// A long unknown word rescued by a close word of the lexicon: a long token, a word of about its length, a few edits
// (and few for its length), close letters and a fair word score.
constexpr std::int64_t RESCUE_MIN_LENGTH = 12;
constexpr std::int64_t RESCUE_MAX_LENGTH_GAP = 2;
constexpr std::int64_t RESCUE_MAX_EDITS = 4;
constexpr double RESCUE_MAX_EDIT_RATIO = 0.3;
constexpr double RESCUE_MIN_SIMILARITY = 0.7;
constexpr double RESCUE_MIN_WORD_SCORE = 0.2;

}  // namespace pair_bounds

bool has_apostrophe(std::string_view text) {
    return text.find('\'') != std::string_view::npos || text.find("\u2019") != std::string_view::npos;
}

bool has_straight_mark(std::string_view text) {
    return text.find('\'') != std::string_view::npos || text.find('-') != std::string_view::npos;
}

CandidateScore rejection_record(std::string_view candidate) {
    return CandidateScore{std::string(candidate), 0.0, 0.0, 1.0, 0.0, -1.0};
}

double round6(double value) { return round_half_even(value, 6); }

double unit_bounded(double value) { return clamp(value, 0.0, 1.0); }
double score_bounded(double value) { return clamp(value, -1.0, 1.0); }

// A similarity taken as two errors where it stood for one: its gap to a perfect match doubled.
double as_two_errors(double similarity) { return std::max(0.0, 2.0 * similarity - 1.0); }

}  // namespace

// ---- Length windows --------------------------------------------------------------------------------------------------

TokenLengthPolicy engine_detail::token_length_policy(std::int64_t token_len, const EngineConfig& config) {
    TokenLengthPolicy policy;
    policy.token_len = std::max<std::int64_t>(0, token_len);
    policy.suggestion_min_len = config.min_chars_for_suggestion;
    policy.reinforced_suggestion_min_len =
        std::max<std::int64_t>(policy.suggestion_min_len, pair_bounds::REINFORCED_SUGGESTION_MIN_LENGTH);
    policy.inline_apply_min_len = std::max(config.min_chars_for_inline_apply, policy.suggestion_min_len);
    policy.short_commit_min_len =
        std::max<std::int64_t>(policy.suggestion_min_len, pair_bounds::SHORT_COMMIT_MIN_LENGTH);
    return policy;
}

// ---- One candidate ---------------------------------------------------------------------------------------------------

// One typed token against one candidate: the readings of the candidate's letters (read_split or read_word), then each
// term of the score by the step named after it. Every term is 0 where it does not apply.
struct RealTimeEngine::CandidateScoring {
    const RealTimeEngine& engine;
    const TypedForms& typed;
    std::string_view candidate;
    const ScoreInputs& inputs;
    std::string normal = normalized_token(candidate);
    std::string compact = compact_token_key(candidate);
    bool split = holds_space_after_trim(candidate);

    // The readings of the letters.
    double similarity = 0.0;
    double word_score = 0.0;
    double affinity = 0.0;
    double prefix = 0.0;
    std::int64_t exact_edge_words = 0;  // of a split: its first and last words as the token begins and ends
    std::int64_t shortest_word = 0;     // of a split: the length of its shortest word

    // What the terms share, worked out once the letters are read (prepare).
    TokenLengthPolicy length = {};  // windows of the longer of token and candidate
    bool in_vocab = false;
    bool same_without_apostrophes = false;

    void read_split() {
        const LexiconStore& lexicon = *engine.lexicon;
        using namespace score_weights;
        similarity = lexicon.split_compact_similarity(typed.clean, candidate);
        word_score = lexicon.split_word_score(candidate);
        affinity = unit_bounded(SPLIT_AFFINITY_SIMILARITY * similarity + SPLIT_AFFINITY_WORD_SCORE * word_score);
        std::vector<std::string> words;
        for (const std::string& word : split_ws(candidate)) {
            std::string normal_word = normalized_token(word);
            if (!normal_word.empty()) words.push_back(std::move(normal_word));
        }
        const std::string first = words.empty() ? std::string() : words.front();
        const std::string last = words.size() >= 2 ? words.back() : std::string();
        if (!first.empty() && typed.normal.starts_with(first)) ++exact_edge_words;
        if (!last.empty() && typed.normal.ends_with(last)) ++exact_edge_words;
        for (const std::string& word : words) {
            const std::int64_t word_length = cp_length(word);
            if (shortest_word == 0 || word_length < shortest_word) shortest_word = word_length;
        }
    }

    void read_word() {
        similarity = letter_similarity();
        affinity = engine.errors->correction_affinity(typed.clean, candidate);
        // A token the list holds but the analysis took for a misspelling weighs as any non-word.
        const bool misspelt_self = !inputs.typed_in_vocab && surface_form_key(candidate) == typed.surface_key;
        word_score = misspelt_self ? 0.0 : engine.lexicon->word_score(candidate);
        prefix = engine.lexicon->prefix_score(candidate);
    }

    // The similarity of the letters, the compact letters' when either text carries a mark and they are closer. The
    // letters are compared without their accents: a token typed without any, one slip of the letters from a word that
    // adds an accent elsewhere, is two errors from it, and weighs as two (delpart is no départ mistyped). The word
    // stands for its plain twin when that is a word the slip alone explains (uitlise: utilisé stands for utilise).
    double letter_similarity() const {
        double letters = similarity_ratio(typed.normal, normal);
        const double compact_letters =
            !typed.compact.empty() && !compact.empty() ? similarity_ratio(typed.compact, compact) : 0.0;
        if (marked() && compact_letters > letters) letters = compact_letters;
        if (letters < 1.0 && engine.word_classes && carries_accent(candidate) && !carries_accent(typed.clean)) {
            const TypingSlip slip(typed.clean, candidate);
            if (slip.kind() != TypingError::several && !slip.single()) {
                const std::string plain = strip_accents(candidate);
                if (!(one_typing_error(typed.clean, plain) && engine.word_classes->knows(plain))) {
                    letters = as_two_errors(letters);
                }
            }
        }
        return letters;
    }

    // The token or the candidate carries a straight apostrophe or a hyphen.
    bool marked() const { return typed.marked || has_straight_mark(candidate); }
    bool compact_letters_differ() const {
        return !typed.compact.empty() && !compact.empty() && typed.compact != compact;
    }

    void prepare() {
        length = engine_detail::token_length_policy(std::max(typed.normal_len, cp_length(normal)), engine.config);
        in_vocab = !split && engine.lexicon->contains(candidate);
        same_without_apostrophes = without_apostrophes(normal) == typed.bare_normal;
    }

    double long_word_bonus() const {
        using namespace score_weights;
        const bool applies = !split && length.long_word_bonus_window() && similarity >= LONG_WORD_MIN_SIMILARITY &&
                             word_score >= LONG_WORD_MIN_WORD_SCORE;
        if (!applies) return 0.0;
        double bonus = LONG_WORD_BASE + LONG_WORD_PER_SIMILARITY * std::max(0.0, similarity - LONG_WORD_MIN_SIMILARITY);
        if (inputs.observed_error >= LONG_WORD_ERROR_FLOOR) bonus += LONG_WORD_ERROR_BONUS;
        if (affinity >= LONG_WORD_AFFINITY_FLOOR) bonus += LONG_WORD_AFFINITY_BONUS;
        if (compact_letters_differ()) bonus += LONG_WORD_COMPACT_CHANGE_BONUS;
        return std::min(bonus, LONG_WORD_BONUS_CAP);
    }

    double noisy_rescue_bonus() const {
        using namespace score_weights;
        const bool applies =
            !split && !inputs.typed_in_vocab && in_vocab && length.token_len >= NOISY_RESCUE_MIN_LENGTH;
        if (!applies) return 0.0;
        double bonus = 0.0;
        const std::string& collapsed = typed.collapsed;
        if (collapsed != typed.normal && normal == collapsed && similarity >= REPEATED_LETTERS_MIN_SIMILARITY) {
            bonus = REPEATED_LETTERS_RESCUE;
        } else if (inputs.observed_error >= NOISY_MIN_ERROR &&
                   engine_detail::long_noisy_word_pair(typed.normal, normal) && word_score >= NOISY_MIN_WORD_SCORE) {
            bonus = NOISY_RESCUE_BASE +
                    NOISY_RESCUE_PER_SIMILARITY * std::max(0.0, similarity - NOISY_RESCUE_SIMILARITY_FLOOR);
        }
        return std::min(bonus, NOISY_RESCUE_CAP);
    }

    double surface_variant_bonus() const {
        using namespace score_weights;
        const bool same_plain_letters = !split && normal == typed.normal &&
                                        surface_form_key(candidate) != typed.surface_key &&
                                        plain_letters(candidate) == plain_letters(typed.clean);
        if (!same_plain_letters) return 0.0;
        const std::int64_t gain = surface_variant_richness(candidate) - surface_variant_richness(typed.clean);
        if (gain <= 0) return 0.0;
        return std::min(SURFACE_VARIANT_CAP,
                        SURFACE_VARIANT_BASE + SURFACE_VARIANT_PER_MARK * static_cast<double>(gain));
    }

    double clitic_bonus() const {
        using namespace score_weights;
        const std::optional<std::string>& explicit_key = inputs.explicit_replacement_normal;
        if (explicit_key && engine.learning_guard->is_explicit_replacement_pair(typed.clean, candidate)) {
            std::string unhyphenated = *explicit_key;
            std::erase(unhyphenated, '-');
            if (compact == unhyphenated) return EXPLICIT_REPLACEMENT_BONUS;
        }
        if (same_without_apostrophes && has_apostrophe(candidate) && !has_apostrophe(typed.clean) &&
            similarity >= APOSTROPHE_MIN_SIMILARITY) {
            const LexiconStore& lexicon = *engine.lexicon;
            return APOSTROPHE_BONUS + APOSTROPHE_PER_WORD_SCORE * std::max(0.0, lexicon.word_score(candidate) -
                                                                                    lexicon.word_score(typed.clean));
        }
        if (!split && compact_letters_differ() && marked() &&
            similarity_ratio(typed.compact, compact) >= MARKED_COMPACT_MIN_SIMILARITY &&
            word_score >= MARKED_COMPACT_MIN_WORD_SCORE) {
            return MARKED_COMPACT_BONUS;
        }
        return 0.0;
    }

    // The candidate's value as a word.
    double value_score() const {
        using namespace score_weights;
        const double value =
            unit_bounded(VALUE_SIMILARITY * similarity + VALUE_WORD_SCORE * word_score + VALUE_PREFIX * prefix +
                         VALUE_AFFINITY * affinity + VALUE_HINT * inputs.qdrant_candidate_support + clitic_bonus());
        return unit_bounded(value + surface_variant_bonus());
    }

    // What the learned store (or the vector hints) say of the pair; nothing for a forbidden apostrophe variant, and
    // the store's part only where it may count and never for a toxic pair.
    double learned_score() const {
        const LearningGuard& guard = *engine.learning_guard;
        if (guard.is_forbidden_apostrophe_variant(typed.clean, candidate)) return 0.0;
        double store_part = 0.0;
        if (!inputs.typed_in_vocab || engine.learned->exact_confirmation_count(typed.clean, candidate) >=
                                          score_weights::LEARNED_MIN_CONFIRMATIONS_FOR_A_WORD) {
            store_part = engine.learned->correction_score(typed.clean, candidate, inputs.current_ms);
            if (store_part > 0.0 && guard.toxic_pair_reason(typed.clean, candidate)) store_part = 0.0;
        }
        return std::max(store_part, inputs.qdrant_learned_support);
    }

    double raw_form_penalty() const {
        const std::optional<std::string>& explicit_key = inputs.explicit_replacement_normal;
        if (explicit_key && !has_apostrophe(typed.clean) && !has_apostrophe(candidate) && same_without_apostrophes &&
            *explicit_key == typed.bare_normal) {
            return score_weights::RAW_FORM_PENALTY;
        }
        return 0.0;
    }

    double error_score() const {
        using namespace score_weights;
        const double no_affinity = typed.normal == normal ? 0.0 : 1.0 - affinity;
        return unit_bounded(ERROR_OBSERVED * inputs.observed_error + ERROR_DISSIMILARITY * (1.0 - similarity) +
                            ERROR_NO_AFFINITY * no_affinity);
    }

    // A one-word candidate for a non-word typed as a plural (long enough, ending in -s).
    bool typed_as_plural() const {
        return !split && !inputs.typed_in_vocab && typed.normal_len >= score_weights::PLURAL_MIN_LENGTH &&
               typed.normal.ends_with('s');
    }

    double plural_restore_bonus() const {
        using namespace score_weights;
        const bool applies = typed_as_plural() && normal.ends_with('s') &&
                             similarity >= PLURAL_RESTORE_MIN_SIMILARITY && word_score >= PLURAL_RESTORE_MIN_WORD_SCORE;
        if (!applies) return 0.0;
        return std::min(PLURAL_RESTORE_CAP,
                        PLURAL_RESTORE_BASE +
                            PLURAL_RESTORE_PER_SIMILARITY * std::max(0.0, similarity - PLURAL_RESTORE_MIN_SIMILARITY));
    }

    double singular_drop_penalty() const {
        using namespace score_weights;
        if (!(typed_as_plural() && !normal.ends_with('s') && in_vocab)) return 0.0;
        const LexiconStore& lexicon = *engine.lexicon;
        const std::string plural = lexicon.canonical(normal + "s");
        const std::string plural_normal = normalized_token(plural);
        if (!(!plural_normal.empty() && plural_normal != normal && lexicon.contains(plural))) return 0.0;
        const double plural_similarity = similarity_ratio(typed.normal, plural_normal);
        const double plural_word_score = lexicon.word_score(plural);
        const bool plural_closer_and_as_frequent =
            plural_similarity >=
                std::max(SINGULAR_DROP_MIN_PLURAL_SIMILARITY, similarity + SINGULAR_DROP_SIMILARITY_LEAD) &&
            plural_word_score >=
                std::max(SINGULAR_DROP_MIN_PLURAL_WORD_SCORE, word_score - SINGULAR_DROP_WORD_SCORE_SLACK);
        if (!plural_closer_and_as_frequent) return 0.0;
        return std::min(SINGULAR_DROP_CAP,
                        SINGULAR_DROP_BASE +
                            SINGULAR_DROP_PER_SIMILARITY * std::max(0.0, plural_similarity - similarity) +
                            SINGULAR_DROP_PER_WORD_SCORE * std::max(0.0, plural_word_score - word_score));
    }

    double split_penalty() const {
        using namespace score_weights;
        if (!split) return 0.0;
        double penalty = 0.0;
        if (inputs.typed_in_vocab || inputs.observed_valid >= SPLIT_TYPED_LOOKS_VALID)
            penalty += SPLIT_OF_A_VALID_TOKEN;
        if (inputs.typed_in_vocab && similarity >= SPLIT_SAME_LETTERS_SIMILARITY) penalty += SPLIT_OF_THE_TYPED_WORD;
        if (inputs.observed_error <= SPLIT_LOW_ERROR) penalty += SPLIT_WITHOUT_ERROR;
        if (similarity < SPLIT_MIN_SIMILARITY) penalty += SPLIT_DISSIMILAR;
        if (exact_edge_words == 0) {
            penalty += SPLIT_NO_EXACT_EDGE;
        } else if (exact_edge_words == 1 && similarity < SPLIT_ONE_EXACT_EDGE_MIN_SIMILARITY) {
            penalty += SPLIT_ONE_EXACT_EDGE;
        }
        if (shortest_word != 0 && shortest_word <= length.split_short_hard_len && exact_edge_words <= 1) {
            penalty += SPLIT_VERY_SHORT_WORD;
        } else if (shortest_word != 0 && shortest_word <= length.split_short_soft_len && exact_edge_words == 0) {
            penalty += SPLIT_SHORT_WORD;
        }
        return penalty;
    }

    double split_bonus() const { return split ? score_weights::SPLIT_BONUS : 0.0; }

    // The final score: the terms added in this order, bounded after each.
    double final_score(double value, double error, double learned) const {
        using namespace score_weights;
        const double learned_weight = inputs.stage != nullptr ? inputs.stage->learned_score_weight : 0.0;
        double score = score_bounded(value + FINAL_OBSERVED_VALIDITY * inputs.observed_valid - FINAL_ERROR * error +
                                     learned_weight * learned + FINAL_HINT * inputs.qdrant_candidate_support);
        score = score_bounded(score + long_word_bonus());
        score = score_bounded(score + noisy_rescue_bonus());
        score = score_bounded(score - split_penalty());
        score = score_bounded(score + plural_restore_bonus());
        score = score_bounded(score + split_bonus());
        score = score_bounded(score - singular_drop_penalty());
        return score_bounded(score - raw_form_penalty());
    }

    CandidateScore record() const {
        const double value = value_score();
        const double learned = learned_score();
        const double error = error_score();
        const double final = final_score(value, error, learned);
        return CandidateScore{std::string(candidate), round6(similarity), round6(value),
                              round6(error),          round6(learned),    round6(final)};
    }
};

CandidateScore RealTimeEngine::_score_candidate(std::string_view clean, std::string_view candidate,
                                                const ScoreInputs& inputs) const {
    return score_candidate_with(TypedForms::of(clean), candidate, inputs);
}

CandidateScore RealTimeEngine::score_candidate_with(const TypedForms& typed, std::string_view candidate,
                                                    const ScoreInputs& inputs) const {
    CandidateScoring scoring{.engine = *this, .typed = typed, .candidate = candidate, .inputs = inputs};
    if (scoring.split) {
        if (is_implausible_split_phrase(candidate, lexicon.get())) return rejection_record(candidate);
        scoring.read_split();
    } else {
        scoring.read_word();
    }
    if (!inputs.guard_checked && (learning_guard->is_forbidden_prefix_drop_variant(typed.clean, candidate) ||
                                  learning_guard->is_forbidden_fragment_backoff_variant(typed.clean, candidate))) {
        return rejection_record(candidate);
    }
    scoring.prepare();
    return scoring.record();
}

// ---- Pair judgements -------------------------------------------------------------------------------------------------

bool engine_detail::long_noisy_word_pair(std::string_view typed_normal, std::string_view candidate_normal) {
    using namespace pair_bounds;
    const std::u32string typed = utf8_decode(typed_normal);
    const std::u32string word = utf8_decode(candidate_normal);
    if (typed.empty() || word.empty() || typed == word) return false;
    if (typed.size() < NOISY_TYPED_MIN_LENGTH || word.size() < NOISY_WORD_MIN_LENGTH) return false;
    if (typed[0] != word[0] || typed[1] != word[1]) return false;
    if (typed[typed.size() - 1] != word[word.size() - 1] || typed[typed.size() - 2] != word[word.size() - 2]) {
        return false;
    }
    const double similarity = similarity_ratio(std::u32string_view(typed), std::u32string_view(word));
    if (similarity < NOISY_MIN_SIMILARITY) return false;
    if (similarity < NOISY_CLEAR_SIMILARITY) {
        const std::string collapsed = collapse_repeated_chars(typed_normal);
        if (collapsed != typed_normal && collapsed == candidate_normal) return true;
        const std::size_t gap = typed.size() > word.size() ? typed.size() - word.size() : word.size() - typed.size();
        return gap <= NOISY_MAX_LENGTH_GAP;
    }
    return true;
}

ErrorFamily engine_detail::error_family_of(std::string_view typed, std::string_view candidate) {
    const std::string from = token_surface(typed);
    const std::string to = token_surface(candidate);
    if (from.empty() || to.empty() || from == to) return ErrorFamily::none;
    if (from.find(' ') != std::string::npos || to.find(' ') != std::string::npos) return ErrorFamily::multiword;
    if (without_apostrophes(from) == without_apostrophes(to)) return ErrorFamily::apostrophe;
    std::string from_bare = from;
    std::string to_bare = to;
    std::erase(from_bare, '-');
    std::erase(to_bare, '-');
    if (from_bare == to_bare) return ErrorFamily::hyphen;
    if (strip_accents(from) == strip_accents(to)) return ErrorFamily::accent;
    if (is_adjacent_swap(from, to)) return ErrorFamily::transposition;
    if (simple_levenshtein(from, to) == 1) {
        const std::int64_t from_len = cp_length(from);
        const std::int64_t to_len = cp_length(to);
        if (to_len == from_len + 1) return ErrorFamily::missing_character;
        if (to_len + 1 == from_len) return ErrorFamily::extra_character;
        if (from_len == to_len) return ErrorFamily::substitution;
    }
    if (collapse_repeated_chars(from) == collapse_repeated_chars(to)) return ErrorFamily::repeated_character;
    return ErrorFamily::fuzzy;
}

// ---- Ordering helpers ------------------------------------------------------------------------------------------------

std::vector<CandidateScore> RealTimeEngine::_demote_exact_self_candidate(std::vector<CandidateScore> scored,
                                                                         std::string_view clean,
                                                                         bool typed_in_vocab) const {
    const std::string lowered = token_surface(clean);
    const std::string typed_normal = normalized_token(clean);
    if (typed_in_vocab || scored.size() < 2 || lowered.empty() || typed_normal.empty()) return scored;
    const std::string own_surface_key = surface_form_key(lowered);
    const CandidateScore& first = scored.front();
    if (normalized_token(first.candidate) != typed_normal || surface_form_key(first.candidate) != own_surface_key) {
        return scored;
    }

    std::size_t rival_index = scored.size();
    for (std::size_t i = 1; i < scored.size(); ++i) {
        if (normalized_token(scored[i].candidate) != typed_normal && lexicon->contains(scored[i].candidate)) {
            rival_index = i;
            break;
        }
    }
    if (rival_index == scored.size()) return scored;
    const CandidateScore& rival = scored[rival_index];

    using namespace pair_bounds;
    const bool repeated_noise = collapse_repeated_chars(typed_normal) != typed_normal;
    const double min_similarity = repeated_noise ? DEMOTE_REPEATED_MIN_SIMILARITY : DEMOTE_MIN_SIMILARITY;
    const double max_gap = repeated_noise ? DEMOTE_REPEATED_MAX_GAP : DEMOTE_MAX_GAP;
    if (rival.similarity < min_similarity) return scored;
    if (first.final_score - rival.final_score > max_gap) return scored;
    if (!repeated_noise && rival.error_score < DEMOTE_RIVAL_MIN_ERROR && rival.final_score < DEMOTE_RIVAL_MIN_SCORE) {
        return scored;
    }

    CandidateScore own = first;
    if (own.final_score >= rival.final_score && rival.similarity >= DEMOTE_CLEAR_RIVAL_SIMILARITY &&
        rival.error_score >= DEMOTE_CLEAR_RIVAL_ERROR && rival.final_score >= DEMOTE_CLEAR_RIVAL_SCORE) {
        own.final_score = round6(rival.final_score - DEMOTE_SCORE_DROP);
    }
    std::vector<CandidateScore> result;
    result.reserve(scored.size());
    result.push_back(rival);
    for (std::size_t i = 1; i < scored.size(); ++i) {
        if (i != rival_index) result.push_back(std::move(scored[i]));
    }
    result.push_back(std::move(own));
    return result;
}

bool RealTimeEngine::_is_plausible_long_unknown_correction(std::string_view clean, std::string_view candidate) const {
    using namespace pair_bounds;
    const std::string typed_normal = normalized_token(clean);
    const std::int64_t typed_len = cp_length(typed_normal);
    if (typed_len < RESCUE_MIN_LENGTH) return false;
    if (lexicon->word_zipf.contains(std::string_view(typed_normal)) || lexicon->contains(clean)) return false;
    const std::string word_normal = normalized_token(candidate);
    if (word_normal.empty()) return false;
    if (holds_space_after_trim(candidate) || !lexicon->contains(candidate)) return false;
    const std::int64_t word_len = cp_length(word_normal);
    if (std::abs(typed_len - word_len) > RESCUE_MAX_LENGTH_GAP) return false;
    const std::int64_t edits = simple_levenshtein(typed_normal, word_normal);
    if (edits > RESCUE_MAX_EDITS ||
        static_cast<double>(edits) / static_cast<double>(std::max(typed_len, word_len)) > RESCUE_MAX_EDIT_RATIO) {
        return false;
    }
    if (similarity_ratio(typed_normal, word_normal) < RESCUE_MIN_SIMILARITY) return false;
    return lexicon->word_score(candidate) >= RESCUE_MIN_WORD_SCORE;
}

std::optional<std::size_t> RealTimeEngine::_best_plausible_long_unknown_correction(
    std::string_view clean, const std::vector<CandidateScore>& scored) const {
    // Nothing can pass for a shorter typed word: skip the per-candidate work.
    if (cp_length(normalized_token(clean)) < pair_bounds::RESCUE_MIN_LENGTH) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        if (!_is_plausible_long_unknown_correction(clean, scored[i].candidate)) continue;
        if (!best || scored[i].final_score > scored[*best].final_score) best = i;
    }
    return best;
}

std::string engine_detail::candidate_display_key(std::string_view candidate) { return surface_form_key(candidate); }

std::vector<CandidateScore> RealTimeEngine::_dedupe_visible_candidates(std::vector<CandidateScore> scored) {
    if (scored.size() < 2) return scored;
    std::vector<CandidateScore> kept;
    kept.reserve(scored.size());
    std::unordered_set<std::string> seen;
    for (CandidateScore& entry : scored) {
        std::string key = engine_detail::candidate_display_key(entry.candidate);
        if (key.empty() || !seen.insert(std::move(key)).second) continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

// ---- Preview for the suggestion menu ---------------------------------------------------------------------------------

CandidateScore RealTimeEngine::preview_candidate_score(std::string_view typed, std::string_view candidate,
                                                       const CandidateScoreOptions& options) {
    lexicon->maybe_reload_entities();
    learned->maybe_reload();
    const LearningStage stage = current_learning_stage();
    const std::int64_t now = options.now_ms ? *options.now_ms : now_ms();
    const std::string clean = safe_token_clean(typed);
    const std::string surface = lexicon->canonical(candidate);
    ScoreInputs inputs;
    inputs.current_ms = now;
    inputs.stage = &stage;
    inputs.observed_valid = lexicon->sequence_validity(clean);
    inputs.observed_error = errors->sequence_improbability(clean, *lexicon);
    inputs.typed_in_vocab = lexicon->contains(clean);
    if (!options.suspend_clitics) inputs.explicit_replacement_normal = explicit_replacement_key(clean);
    return _score_candidate(clean, surface, inputs);
}

std::optional<std::string> RealTimeEngine::explicit_replacement_key(std::string_view clean) const {
    auto replacement = lexicon->explicit_replacement(clean);
    if (!replacement) return std::nullopt;
    return without_apostrophes(normalized_token(*replacement));
}

}  // namespace morlisse
