// Candidate scoring: one typed token against one candidate becomes a CandidateScore, and the small judgements that
// analysis and commit share (length windows, noisy long words, error families, the typed word's demotion, the rescue
// of long unknown words, visible de-duplication).
#include <algorithm>
#include <unordered_set>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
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
    forms.normal_len = cp_length(forms.normal);
    forms.marked = clean.find('\'') != std::string_view::npos || clean.find('-') != std::string_view::npos;
    return forms;
}

}  // namespace engine_detail

using engine_detail::cp_length;
using engine_detail::holds_space_after_trim;
using engine_detail::without_apostrophes;

namespace {

// The text lower-cased with straight apostrophes and no accents, then without apostrophes and hyphens.
std::string plain_form(std::string_view text) {
    std::string out = lower_straight_bare(text);
    std::erase(out, '\'');
    std::erase(out, '-');
    return out;
}

bool has_apostrophe(std::string_view text) {
    return text.find('\'') != std::string_view::npos || text.find("\u2019") != std::string_view::npos;
}

CandidateScore rejection_record(std::string_view candidate) {
    return CandidateScore{std::string(candidate), 0.0, 0.0, 1.0, 0.0, -1.0};
}

double round6(double value) { return round_half_even(value, 6); }

}  // namespace

// ---- Length windows --------------------------------------------------------------------------------------------------

TokenLengthPolicy RealTimeEngine::_length_policy(std::int64_t token_len, const EngineConfig& config) {
    TokenLengthPolicy policy;
    policy.token_len = std::max<std::int64_t>(0, token_len);
    policy.suggestion_min_len = config.min_chars_for_suggestion;
    policy.reinforced_suggestion_min_len = std::max<std::int64_t>(policy.suggestion_min_len, 4);
    policy.inline_apply_min_len = std::max(config.min_chars_for_inline_apply, policy.suggestion_min_len);
    policy.short_commit_min_len = std::max<std::int64_t>(policy.suggestion_min_len, 3);
    return policy;
}

// ---- One candidate ---------------------------------------------------------------------------------------------------

CandidateScore RealTimeEngine::_score_candidate(std::string_view clean, std::string_view candidate,
                                                const ScoreInputs& inputs) const {
    return score_candidate_with(TypedForms::of(clean), candidate, inputs);
}

CandidateScore RealTimeEngine::score_candidate_with(const TypedForms& typed, std::string_view candidate,
                                                    const ScoreInputs& inputs) const {
    const std::string& clean = typed.clean;
    const std::string& T = typed.normal;
    const std::string& Tc = typed.compact;
    const std::string C = normalized_token(candidate);
    const std::string Cc = compact_token_key(candidate);
    const double Vo = inputs.observed_valid;
    const double Eo = inputs.observed_error;
    const double Hc = inputs.qdrant_candidate_support;
    const double Hl = inputs.qdrant_learned_support;
    const bool split = holds_space_after_trim(candidate);

    double S = 0.0;
    double W = 0.0;
    double A = 0.0;
    double P = 0.0;
    double split_bonus = 0.0;
    std::int64_t exact_parts = 0;
    std::int64_t shortest_part = 0;
    if (split) {
        if (is_implausible_split_phrase(candidate, lexicon.get())) return rejection_record(candidate);
        S = lexicon->split_compact_similarity(clean, candidate);
        W = lexicon->split_word_score(candidate);
        A = clamp(0.72 * S + 0.28 * W, 0.0, 1.0);
        split_bonus = 0.06;
        std::vector<std::string> parts;
        for (const std::string& word : split_ws(candidate)) {
            std::string part = normalized_token(word);
            if (!part.empty()) parts.push_back(std::move(part));
        }
        const std::string left = parts.empty() ? std::string() : parts.front();
        const std::string right = parts.size() >= 2 ? parts.back() : std::string();
        if (!left.empty() && T.starts_with(left)) ++exact_parts;
        if (!right.empty() && T.ends_with(right)) ++exact_parts;
        for (const std::string& part : parts) {
            const std::int64_t length = cp_length(part);
            if (shortest_part == 0 || length < shortest_part) shortest_part = length;
        }
    } else {
        S = similarity_ratio(T, C);
        const double compact_similarity = !Tc.empty() && !Cc.empty() ? similarity_ratio(Tc, Cc) : 0.0;
        const bool marked = typed.marked || candidate.find('\'') != std::string_view::npos ||
                            candidate.find('-') != std::string_view::npos;
        if (marked && compact_similarity > S) S = compact_similarity;
        // The letters are compared without their accents: a token typed without any, one slip of the letters from a
        // word that adds an accent elsewhere, is two errors from it, and weighs as two (delpart is no départ
        // mistyped). The word stands for its plain twin when that is a word the slip alone explains (uitlise: utilisé
        // stands for utilise).
        if (S < 1.0 && word_classes && carries_accent(candidate) && !carries_accent(clean)) {
            const TypingSlip slip(clean, candidate);
            if (slip.kind() != TypingError::several && !slip.single()) {
                const std::string plain = strip_accents(candidate);
                if (!(one_typing_error(clean, plain) && word_classes->knows(plain))) S = std::max(0.0, 2.0 * S - 1.0);
            }
        }
        A = errors->correction_affinity(clean, candidate);
        // A token the list holds but the analysis took for a misspelling weighs as any non-word.
        const bool misspelt_self = !inputs.typed_in_vocab && surface_form_key(candidate) == typed.surface_key;
        W = misspelt_self ? 0.0 : lexicon->word_score(candidate);
        P = lexicon->prefix_score(candidate);
    }

    if (!inputs.guard_checked && (learning_guard->is_forbidden_prefix_drop_variant(clean, candidate) ||
                                  learning_guard->is_forbidden_fragment_backoff_variant(clean, candidate))) {
        return rejection_record(candidate);
    }

    const TokenLengthPolicy scoring_policy = _length_policy(std::max(typed.normal_len, cp_length(C)), config);
    const std::int64_t L = scoring_policy.token_len;
    const bool candidate_in_vocab = !split && lexicon->contains(candidate);

    double long_word_bonus = 0.0;
    if (!split && scoring_policy.long_word_bonus_window() && S >= 0.78 && W >= 0.18) {
        long_word_bonus = 0.02 + 0.14 * std::max(0.0, S - 0.78);
        if (Eo >= 0.22) long_word_bonus += 0.02;
        if (A >= 0.6) long_word_bonus += 0.015;
        if (!Tc.empty() && !Cc.empty() && Tc != Cc) long_word_bonus += 0.01;
        long_word_bonus = std::min(long_word_bonus, 0.07);
    }

    double noisy_rescue_bonus = 0.0;
    if (!split && !inputs.typed_in_vocab && candidate_in_vocab && L >= 8) {
        const std::string collapsed = collapse_repeated_chars(T, 2);
        if (collapsed != T && C == collapsed && S >= 0.84) {
            noisy_rescue_bonus = 0.44;
        } else if (Eo >= 0.3 && _is_long_noisy_word_pair(T, C) && W >= 0.22) {
            noisy_rescue_bonus = 0.07 + 0.08 * std::max(0.0, S - 0.66);
        }
        noisy_rescue_bonus = std::min(noisy_rescue_bonus, 0.44);
    }

    double surface_variant_bonus = 0.0;
    if (!split && C == T && surface_form_key(candidate) != typed.surface_key &&
        plain_form(candidate) == plain_form(clean)) {
        const std::int64_t gain = surface_variant_richness(candidate) - surface_variant_richness(clean);
        if (gain > 0) surface_variant_bonus = std::min(0.12, 0.05 + 0.03 * static_cast<double>(gain));
    }

    double clitic_bonus = 0.0;
    const auto& explicit_key = inputs.explicit_replacement_normal;
    std::string explicit_key_unhyphenated;
    if (explicit_key) {
        explicit_key_unhyphenated = *explicit_key;
        std::erase(explicit_key_unhyphenated, '-');
    }
    const bool same_without_apostrophes = without_apostrophes(C) == without_apostrophes(T);
    if (explicit_key && learning_guard->is_explicit_replacement_pair(clean, candidate) &&
        Cc == explicit_key_unhyphenated) {
        clitic_bonus = 0.28;
    } else if (same_without_apostrophes && has_apostrophe(candidate) && !has_apostrophe(clean) && S >= 0.78) {
        clitic_bonus = 0.12 + 0.18 * std::max(0.0, lexicon->word_score(candidate) - lexicon->word_score(clean));
    } else if (!split && !Tc.empty() && !Cc.empty() && Tc != Cc &&
               (typed.marked || candidate.find('\'') != std::string_view::npos ||
                candidate.find('-') != std::string_view::npos) &&
               similarity_ratio(Tc, Cc) >= 0.84 && W >= 0.18) {
        clitic_bonus = 0.1;
    }

    double V = clamp(0.35 * S + 0.25 * W + 0.1 * P + 0.18 * A + 0.12 * Hc + clitic_bonus, 0.0, 1.0);
    V = clamp(V + surface_variant_bonus, 0.0, 1.0);

    double Ls = 0.0;
    if (!learning_guard->is_forbidden_apostrophe_variant(clean, candidate)) {
        double store_part = 0.0;
        if (!inputs.typed_in_vocab || learned->exact_confirmation_count(clean, candidate) >= 1.0) {
            store_part = learned->correction_score(clean, candidate, inputs.current_ms);
            if (store_part > 0.0 && learning_guard->toxic_pair_reason(clean, candidate)) store_part = 0.0;
        }
        Ls = std::max(store_part, Hl);
    }

    double raw_form_penalty = 0.0;
    if (explicit_key && !has_apostrophe(clean) && !has_apostrophe(candidate) && same_without_apostrophes &&
        *explicit_key == without_apostrophes(T)) {
        raw_form_penalty = 0.12;
    }

    const double X = T == C ? 0.0 : 1.0 - A;
    const double E = clamp(0.7 * Eo + 0.15 * (1.0 - S) + 0.15 * X, 0.0, 1.0);

    double plural_restore_bonus = 0.0;
    if (!split && !inputs.typed_in_vocab && typed.normal_len >= 5 && T.ends_with('s') && C.ends_with('s') &&
        S >= 0.8 && W >= 0.18) {
        plural_restore_bonus = std::min(0.1, 0.06 + 0.1 * std::max(0.0, S - 0.8));
    }

    double singular_drop_penalty = 0.0;
    if (!split && !inputs.typed_in_vocab && typed.normal_len >= 5 && T.ends_with('s') && !C.ends_with('s') &&
        candidate_in_vocab) {
        const std::string plural = lexicon->canonical(C + "s");
        const std::string Pn = normalized_token(plural);
        if (!Pn.empty() && Pn != C && lexicon->contains(plural)) {
            const double Ps = similarity_ratio(T, Pn);
            const double Pw = lexicon->word_score(plural);
            if (Ps >= std::max(0.78, S + 0.1) && Pw >= std::max(0.18, W - 0.08)) {
                singular_drop_penalty =
                    std::min(0.26, 0.14 + 0.18 * std::max(0.0, Ps - S) + 0.08 * std::max(0.0, Pw - W));
            }
        }
    }

    double split_penalty = 0.0;
    if (split) {
        if (inputs.typed_in_vocab || Vo >= 0.42) split_penalty += 0.16;
        if (inputs.typed_in_vocab && S >= 0.98) split_penalty += 0.18;
        if (Eo <= 0.32) split_penalty += 0.1;
        if (S < 0.76) split_penalty += 0.08;
        if (exact_parts == 0) {
            split_penalty += 0.1;
        } else if (exact_parts == 1 && S < 0.9) {
            split_penalty += 0.1;
        }
        if (shortest_part != 0 && shortest_part <= scoring_policy.split_short_hard_len && exact_parts <= 1) {
            split_penalty += 0.12;
        } else if (shortest_part != 0 && shortest_part <= scoring_policy.split_short_soft_len && exact_parts == 0) {
            split_penalty += 0.06;
        }
    }

    const double w = inputs.stage != nullptr ? inputs.stage->learned_score_weight : 0.0;
    double F = clamp(V + 0.18 * Vo - 0.65 * E + w * Ls + 0.2 * Hc, -1.0, 1.0);
    F = clamp(F + long_word_bonus, -1.0, 1.0);
    F = clamp(F + noisy_rescue_bonus, -1.0, 1.0);
    if (split) F = clamp(F - split_penalty, -1.0, 1.0);
    F = clamp(F + plural_restore_bonus, -1.0, 1.0);
    F = clamp(F + split_bonus, -1.0, 1.0);
    F = clamp(F - singular_drop_penalty, -1.0, 1.0);
    F = clamp(F - raw_form_penalty, -1.0, 1.0);

    return CandidateScore{std::string(candidate), round6(S), round6(V), round6(E), round6(Ls), round6(F)};
}

// ---- Pair judgements -------------------------------------------------------------------------------------------------

bool RealTimeEngine::_is_long_noisy_word_pair(std::string_view typed_normal, std::string_view candidate_normal) {
    const std::u32string a = utf8_decode(typed_normal);
    const std::u32string b = utf8_decode(candidate_normal);
    if (a.empty() || b.empty() || a == b) return false;
    if (a.size() < 8 || b.size() < 6) return false;
    if (a[0] != b[0] || a[1] != b[1]) return false;
    if (a[a.size() - 1] != b[b.size() - 1] || a[a.size() - 2] != b[b.size() - 2]) return false;
    const double s = similarity_ratio(std::u32string_view(a), std::u32string_view(b));
    if (s < 0.62) return false;
    if (s < 0.66) {
        const std::string collapsed = collapse_repeated_chars(typed_normal, 2);
        if (collapsed != typed_normal && collapsed == candidate_normal) return true;
        const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        return gap <= 4;
    }
    return true;
}

std::string RealTimeEngine::_error_family(std::string_view typed, std::string_view candidate) {
    const std::string a = token_surface(typed);
    const std::string b = token_surface(candidate);
    if (a.empty() || b.empty() || a == b) return "none";
    if (a.find(' ') != std::string::npos || b.find(' ') != std::string::npos) return "multiword";
    if (without_apostrophes(a) == without_apostrophes(b)) return "apostrophe";
    std::string a_bare = a;
    std::string b_bare = b;
    std::erase(a_bare, '-');
    std::erase(b_bare, '-');
    if (a_bare == b_bare) return "hyphen";
    if (strip_accents(a) == strip_accents(b)) return "accent";
    if (is_adjacent_swap(a, b)) return "transposition";
    const std::int64_t d = simple_levenshtein(a, b);
    if (d == 1) {
        const std::int64_t la = cp_length(a);
        const std::int64_t lb = cp_length(b);
        if (lb == la + 1) return "missing_character";
        if (lb + 1 == la) return "extra_character";
        if (la == lb) return "substitution";
    }
    if (collapse_repeated_chars(a, 2) == collapse_repeated_chars(b, 2)) return "repeated_character";
    return "fuzzy";
}

// ---- Ordering helpers ------------------------------------------------------------------------------------------------

std::vector<CandidateScore> RealTimeEngine::_demote_exact_self_candidate(std::vector<CandidateScore> scored,
                                                                         std::string_view clean,
                                                                         bool typed_in_vocab) const {
    const std::string lowered = token_surface(clean);
    const std::string T = normalized_token(clean);
    if (typed_in_vocab || scored.size() < 2 || lowered.empty() || T.empty()) return scored;
    const std::string own_surface_key = surface_form_key(lowered);
    const CandidateScore& first = scored.front();
    if (normalized_token(first.candidate) != T || surface_form_key(first.candidate) != own_surface_key) return scored;

    std::size_t rival_index = scored.size();
    for (std::size_t i = 1; i < scored.size(); ++i) {
        if (normalized_token(scored[i].candidate) != T && lexicon->contains(scored[i].candidate)) {
            rival_index = i;
            break;
        }
    }
    if (rival_index == scored.size()) return scored;
    const CandidateScore& rival = scored[rival_index];

    const bool repeated_noise = collapse_repeated_chars(T, 2) != T;
    const double min_similarity = repeated_noise ? 0.74 : 0.77;
    const double max_gap = repeated_noise ? 0.08 : 0.06;
    if (rival.similarity < min_similarity) return scored;
    if (first.final_score - rival.final_score > max_gap) return scored;
    if (!repeated_noise && rival.error_score < 0.28 && rival.final_score < 0.56) return scored;

    CandidateScore own = first;
    if (own.final_score >= rival.final_score && rival.similarity >= 0.82 && rival.error_score >= 0.3 &&
        rival.final_score >= 0.48) {
        own.final_score = round6(rival.final_score - 0.08);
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
    const std::string T = normalized_token(clean);
    const std::int64_t t_len = cp_length(T);
    if (t_len < 12) return false;
    if (lexicon->word_zipf.contains(std::string_view(T)) || lexicon->contains(clean)) return false;
    const std::string C = normalized_token(candidate);
    if (C.empty()) return false;
    if (holds_space_after_trim(candidate) || !lexicon->contains(candidate)) return false;
    const std::int64_t c_len = cp_length(C);
    if (std::abs(t_len - c_len) > 2) return false;
    const std::int64_t d = simple_levenshtein(T, C);
    if (d > 4 || static_cast<double>(d) / static_cast<double>(std::max(t_len, c_len)) > 0.3) return false;
    if (similarity_ratio(T, C) < 0.7) return false;
    return lexicon->word_score(candidate) >= 0.2;
}

std::optional<std::size_t> RealTimeEngine::_best_plausible_long_unknown_correction(
    std::string_view clean, const std::vector<CandidateScore>& scored) const {
    // Nothing can pass for a typed word under 12 characters: skip the per-candidate work.
    if (cp_length(normalized_token(clean)) < 12) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        if (!_is_plausible_long_unknown_correction(clean, scored[i].candidate)) continue;
        if (!best || scored[i].final_score > scored[*best].final_score) best = i;
    }
    return best;
}

std::string RealTimeEngine::_candidate_display_key(std::string_view candidate) {
    return surface_form_key(candidate);
}

std::vector<CandidateScore> RealTimeEngine::_dedupe_visible_candidates(std::vector<CandidateScore> scored) {
    if (scored.size() < 2) return scored;
    std::vector<CandidateScore> kept;
    kept.reserve(scored.size());
    std::unordered_set<std::string> seen;
    for (CandidateScore& entry : scored) {
        std::string key = _candidate_display_key(entry.candidate);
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
