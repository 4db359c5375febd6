/*
 * Opens, follows and writes back recomposition episodes, whose offsets are code point indexes into
 * the decoded text while the fragments are kept as UTF-8. An episode starts in one of the two
 * begin functions, is matched against the current text by relocate_recomposition and, for an
 * inserted word, ends in plan_bounded_commit. Its source string picks the rules: an inserted word
 * is pinned by the unchanged text on both sides, while a joined word is searched for again from
 * its left bound. The episode passed in is the only state, and only relocation changes it.
 */
#include "buildWindows/editor/core/recomposition.hpp"

#include <algorithm>

#include "buildWindows/editor/core/state_rebuild.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// Needs 0 <= from <= to <= size: substr throws when from is past the end, and a to below from
// would turn into a huge count and take the rest of the text.
std::string encode(std::u32string_view text, std::int64_t from, std::int64_t to) {
    return morlisse::utf8_encode(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// Takes an index outside the text as no word character, which is what ends the scans below at both
// edges of the text.
bool word_at(std::u32string_view text, std::int64_t index) {
    return index >= 0 && index < static_cast<std::int64_t>(text.size()) &&
           is_word_character(text[static_cast<std::size_t>(index)]);
}

}  // namespace

std::optional<morlisse::RecompositionEpisode> begin_inserted_word(std::u32string_view text, std::int64_t cursor,
                                                                  std::int64_t now_ms) {
    if (!morlisse::can_begin_bounded_word(morlisse::utf8_encode(text), cursor)) return std::nullopt;
    const auto size = static_cast<std::int64_t>(text.size());
    // The span starts empty, all four offsets being the cursor. The fragments hold the whole text
    // before and after it, because relocation compares both sides in full.
    return morlisse::RecompositionEpisode{cursor,
                                          cursor,
                                          cursor,
                                          cursor,
                                          encode(text, 0, cursor),
                                          encode(text, cursor, size),
                                          std::string(INSERTED_WORD),
                                          now_ms,
                                          now_ms};
}

std::optional<morlisse::RecompositionEpisode> begin_deleted_space(std::u32string_view text, std::int64_t cursor,
                                                                  bool backward, std::int64_t now_ms) {
    const auto size = static_cast<std::int64_t>(text.size());
    const std::int64_t space = backward ? cursor - 1 : cursor;
    // A space at either end has a word on one side at most. These tests come before the indexing,
    // and an empty text fails them too.
    if (space <= 0 || space >= size - 1 || text[static_cast<std::size_t>(space)] != U' ') return std::nullopt;
    if (!word_at(text, space - 1) || !word_at(text, space + 1)) return std::nullopt;
    std::int64_t start = space - 1;
    while (word_at(text, start - 1)) --start;
    std::int64_t end = space + 1;
    while (word_at(text, end)) ++end;
    // The offsets describe the text once the space is gone, hence end - 1. In "le chat" the space
    // is 2 and the word ends are 0 and 7; the joined "lechat" spans 0 to 6, with fragments "le"
    // and "chat".
    return morlisse::RecompositionEpisode{space,
                                          start,
                                          start,
                                          end - 1,
                                          encode(text, start, space),
                                          encode(text, space + 1, end),
                                          std::string(DELETED_SPACE),
                                          now_ms,
                                          now_ms};
}

Relocation relocate_recomposition(morlisse::RecompositionEpisode& episode, std::u32string_view text,
                                  std::int64_t cursor, bool has_selection, std::int64_t now_ms) {
    if (has_selection) return {};
    const auto size = static_cast<std::int64_t>(text.size());
    if (episode.source == INSERTED_WORD) {
        const std::int64_t start = std::clamp<std::int64_t>(episode.start_offset, 0, size);
        // Clamping the end to no less than the start keeps encode's precondition when the text has
        // become shorter than the episode remembers.
        const std::int64_t end = std::clamp<std::int64_t>(episode.end_offset, start, size);
        // A cursor outside the span keeps the episode but gives no word, and leaves the episode as
        // it was.
        if (cursor < start || cursor > end) return {true, std::nullopt};
        // Growth of the word is not followed here: if a character was typed inside the span and
        // end_offset was not moved with it, the right side no longer matches and the episode is
        // dropped.
        if (encode(text, 0, start) != episode.left_fragment || encode(text, end, size) != episode.right_fragment) {
            return {};
        }
        episode.updated_ts_ms = now_ms;
        return {true, SelectionSpan{start, end, encode(text, start, end)}};
    }
    // Must come before the clamp, whose upper bound would otherwise be -1, below its lower bound.
    if (text.empty()) return {};
    std::int64_t probe = std::clamp<std::int64_t>(episode.left_bound, 0, size - 1);
    while (probe < size && !word_at(text, probe)) ++probe;
    // With no word character from the left bound to the end, the one just before the cursor is
    // tried.
    if (probe >= size && word_at(text, cursor - 1)) probe = cursor - 1;
    SelectionSpan word = token_span_at_offset(text, probe);
    if (word.text.empty()) {
        // Last resort: the token at the join, then the one ending right before it.
        const std::int64_t join = std::clamp<std::int64_t>(episode.join_offset, 0, size);
        word = token_span_at_offset(text, join);
        if (word.text.empty() && join > 0) word = token_span_at_offset(text, join - 1);
    }
    if (word.text.empty() || cursor < word.left || cursor > word.right) return {};
    // The bound only moves left, so a word that has grown leftwards is still found by the next
    // search.
    episode.left_bound = std::min(episode.left_bound, word.left);
    episode.start_offset = word.left;
    episode.end_offset = word.right;
    episode.updated_ts_ms = now_ms;
    return {true, std::move(word)};
}

std::optional<morlisse::RecompositionEpisode> restorable_recomposition(
    const std::optional<morlisse::RecompositionEpisode>& episode, std::int64_t cursor, bool has_selection) {
    // No episode and a joined word pass through unchanged; the cursor test is for inserted words
    // only.
    if (!episode || episode->source != INSERTED_WORD) return episode;
    if (has_selection || cursor < episode->start_offset || cursor > episode->end_offset) return std::nullopt;
    return episode;
}

bool is_prefix_edit(const morlisse::RecompositionEpisode& episode) {
    // The empty test guards front(). A right fragment "tour" makes a prefix edit, " tour" does
    // not.
    return !episode.right_fragment.empty() &&
           is_word_character(morlisse::utf8_decode(episode.right_fragment).front());
}

std::string bounded_projection(const morlisse::RecompositionEpisode& episode, const morlisse::EngineState& state) {
    if (is_prefix_edit(episode) || state.display_active.empty()) return state.raw_active;
    return state.display_active;
}

BoundedCommit plan_bounded_commit(const morlisse::RecompositionEpisode& episode, const morlisse::EngineState& state,
                                  std::string_view raw_word, std::string_view sent, bool synthetic,
                                  const morlisse::EventResult& result) {
    const morlisse::BoundedReplacement write = morlisse::bounded_committed_replacement(
        episode.left_fragment, state.committed_text, raw_word, sent, result.commit_boundary_rewrite,
        {result.grammar_rewrite_start, result.grammar_rewrite_end_before, result.grammar_rewrite_end_after});
    BoundedCommit commit{write.start, write.text, result.raw_committed_text, grammar_projection_of(result)};
    // Only one trailing space is taken off each text, and before the right fragment is appended:
    // afterwards the test would look at the end of the following text instead of the end of the
    // word.
    if (synthetic) {
        if (commit.text.ends_with(' ')) commit.text.pop_back();
        if (commit.preserved_raw_text.ends_with(' ')) commit.preserved_raw_text.pop_back();
    }
    commit.preserved_raw_text += episode.right_fragment;
    return commit;
}

}  // namespace ostrane
