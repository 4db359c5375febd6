// Commit diagnostics: the keys an evaluated commit adds to the analysis map, in their order.
#include "morlisse/engine/commit/commit_diagnostics.hpp"

#include <utility>

#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/commit/lexical_commit_gates.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// Keys the analysis map already holds keep their place; the others are appended in order.
void put(Json& out, const char* key, Json value) { out[key] = std::move(value); }

// Scores and thresholds go into the map at six decimals, so 0.12345678 is written as 0.123457. The
// rounding touches the written copy alone, not the value the stages compared.
double round6(double value) { return round_half_even(value, 6); }

// An absent value becomes null, which keeps it distinct from a real 0.
Json optional_integer(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// Keeps the order of the analysis' candidates, so a position in the list means the same as in the
// decision. No candidates gives an empty array, not null.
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

// Gathers what the lexical stage knew of the token when it read its gates. All of it comes from
// the stored evaluation except the stable count, which is read from the editing state.
Json commit_context(const EngineState& state, const LexicalCommitEvaluation& lexical) {
    const LexicalGateReadings& readings = lexical.readings;
    const TokenLengthPolicy& policy = readings.length_policy;
    Json context = Json::object();
    json_append_member(context, "raw_length", policy.token_len);
    json_append_member(context, "raw_in_vocab", readings.typed_in_vocab);
    json_append_member(context, "suggestion_in_vocab", readings.suggestion_in_vocab);
    json_append_member(context, "short_commit_window", policy.short_commit_window());
    json_append_member(context, "unknown_commit_window", policy.unknown_commit_window());
    json_append_member(context, "general_commit_window", policy.general_commit_window());
    json_append_member(context, "long_typo_window", policy.long_typo_window());
    // Without a suggestion trace the count is 0, so it can still be compared with the required
    // count written next.
    json_append_member(context, "stable_count", state.suggestion_trace ? state.suggestion_trace->stable_count : 0);
    json_append_member(context, "stable_count_required", lexical.stage.stable_count_required);
    json_append_member(context, "strong_space_min_similarity", round6(readings.strong_space_min_similarity));
    json_append_member(context, "strong_space_margin_ok", readings.strong_space_margin_ok);
    json_append_member(context, "suggestion_is_entity", lexical.suggestion_is_entity);
    json_append_member(context, "strong_space_word_ok", readings.strong_space_word_ok);
    return context;
}

// Code points the two texts share at their start, and the length of `after`; only the part of `after` past the
// shared bytes is decoded twice.
std::pair<std::int64_t, std::int64_t> changed_stretch(std::string_view before, std::string_view after) {
    // For "le " before and "le voiture" after, three bytes are shared and the result is {3, 10}.
    // When the commit only shortens the text, as from "ab " to "ab", the stretch is empty: {2, 2}.
    std::size_t shared = common_prefix_bytes(before, after);
    // Back to the start of a character: a shared lead byte whose continuation differs is not a shared character.
    while (shared > 0 && shared < after.size() && (static_cast<unsigned char>(after[shared]) & 0xC0) == 0x80) {
        // "é" (C3 A9) and "è" (C3 A8) share their first byte; the step back drops it, so the whole
        // letter counts as changed. The size test in the condition comes before the read of
        // `after[shared]`, which would be out of range when all of `after` is shared.
        --shared;
    }
    // Offsets are in code points, not bytes: a shared "café " counts 5, though it takes 6 bytes.
    // The end is always the end of `after`, even if its last characters also stood in `before`.
    const auto start = static_cast<std::int64_t>(utf8_length(after.substr(0, shared)));
    return {start, start + static_cast<std::int64_t>(utf8_length(after.substr(shared)))};
}

// `field` is called only when there is a record, so the lambdas passed in may use their argument
// without a test. A missing record gives an empty string, which keeps the key in the map.
template <class Record, class Field>
Json text_of(const Record* record, Field field) {
    return record != nullptr ? Json(field(*record)) : Json("");
}

}  // namespace

// The order of the calls here is the order of the new keys, so moving a line moves its key in the
// output. Of `final_decision` only the action and the reason are read; scores and candidates come
// from the lexical analysis.
Json CommitDiagnostics::build(const EngineState& state, std::string_view raw_token, std::string_view delimiter,
                              std::int64_t now_ms, const LexicalCommitEvaluation& lexical,
                              const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar,
                              const MaterialCommit& material, const Decision& final_decision) {
    const Decision& analysis = lexical.decision;
    Json out = Json::object();
    // Direct access to the member list lets the analysis map be copied by plain appends. That
    // needs no search for duplicates, since `out` is still empty and the source is itself an
    // object. Later keys go through `put`, because they may meet one already copied.
    auto& members = out.get_ref<Json::object_t&>();
    // The 56 is spare capacity for the commit's keys, not a limit: going past it costs a
    // reallocation and nothing else. Diagnostics that are not an object count as 0 and are not
    // copied, so the map then starts empty.
    members.reserve((analysis.diagnostics.is_object() ? analysis.diagnostics.size() : 0) + 56);
    if (analysis.diagnostics.is_object()) {
        for (const auto& member : analysis.diagnostics.get_ref<const Json::object_t&>()) members.push_back(member);
    }
    put(out, "diagnostic_origin", DIAGNOSTIC_ORIGIN_COMMIT);
    put(out, "commit_evaluated", true);
    put(out, "commit_ts_ms", now_ms);
    put(out, "raw_token", std::string(raw_token));
    // With no suggestion from the analysis, the typed token stands as its own proposal. The next
    // key may differ from this one, since it holds what was really committed.
    put(out, "proposed_token", analysis.suggestion.value_or(std::string(raw_token)));
    put(out, "committed_token", material.commit_surface);
    put(out, "commit_delimiter", std::string(delimiter));
    // The precommit pair is the verdict of the lexical analysis, the decision pair that of the
    // whole commit. They may part: the analysis may keep a token that the grammar stage then
    // changes.
    put(out, "precommit_action", std::string(action_text(analysis.action)));
    put(out, "precommit_reason", std::string(reason_text(analysis.reason)));
    put(out, "decision_action", std::string(action_text(final_decision.action)));
    put(out, "decision_reason", std::string(reason_text(final_decision.reason)));
    put_lexical_stage(out, state, lexical);
    put_grammar_stage(out, grammar);
    put(out, "short_span_mode", span.mode ? std::string(short_span_mode_text(*span.mode)) : std::string());
    put(out, "commit_boundary_rewrite", material.boundary_rewrite);
    // A grammar proposal gives the family even when its rewrite was not applied, as the test is on
    // the proposal and not on `applied()`. Otherwise the family is worked out from the typed and
    // the committed token.
    put(out, "error_family",
        grammar.proposal ? grammar.proposal->family
                         : std::string(error_family_text(error_family_of(raw_token, material.commit_surface))));
    put_gates(out, raw_token, lexical, span, grammar, material);
    // Compares the whole committed texts, not the tokens, so a merge into the previous word moves
    // the start back before the current token. Both offsets index the snapshot stored under
    // `committed_text_snapshot`.
    const auto [start, end] = changed_stretch(material.committed_before, material.committed_after);
    put(out, "commit_text_start", start);
    put(out, "commit_text_end", end);
    put(out, "committed_text_snapshot", material.committed_after);
    return out;
}

// Copies the values the evaluation already holds and computes no gate again, so the map shows what
// the decision was based on.
void CommitDiagnostics::put_lexical_stage(Json& out, const EngineState& state, const LexicalCommitEvaluation& lexical) {
    const LexicalGateReadings& readings = lexical.readings;
    put(out, "should_apply", lexical.should_apply);
    put(out, "commit_apply_threshold", round6(readings.commit_threshold));
    put(out, "suggest_threshold", round6(readings.suggest_threshold));
    put(out, "raw_word_score", round6(readings.typed_word_score));
    put(out, "suggestion_word_score", round6(readings.suggestion_word_score));
    // `top_margin` comes from the evaluation and `commit_top_margin` from the gate readings; they
    // are two fields and must not be merged into one key.
    put(out, "top_margin", round6(lexical.top_margin));
    put(out, "commit_top_margin", round6(readings.margin));
    put(out, "top_similarity", round6(readings.similarity));
    put(out, "candidate_scores", candidate_scores(lexical.decision.candidates));
    put(out, "commit_context", commit_context(state, lexical));
}

// Writes its keys whether or not the stage proposed anything, so a reader finds them on each
// commit; `grammar_word_classes` is the one exception.
void CommitDiagnostics::put_grammar_stage(Json& out, const GrammarCommitEvaluation& grammar) {
    // The three pointers look into the optionals of `grammar`, so they copy nothing and last as
    // long as it does. Each may be null on its own and is tested by itself.
    const GrammarProposal* proposal = grammar.proposal ? &*grammar.proposal : nullptr;
    const GrammarDecision* decision = grammar.decision ? &*grammar.decision : nullptr;
    const GrammarRewriteResult* result = grammar.rewrite_result ? &*grammar.rewrite_result : nullptr;
    const bool applied = grammar.applied();
    put(out, "grammar_rule", text_of(proposal, [](const GrammarProposal& p) { return p.rule_id; }));
    put(out, "grammar_family", text_of(proposal, [](const GrammarProposal& p) { return p.family; }));
    put(out, "grammar_feature", text_of(proposal, [](const GrammarProposal& p) { return p.feature; }));
    // Three cases are kept apart: an empty string means no proposal, null a proposal without a
    // context, and other text the context itself. `grammar_guard_reason` below follows the same
    // scheme for the policy decision.
    put(out, "grammar_context",
        proposal == nullptr ? Json("") : (proposal->context ? Json(*proposal->context) : Json(nullptr)));
    put(out, "grammar_context_tokens", proposal != nullptr ? Json(proposal->context_tokens) : Json::array());
    Json features = Json::object();
    if (proposal != nullptr) {
        for (const auto& [name, value] : proposal->grammatical_features) features[name] = value;
    }
    put(out, "grammar_grammatical_features", std::move(features));
    put(out, "grammar_source_token_count", proposal != nullptr ? proposal->source_token_count : 0);
    put(out, "grammar_source_span", text_of(proposal, [](const GrammarProposal& p) { return p.source_span; }));
    put(out, "grammar_raw_source_span", grammar.raw_source_span);
    put(out, "grammar_replacement_span",
        text_of(proposal, [](const GrammarProposal& p) { return p.replacement_span; }));
    // Depends on a rewrite result being there, not on its being applied, so a result that was not
    // applied still reports its count.
    put(out, "grammar_replacement_token_count", result != nullptr ? result->replacement_token_count : 0);
    // Null covers both a missing proposal and a proposal without an anchor; `grammar_rule` tells
    // the two apart.
    put(out, "grammar_anchor_token_offset",
        proposal != nullptr ? optional_integer(proposal->anchor_token_offset) : Json(nullptr));
    put(out, "grammar_confidence_class",
        text_of(proposal, [](const GrammarProposal& p) { return p.confidence_class; }));
    put(out, "grammar_linguistic_status",
        text_of(decision, [](const GrammarDecision& g) { return g.linguistic_status; }));
    put(out, "grammar_disposition", text_of(decision, [](const GrammarDecision& g) { return g.disposition; }));
    put(out, "grammar_policy_mode", text_of(decision, [](const GrammarDecision& g) { return g.policy_mode; }));
    put(out, "grammar_guard_reason",
        decision == nullptr ? Json("") : (decision->guard_reason ? Json(*decision->guard_reason) : Json(nullptr)));
    put(out, "grammar_rewrite_applied", applied);
    put(out, "grammar_rewrite_diagnostic", text_of(result, [](const GrammarRewriteResult& r) { return r.diagnostic; }));
    // From here to `grammar_provenance`, `result` is read without a null test of its own:
    // `applied` must imply that a rewrite result exists. Offsets become null when nothing was
    // applied, because 0 is a valid position.
    put(out, "grammar_corrected_start", applied ? Json(result->corrected_start) : Json(nullptr));
    put(out, "grammar_corrected_end_before", applied ? Json(result->corrected_end_before) : Json(nullptr));
    put(out, "grammar_corrected_end_after", applied ? Json(result->corrected_end_after) : Json(nullptr));
    put(out, "grammar_raw_start", applied ? Json(result->raw_start) : Json(nullptr));
    put(out, "grammar_raw_end", applied ? Json(result->raw_end) : Json(nullptr));
    put(out, "grammar_provenance", applied ? result->provenance : std::string());
    put(out, "grammar_learning_policy", text_of(proposal, [](const GrammarProposal& p) { return p.learning_policy; }));
    // Added only when the word classes were missing, so the presence of the key is itself the
    // signal.
    if (grammar.word_classes_missing) put(out, "grammar_word_classes", "missing_french_dictionary");
}

void CommitDiagnostics::put_gates(Json& out, std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                                  const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar,
                                  const MaterialCommit& material) {
    const Decision& analysis = lexical.decision;
    const LexicalGates& gates = lexical.gates;
    // A feedback hold turns off the gates of the lexical stage in this map, but not the last four
    // entries. With the hold on, `strong_typo` passed and a grammar rewrite applied, `strong_typo`
    // shows false and `grammar` alone wins.
    const bool allowed = !lexical.feedback_hold;
    // Looks at the token alone, unlike the decision's `changed`, which also sees earlier text. The
    // apostrophe, accent and likeliest-reading entries need it: a restored form that was not
    // committed must not count as a winner.
    const bool token_changed = material.commit_surface != raw_token;
    // The order of this table is the order of both the gate map and the winners' list. A gate
    // added here appears in both without further code.
    const std::pair<const char*, bool> gate_values[] = {
        {"decision_apply", allowed && analysis_applies(analysis.action)},
        {"learned_score", allowed && learned_pair_applies(analysis.learned_score)},
        {"unknown_word", allowed && gates.unknown_word},
        {"strong_typo", allowed && gates.strong_typo},
        {"rare_word", allowed && gates.rare_word},
        {"short_valid", allowed && gates.short_valid},
        {"short_typo", allowed && gates.short_typo},
        {"common_short_word", allowed && gates.common_short_word},
        {"long_typo", allowed && gates.long_typo},
        {"split_space", allowed && gates.split_space},
        {"noisy_long_word", allowed && gates.noisy_long_word},
        {"explicit", allowed && gates.explicit_form},
        {"stable_suggestion", allowed && gates.stable_suggestion},
        {"space_accept", allowed && gates.space_accept},
        {"space_strong_typo", allowed && gates.space_strong_typo},
        {"apostrophe_candidate", allowed && token_changed && lexical.apostrophe_restored},
        {"accent_candidate", allowed && token_changed && lexical.accent_restored},
        {"likeliest_reading", allowed && token_changed && lexical.likeliest_reading},
        {"grammar", grammar.applied()},
        {"learned_span", span.applies_learned_span()},
        {"false_space_resegment", span.resegmented_space_pair},
        {"boundary_merge", !material.boundary_rewrite.empty()},
    };
    // The map lists the gates that failed too, while `winning` holds the names of those that
    // passed. Several can win at once, so the list may name more gates than the single reason of
    // the decision.
    Json gate_map = Json::object();
    Json winning = Json::array();
    for (const auto& [name, value] : gate_values) {
        json_append_member(gate_map, name, value);
        if (value) winning.push_back(name);
    }
    put(out, "commit_gates", std::move(gate_map));
    // The three tests are independent, so vetoes can add up, and no veto gives an empty array.
    // They are only recorded here: apart from the feedback hold, a veto does not clear a gate
    // above, so a gate can be listed as winning beside the veto that kept the typed text.
    Json vetoes = Json::array();
    if (lexical.feedback_hold) vetoes.push_back(std::string(veto_text(CommitVeto::feedback_hold)));
    if (lexical.typed_accent_kept) vetoes.push_back(std::string(veto_text(CommitVeto::typed_accent)));
    if (lexical.typed_text_kept) vetoes.push_back(std::string(veto_text(*lexical.typed_text_kept)));
    put(out, "commit_vetoes", std::move(vetoes));
    put(out, "winning_commit_gates", std::move(winning));
}

}  // namespace morlisse::engine_detail
