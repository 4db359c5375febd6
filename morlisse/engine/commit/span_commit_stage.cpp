// The span stage of a word-boundary commit: a learned span first, else the repair of a false space.
#include "morlisse/engine/commit/span_commit_stage.hpp"

#include <string>
#include <vector>

#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// The committed text ends with these words, separated and followed by white space alone.
bool ends_with_words(std::string_view text, const std::vector<std::string>& words) {
    std::string_view rest = text;
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        const std::size_t white_start = trailing_white_space_start(rest);
        const std::size_t run_start = trailing_word_run_start(rest, white_start);
        if (run_start == white_start) return false;
        if (safe_token_clean(rest.substr(run_start, white_start - run_start)) != *word) return false;
        rest = rest.substr(0, run_start);
    }
    return true;
}

}  // namespace

SpanCommitEvaluation SpanCommitStage::evaluate(const EngineState& state, std::string_view raw_token,
                                               std::string_view raw_preview, const LexicalCommitEvaluation& lexical,
                                               std::int64_t now_ms, const EngineConfig& cfg) const {
    SpanCommitEvaluation span;
    span.token_after_span = lexical.token_after_lexical;
    // Only the last two words can take part in a span: read them from the end of the raw text.
    const std::vector<std::string> previous_raw = last_tokens(state.raw_committed_text, 2);

    if (const auto choice = learned_spans_.best(previous_raw, raw_preview, now_ms, lexical.stage)) {
        take_learned_span(span, state, *choice);
        return span;
    }
    if (auto repaired = false_space_repair_.repair(state, previous_raw, raw_token, lexical, now_ms, cfg)) {
        span.token_after_span = std::move(*repaired);
        span.resegmented_space_pair = true;
    }
    return span;
}

void SpanCommitStage::take_learned_span(SpanCommitEvaluation& span, const EngineState& state,
                                        const ShortSpanChoice& choice) {
    const LearnedShortSpanProposal& proposal = choice.proposal;
    span.mode = choice.mode;
    span.suggestion = proposal.corrected_seq;
    span.source_seq = proposal.source_seq;
    if (choice.mode != ShortSpanMode::apply) return;
    // The words the span replaces must stand at the end of the corrected text as they were typed, with only white
    // space between them; a merge or punctuation in between makes the span a suggestion, so that the rewrite can
    // never cut other words.
    std::vector<std::string> before = split_ws(proposal.source_seq);
    if (!before.empty()) before.pop_back();
    if (ends_with_words(state.committed_text, before)) {
        span.rewrite_token_count = proposal.token_count;
        span.token_after_span = proposal.corrected_seq;
    } else {
        span.mode = ShortSpanMode::suggest;
    }
}

}  // namespace morlisse::engine_detail
