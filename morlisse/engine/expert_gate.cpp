// The expert-stage gate: in the last learning stage the top candidate of an analysis may be applied while the word is
// typed, on what the engine learned from this user, or on strong lexical evidence. The gate's tests are tried in
// order, each a predicate named after the reason it gives; their floors are gathered below, each with what it
// guards. Most floors ease with the support of the corrected word's learned family (FamilyMetrics::support_relax).
// The evidence record sorts the proposed change by its error family, edit distance, competitor margin and ambiguity
// flags.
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
using engine_detail::FamilyMetrics;
using engine_detail::LexicalEvidenceInputs;
using engine_detail::SimilarityConditions;

namespace {

// ---- The floors of the expert gate -----------------------------------------------------------------------------------
namespace gate_floors {

// The relax a learned family gives: from its third typed form, its second close one, and a family score above half,
// capped.
constexpr double RELAX_PER_VARIANT = 0.03;
constexpr double RELAX_VARIANTS_FREE = 2.0;
constexpr double RELAX_PER_CLOSE_VARIANT = 0.04;
constexpr double RELAX_CLOSE_VARIANTS_FREE = 1.0;
constexpr double RELAX_PER_FAMILY_SCORE = 0.24;
constexpr double RELAX_FAMILY_SCORE_FREE = 0.5;
constexpr double RELAX_CAP = 0.16;
// Floors that ease at half the rate of the relax.
constexpr double RELAX_HALF = 0.5;

// Feedback hold: a pair the user rejected after an automatic application, not yet trusted again nor accepted well
// past its rejections, is held (offered only).
constexpr double HOLD_MIN_REJECTIONS = 1.0;
constexpr double HOLD_TRUST_BELOW = 0.72;
constexpr double HOLD_MIN_ACCEPTS_TO_END = 3.0;
constexpr double HOLD_ACCEPTS_PAST_REJECTIONS = 2.0;

// Exact pair: a pair the user accepted this often, at a fair accept rate and trust when the store counts decisions.
constexpr double EXACT_PAIR_MIN_ACCEPTS = 2.0;
constexpr double EXACT_PAIR_MIN_ACCEPT_RATE = 0.6;
constexpr double EXACT_PAIR_MIN_TRUST = 0.68;

// Error family: a learned family of typed forms of the corrected word, of at least two forms with a close one, and a
// confident, dominant, likely correction (a short token needs a higher family score; a longer one a close best
// member of the family).
constexpr double FAMILY_MIN_VARIANTS = 2.0;
constexpr double FAMILY_MIN_CLOSE_VARIANTS = 1.0;
constexpr double FAMILY_SHORT_TOKEN_MIN_SCORE = 0.56;
constexpr double FAMILY_MIN_SCORE = 0.5;
constexpr double FAMILY_CONFIDENCE = 0.66;
constexpr double FAMILY_CONFIDENCE_MIN = 0.56;
constexpr double FAMILY_MARGIN = 0.08;
constexpr double FAMILY_MARGIN_MIN = 0.06;
constexpr double FAMILY_SUGGEST_LEAD = 0.02;
constexpr double FAMILY_INLINE_SLACK = 0.1;
constexpr double FAMILY_ERROR = 0.22;
constexpr double FAMILY_ERROR_MIN = 0.18;
constexpr double FAMILY_CLOSENESS = 0.62;
constexpr double FAMILY_CLOSENESS_MIN = 0.58;

// Confirmed target: a word reached from several typed forms, similar, confident, dominant (less so for two letters
// swapped) and a likely correction.
constexpr double CONFIRMED_MIN_VARIANTS = 2.0;
constexpr double CONFIRMED_SIMILARITY = 0.82;
constexpr double CONFIRMED_SIMILARITY_MIN = 0.7;
constexpr double CONFIRMED_SIMILARITY_RELAX = 1.2;
constexpr double CONFIRMED_CONFIDENCE = 0.62;
constexpr double CONFIRMED_CONFIDENCE_MIN = 0.56;
constexpr double CONFIRMED_MARGIN = 0.14;
constexpr double CONFIRMED_MARGIN_MIN = 0.1;
constexpr double CONFIRMED_SWAP_MARGIN_EASE = 0.06;
constexpr double CONFIRMED_SWAP_MARGIN_MIN = 0.04;
constexpr double CONFIRMED_SUGGEST_LEAD = 0.12;
constexpr double CONFIRMED_INLINE_SLACK = 0.2;
constexpr double CONFIRMED_INLINE_RELAX = 1.5;
constexpr double CONFIRMED_ERROR = 0.34;
constexpr double CONFIRMED_ERROR_MIN = 0.26;

// Pragmatic short word: a frequent word for a short token, a clear error, two letters swapped or close letters.
constexpr double SHORT_MIN_WORD_SCORE = 0.74;
constexpr double SHORT_SUGGEST_LEAD = 0.08;
constexpr double SHORT_MIN_CONFIDENCE = 0.6;
constexpr double SHORT_MIN_ERROR = 0.58;
constexpr double SHORT_MIN_MARGIN = 0.03;
constexpr double SHORT_MIN_SIMILARITY = 0.78;

// Similarity: a frequent enough word of the lexicon, similar, of a close form (very similar, two letters swapped or
// a long noisy word), confident, ahead of the others and a likely error. The analysis reports the conditions that
// failed under these floors (phase5_blockers).
constexpr double SIMILARITY_MIN_WORD_SCORE = 0.48;
constexpr double SIMILARITY_MIN = 0.68;
constexpr double SIMILARITY_CLOSE_FORM = 0.82;
constexpr double SIMILARITY_MIN_CONFIDENCE = 0.55;
constexpr double SIMILARITY_MIN_MARGIN = 0.02;
constexpr double SIMILARITY_SUGGEST_LEAD = 0.06;
constexpr double SIMILARITY_MIN_ERROR = 0.26;

}  // namespace gate_floors

// ---- The bounds of the lexical evidence ------------------------------------------------------------------------------
namespace evidence_bounds {

// A typed token shorter than this is ambiguous evidence.
constexpr std::int64_t SHORT_SOURCE_LENGTH = 6;
// One letter too many in a long token.
constexpr std::int64_t EXTRA_CHARACTER_MIN_LENGTH = 8;
constexpr double EXTRA_CHARACTER_MIN_MARGIN = 0.02;
// One letter struck for another.
constexpr double SUBSTITUTION_MIN_MARGIN = 0.1;
// Both: close letters and a fair word score.
constexpr double SINGLE_EDIT_MIN_SIMILARITY = 0.82;
constexpr double SINGLE_EDIT_MIN_WORD_SCORE = 0.45;
// A few edits in a long token, few for its length.
constexpr std::int64_t LONG_EDIT_MIN_LENGTH = 10;
constexpr std::int64_t LONG_EDIT_MIN_EDITS = 2;
constexpr std::int64_t LONG_EDIT_MAX_EDITS = 4;
constexpr double LONG_EDIT_MAX_RATIO = 0.3;
constexpr double LONG_EDIT_MIN_SIMILARITY = 0.7;
constexpr double LONG_EDIT_MIN_MARGIN = 0.08;
constexpr double LONG_EDIT_MIN_WORD_SCORE = 0.2;

// The evidence's classes.
constexpr std::string_view CLASS_STRONG = "strong";
constexpr std::string_view CLASS_INELIGIBLE = "ineligible";
constexpr std::string_view CLASS_INSUFFICIENT = "insufficient";

}  // namespace evidence_bounds

// What the gate's tests read of one top candidate.
struct GateFigures {
    const ExpertGateInputs& in;
    const FamilyMetrics& family;
    double similarity;
    double error;
    double final_score;
    double relax;
    PairDecisionMetrics pair;
    bool pair_counted;  // the store counts decisions for the pair
    double accepts;     // the pair's accepted decisions, or its exact confirmations when none are counted
    bool swap;          // two adjacent letters swapped
};

bool feedback_hold(const GateFigures& g) {
    using namespace gate_floors;
    const PairDecisionMetrics& pair = g.pair;
    return g.pair_counted && pair.auto_reject_count >= HOLD_MIN_REJECTIONS && pair.trust_score < HOLD_TRUST_BELOW &&
           pair.decision_accept_count <
               std::max(HOLD_MIN_ACCEPTS_TO_END, pair.auto_reject_count + HOLD_ACCEPTS_PAST_REJECTIONS);
}

bool exact_pair(const GateFigures& g) {
    using namespace gate_floors;
    const bool trusted = !g.pair_counted || (g.pair.progress_accept_rate >= EXACT_PAIR_MIN_ACCEPT_RATE &&
                                             g.pair.trust_score >= EXACT_PAIR_MIN_TRUST);
    return g.accepts >= EXACT_PAIR_MIN_ACCEPTS && trusted && g.final_score >= g.in.suggest_threshold;
}

// The error-family test, shared by short and longer tokens.
bool error_family_holds(const GateFigures& g, double min_family_score) {
    using namespace gate_floors;
    const ExpertGateInputs& in = g.in;
    const double relax = g.relax;
    return !in.typed_in_vocab && g.family.variant_support >= FAMILY_MIN_VARIANTS &&
           g.family.close_support >= FAMILY_MIN_CLOSE_VARIANTS && g.family.score >= min_family_score &&
           in.confidence >= std::max(FAMILY_CONFIDENCE_MIN, FAMILY_CONFIDENCE - relax) &&
           in.margin >= std::max(FAMILY_MARGIN_MIN, FAMILY_MARGIN - RELAX_HALF * relax) &&
           g.final_score >= std::max(in.suggest_threshold + FAMILY_SUGGEST_LEAD,
                                     in.inline_apply_threshold - FAMILY_INLINE_SLACK - relax) &&
           g.error >= std::max(FAMILY_ERROR_MIN, FAMILY_ERROR - RELAX_HALF * relax);
}

bool short_token_error_family(const GateFigures& g) {
    return error_family_holds(g, gate_floors::FAMILY_SHORT_TOKEN_MIN_SCORE);
}

bool error_family(const GateFigures& g) {
    using namespace gate_floors;
    return error_family_holds(g, FAMILY_MIN_SCORE) &&
           g.family.best_closeness >= std::max(FAMILY_CLOSENESS_MIN, FAMILY_CLOSENESS - RELAX_HALF * g.relax);
}

bool confirmed_target(const GateFigures& g) {
    using namespace gate_floors;
    const ExpertGateInputs& in = g.in;
    const double relax = g.relax;
    const double min_margin =
        g.swap ? std::max(CONFIRMED_SWAP_MARGIN_MIN, CONFIRMED_MARGIN - relax - CONFIRMED_SWAP_MARGIN_EASE)
               : std::max(CONFIRMED_MARGIN_MIN, CONFIRMED_MARGIN - relax);
    return !in.typed_in_vocab && in.typed_length_policy.meets_reinforced_suggestion_min() &&
           g.family.variant_support >= CONFIRMED_MIN_VARIANTS &&
           g.similarity >=
               std::max(CONFIRMED_SIMILARITY_MIN, CONFIRMED_SIMILARITY - CONFIRMED_SIMILARITY_RELAX * relax) &&
           in.confidence >= std::max(CONFIRMED_CONFIDENCE_MIN, CONFIRMED_CONFIDENCE - relax) &&
           in.margin >= min_margin &&
           g.final_score >=
               std::max(in.suggest_threshold + CONFIRMED_SUGGEST_LEAD,
                        in.inline_apply_threshold - CONFIRMED_INLINE_SLACK - CONFIRMED_INLINE_RELAX * relax) &&
           g.error >= std::max(CONFIRMED_ERROR_MIN, CONFIRMED_ERROR - relax);
}

bool pragmatic_short_word(const GateFigures& g) {
    using namespace gate_floors;
    const ExpertGateInputs& in = g.in;
    return !in.typed_in_vocab && in.typed_length_policy.short_commit_window() &&
           in.suggestion_word_score >= SHORT_MIN_WORD_SCORE &&
           g.final_score >= in.suggest_threshold + SHORT_SUGGEST_LEAD && in.confidence >= SHORT_MIN_CONFIDENCE &&
           g.error >= SHORT_MIN_ERROR && in.margin >= SHORT_MIN_MARGIN &&
           (g.swap || g.similarity >= SHORT_MIN_SIMILARITY);
}

// What the lexical evidence reads of one change when nothing makes it ambiguous.
struct EditFigures {
    ErrorFamily family;
    std::int64_t source_len;  // of the typed token's normalized letters
    std::int64_t edits;       // edit distance of the normalized letters
    double edit_ratio;        // edits per letter of the longer text
    double similarity;
    double competitor_margin;  // lead over the first lexical rival
    double word_score;         // of the candidate
};

bool single_extra_character(const EditFigures& e) {
    using namespace evidence_bounds;
    return e.family == ErrorFamily::extra_character && e.source_len >= EXTRA_CHARACTER_MIN_LENGTH && e.edits == 1 &&
           e.similarity >= SINGLE_EDIT_MIN_SIMILARITY && e.competitor_margin >= EXTRA_CHARACTER_MIN_MARGIN &&
           e.word_score >= SINGLE_EDIT_MIN_WORD_SCORE;
}

bool single_substitution(const EditFigures& e) {
    using namespace evidence_bounds;
    return e.family == ErrorFamily::substitution && e.edits == 1 && e.similarity >= SINGLE_EDIT_MIN_SIMILARITY &&
           e.competitor_margin >= SUBSTITUTION_MIN_MARGIN && e.word_score >= SINGLE_EDIT_MIN_WORD_SCORE;
}

bool bounded_long_edit(const EditFigures& e) {
    using namespace evidence_bounds;
    return e.family == ErrorFamily::fuzzy && e.source_len >= LONG_EDIT_MIN_LENGTH && e.edits >= LONG_EDIT_MIN_EDITS &&
           e.edits <= LONG_EDIT_MAX_EDITS && e.edit_ratio <= LONG_EDIT_MAX_RATIO &&
           e.similarity >= LONG_EDIT_MIN_SIMILARITY && e.competitor_margin >= LONG_EDIT_MIN_MARGIN &&
           e.word_score >= LONG_EDIT_MIN_WORD_SCORE;
}

// Why the change is strong evidence, or nothing.
std::optional<std::string_view> strong_evidence_reason(const EditFigures& edit) {
    if (single_extra_character(edit)) return "single_extra_character";
    if (single_substitution(edit)) return "single_substitution";
    if (bounded_long_edit(edit)) return "bounded_long_edit";
    return std::nullopt;
}

bool lexical_evidence_strong(const ExpertGateInputs& in) {
    return in.lexical_evidence_policy == EvidencePolicy::apply && in.lexical_evidence != nullptr &&
           in.lexical_evidence->confidence_class == evidence_bounds::CLASS_STRONG;
}

}  // namespace

double FamilyMetrics::support_relax() const {
    using namespace gate_floors;
    return clamp(RELAX_PER_VARIANT * std::max(0.0, variant_support - RELAX_VARIANTS_FREE) +
                     RELAX_PER_CLOSE_VARIANT * std::max(0.0, close_support - RELAX_CLOSE_VARIANTS_FREE) +
                     RELAX_PER_FAMILY_SCORE * std::max(0.0, score - RELAX_FAMILY_SCORE_FREE),
                 0.0, RELAX_CAP);
}

// ---- The similarity test ---------------------------------------------------------------------------------------------

SimilarityConditions RealTimeEngine::_phase5_similarity_conditions(std::string_view clean,
                                                                 const ExpertGateInputs& in) const {
    using namespace gate_floors;
    const CandidateScore& best = *in.best;
    const double similarity = best.similarity;
    SimilarityConditions conditions;
    conditions.typed_not_a_word = !in.typed_in_vocab;
    conditions.long_enough = in.typed_length_policy.meets_reinforced_suggestion_min();
    conditions.frequent_target = in.suggestion_word_score >= SIMILARITY_MIN_WORD_SCORE;
    conditions.similar = similarity >= SIMILARITY_MIN;
    conditions.close_form =
        similarity >= SIMILARITY_CLOSE_FORM || is_adjacent_swap(clean, best.candidate) ||
        engine_detail::long_noisy_word_pair(normalized_token(clean), normalized_token(best.candidate));
    conditions.confident = in.confidence >= SIMILARITY_MIN_CONFIDENCE;
    conditions.ahead = in.margin >= SIMILARITY_MIN_MARGIN;
    conditions.scored = best.final_score >= in.suggest_threshold + SIMILARITY_SUGGEST_LEAD;
    conditions.likely_error = best.error_score >= SIMILARITY_MIN_ERROR;
    return conditions;
}

Json RealTimeEngine::_phase5_blockers(std::string_view clean, const ExpertGateInputs& in) const {
    using namespace gate_floors;
    const SimilarityConditions conditions = _phase5_similarity_conditions(clean, in);
    const CandidateScore& best = *in.best;
    const auto fixed3 = [](double value) { return format_fixed(value, 3); };
    const auto below = [&](std::string_view name, double value, double floor) {
        return std::string(name) + "=" + fixed3(value) + "<" + fixed3(floor);
    };
    Json blockers = Json::array();
    if (!conditions.typed_not_a_word) blockers.push_back("source_valide");
    if (!in.suggestion_in_vocab) blockers.push_back("cible_hors_lexique");
    if (!conditions.long_enough) blockers.push_back("longueur_insuffisante");
    if (!conditions.frequent_target) {
        blockers.push_back(below("lexique_cible", in.suggestion_word_score, SIMILARITY_MIN_WORD_SCORE));
    }
    if (!conditions.similar) blockers.push_back(below("sim", best.similarity, SIMILARITY_MIN));
    if (!conditions.close_form) blockers.push_back("forme_non_transposition_sim<" + fixed3(SIMILARITY_CLOSE_FORM));
    if (!conditions.confident) blockers.push_back(below("conf", in.confidence, SIMILARITY_MIN_CONFIDENCE));
    if (!conditions.ahead) blockers.push_back(below("marge", in.margin, SIMILARITY_MIN_MARGIN));
    if (!conditions.scored) {
        blockers.push_back(below("score", best.final_score, in.suggest_threshold + SIMILARITY_SUGGEST_LEAD));
    }
    if (!conditions.likely_error) blockers.push_back(below("erreur", best.error_score, SIMILARITY_MIN_ERROR));
    return blockers;
}

// ---- The gate --------------------------------------------------------------------------------------------------------

std::optional<AnalysisReason> RealTimeEngine::_phase5_can_auto_apply_top1(std::string_view clean,
                                                                          const ExpertGateInputs& in) const {
    if (in.stage == nullptr || in.best == nullptr || !in.stage->is(StageRank::expert)) return std::nullopt;
    // Whether the lexicon holds the suggestion the analysis asked already.
    if (!in.suggestion || !in.suggestion_in_vocab) return std::nullopt;
    const CandidateScore& best = *in.best;
    if (engine_detail::holds_space_after_trim(best.candidate)) return std::nullopt;

    const PairDecisionMetrics pair = learned->pair_decision_metrics(clean, best.candidate);
    const double confirmations = learned->exact_confirmation_count(clean, best.candidate);
    const bool pair_counted = pair.available != 0.0;
    const GateFigures figures{.in = in,
                              .family = in.phase5_family_metrics,
                              .similarity = best.similarity,
                              .error = best.error_score,
                              .final_score = best.final_score,
                              .relax = in.phase5_support_relax,
                              .pair = pair,
                              .pair_counted = pair_counted,
                              .accepts = pair_counted ? pair.decision_accept_count : confirmations,
                              .swap = is_adjacent_swap(clean, best.candidate)};

    if (feedback_hold(figures)) return AnalysisReason::phase5_feedback_hold;
    if (exact_pair(figures)) return AnalysisReason::phase5_exact_pair;
    if (!in.typed_length_policy.meets_suggestion_min()) {
        if (short_token_error_family(figures)) return AnalysisReason::phase5_error_family;
        return std::nullopt;
    }
    if (error_family(figures)) return AnalysisReason::phase5_error_family;
    if (confirmed_target(figures)) return AnalysisReason::phase5_confirmed_target_top1;
    if (pragmatic_short_word(figures)) return AnalysisReason::phase5_pragmatic_short_top1;
    if (_phase5_similarity_conditions(clean, in).all()) return AnalysisReason::phase5_similarity_top1;
    if (lexical_evidence_strong(in)) return AnalysisReason::lexical_evidence_strong;
    return std::nullopt;
}

// ---- The lexical evidence --------------------------------------------------------------------------------------------

LexicalEvidence RealTimeEngine::_build_lexical_evidence(std::string_view clean, const CandidateScore& best,
                                                        const LexicalEvidenceInputs& in) const {
    using namespace evidence_bounds;
    const std::string source_normal = normalized_token(clean);
    const std::string candidate_normal = normalized_token(best.candidate);
    const std::string source_key = surface_form_key(clean);
    const std::string best_key = engine_detail::candidate_display_key(best.candidate);

    std::string_view channel = CHANNEL_UNRESOLVED;
    if (in.candidate_channels != nullptr) {
        if (const std::string_view* found = in.candidate_channels->find(best_key)) channel = *found;
    }

    // The first lexical rival after the top that is not the typed word itself.
    double competitor_margin = best.final_score;
    if (in.effective_scored != nullptr) {
        const auto& effective = *in.effective_scored;
        for (std::size_t i = 1; i < effective.size(); ++i) {
            const std::string key = engine_detail::candidate_display_key(effective[i]->candidate);
            const std::string_view* entry_channel =
                in.candidate_channels != nullptr ? in.candidate_channels->find(key) : nullptr;
            if (entry_channel == nullptr || *entry_channel != CHANNEL_LEXICAL) continue;
            if (key == source_key) continue;
            competitor_margin = best.final_score - effective[i]->final_score;
            break;
        }
    }

    const std::int64_t source_len = cp_length(source_normal);
    const std::int64_t candidate_len = cp_length(candidate_normal);
    const std::int64_t edits = simple_levenshtein(source_normal, candidate_normal);
    const double edit_ratio =
        static_cast<double>(edits) / static_cast<double>(std::max<std::int64_t>({source_len, candidate_len, 1}));
    const bool source_key_attested = lexicon->word_zipf.contains(std::string_view(source_normal));
    const ErrorFamily family = engine_detail::error_family_of(clean, best.candidate);

    LexicalEvidence evidence;
    evidence.source = std::string(clean);
    evidence.candidate = best.candidate;
    evidence.candidate_channel = std::string(channel);
    evidence.source_attested = in.typed_in_vocab;
    evidence.source_lexical_key_attested = source_key_attested;
    evidence.candidate_attested = in.suggestion_in_vocab;
    evidence.same_surface_form = best_key == source_key;
    evidence.same_lexical_form = candidate_normal == source_normal;
    evidence.error_family = std::string(error_family_text(family));
    evidence.edit_distance = edits;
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
    if (source_len < SHORT_SOURCE_LENGTH) flags.emplace_back("short_source");
    if (in.continuation_risk) flags.emplace_back("continuation_risk");

    if (flags.empty()) {
        const EditFigures edit{.family = family,
                               .source_len = source_len,
                               .edits = edits,
                               .edit_ratio = edit_ratio,
                               .similarity = best.similarity,
                               .competitor_margin = competitor_margin,
                               .word_score = in.suggestion_word_score};
        if (const std::optional<std::string_view> reason = strong_evidence_reason(edit)) {
            evidence.evidence_reasons.emplace_back(*reason);
            evidence.evidence_reasons.emplace_back("dominant_candidate");
        }
    }
    evidence.confidence_class = std::string(!evidence.evidence_reasons.empty() ? CLASS_STRONG
                                            : !flags.empty()                   ? CLASS_INELIGIBLE
                                                                               : CLASS_INSUFFICIENT);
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

EvidencePolicy RealTimeEngine::_lexical_evidence_policy(const LearningStage& stage) {
    if (stage.is(StageRank::expert)) return EvidencePolicy::apply;
    if (stage.is(StageRank::mature)) return EvidencePolicy::shadow;
    return EvidencePolicy::disabled;
}

}  // namespace morlisse
