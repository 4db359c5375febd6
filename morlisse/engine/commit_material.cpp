// Commit material: the committed text (as corrected) and the raw committed text (as typed) after a word-boundary
// commit, the merge of the token into the previous one, and the protected segments that "{{" opens.
//
// A commit reads only the end of the committed text, which can hold a whole day of typing: the previous token and
// the token removals scan backwards from the end.
#include <algorithm>
#include <stdexcept>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::GrammarCommitEvaluation;
using engine_detail::MaterialCommit;
using engine_detail::PreviousMerge;
using engine_detail::SpanCommitEvaluation;

namespace engine_detail {

void install_commit_texts(EngineState& state, std::string committed, std::string raw_committed,
                          std::string boundary_rewrite) noexcept {
    // Moves of strings cannot fail: the three fields change together or not at all, with no copy of the old texts.
    state.committed_text = std::move(committed);
    state.raw_committed_text = std::move(raw_committed);
    state.last_commit_boundary_rewrite = std::move(boundary_rewrite);
}

}  // namespace engine_detail

// ---- Material commit ------------------------------------------------------------------------------------------------

MaterialCommit RealTimeEngine::_prepare_material_commit(const EngineState& state, std::string_view raw_preview,
                                                        const SpanCommitEvaluation& span,
                                                        const GrammarCommitEvaluation& grammar,
                                                        const engine_detail::TypedWordContext& typed_context) const {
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
        material.committed_after = _remove_last_committed_tokens(state.committed_text, 1) + token;
    } else if (span.rewrite_token_count > 0) {
        material.committed_after =
            _remove_last_committed_tokens(state.committed_text, span.rewrite_token_count - 1) + token;
    } else {
        PreviousMerge merge = _maybe_merge_previous(state.committed_text, token, &typed_context);
        if (merge.merged) {
            material.committed_after = _remove_last_committed_tokens(state.committed_text, 1) + merge.token;
            material.boundary_rewrite = std::move(merge.kind);
        } else {
            material.committed_after = state.committed_text + token;
        }
    }
    return material;
}

void RealTimeEngine::_apply_material_commit(EngineState& state, const MaterialCommit& material,
                                            const GrammarCommitEvaluation& grammar) {
    // An applied grammar rewrite installs its own texts later, once learning has seen the text before it.
    if (grammar.applied()) return;
    engine_detail::install_commit_texts(state, material.committed_after, material.raw_committed_after,
                                        material.boundary_rewrite);
}

std::string RealTimeEngine::_remove_last_committed_tokens(std::string_view committed, std::int64_t count) const {
    std::string_view text = committed;
    for (std::int64_t i = 0; i < count; ++i) text = engine_detail::without_last_token(text);
    return std::string(text);
}

PreviousMerge RealTimeEngine::_maybe_merge_previous(std::string_view committed, std::string_view token,
                                                   const engine_detail::TypedWordContext* typed_context) const {
    // Only a previous word followed by white space alone is merged: after punctuation ("de, le") removing the
    // previous word would cut nothing and the merged word would be written after the punctuation, twice.
    const std::optional<std::string> previous = engine_detail::previous_token_before_white_space(committed);
    if (!previous) return {std::string(token), false, ""};
    // The two words glue only into a word of the dictionary, and neither is a name, a piece of code or a marked
    // token (la lettre J est, comp_t est, terminal-colors.d ou).
    const auto allowed = [&](const std::string& merged) {
        if (typed_context != nullptr && !_plain_word(*typed_context)) return false;
        const engine_detail::TypedWordContext before =
            _typed_word_context(engine_detail::without_last_token(committed), *previous, " ");
        if (!_plain_word(before)) return false;
        // The negation "n" elides after its subject (il n est, ce n est): at the start of a sentence or after a
        // word that cannot be a subject (a preposition) a lone "n" is a variable (N est la taille, à n empêche).
        if (normalized_token(*previous) == "n" && word_classes) {
            if (!before.mid_sentence || before.words_before.empty()) return false;
            const std::vector<WordReading> readings = word_classes->readings(before.words_before.back());
            const bool subject = std::any_of(readings.begin(), readings.end(), [](const WordReading& reading) {
                return reading.is(word_class::SUBJECT_PRONOUN | word_class::PRONOUN | word_class::NOUN |
                                  word_class::PROPER_NOUN);
            });
            if (!subject) return false;
        }
        return !word_classes || word_classes->knows(merged);
    };
    // No contraction here ("de le" -> "du"): before an infinitive the two words are right as typed ("de le faire",
    // "à les aimer") and the word that would tell is not typed yet.
    if (auto merged = lexicon->apostrophe_merge_candidate(*previous, token); merged && allowed(*merged)) {
        return {engine_detail::keep_typed_case(*previous, *merged), true, "apostrophe_merge"};
    }
    if (auto merged = lexicon->direct_merge_candidate(*previous, token)) {
        std::string word = _marked_form(*merged);
        if (allowed(word)) return {engine_detail::keep_typed_case(*previous, word), true, "direct_merge"};
    }
    return {std::string(token), false, ""};
}

// ---- Protected segments ---------------------------------------------------------------------------------------------

namespace {

// Byte offset of the last "{{" still open in `text`, or npos.
std::size_t last_unclosed_open_byte(std::string_view text) {
    // Before the first "{" nothing can open and a "}}" has nothing to close: the scan may start there.
    const std::size_t first = text.find('{');
    if (first == std::string_view::npos) return std::string_view::npos;
    std::vector<std::size_t> open;
    std::size_t i = first;
    while (i + 1 < text.size()) {
        if (text[i] == '{' && text[i + 1] == '{') {
            open.push_back(i);
            i += 2;
        } else if (text[i] == '}' && text[i + 1] == '}' && !open.empty()) {
            open.pop_back();
            i += 2;
        } else {
            ++i;
        }
    }
    return open.empty() ? std::string_view::npos : open.back();
}

}  // namespace

std::int64_t RealTimeEngine::_last_unclosed_bracket_open(std::string_view text) {
    const std::size_t byte = last_unclosed_open_byte(text);
    if (byte == std::string_view::npos) return -1;
    return static_cast<std::int64_t>(utf8_length(text.substr(0, byte)));
}

bool RealTimeEngine::_inside_brackets(const EngineState& state) const {
    return last_unclosed_open_byte(state.committed_text) != std::string_view::npos;
}

bool RealTimeEngine::_bracketed_segment_has_space(const EngineState& state) const {
    const std::size_t open = last_unclosed_open_byte(state.committed_text);
    if (open == std::string_view::npos) return false;
    return engine_detail::holds_white_space(std::string_view(state.committed_text).substr(open + 2));
}

std::optional<std::string> RealTimeEngine::_completed_bracketed_entity(const EngineState& state,
                                                                       std::string_view delimiter) const {
    if (delimiter != "}") return std::nullopt;
    const std::string_view text = state.committed_text;
    const std::size_t open = last_unclosed_open_byte(text);
    if (open == std::string_view::npos || !text.ends_with('}')) return std::nullopt;
    if (open + 2 > text.size() - 1) return std::nullopt;
    const std::string_view segment = text.substr(open + 2, text.size() - 1 - (open + 2));
    if (segment.empty() || segment.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    if (engine_detail::holds_white_space(segment)) return std::nullopt;
    return safe_token_clean(segment);
}

}  // namespace morlisse
