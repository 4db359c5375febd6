// Commit diagnostics: the map an evaluated word-boundary commit leaves in its decision, saying why the token was or
// was not replaced, which gates passed, what the grammar stage proposed and executed, and which stretch of the
// committed text changed. It starts from the analysis map of the lexical stage; the commit keys follow, in a fixed
// order, and their names and values are what the tests and the tools read.
//
//   decision.diagnostics = CommitDiagnostics::build(state, "voitrue", " ", now, lexical, span, grammar, material,
//                                                   decision);
//   decision.diagnostics["winning_commit_gates"];   // ["strong_typo"]
#pragma once

#include <cstdint>
#include <string_view>

#include "morlisse/base/json_io.hpp"
#include "morlisse/engine/commit/commit_records.hpp"

namespace morlisse {

// The "diagnostic_origin" of every commit's diagnostics (a word's analysis gives no origin).
inline constexpr std::string_view DIAGNOSTIC_ORIGIN_COMMIT = "commit";

}  // namespace morlisse

namespace morlisse::engine_detail {

class CommitDiagnostics {
public:
    // `state` is the editing state once the material is installed; `final_decision` the commit's decision.
    static Json build(const EngineState& state, std::string_view raw_token, std::string_view delimiter,
                      std::int64_t now_ms, const LexicalCommitEvaluation& lexical, const SpanCommitEvaluation& span,
                      const GrammarCommitEvaluation& grammar, const MaterialCommit& material,
                      const Decision& final_decision);

private:
    // The thresholds, scores and candidates of the lexical stage.
    static void put_lexical_stage(Json& out, const EngineState& state, const LexicalCommitEvaluation& lexical);
    // The proposal, policy decision and execution of the grammar stage.
    static void put_grammar_stage(Json& out, const GrammarCommitEvaluation& grammar);
    // Each gate of the commit with whether it passed, the vetoes, and the gates that won.
    static void put_gates(Json& out, std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                          const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar,
                          const MaterialCommit& material);
};

}  // namespace morlisse::engine_detail
