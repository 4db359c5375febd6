// The grammar stage of a word-boundary commit: the proposal, its policy decision and its exact execution.
#include "morlisse/engine/commit/grammar_commit_stage.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/word_pieces.hpp"
#include "morlisse/grammar/grammar_policy.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// What the applier checks the rewrite against: the committed texts the proposal was made on (viewed, not copied),
// the token as the span stage left it and as the user typed it, and the raw words the rule reads.
GrammarExecutionContext execution_context(const GrammarProposal& proposal, const EngineState& state,
                                          std::string_view current_token, std::string_view raw_current_token) {
    GrammarExecutionContext context;
    context.expected_committed_text = state.committed_text;
    context.expected_raw_committed_text = state.raw_committed_text;
    context.current_token = std::string(current_token);
    context.raw_current_token = std::string(raw_current_token);
    context.raw_source_span =
        grammar_raw_source_span(state.raw_committed_text, raw_current_token, proposal.source_token_count);
    return context;
}

}  // namespace

CommitGrammarRewrite GrammarCommitStage::reported(const GrammarCommitEvaluation& grammar) {
    CommitGrammarRewrite reported;
    if (grammar.applied()) {
        const GrammarRewriteResult& result = *grammar.rewrite_result;
        reported.corrected_start = result.corrected_start;
        reported.corrected_end_before = result.corrected_end_before;
        reported.corrected_end_after = result.corrected_end_after;
        reported.raw_start = result.raw_start;
        reported.raw_end = result.raw_end;
        reported.provenance = result.provenance;
    }
    if (grammar.proposal) reported.learning_policy = grammar.proposal->learning_policy;
    return reported;
}

bool GrammarCommitStage::asks_grammar(const EngineState& state, const SpanCommitEvaluation& span,
                                      const TypedWordContext& typed_context, const EngineConfig& cfg) const {
    const std::string_view committed = state.committed_text;
    const std::size_t white_start = trailing_white_space_start(committed);
    const std::size_t previous_start = trailing_word_run_start(committed, white_start);
    const bool ends_with_word = previous_start != white_start;
    if (!cfg.enable_grammar || span.mode || span.resegmented_space_pair ||
        holds_space(safe_token_clean(span.token_after_span)) || !ends_with_word) {
        return false;
    }
    // A piece of a word typed in pieces is no word of a phrase, nor is the word it ends (les élu·e·s ont).
    if (typed_context.word_piece || glued_to_end(committed.substr(0, previous_start))) return false;
    // After a word, a capital marks a name (la Saint Tib) or an acronym: the grammar leaves it as typed.
    return typed_case(span.token_after_span) == TypedCase::lower;
}

GrammarCommitEvaluation GrammarCommitStage::evaluate(const EngineState& state, std::string_view raw_preview,
                                                     const SpanCommitEvaluation& span,
                                                     const TypedWordContext& typed_context, const LearningStage& stage,
                                                     const EngineConfig& cfg) const {
    GrammarCommitEvaluation grammar;
    const std::string& token_after_span = span.token_after_span;
    grammar.token_after_grammar = token_after_span;
    if (!asks_grammar(state, span, typed_context, cfg)) return grammar;
    const std::string_view committed = state.committed_text;
    const GrammarPreviousTokens previous = grammar_previous_tokens(committed);
    if (previous.previous.empty()) return grammar;
    const WordClasses* word_classes = sources_.word_classes;
    if (word_classes == nullptr) {
        grammar.word_classes_missing = !missing_dictionary_reported_.exchange(true);
        return grammar;
    }
    // French rules say nothing of an English stretch, whose words reach across punctuation (Therefore, a user).
    if (grammar_in_english_stretch(committed, token_after_span, word_classes, sources_.english_words)) {
        return grammar;
    }
    GrammarEarlierTokens earlier = previous.earlier();
    earlier.word_follows = typed_context.ends_at_space;
    earlier.typed_token = raw_preview;
    grammar.proposal =
        suggest_grammar_proposal(previous.previous, token_after_span, sources_.lexicon, word_classes, earlier);
    if (!grammar.proposal) return grammar;
    GrammarExecutionContext context = execution_context(*grammar.proposal, state, token_after_span, raw_preview);
    grammar.decision = evaluate_grammar_proposal(stage, *grammar.proposal);
    grammar.rewrite_result =
        apply_grammar_rewrite(state.committed_text, state.raw_committed_text, *grammar.decision, context);
    grammar.raw_source_span = std::move(context.raw_source_span);
    if (grammar.rewrite_result->applied) {
        grammar.token_after_grammar = grammar.proposal->replacement_span;
        grammar.transition = transition_of(*grammar.rewrite_result);
    }
    return grammar;
}

namespace {

// Marks that end a phrase when typed after a space, as French sets ? ! : ; and the closing guillemet, and as a dot or
// an ellipsis may be.
constexpr std::array<std::string_view, 7> PHRASE_END_MARKS{"?", "!", ":", ";", ".", "\u2026", "\u00bb"};

// The last word of a text followed by spaces alone, and where it and its spaces begin; nothing otherwise.
struct LastWord {
    std::size_t start = 0;
    std::size_t white_start = 0;
};
std::optional<LastWord> last_word_before_spaces(std::string_view text) {
    const std::size_t white_start = trailing_white_space_start(text);
    if (white_start == text.size() || text.substr(white_start).find_first_not_of(' ') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = trailing_word_run_start(text, white_start);
    if (start == white_start) return std::nullopt;
    return LastWord{start, white_start};
}

}  // namespace

GrammarCommitEvaluation GrammarCommitStage::evaluate_at_phrase_end(const EngineState& state,
                                                                   std::string_view delimiter,
                                                                   const LearningStage& stage,
                                                                   const EngineConfig& cfg) const {
    GrammarCommitEvaluation grammar;
    const WordClasses* word_classes = sources_.word_classes;
    if (!cfg.enable_grammar || word_classes == nullptr ||
        std::find(PHRASE_END_MARKS.begin(), PHRASE_END_MARKS.end(), delimiter) == PHRASE_END_MARKS.end()) {
        return grammar;
    }
    const std::string_view committed = state.committed_text;
    const std::string_view raw = state.raw_committed_text;
    const std::optional<LastWord> word = last_word_before_spaces(committed);
    const std::optional<LastWord> raw_word = last_word_before_spaces(raw);
    if (!word || !raw_word) return grammar;
    const std::string token(committed.substr(word->start, word->white_start - word->start));
    const std::string raw_token(raw.substr(raw_word->start, raw_word->white_start - raw_word->start));
    const std::string before(committed.substr(0, word->start));
    const std::string raw_before(raw.substr(0, raw_word->start));
    // The word before it stands in the same phrase, white space alone between them, as at a commit: a quotation
    // mark or another mark before the word leaves it to no rule (sont : « main »).
    const std::optional<LastWord> previous_word = last_word_before_spaces(before);
    if (!previous_word || typed_case(token) != TypedCase::lower || glued_to_end(before.substr(0, previous_word->start)) ||
        grammar_in_english_stretch(before, token, word_classes, sources_.english_words)) {
        return grammar;
    }
    const GrammarPreviousTokens previous = grammar_previous_tokens(before);
    if (previous.previous.empty()) return grammar;
    // Only a rule that waited for the word after this one: what the rules propose with a word to follow, the commit
    // at the space has judged already.
    GrammarEarlierTokens earlier = previous.earlier();
    earlier.word_follows = true;
    if (suggest_grammar_proposal(previous.previous, token, sources_.lexicon, word_classes, earlier)) return grammar;
    earlier.word_follows = false;
    grammar.proposal = suggest_grammar_proposal(previous.previous, token, sources_.lexicon, word_classes, earlier);
    if (!grammar.proposal) return grammar;
    GrammarExecutionContext context;
    context.expected_committed_text = before;
    context.expected_raw_committed_text = raw_before;
    context.current_token = token;
    context.raw_current_token = raw_token;
    context.raw_source_span = grammar_raw_source_span(raw_before, raw_token, grammar.proposal->source_token_count);
    grammar.decision = evaluate_grammar_proposal(stage, *grammar.proposal);
    grammar.rewrite_result = apply_grammar_rewrite(before, raw_before, *grammar.decision, context);
    grammar.raw_source_span = std::move(context.raw_source_span);
    if (grammar.rewrite_result->applied) {
        grammar.token_after_grammar = grammar.proposal->replacement_span;
        GrammarTransition transition = transition_of(*grammar.rewrite_result);
        transition.committed_text.append(committed.substr(word->white_start));
        transition.raw_committed_text.append(raw.substr(raw_word->white_start));
        grammar.transition = std::move(transition);
    }
    return grammar;
}

GrammarTransition GrammarCommitStage::transition_of(const GrammarRewriteResult& result) {
    if (!result.applied) throw std::invalid_argument("cannot commit a rejected grammar rewrite");
    std::string kind;
    if (result.source_token_count == 2) kind = BOUNDARY_GRAMMAR_TWO_WORDS;
    if (result.source_token_count == 3) kind = BOUNDARY_GRAMMAR_THREE_WORDS;
    return GrammarTransition{result.committed_text, result.raw_committed_text, std::move(kind)};
}

void GrammarCommitStage::install(EngineState& state, const GrammarTransition& transition) {
    install_commit_texts(state, transition.committed_text, transition.raw_committed_text, transition.boundary_rewrite);
}

}  // namespace morlisse::engine_detail
