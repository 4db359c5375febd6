// Commit diagnostics: the map an evaluated word-boundary commit leaves in its decision, saying why the token was or
// was not replaced, which gates passed, what the grammar stage proposed and executed, and which stretch of the
// committed text changed. It starts from the analysis map of the lexical stage; the commit keys follow.
#include <algorithm>

#include "morlisse/base/numbers.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::GrammarCommitEvaluation;
using engine_detail::LexicalCommitEvaluation;
using engine_detail::MaterialCommit;
using engine_detail::SpanCommitEvaluation;

namespace {

// Rounds just the copy written to the map; the evaluation keeps its full values, so two scores
// that look equal here may still differ. A tie goes to the even digit, and 0.8333333333 becomes
// 0.833333.
double round6(double value) { return round_half_even(value, 6); }

// An absent value becomes null, so that a real 0, a valid offset, stays distinct from no value.
Json optional_integer(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// Keeps the order the analysis gave its candidates, and gives an empty array, not null, when there
// are none.
Json candidate_scores(const std::vector<CandidateScore>& candidates) {
    Json list = Json::array();
    for (const CandidateScore& entry : candidates) {
        Json item = Json::object();
        json_append_member(item, "candidate", entry.candidate);
        json_append_member(item, "valid_score", round6(entry.valid_score));
        json_append_member(item, "error_score", round6(entry.error_score));
        json_append_member(item, "learned_score", round6(entry.learned_score));
        json_append_member(item, "similarity", round6(entry.similarity));
        json_append_member(item, "final_score", round6(entry.final_score));
        list.push_back(std::move(item));
    }
    return list;
}

Json commit_context(const EngineState& state, const LexicalCommitEvaluation& lexical) {
    const auto& policy = lexical.length_policy;
    Json context = Json::object();
    json_append_member(context, "raw_length", policy.token_len);
    json_append_member(context, "raw_in_vocab", lexical.raw_in_vocab);
    json_append_member(context, "suggestion_in_vocab", lexical.suggestion_in_vocab);
    json_append_member(context, "short_commit_window", policy.short_commit_window());
    json_append_member(context, "unknown_commit_window", policy.unknown_commit_window());
    json_append_member(context, "general_commit_window", policy.general_commit_window());
    json_append_member(context, "long_typo_window", policy.long_typo_window());
    // Without a suggestion trace in the state the count reads 0, the same as for a trace whose
    // suggestion has not been stable yet.
    json_append_member(context, "stable_count", state.suggestion_trace ? state.suggestion_trace->stable_count : 0);
    json_append_member(context, "stable_count_required", lexical.stage.stable_count_required);
    json_append_member(context, "strong_space_min_similarity", round6(lexical.strong_space_min_sim));
    json_append_member(context, "strong_space_margin_ok", lexical.strong_space_margin_ok);
    json_append_member(context, "suggestion_is_entity", lexical.suggestion_is_entity);
    json_append_member(context, "strong_space_word_ok", lexical.strong_space_word_ok);
    return context;
}

// Code points the two texts share at their start, and the length of `after`; only the part of `after` past the
// shared bytes is decoded twice.
std::pair<std::int64_t, std::int64_t> changed_stretch(std::string_view before, std::string_view after) {
    // Compares bytes and stops at the end of the shorter text, so shared is at most the size of
    // either one, and an empty text gives 0.
    std::size_t shared = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first - before.begin());
    // Back to the start of a character: a shared lead byte whose continuation differs is not a shared character.
    while (shared > 0 && shared < after.size() && (static_cast<unsigned char>(after[shared]) & 0xC0) == 0x80) {
        // For "té" turned into "tè" the bytes differ at index 2, the second byte of the accented
        // letter; stepping back to 1 keeps that letter whole and gives the stretch 1 to 2 in code
        // points.
        --shared;
    }
    // The stretch runs from the first differing character to the end of the new text; a common
    // ending is not trimmed. "l " becoming "l'arbre" gives 1 and 7. When the new text is a mere
    // prefix of the old one, start equals end and the stretch is empty.
    const auto start = static_cast<std::int64_t>(code_point_length(after.substr(0, shared)));
    return {start, start + static_cast<std::int64_t>(code_point_length(after.substr(shared)))};
}

}  // namespace

Json RealTimeEngine::_build_commit_diagnostics(const EngineState& state, std::string_view raw_token,
                                               std::string_view delimiter, std::int64_t now_ms,
                                               const LexicalCommitEvaluation& lexical,
                                               const SpanCommitEvaluation& span,
                                               const GrammarCommitEvaluation& grammar,
                                               const MaterialCommit& material, const Decision& final_decision) const {
    // D is the decision as the lexical stage left it, final_decision the one after the whole
    // commit. The map holds both, under the precommit and decision keys, so a reader can see where
    // a later stage changed the outcome.
    const Decision& D = lexical.decision;
    const std::string& final_token = material.commit_surface;
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve((D.diagnostics.is_object() ? D.diagnostics.size() : 0) + 56);
    if (D.diagnostics.is_object()) {
        // Appends without looking for duplicates, which holds because out is still empty and the
        // keys of one object are distinct. Diagnostics that are not an object are skipped, and the
        // map then starts empty.
        for (const auto& member : D.diagnostics.get_ref<const Json::object_t&>()) members.push_back(member);
    }
    // Keys the analysis map already holds keep their place; the others are appended in order.
    const auto put = [&out](const char* key, Json value) { out[key] = std::move(value); };

    put("diagnostic_origin", "commit");
    put("commit_evaluated", true);
    put("commit_ts_ms", now_ms);
    put("raw_token", std::string(raw_token));
    // Falls back to the typed token when the analysis suggested nothing, so a value equal to
    // raw_token does not tell whether a suggestion was made.
    put("proposed_token", D.suggestion.value_or(std::string(raw_token)));
    // This is the token after the span and grammar stages but before a merge into the previous
    // word: for "l" then "arbre" it holds "arbre", while committed_text_snapshot ends with
    // "l'arbre".
    put("committed_token", final_token);
    put("commit_delimiter", std::string(delimiter));
    put("precommit_action", D.action);
    put("precommit_reason", D.reason);
    put("decision_action", final_decision.action);
    put("decision_reason", final_decision.reason);
    put("should_apply", lexical.should_apply);
    put("commit_apply_threshold", round6(lexical.commit_apply_threshold));
    put("suggest_threshold", round6(lexical.suggest_threshold));
    put("raw_word_score", round6(lexical.raw_word_score));
    put("suggestion_word_score", round6(lexical.suggestion_word_score));
    put("top_margin", round6(lexical.top_margin));
    put("commit_top_margin", round6(lexical.commit_top_margin));
    put("top_similarity", round6(lexical.top_similarity));
    put("candidate_scores", candidate_scores(D.candidates));
    put("commit_context", commit_context(state, lexical));

    // P, G and R point into grammar's optionals and are null where a stage produced no record; a
    // proposal may exist without a rewrite, so each is tested on its own.
    const GrammarProposal* P = grammar.proposal ? &*grammar.proposal : nullptr;
    const GrammarDecision* G = grammar.decision ? &*grammar.decision : nullptr;
    const GrammarRewriteResult* R = grammar.rewrite_result ? &*grammar.rewrite_result : nullptr;
    // The offsets and provenance below read R on the strength of this flag alone, so applied()
    // must imply that a rewrite result is present.
    const bool applied = grammar.applied();
    // A missing record is written as an empty string, which keeps the key present in the map
    // whether or not the grammar stage had anything to say.
    const auto text_of = [](const auto* record, auto field) {
        return record != nullptr ? Json(field(*record)) : Json("");
    };
    put("grammar_rule", text_of(P, [](const GrammarProposal& p) { return p.rule_id; }));
    put("grammar_family", text_of(P, [](const GrammarProposal& p) { return p.family; }));
    put("grammar_feature", text_of(P, [](const GrammarProposal& p) { return p.feature; }));
    // Three cases stay apart: an empty string for no proposal, null for a proposal without
    // context, and otherwise the context itself. grammar_guard_reason follows the same scheme for
    // the decision.
    put("grammar_context", P == nullptr ? Json("") : (P->context ? Json(*P->context) : Json(nullptr)));
    put("grammar_context_tokens", P != nullptr ? Json(P->context_tokens) : Json::array());
    Json features = Json::object();
    if (P != nullptr) {
        for (const auto& [name, value] : P->grammatical_features) features[name] = value;
    }
    put("grammar_grammatical_features", std::move(features));
    put("grammar_source_token_count", P != nullptr ? P->source_token_count : 0);
    put("grammar_source_span", text_of(P, [](const GrammarProposal& p) { return p.source_span; }));
    put("grammar_raw_source_span", grammar.raw_source_span);
    put("grammar_replacement_span", text_of(P, [](const GrammarProposal& p) { return p.replacement_span; }));
    put("grammar_replacement_token_count", R != nullptr ? R->replacement_token_count : 0);
    // Null covers both no proposal and a proposal without an anchor; grammar_rule tells the two
    // apart.
    put("grammar_anchor_token_offset", P != nullptr ? optional_integer(P->anchor_token_offset) : Json(nullptr));
    put("grammar_confidence_class", text_of(P, [](const GrammarProposal& p) { return p.confidence_class; }));
    put("grammar_linguistic_status", text_of(G, [](const GrammarDecision& g) { return g.linguistic_status; }));
    put("grammar_disposition", text_of(G, [](const GrammarDecision& g) { return g.disposition; }));
    put("grammar_policy_mode", text_of(G, [](const GrammarDecision& g) { return g.policy_mode; }));
    put("grammar_guard_reason", G == nullptr ? Json("") : (G->guard_reason ? Json(*G->guard_reason) : Json(nullptr)));
    put("grammar_rewrite_applied", applied);
    put("grammar_rewrite_diagnostic", text_of(R, [](const GrammarRewriteResult& r) { return r.diagnostic; }));
    // The positions are null unless the rewrite was executed, even when a result exists, since a
    // refused rewrite changed no text.
    put("grammar_corrected_start", applied ? Json(R->corrected_start) : Json(nullptr));
    put("grammar_corrected_end_before", applied ? Json(R->corrected_end_before) : Json(nullptr));
    put("grammar_corrected_end_after", applied ? Json(R->corrected_end_after) : Json(nullptr));
    put("grammar_raw_start", applied ? Json(R->raw_start) : Json(nullptr));
    put("grammar_raw_end", applied ? Json(R->raw_end) : Json(nullptr));
    put("grammar_provenance", applied ? R->provenance : std::string());
    put("grammar_learning_policy", text_of(P, [](const GrammarProposal& p) { return p.learning_policy; }));
    if (grammar.word_classes_missing) put("grammar_word_classes", "missing_french_dictionary");
    // Empty when no learned span was chosen. A span chosen to apply shows as a suggestion here
    // when the words it replaces did not stand at the end of the committed text.
    put("short_span_mode", span.mode.value_or(""));
    put("commit_boundary_rewrite", material.boundary_rewrite);
    // The family of a grammar proposal takes precedence even if it was not applied; the comparison
    // of the typed and committed tokens serves when there is no proposal.
    put("error_family", P != nullptr ? P->family : _error_family(raw_token, final_token));

    // A feedback hold closes the gates of the lexical stage together, whatever their own flags
    // say. The grammar, learned span, false space and boundary gates are left out of it, as they
    // report changes made by other stages.
    const bool allowed = !lexical.feedback_hold;
    // The token must also have changed: a restored apostrophe that a later stage undid, leaving
    // the token as typed, does not count.
    const bool apostrophe_candidate = allowed && final_token != raw_token && lexical.apostrophe_restored;
    // The order here is the order of both reported lists. The gates are read back from finished
    // evaluations and decide nothing. The learned score is compared unrounded and 0.5 itself
    // passes. Any non-empty boundary rewrite opens boundary_merge, including one brought by a
    // grammar transition.
    const std::pair<const char*, bool> gates[] = {
        {"decision_apply", allowed && D.action == "apply"},
        {"learned_score", allowed && D.learned_score >= 0.5},
        {"unknown_word", allowed && lexical.unknown_word_commit},
        {"strong_typo", allowed && lexical.strong_typo_commit},
        {"rare_word", allowed && lexical.rare_word_commit},
        {"short_valid", allowed && lexical.short_valid_commit},
        {"short_typo", allowed && lexical.short_typo_commit},
        {"common_short_word", allowed && lexical.common_short_word_commit},
        {"long_typo", allowed && lexical.long_typo_commit},
        {"split_space", allowed && lexical.split_space_commit},
        {"noisy_long_word", allowed && lexical.noisy_long_word_commit},
        {"explicit", allowed && lexical.explicit_commit},
        {"stable_suggestion", allowed && lexical.stable_suggestion_commit},
        {"space_accept", allowed && lexical.space_accept_commit},
        {"space_strong_typo", allowed && lexical.space_strong_typo_commit},
        {"apostrophe_candidate", apostrophe_candidate},
        {"accent_candidate", allowed && final_token != raw_token && lexical.accent_restored},
        {"grammar", applied},
        {"learned_span", span.mode && *span.mode == "apply"},
        {"false_space_resegment", span.resegmented_space_pair},
        {"boundary_merge", !material.boundary_rewrite.empty()},
    };
    Json gate_map = Json::object();
    Json winning = Json::array();
    for (const auto& [name, value] : gates) {
        json_append_member(gate_map, name, value);
        // Several gates can hold at once, so the winning list may have many names, or none when
        // the token was left alone.
        if (value) winning.push_back(name);
    }
    put("commit_gates", std::move(gate_map));
    // Vetoes add up, and typed_text_kept is itself the label written. Apart from the feedback hold
    // they do not close gates here, so a veto and an open gate can appear together.
    Json vetoes = Json::array();
    if (lexical.feedback_hold) vetoes.push_back("phase5_feedback_hold");
    if (lexical.typed_accent_kept) vetoes.push_back("typed_accent_kept");
    if (!lexical.typed_text_kept.empty()) vetoes.push_back(lexical.typed_text_kept);
    put("commit_vetoes", std::move(vetoes));
    put("winning_commit_gates", std::move(winning));
    // committed_before views the state's committed text, so this must run before the material is
    // installed and that text replaced.
    const auto [start, end] = changed_stretch(material.committed_before, material.committed_after);
    put("commit_text_start", start);
    put("commit_text_end", end);
    // Copies the whole text after the commit, so the size of the map grows with what has been
    // typed.
    put("committed_text_snapshot", material.committed_after);
    return out;
}

}  // namespace morlisse
