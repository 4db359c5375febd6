// The expert-stage gate: in the last learning stage the top candidate of an analysis may be applied while the word is
// typed, on what the engine learned from this user, or on strong lexical evidence. The evidence record sorts the
// proposed change by its error family, edit distance, competitor margin and ambiguity flags.
#include <algorithm>

#include "morlisse/base/numbers.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::CHANNEL_LEXICAL;
using engine_detail::CHANNEL_UNRESOLVED;
using engine_detail::cp_length;
using engine_detail::ExpertGateInputs;
using engine_detail::LexicalEvidenceInputs;

std::optional<std::string> RealTimeEngine::_phase5_can_auto_apply_top1(std::string_view clean,
                                                                       const ExpertGateInputs& in) const {
    if (in.stage == nullptr || in.best == nullptr || !in.stage->is(StageRank::expert)) return std::nullopt;
    if (!in.suggestion || !lexicon->contains(*in.suggestion)) return std::nullopt;
    const CandidateScore& best = *in.best;
    if (engine_detail::holds_space_after_trim(best.candidate)) return std::nullopt;

    const PairDecisionMetrics pair = learned->pair_decision_metrics(clean, best.candidate);
    const double confirmations = learned->exact_confirmation_count(clean, best.candidate);
    const bool available = pair.available != 0.0;
    const double accepts = available ? pair.decision_accept_count : confirmations;

    const double S = best.similarity;
    const double E = best.error_score;
    const double F = best.final_score;
    const double R = in.phase5_support_relax;
    const double suggest = in.suggest_threshold;
    const double inline_threshold = in.inline_apply_threshold;
    const auto& family = in.phase5_family_metrics;
    const auto& policy = in.typed_length_policy;
    const bool swap = is_adjacent_swap(clean, best.candidate);

    if (available && pair.auto_reject_count >= 1.0 && pair.trust_score < 0.72 &&
        pair.decision_accept_count < std::max(3.0, pair.auto_reject_count + 2.0)) {
        return "phase5_feedback_hold";
    }
    if (accepts >= 2.0 && (!available || (pair.progress_accept_rate >= 0.6 && pair.trust_score >= 0.68)) &&
        F >= suggest) {
        return "phase5_exact_pair";
    }

    // The error-family test, shared by short and longer tokens; longer ones also need a close best family member.
    const auto family_holds = [&](double min_score) {
        return !in.typed_in_vocab && family.variant_support >= 2.0 && family.close_support >= 1.0 &&
               family.score >= min_score && in.confidence >= std::max(0.56, 0.66 - R) &&
               in.margin >= std::max(0.06, 0.08 - 0.5 * R) &&
               F >= std::max(suggest + 0.02, inline_threshold - 0.1 - R) &&
               E >= std::max(0.18, 0.22 - 0.5 * R);
    };
    if (!policy.meets_suggestion_min()) {
        if (family_holds(0.56)) return "phase5_error_family";
        return std::nullopt;
    }
    if (family_holds(0.5) && family.best_closeness >= std::max(0.58, 0.62 - 0.5 * R)) return "phase5_error_family";

    const double confirmed_margin = swap ? std::max(0.04, 0.14 - R - 0.06) : std::max(0.1, 0.14 - R);
    if (!in.typed_in_vocab && policy.meets_reinforced_suggestion_min() && family.variant_support >= 2.0 &&
        S >= std::max(0.7, 0.82 - 1.2 * R) && in.confidence >= std::max(0.56, 0.62 - R) &&
        in.margin >= confirmed_margin && F >= std::max(suggest + 0.12, inline_threshold - 0.2 - 1.5 * R) &&
        E >= std::max(0.26, 0.34 - R)) {
        return "phase5_confirmed_target_top1";
    }
    if (!in.typed_in_vocab && policy.short_commit_window() && in.suggestion_word_score >= 0.74 &&
        F >= suggest + 0.08 && in.confidence >= 0.6 && E >= 0.58 && in.margin >= 0.03 && (swap || S >= 0.78)) {
        return "phase5_pragmatic_short_top1";
    }
    if (!in.typed_in_vocab && policy.meets_reinforced_suggestion_min() && in.suggestion_word_score >= 0.48 &&
        S >= 0.68 &&
        (S >= 0.82 || swap || _is_long_noisy_word_pair(normalized_token(clean), normalized_token(best.candidate))) &&
        in.confidence >= 0.55 && in.margin >= 0.02 && F >= suggest + 0.06 && E >= 0.26) {
        return "phase5_similarity_top1";
    }
    if (in.lexical_evidence_policy == "apply" && in.lexical_evidence != nullptr &&
        in.lexical_evidence->confidence_class == "strong") {
        return "lexical_evidence_strong";
    }
    return std::nullopt;
}

LexicalEvidence RealTimeEngine::_build_lexical_evidence(std::string_view clean, const CandidateScore& best,
                                                        const LexicalEvidenceInputs& in) const {
    const std::string source_normal = normalized_token(clean);
    const std::string candidate_normal = normalized_token(best.candidate);
    const std::string source_key = surface_form_key(clean);

    std::string_view channel = CHANNEL_UNRESOLVED;
    if (in.candidate_channels != nullptr) {
        if (const std::string_view* found = in.candidate_channels->find(_candidate_display_key(best.candidate))) {
            channel = *found;
        }
    }

    // The first lexical rival after the top that is not the typed word itself.
    double competitor_margin = best.final_score;
    if (in.effective_scored != nullptr) {
        const auto& effective = *in.effective_scored;
        for (std::size_t i = 1; i < effective.size(); ++i) {
            const std::string key = _candidate_display_key(effective[i]->candidate);
            const std::string_view* entry_channel =
                in.candidate_channels != nullptr ? in.candidate_channels->find(key) : nullptr;
            if (entry_channel == nullptr || *entry_channel != CHANNEL_LEXICAL) continue;
            if (surface_form_key(effective[i]->candidate) == source_key) continue;
            competitor_margin = best.final_score - effective[i]->final_score;
            break;
        }
    }

    const std::int64_t source_len = cp_length(source_normal);
    const std::int64_t candidate_len = cp_length(candidate_normal);
    const std::int64_t d = simple_levenshtein(source_normal, candidate_normal);
    const double edit_ratio =
        static_cast<double>(d) / static_cast<double>(std::max<std::int64_t>({source_len, candidate_len, 1}));
    const bool source_key_attested = lexicon->word_zipf.contains(std::string_view(source_normal));

    LexicalEvidence evidence;
    evidence.source = std::string(clean);
    evidence.candidate = best.candidate;
    evidence.candidate_channel = std::string(channel);
    evidence.source_attested = in.typed_in_vocab;
    evidence.source_lexical_key_attested = source_key_attested;
    evidence.candidate_attested = in.suggestion_in_vocab;
    evidence.same_surface_form = same_surface_form(clean, best.candidate);
    evidence.same_lexical_form = same_lexical_form(clean, best.candidate);
    evidence.error_family = _error_family(clean, best.candidate);
    evidence.edit_distance = d;
    evidence.edit_ratio = round_half_even(edit_ratio, 6);
    evidence.similarity = best.similarity;
    evidence.length_delta = candidate_len - source_len;
    evidence.effective_rank = 1;
    evidence.lexical_competitor_margin = round_half_even(competitor_margin, 6);

    auto& flags = evidence.ambiguity_flags;
    if (channel != CHANNEL_LEXICAL) flags.emplace_back("non_lexical_channel");
    if (in.typed_in_vocab) {
        flags.emplace_back("source_attested");
    } else if (source_key_attested) {
        flags.emplace_back("source_lexical_key_attested");
    }
    if (!in.suggestion_in_vocab) flags.emplace_back("candidate_unattested");
    if (engine_detail::holds_space_after_trim(best.candidate)) flags.emplace_back("split_candidate");
    if (evidence.same_surface_form) flags.emplace_back("same_surface");
    if (evidence.same_lexical_form) flags.emplace_back("surface_relation");
    if (source_len < 6) flags.emplace_back("short_source");
    if (in.continuation_risk) flags.emplace_back("continuation_risk");

    if (flags.empty()) {
        const double S = best.similarity;
        const double words = in.suggestion_word_score;
        const std::string& family = evidence.error_family;
        const char* reason = nullptr;
        if (family == "extra_character" && source_len >= 8 && d == 1 && S >= 0.82 && competitor_margin >= 0.02 &&
            words >= 0.45) {
            reason = "single_extra_character";
        } else if (family == "substitution" && d == 1 && S >= 0.82 && competitor_margin >= 0.1 && words >= 0.45) {
            reason = "single_substitution";
        } else if (family == "fuzzy" && source_len >= 10 && d >= 2 && d <= 4 && edit_ratio <= 0.3 && S >= 0.7 &&
                   competitor_margin >= 0.08 && words >= 0.2) {
            reason = "bounded_long_edit";
        }
        if (reason != nullptr) {
            evidence.evidence_reasons.emplace_back(reason);
            evidence.evidence_reasons.emplace_back("dominant_candidate");
        }
    }
    evidence.confidence_class =
        !evidence.evidence_reasons.empty() ? "strong" : (!flags.empty() ? "ineligible" : "insufficient");
    return evidence;
}

Json RealTimeEngine::_lexical_evidence_diagnostics(const LexicalEvidence& evidence) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(18);
    json_append_member(out, "source", evidence.source);
    json_append_member(out, "candidate", evidence.candidate);
    json_append_member(out, "candidate_channel", evidence.candidate_channel);
    json_append_member(out, "source_attested", evidence.source_attested);
    json_append_member(out, "source_lexical_key_attested", evidence.source_lexical_key_attested);
    json_append_member(out, "candidate_attested", evidence.candidate_attested);
    json_append_member(out, "same_surface_form", evidence.same_surface_form);
    json_append_member(out, "same_lexical_form", evidence.same_lexical_form);
    json_append_member(out, "error_family", evidence.error_family);
    json_append_member(out, "edit_distance", evidence.edit_distance);
    json_append_member(out, "edit_ratio", evidence.edit_ratio);
    json_append_member(out, "similarity", round_half_even(evidence.similarity, 6));
    json_append_member(out, "length_delta", evidence.length_delta);
    json_append_member(out, "effective_rank", evidence.effective_rank);
    json_append_member(out, "lexical_competitor_margin", evidence.lexical_competitor_margin);
    json_append_member(out, "ambiguity_flags", evidence.ambiguity_flags);
    json_append_member(out, "evidence_reasons", evidence.evidence_reasons);
    json_append_member(out, "confidence_class", evidence.confidence_class);
    return out;
}

std::string_view RealTimeEngine::_lexical_evidence_policy(std::string_view stage_id) {
    if (stage_id == "expert") return "apply";
    if (stage_id == "mature") return "shadow";
    return "disabled";
}

}  // namespace morlisse
