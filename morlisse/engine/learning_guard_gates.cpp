// What a user's edit may teach: the classification of a replacement, the learning gates (manual corrections, edit
// episodes by close reason, late re-read edits), the completion test and the choice of the pair to unlearn.
#include <algorithm>
#include <array>

#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/engine/detail/learning_guard_thresholds.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// ---- The thresholds of the gates -------------------------------------------------------------------------------------
// (the rule by which a rare word gives way to a common one is shared with the pair tests:
// learning_guard_thresholds.hpp)
namespace gate_bounds {

// The weight of a correction, by what makes it one: a better written form of the same word, into a word of the
// lexicon or not; a typo between two lexicon words; two tokens with one target, the replacement a word of the
// lexicon or not; a non-word replaced by a word of the lexicon, close or farther.
constexpr double VARIANT_INTO_A_WORD = 0.95;
constexpr double VARIANT_INTO_A_NON_WORD = 0.85;
constexpr double TYPO_BETWEEN_WORDS = 0.95;
constexpr double SAME_TARGET_WORD = 1.0;
constexpr double SAME_TARGET_NON_WORD = 0.85;
constexpr double NON_WORD_TO_CLOSE_WORD = 0.9;
constexpr double NON_WORD_TO_WORD = 0.75;

// A replacement whose own best target is this close to it is a typo itself; of two words with one target, the
// replacement may be this much rarer than the typed word; a non-word gives way to a word this alike, and to a close
// word from NON_WORD_TO_CLOSE_WORD_MIN_SIMILARITY.
constexpr double REPLACEMENT_TYPO_MIN_SIMILARITY = 0.78;
constexpr double SAME_TARGET_RARER_SLACK = 0.12;
constexpr double NON_WORD_TO_WORD_MIN_SIMILARITY = 0.45;
constexpr double NON_WORD_TO_CLOSE_WORD_MIN_SIMILARITY = 0.65;

// The confidence of a reformulation: REFORMULATION_CONFIDENCE by a rule; otherwise one minus the similarity, at least
// REFORMULATION_MIN_CONFIDENCE.
constexpr double REFORMULATION_CONFIDENCE = 0.35;
constexpr double REFORMULATION_MIN_CONFIDENCE = 0.25;

// A completion: a typed key of COMPLETION_MIN_TYPED_LENGTH letters grown by COMPLETION_MIN_GROWTH into a word of
// COMPLETION_MIN_WORD_LENGTH, that begins with it, or whose head is close to it and closer than the whole word.
constexpr std::size_t COMPLETION_MIN_TYPED_LENGTH = 3;
constexpr std::size_t COMPLETION_MIN_WORD_LENGTH = 5;
constexpr std::size_t COMPLETION_MIN_GROWTH = 2;
constexpr double COMPLETION_HEAD_MIN_SIMILARITY = 0.66;
constexpr double COMPLETION_HEAD_MIN_GAIN = 0.16;

// A manual correction away from the word the typed word points to: the replacement at least as close as that word
// (and at least ELSEWHERE_MIN_SIMILARITY), and not much rarer (at least ELSEWHERE_MIN_WORD_SCORE, at most
// ELSEWHERE_SCORE_SLACK below it).
constexpr double ELSEWHERE_MIN_SIMILARITY = 0.72;
constexpr double ELSEWHERE_MIN_WORD_SCORE = 0.18;
constexpr double ELSEWHERE_SCORE_SLACK = 0.12;

// A late re-read edit is learned into a word of the lexicon this alike, or, from LATE_LONG_MIN_LENGTH letters, this
// alike.
constexpr double LATE_MIN_SIMILARITY = 0.58;
constexpr std::size_t LATE_LONG_MIN_LENGTH = 8;
constexpr double LATE_LONG_MIN_SIMILARITY = 0.5;

// A learned pair is unlearned once confirmed this often.
constexpr double UNLEARN_MIN_COUNT = 1.0;

// The limits of a selection replaced by hand, by the longer key's length: up to each band's length, then the last
// limits beyond.
struct SelectionBand {
    std::int64_t max_length;
    SelectionReplaceLimits limits;
};
constexpr std::array<SelectionBand, 4> SELECTION_BANDS{{
    {4, {.max_distance = 1, .max_length_gap = 1, .min_similarity = 0.76}},
    {8, {.max_distance = 2, .max_length_gap = 1, .min_similarity = 0.7}},
    {13, {.max_distance = 3, .max_length_gap = 2, .min_similarity = 0.64}},
    {18, {.max_distance = 4, .max_length_gap = 3, .min_similarity = 0.6}},
}};
constexpr SelectionReplaceLimits SELECTION_BEYOND_BANDS{.max_distance = 5, .max_length_gap = 5, .min_similarity = 0.56};

// A short growth bridged by a selection replace: a non-word of BRIDGE_MIN_LENGTH to BRIDGE_MAX_LENGTH letters into a
// word one letter longer, at most BRIDGE_MAX_EDITS away; without a best target, a word this alike and this frequent.
constexpr std::size_t BRIDGE_MIN_LENGTH = 3;
constexpr std::size_t BRIDGE_MAX_LENGTH = 4;
constexpr std::int64_t BRIDGE_MAX_EDITS = 2;
constexpr double BRIDGE_MIN_SIMILARITY = 0.48;
constexpr double BRIDGE_MIN_WORD_SCORE = 0.58;

}  // namespace gate_bounds

ReplacementClassification correction(double weight) {
    return {std::string(CLASSIFICATION_CORRECTION), weight, weight};
}

ReplacementClassification reformulation(double confidence = gate_bounds::REFORMULATION_CONFIDENCE) {
    return {std::string(CLASSIFICATION_REFORMULATION), 0.0, confidence};
}

ReplacementClassification abandoned() { return {std::string(CLASSIFICATION_ABANDONED), 0.0, 0.0}; }

std::string key_of(const std::optional<std::string>& token) {
    return token ? normalized_token(*token) : std::string();
}

}  // namespace

// ---- Classification -------------------------------------------------------------------------------------------------

ReplacementClassification LearningGuard::classify_replacement_pair(std::string_view source,
                                                                   std::string_view replacement, std::int64_t,
                                                                   const EngineConfig&) const {
    using namespace gate_bounds;
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty()) return abandoned();
    // A token longer than any word is no word: rewriting it, or rewriting a word into it, corrects nothing.
    if (longer_than_any_word(s) || longer_than_any_word(r)) return reformulation();
    const std::string ks = normalized_token(s);
    const std::string kr = normalized_token(r);
    if (ks == kr) {
        // Only an accent difference makes a retyped word a correction.
        if (is_safe_surface_variant(s, r)) {
            return correction(lexicon->contains(r) ? VARIANT_INTO_A_WORD : VARIANT_INTO_A_NON_WORD);
        }
        return abandoned();
    }

    const double ratio = similarity_ratio(ks, kr);
    const bool s_valid = lexicon->contains(s);
    const bool r_valid = lexicon->contains(r);
    TargetMemo memo;
    const std::optional<std::string> ts = best_target_with(s, &memo);
    const std::optional<std::string> tr = best_target_with(r, &memo);
    const std::string ts_key = key_of(ts);
    const std::string tr_key = key_of(tr);
    const bool same_target = ts && tr && ts_key == tr_key;

    if (is_forbidden_apostrophe_variant(s, r) || is_forbidden_prefix_drop_variant(s, r) ||
        _looks_like_morphological_variant(s, r)) {
        return reformulation();
    }
    // The replacement is itself a typo of a word.
    if (!r_valid && tr && lexicon->contains(*tr) && similarity_ratio(kr, tr_key) >= REPLACEMENT_TYPO_MIN_SIMILARITY) {
        return reformulation();
    }
    if (short_back_drift_with(s, r, &memo)) return reformulation();

    if (is_safe_surface_variant(s, r)) return correction(r_valid ? VARIANT_INTO_A_WORD : VARIANT_INTO_A_NON_WORD);
    if (valid_word_typo_correction_with(s, r, &memo)) return correction(TYPO_BETWEEN_WORDS);
    if (same_target) {
        if (!s_valid && !r_valid) return reformulation();
        if (s_valid && r_valid && tr_key != kr &&
            lexicon->word_score(r) + SAME_TARGET_RARER_SLACK < lexicon->word_score(s)) {
            return reformulation();
        }
        return correction(r_valid ? SAME_TARGET_WORD : SAME_TARGET_NON_WORD);
    }
    if (!s_valid && r_valid && ratio >= NON_WORD_TO_WORD_MIN_SIMILARITY) {
        if (_looks_like_subword_artifact(s, r, ratio)) return reformulation();
        return correction(ratio >= NON_WORD_TO_CLOSE_WORD_MIN_SIMILARITY ? NON_WORD_TO_CLOSE_WORD : NON_WORD_TO_WORD);
    }
    return reformulation(std::max(REFORMULATION_MIN_CONFIDENCE, 1.0 - ratio));
}

// ---- Completion test -------------------------------------------------------------------------------------------------

bool LearningGuard::looks_like_completion_pair(std::string_view source, std::string_view replacement) {
    const std::u32string cs = utf8_decode(compact_token_key(source));
    const std::u32string cr = utf8_decode(compact_token_key(replacement));
    using namespace gate_bounds;
    if (cs.empty() || cr.empty() || cs == cr) return false;
    if (cs.size() < COMPLETION_MIN_TYPED_LENGTH || cr.size() < COMPLETION_MIN_WORD_LENGTH) return false;
    if (cr.size() < cs.size() + COMPLETION_MIN_GROWTH) return false;
    if (cr.compare(0, cs.size(), cs) == 0) return true;
    const std::u32string_view head = std::u32string_view(cr).substr(0, cs.size());
    const double head_similarity = similarity_ratio(cs, head);
    return head_similarity >= COMPLETION_HEAD_MIN_SIMILARITY &&
           head_similarity >= similarity_ratio(cs, cr) + COMPLETION_HEAD_MIN_GAIN;
}

// ---- Manual-correction gate --------------------------------------------------------------------------------------------

bool LearningGuard::allow_manual_correction_learning(std::string_view source, std::string_view replacement,
                                                     std::int64_t now_ms, const EngineConfig& cfg) const {
    using namespace gate_bounds;
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty()) return false;
    if (classify_replacement_pair(s, r, now_ms, cfg).classification != CLASSIFICATION_CORRECTION) return false;
    TargetMemo memo;
    if (toxic_reason_with(s, r, {}, &memo)) return false;
    if (looks_like_completion_pair(s, r) || _looks_like_fragment_growth(s, r)) return false;
    if (is_safe_surface_variant(s, r) || is_explicit_replacement_pair(s, r)) return true;

    const std::string ks = normalized_token(s);
    const std::string kr = normalized_token(r);
    const bool s_valid = lexicon->contains(s);
    const bool r_valid = lexicon->contains(r);
    const std::optional<std::string> ts = best_target_with(s, &memo);
    const std::optional<std::string> tr = best_target_with(r, &memo);
    const std::string ts_key = key_of(ts);
    const double similarity = similarity_ratio(ks, kr);

    // Replacing one lexicon word by another needs the typed word to point at the replacement.
    if (s_valid && !valid_word_typo_correction_with(s, r, &memo)) {
        const bool points_to_r =
            ts && ts_key == kr && r_valid &&
            guard_thresholds::gives_way_by_sum(guard_thresholds::ANY_WORD_GIVES_WAY_BY_A_SMALLER_LEAD,
                                               lexicon->word_score(s), lexicon->word_score(r), similarity);
        if (!points_to_r) return false;
    }
    if (!r_valid) return false;
    if (ts && ts_key != kr) {
        // The typed word points elsewhere: the replacement must be at least as close and not much rarer.
        const bool closer = similarity >= std::max(ELSEWHERE_MIN_SIMILARITY, similarity_ratio(ks, ts_key));
        const bool frequent = lexicon->word_score(r) >=
                              std::max(ELSEWHERE_MIN_WORD_SCORE, lexicon->word_score(*ts) - ELSEWHERE_SCORE_SLACK);
        const bool near = simple_levenshtein(ks, kr) <= simple_levenshtein(ks, ts_key);
        if (!(closer && frequent && near)) return false;
    }
    if (tr && key_of(tr) != kr) return false;
    return true;
}

// ---- Late re-read gate --------------------------------------------------------------------------------------------------

bool LearningGuard::allow_safe_late_learning(std::string_view source, std::string_view replacement,
                                             std::int64_t now_ms, const EngineConfig& cfg) const {
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty()) return false;
    if (classify_replacement_pair(s, r, now_ms, cfg).classification != CLASSIFICATION_CORRECTION) return false;
    if (toxic_pair_reason(s, r)) return false;
    if (is_safe_surface_variant(s, r) || is_explicit_replacement_pair(s, r)) return true;
    if (!lexicon->contains(r)) return false;
    const std::u32string ks = utf8_decode(normalized_token(s));
    const std::u32string kr = utf8_decode(normalized_token(r));
    const double similarity = similarity_ratio(ks, kr);
    if (similarity >= gate_bounds::LATE_MIN_SIMILARITY) return true;
    return std::max(ks.size(), kr.size()) >= gate_bounds::LATE_LONG_MIN_LENGTH &&
           similarity >= gate_bounds::LATE_LONG_MIN_SIMILARITY;
}

// ---- Unlearn choice -------------------------------------------------------------------------------------------------------

std::optional<TokenPair> LearningGuard::negative_feedback_unlearn_pair(
    std::string_view source, std::string_view replacement, std::int64_t now_ms, const EngineConfig& cfg,
    const std::optional<std::string>& classification) const {
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty() || s == r) return std::nullopt;
    const std::string kind = classification ? *classification : classify_replacement_pair(s, r, now_ms, cfg).classification;
    if (kind != CLASSIFICATION_REFORMULATION && kind != CLASSIFICATION_CORRECTION) return std::nullopt;
    // The learned correction that would turn what the user wrote back into the rejected token.
    std::string typed_key = normalized_token(r);
    std::string corrected_key = normalized_token(s);
    if (typed_key.empty() || corrected_key.empty()) return std::nullopt;
    if (learned->exact_confirmation_count(typed_key, corrected_key) < gate_bounds::UNLEARN_MIN_COUNT) {
        return std::nullopt;
    }
    return TokenPair{std::move(typed_key), std::move(corrected_key)};
}

// ---- Selection-replace limits and closeness -----------------------------------------------------------------------------

SelectionReplaceLimits LearningGuard::_selection_replace_similarity_limits(std::int64_t token_length) {
    for (const gate_bounds::SelectionBand& band : gate_bounds::SELECTION_BANDS) {
        if (token_length <= band.max_length) return band.limits;
    }
    return gate_bounds::SELECTION_BEYOND_BANDS;
}

bool LearningGuard::_selection_replace_is_close_enough(std::string_view source, std::string_view replacement) {
    const std::u32string ks = utf8_decode(normalized_token(source));
    const std::u32string kr = utf8_decode(normalized_token(replacement));
    if (ks.empty() || kr.empty()) return false;
    const auto longer = static_cast<std::int64_t>(std::max(ks.size(), kr.size()));
    const SelectionReplaceLimits limits = _selection_replace_similarity_limits(longer);
    const auto gap = static_cast<std::int64_t>(ks.size() > kr.size() ? ks.size() - kr.size() : kr.size() - ks.size());
    return gap <= limits.max_length_gap && simple_levenshtein(ks, kr) <= limits.max_distance &&
           similarity_ratio(ks, kr) >= limits.min_similarity;
}

bool LearningGuard::_selection_replace_allows_short_growth_bridge(std::string_view source,
                                                                  std::string_view replacement, std::int64_t,
                                                                  const EngineConfig&) const {
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty()) return false;
    if (lexicon->contains(s) || !lexicon->contains(r)) return false;
    if (looks_like_completion_pair(s, r) || _looks_like_fragment_growth(s, r) ||
        _looks_like_morphological_variant(s, r)) {
        return false;
    }
    TargetMemo memo;
    if (toxic_reason_with(s, r, {}, &memo)) return false;
    using namespace gate_bounds;
    const std::u32string l = utf8_decode(normalized_token(s));
    const std::u32string m = utf8_decode(normalized_token(r));
    if (l.size() < BRIDGE_MIN_LENGTH || l.size() > BRIDGE_MAX_LENGTH || m.size() != l.size() + 1) return false;
    if (simple_levenshtein(l, m) > BRIDGE_MAX_EDITS) return false;
    if (const std::optional<std::string> ts = best_target_with(s, &memo)) {
        return utf8_decode(normalized_token(*ts)) == m;
    }
    if (similarity_ratio(l, m) < BRIDGE_MIN_SIMILARITY) return false;
    return lexicon->word_score(r) >= BRIDGE_MIN_WORD_SCORE;
}

// ---- Edit-closure gate -------------------------------------------------------------------------------------------------

bool LearningGuard::allow_edit_closure_learning(std::string_view source, std::string_view replacement,
                                                std::int64_t now_ms, const EngineConfig& cfg,
                                                const EditClosureOptions& options) const {
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty()) return false;
    const std::string& reason = options.close_reason;
    if (reason == CLOSE_EXPLICIT_TAB) return allow_manual_correction_learning(s, r, now_ms, cfg);
    const bool manual = allow_manual_correction_learning(s, r, now_ms, cfg);
    if (reason == CLOSE_LEAVE_WORD_ARROW || reason == CLOSE_LEAVE_WORD_CLICK) return manual;

    if (reason == CLOSE_SELECTION_REPLACE) {
        if (manual) return true;
        if (looks_like_completion_pair(s, r) || _looks_like_fragment_growth(s, r) ||
            _looks_like_morphological_variant(s, r)) {
            return false;
        }
        if (!options.selection_mode || !lexicon->contains(r)) return false;
        const std::string ks = normalized_token(s);
        const std::string kr = normalized_token(r);
        if (ks.empty() || kr.empty()) return false;
        TargetMemo memo;
        const std::optional<std::string> ts = best_target_with(s, &memo);
        const std::string ts_key = key_of(ts);
        if (const std::optional<ToxicReason> toxic = toxic_reason_with(s, r, {}, &memo)) {
            // Only a drift between two words that the typed word itself points to may pass a selection replace.
            return *toxic == ToxicReason::valid_word_drift && ts && ts_key == kr &&
                   _selection_replace_is_close_enough(s, r);
        }
        if (!_selection_replace_is_close_enough(s, r)) {
            return _selection_replace_allows_short_growth_bridge(s, r, now_ms, cfg);
        }
        if (ts && ts_key != kr) return false;
        return true;
    }

    if (manual) return true;
    if ((reason == CLOSE_IDLE_SAME_WORD || reason == CLOSE_DELIMITER_COMMIT) && options.late_re_read_edit) {
        return allow_safe_late_learning(s, r, now_ms, cfg);
    }
    return false;
}

}  // namespace morlisse
