// The grammar stage of a word-boundary commit: a French rule over the last one to three words and the word being
// committed (grammar_fr), the policy that says whether the learning stage applies it (grammar_policy), and its exact
// execution over the committed texts (grammar_runtime). Nothing is proposed after a learned span or a false-space
// repair, for a word with capitals, beside a piece of a word typed in pieces (élu·e·s), in an English stretch, or
// without the French dictionary.
//
//   const GrammarCommitEvaluation grammar =
//       GrammarCommitStage(sources, reported).evaluate(state, "manger", span, lexical.typed_context, stage, cfg);
//   if (grammar.applied()) GrammarCommitStage::install(state, *grammar.transition);   // "il a mangé"
#pragma once

#include <atomic>
#include <string_view>

#include "morlisse/engine/commit/commit_records.hpp"
#include "morlisse/engine/commit/commit_resources.hpp"
#include "morlisse/records/config.hpp"

namespace morlisse::engine_detail {

class GrammarCommitStage {
public:
    // The stage reads the sources; `missing_dictionary_reported` is set once a commit said that the grammar runs
    // without the French dictionary, so that the next ones say it no more.
    GrammarCommitStage(const CommitSources& sources, std::atomic<bool>& missing_dictionary_reported)
        : sources_(sources), missing_dictionary_reported_(missing_dictionary_reported) {}

    // The stage for the token the span stage left (`span.token_after_span`; `raw_preview` as the user typed it;
    // `typed_context` what the commit knows of it).
    GrammarCommitEvaluation evaluate(const EngineState& state, std::string_view raw_preview,
                                     const SpanCommitEvaluation& span, const TypedWordContext& typed_context,
                                     const LearningStage& stage, const EngineConfig& cfg) const;

    // The stage at a mark that ends a phrase typed after a space (se sont-elles amusé ?, les murs sont bleu !): the
    // last word was committed at that space as one another word may follow, and a rule that waited for that word
    // reads it now as the last of its phrase. Its evaluation, whose transition keeps the white space after the word;
    // nothing applied when no rule rewrites it.
    GrammarCommitEvaluation evaluate_at_phrase_end(const EngineState& state, std::string_view delimiter,
                                                   const LearningStage& stage, const EngineConfig& cfg) const;

    // What an applied rewrite installs. Throws std::invalid_argument("cannot commit a rejected grammar rewrite") for
    // a result not applied.
    static GrammarTransition transition_of(const GrammarRewriteResult& result);
    // Installs the rewrite's texts in the state.
    static void install(EngineState& state, const GrammarTransition& transition);
    // What the event result reports of the grammar at this commit: the rewrite's offsets and provenance when it
    // applied, the proposal's learning policy whenever there was one.
    static CommitGrammarRewrite reported(const GrammarCommitEvaluation& grammar);

private:
    // Whether the grammar is asked at all about the token the span stage left.
    bool asks_grammar(const EngineState& state, const SpanCommitEvaluation& span, const TypedWordContext& typed_context,
                      const EngineConfig& cfg) const;

    const CommitSources sources_;
    std::atomic<bool>& missing_dictionary_reported_;
};

}  // namespace morlisse::engine_detail
