/*
 * Turns buffer text and offsets into the cursor's place for the mode decision and into the
 * committed and active fields of an engine state. Offsets count code points of UTF-32 text while
 * the state holds UTF-8, so spans are cut first and encoded afterwards. Both fill functions commit
 * the text before the active word and hand the word to one helper, which asks the analyzer what to
 * display. The raw text and projection of a grammar rewrite still on screen can be fetched first
 * and given to the cursor-based fill, so that what was typed survives the rebuild.
 */
#include "buildWindows/editor/core/state_rebuild.hpp"

#include <algorithm>

#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/engine/engine.hpp"

namespace ostrane {

namespace {

// Needs 0 <= from <= to, with from inside the text or at its end: substr throws on a start past
// the end, and a negative length would wrap to a huge count. The callers clamp their offsets for
// this reason.
std::string encode(std::u32string_view text, std::int64_t from, std::int64_t to) {
    return morlisse::utf8_encode(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

// The active word as the analysis shows it: corrected when the analysis applies a correction.
void set_active_word(morlisse::EngineState& state, std::string raw_word, const std::string& shown_word,
                     const TokenAnalyzer& analyze) {
    // An empty analyzer is allowed and counts as no analysis: the word is then displayed as it
    // stands and last_decision ends up empty.
    std::optional<morlisse::Decision> analysis = analyze ? analyze(shown_word) : std::nullopt;
    state.display_active = analysis && corrects_by_itself(analysis->action) ? analysis->display : shown_word;
    state.last_decision = std::move(analysis);
    state.last_key_analysis.reset();  // the engine's record of its own last analysis no longer stands
    // Copied here because the next line moves the string away.
    state.raw_preview_active = raw_word;
    state.raw_active = std::move(raw_word);
}

}  // namespace

CursorModeContext cursor_mode_context(std::u32string_view text, std::int64_t cursor,
                                      const std::optional<OffsetRange>& selection,
                                      const std::optional<OffsetRange>& typed_word) {
    CursorModeContext where;
    where.logical_end = logical_text_end(text);
    where.distance_to_end = std::max<std::int64_t>(0, where.logical_end - cursor);
    // A selection outranks the typed word, which then goes through the general path below.
    if (typed_word && !selection) {
        const auto size = static_cast<std::int64_t>(text.size());
        const std::int64_t left = std::clamp<std::int64_t>(typed_word->start, 0, size);
        // The lower bound is left, not 0, so a stale span beyond a shortened text collapses to an
        // empty word instead of a negative length.
        const std::int64_t right = std::clamp<std::int64_t>(typed_word->end, left, size);
        where.word = {left, right, encode(text, left, right)};
        where.inside_word = cursor < right;
        where.near_live_end = false;
        where.span = {left, right};
        // For "cestle chat" with the cursor at 4 and the typed word {0, 4}, the word is "cest" and
        // inside_word is false since 4 is not before 4; near_live_end stays false all the same.
        return where;
    }
    where.word = token_span_around_cursor(text, cursor, selection);
    where.inside_word = !where.word.text.empty() && cursor < where.word.right;
    where.near_live_end = where.distance_to_end <= EDIT_TRIGGER_CHARS && !where.inside_word;
    if (!where.word.text.empty() || selection) {
        where.span = {where.word.left, where.word.right};
    } else {
        where.span = {cursor, cursor};
    }
    return where;
}

void fill_state_from_buffer(morlisse::EngineState& state, std::string_view text, const TokenAnalyzer& analyze) {
    auto [before, word] = morlisse::split_trailing_token(text);
    const std::u32string decoded = morlisse::utf8_decode(text);
    // The last code point is tested on decoded text because a white-space character may take
    // several bytes in UTF-8. "Le chat " ends in a space, so all of it is committed and no word is
    // active.
    const bool ends_in_word = !decoded.empty() && !morlisse::is_white_space(decoded.back()) && !word.empty();
    if (!ends_in_word) {
        state.committed_text = std::string(text);
        state.raw_committed_text = std::string(text);
        state.raw_active.clear();
        state.raw_preview_active.clear();
        state.display_active.clear();
        state.last_decision.reset();
        state.last_key_analysis.reset();
        return;
    }
    // The order matters: committed_text takes a copy before the raw field takes the string itself.
    state.committed_text = before;
    state.raw_committed_text = std::move(before);
    set_active_word(state, word, word, analyze);
}

std::optional<PreservedRawText> preserved_grammar_raw_text(const std::optional<morlisse::EventResult>& last_result,
                                                           std::string_view buffer_text) {
    // The rendering must equal the buffer exactly; after a single further edit the rewrite's
    // offsets would no longer fit the text.
    if (!last_result || last_result->rewrite_provenance != morlisse::PROVENANCE_GRAMMAR_REWRITE ||
        last_result->rendered_text != buffer_text) {
        return std::nullopt;
    }
    // The projection may be empty when a coordinate is unknown, and the raw text is still
    // returned.
    return PreservedRawText{last_result->raw_committed_text, grammar_projection_of(*last_result)};
}

std::optional<morlisse::GrammarProjection> grammar_projection_of(const morlisse::EventResult& result) {
    if (result.rewrite_provenance != morlisse::PROVENANCE_GRAMMAR_REWRITE || !result.grammar_rewrite_start ||
        !result.grammar_rewrite_end_after || !result.grammar_raw_start || !result.grammar_raw_end) {
        return std::nullopt;
    }
    return morlisse::GrammarProjection{*result.grammar_rewrite_start, *result.grammar_rewrite_end_after,
                                       *result.grammar_raw_start, *result.grammar_raw_end};
}

void fill_state_from_cursor_context(morlisse::EngineState& state, std::u32string_view text,
                                    std::u32string_view raw_text,
                                    const std::optional<morlisse::GrammarProjection>& projection,
                                    const SelectionSpan& word_at_cursor, const TokenAnalyzer& analyze) {
    const auto raw_size = static_cast<std::int64_t>(raw_text.size());
    // Maps a buffer offset to the raw text, whose length can differ after a grammar rewrite.
    // Without a projection the offset is used unchanged, and the clamp keeps it valid for cutting.
    const auto raw_offset = [&](std::int64_t offset) {
        const std::int64_t mapped = projection ? morlisse::raw_offset_for_grammar_projection(offset, *projection)
                                               : offset;
        return std::clamp<std::int64_t>(mapped, 0, raw_size);
    };
    if (word_at_cursor.text.empty()) {
        state.committed_text = morlisse::utf8_encode(text);
        state.raw_committed_text = morlisse::utf8_encode(raw_text);
        state.raw_active.clear();
        state.raw_preview_active.clear();
        state.display_active.clear();
        return;
    }
    const auto size = static_cast<std::int64_t>(text.size());
    const std::int64_t left = std::clamp<std::int64_t>(word_at_cursor.left, 0, size);
    const std::int64_t raw_left = raw_offset(left);
    // Both ends are mapped separately, so the right one is held at or after the left to keep the
    // length from going negative.
    const std::int64_t raw_right = std::max(raw_left, raw_offset(word_at_cursor.right));
    state.committed_text = encode(text, 0, left);
    state.raw_committed_text = encode(raw_text, 0, raw_left);
    // The raw word is stored as typed, but the analysis runs on the word the buffer shows. With
    // "Le chat dort", no projection and the word {3, 7}, "Le " is committed, "chat" is active and
    // " dort" enters neither.
    set_active_word(state, encode(raw_text, raw_left, raw_right), word_at_cursor.text, analyze);
}

}  // namespace ostrane
