// The commit material of a word-boundary commit and the merge of a token into the previous word.
#include "morlisse/engine/commit/material_commit_stage.hpp"

#include <algorithm>
#include <utility>

#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

MaterialCommit MaterialCommitStage::prepare(const EngineState& state, std::string_view raw_preview,
                                            const SpanCommitEvaluation& span, const GrammarCommitEvaluation& grammar,
                                            const TypedWordContext& typed_context) const {
    MaterialCommit material;
    material.committed_before = state.committed_text;
    material.commit_surface = grammar.token_after_grammar;
    if (grammar.applied() && grammar.transition) {
        material.committed_after = grammar.transition->committed_text;
        material.raw_committed_after = grammar.transition->raw_committed_text;
        material.boundary_rewrite = grammar.transition->boundary_rewrite;
        return material;
    }
    material.boundary_rewrite = state.last_commit_boundary_rewrite;
    material.raw_committed_after = state.raw_committed_text + std::string(raw_preview);
    const std::string& token = material.commit_surface;
    if (span.resegmented_space_pair) {
        material.committed_after = without_last_tokens(state.committed_text, 1) + token;
    } else if (span.rewrite_token_count > 0) {
        material.committed_after = without_last_tokens(state.committed_text, span.rewrite_token_count - 1) + token;
    } else {
        PreviousMerge merge = merge_previous(state.committed_text, token, &typed_context);
        if (merge.merged) {
            material.committed_after = without_last_tokens(state.committed_text, 1) + merge.token;
            material.boundary_rewrite = std::move(merge.kind);
        } else {
            material.committed_after = state.committed_text + token;
        }
    }
    return material;
}

void MaterialCommitStage::install(EngineState& state, MaterialCommit material, const GrammarCommitEvaluation& grammar) {
    if (grammar.applied()) return;
    install_commit_texts(state, std::move(material.committed_after), std::move(material.raw_committed_after),
                         std::move(material.boundary_rewrite));
}

std::string MaterialCommitStage::without_last_tokens(std::string_view committed, std::int64_t count) {
    std::string_view text = committed;
    for (std::int64_t i = 0; i < count; ++i) text = without_last_token(text);
    return std::string(text);
}

PreviousMerge MaterialCommitStage::merge_previous(std::string_view committed, std::string_view token,
                                                  const TypedWordContext* typed_context) const {
    // Only a previous word followed by white space alone is merged: after punctuation ("de, le") removing the
    // previous word would cut nothing and the merged word would be written after the punctuation, twice.
    const std::optional<std::string> previous = previous_token_before_white_space(committed);
    if (!previous) return {std::string(token), false, ""};
    // No contraction here ("de le" -> "du"): before an infinitive the two words are right as typed ("de le faire",
    // "à les aimer") and the word that would tell is not typed yet.
    const LexiconStore& lexicon = sources_.lexicon;
    if (auto merged = lexicon.apostrophe_merge_candidate(*previous, token);
        merged && merge_allowed(committed, *previous, *merged, typed_context, /*elision=*/true)) {
        return {keep_typed_case(*previous, *merged), true, std::string(BOUNDARY_APOSTROPHE_MERGE)};
    }
    if (auto merged = lexicon.direct_merge_candidate(*previous, token)) {
        std::string word = judges_.marked_form(*merged);
        if (merge_allowed(committed, *previous, word, typed_context, /*elision=*/false)) {
            return {keep_typed_case(*previous, word), true, std::string(BOUNDARY_DIRECT_MERGE)};
        }
    }
    return {std::string(token), false, ""};
}

bool MaterialCommitStage::merge_allowed(std::string_view committed, const std::string& previous,
                                        const std::string& merged, const TypedWordContext* typed_context,
                                        bool elision) const {
    // The two words glue only into a word of the dictionary, and neither is a name, a piece of code or a marked
    // token (la lettre J est, comp_t est, terminal-colors.d ou).
    if (typed_context != nullptr && !judges_.plain_word(*typed_context)) return false;
    const TypedWordContext before = judges_.typed_word_context(without_last_token(committed), previous, " ");
    if (!judges_.plain_word(before)) return false;
    // A noun group begins with no elided word (un d en maths, le t est muet), and a letter alone after a number is a
    // unit or a symbol, which nothing joins (25 m en longueur, 2 l au frigo).
    if ((elision && !elision_may_follow(before.word_right_before, normalized_token(merged))) ||
        before.unit_after_number) {
        return false;
    }
    const WordClasses* word_classes = sources_.word_classes;
    // The negation "n" elides after its subject (il n est, ce n est): at the start of a sentence or after a word that
    // cannot be a subject (a preposition) a lone "n" is a variable (N est la taille, à n empêche).
    if (normalized_token(previous) == "n" && word_classes) {
        if (!before.mid_sentence || before.words_before.empty()) return false;
        const std::vector<WordReading> readings = word_classes->readings(before.words_before.back());
        const bool subject = std::any_of(readings.begin(), readings.end(), [](const WordReading& reading) {
            return reading.is(word_class::SUBJECT_PRONOUN | word_class::PRONOUN | word_class::NOUN |
                              word_class::PROPER_NOUN);
        });
        if (!subject) return false;
    }
    return !word_classes || word_classes->knows(merged);
}

}  // namespace morlisse::engine_detail
