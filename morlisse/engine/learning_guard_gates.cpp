// What a user's edit may teach: the classification of a replacement, the learning gates (manual corrections, edit
// episodes by close reason, late re-read edits), the completion test and the choice of the pair to unlearn.
#include <algorithm>

#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

ReplacementClassification correction(double weight) {
    return {std::string(CLASSIFICATION_CORRECTION), weight, weight};
}

ReplacementClassification reformulation(double confidence = 0.35) {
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
    const std::string s = safe_token_clean(source);
    const std::string r = safe_token_clean(replacement);
    if (s.empty() || r.empty()) return abandoned();
    // A token longer than any word is no word: rewriting it, or rewriting a word into it, corrects nothing.
    if (longer_than_any_word(s) || longer_than_any_word(r)) return reformulation();
    const std::string ks = normalized_token(s);
    const std::string kr = normalized_token(r);
    if (ks == kr) {
        // Only an accent difference makes a retyped word a correction.
        if (is_safe_surface_variant(s, r)) return correction(lexicon->contains(r) ? 0.95 : 0.85);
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
    if (!r_valid && tr && lexicon->contains(*tr) && similarity_ratio(kr, tr_key) >= 0.78) return reformulation();
    if (short_back_drift_with(s, r, &memo)) return reformulation();

    if (is_safe_surface_variant(s, r)) return correction(r_valid ? 0.95 : 0.85);
    if (valid_word_typo_correction_with(s, r, &memo)) return correction(0.95);
    if (same_target) {
        if (!s_valid && !r_valid) return reformulation();
        if (s_valid && r_valid && tr_key != kr && lexicon->word_score(r) + 0.12 < lexicon->word_score(s)) {
            return reformulation();
        }
        return correction(r_valid ? 1.0 : 0.85);
    }
    if (!s_valid && r_valid && ratio >= 0.45) {
        if (_looks_like_subword_artifact(s, r, ratio)) return reformulation();
        return correction(ratio >= 0.65 ? 0.9 : 0.75);
    }
    return reformulation(std::max(0.25, 1.0 - ratio));
}

// ---- Completion test -------------------------------------------------------------------------------------------------

bool LearningGuard::looks_like_completion_pair(std::string_view source, std::string_view replacement) {
    const std::u32string cs = utf8_decode(compact_token_key(source));
    const std::u32string cr = utf8_decode(compact_token_key(replacement));
    if (cs.empty() || cr.empty() || cs == cr) return false;
    if (cs.size() < 3 || cr.size() < 5) return false;
    if (cr.size() < cs.size() + 2) return false;
    if (cr.compare(0, cs.size(), cs) == 0) return true;
    const std::u32string_view head = std::u32string_view(cr).substr(0, cs.size());
    const double head_similarity = similarity_ratio(cs, head);
    return head_similarity >= 0.66 && head_similarity >= similarity_ratio(cs, cr) + 0.16;
}

// ---- Manual-correction gate --------------------------------------------------------------------------------------------

bool LearningGuard::allow_manual_correction_learning(std::string_view source, std::string_view replacement,
                                                     std::int64_t now_ms, const EngineConfig& cfg) const {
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
        const bool points_to_r = ts && ts_key == kr && r_valid && similarity >= 0.66 &&
                                 lexicon->word_score(r) >= std::max(0.48, lexicon->word_score(s) + 0.18);
        if (!points_to_r) return false;
    }
    if (!r_valid) return false;
    if (ts && ts_key != kr) {
        // The typed word points elsewhere: the replacement must be at least as close and not much rarer.
        const bool closer = similarity >= std::max(0.72, similarity_ratio(ks, ts_key));
        const bool frequent = lexicon->word_score(r) >= std::max(0.18, lexicon->word_score(*ts) - 0.12);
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
    if (similarity >= 0.58) return true;
    return std::max(ks.size(), kr.size()) >= 8 && similarity >= 0.5;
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
    if (learned->exact_confirmation_count(typed_key, corrected_key) < 1.0) return std::nullopt;
    return TokenPair{std::move(typed_key), std::move(corrected_key)};
}

// ---- Selection-replace limits and closeness -----------------------------------------------------------------------------

SelectionReplaceLimits LearningGuard::_selection_replace_similarity_limits(std::int64_t token_length) {
    if (token_length <= 4) return {1, 1, 0.76};
    if (token_length <= 8) return {2, 1, 0.7};
    if (token_length <= 13) return {3, 2, 0.64};
    if (token_length <= 18) return {4, 3, 0.6};
    return {5, 5, 0.56};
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
    const std::u32string l = utf8_decode(normalized_token(s));
    const std::u32string m = utf8_decode(normalized_token(r));
    if (l.size() < 3 || l.size() > 4 || m.size() != l.size() + 1) return false;
    if (simple_levenshtein(l, m) > 2) return false;
    if (const std::optional<std::string> ts = best_target_with(s, &memo)) {
        return utf8_decode(normalized_token(*ts)) == m;
    }
    if (similarity_ratio(l, m) < 0.48) return false;
    return lexicon->word_score(r) >= 0.58;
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
        if (const std::optional<std::string_view> toxic = toxic_reason_with(s, r, {}, &memo)) {
            // Only a drift between two words that the typed word itself points to may pass a selection replace.
            return *toxic == "valid_word_drift" && ts && ts_key == kr && _selection_replace_is_close_enough(s, r);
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
