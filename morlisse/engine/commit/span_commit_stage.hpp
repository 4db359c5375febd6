// The span stage of a word-boundary commit: a learned rewrite of the last two or three words typed, the word being
// committed included (learned short spans), applied, offered or held; else the repair of a false space between the
// last committed word and this one (false_space_repair).
//
//   const SpanCommitEvaluation span =
//       SpanCommitStage(learned_spans, false_space_repair).evaluate(state, "rce", "rce", lexical, now, cfg);
//   span.token_after_span;   // "parce" after "pa " when the user taught that span and it applies at the stage
#pragma once

#include <cstdint>
#include <string_view>

#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/commit/false_space_repair.hpp"
#include "morlisse/engine/short_spans.hpp"
#include "morlisse/records/config.hpp"

namespace morlisse::engine_detail {

class SpanCommitStage {
public:
    // The stage reads the spans the user taught, then asks the repair of a false space.
    SpanCommitStage(const LearnedShortSpans& learned_spans, const FalseSpaceRepair& false_space_repair)
        : learned_spans_(learned_spans), false_space_repair_(false_space_repair) {}

    // The stage for the token `raw_token` (`raw_preview` as the user typed it), after the lexical stage `lexical`.
    SpanCommitEvaluation evaluate(const EngineState& state, std::string_view raw_token, std::string_view raw_preview,
                                  const LexicalCommitEvaluation& lexical, std::int64_t now_ms,
                                  const EngineConfig& cfg) const;

private:
    // Takes the learned span: an applied span must find the words it replaces at the end of the committed text.
    static void take_learned_span(SpanCommitEvaluation& span, const EngineState& state, const ShortSpanChoice& choice);

    const LearnedShortSpans& learned_spans_;
    const FalseSpaceRepair& false_space_repair_;
};

}  // namespace morlisse::engine_detail
