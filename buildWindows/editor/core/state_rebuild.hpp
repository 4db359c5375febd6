// How the window decides its mode from the cursor, and how it rebuilds the engine's editing state from the buffer
// when the buffer changed outside the engine (an undo, a paste, an edit in place): pure functions over the text,
// the cursor and a token analysis.
//
//   const CursorModeContext where = cursor_mode_context(text, cursor, selection);
//   if (!where.near_live_end) { /* edition mode */ }
//   cursor_mode_context(U"cestle chat", 4, std::nullopt, OffsetRange{0, 4}).span;   // {0, 4}: the typed word
//   morlisse::EngineState state = engine.new_state("gtk-main");
//   fill_state_from_buffer(state, "Le chat dor", analyze);   // committed "Le chat ", active word "dor"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

// Where the cursor stands for the mode decision.
struct CursorModeContext {
    SelectionSpan word;                 // the selection, else the word the cursor touches (may be empty)
    std::int64_t logical_end = 0;       // the text's length without trailing white space
    std::int64_t distance_to_end = 0;   // from the cursor to the logical end, at least 0
    bool inside_word = false;           // a word is at the cursor and the cursor is before its end
    bool near_live_end = false;         // composition: at most EDIT_TRIGGER_CHARS before the end, not in a word
    OffsetRange span;                   // the word's or the selection's span, else the empty span at the cursor
};

// `typed_word`: the span of a word being typed in front of existing text, when the cursor stands on it. Until it
// is committed that word is the cursor's word, even while it runs on into the next word of the text, and the
// cursor stays in edition: the word lies before text that was already there.
CursorModeContext cursor_mode_context(std::u32string_view text, std::int64_t cursor,
                                      const std::optional<OffsetRange>& selection,
                                      const std::optional<OffsetRange>& typed_word = std::nullopt);

// The engine's analysis of one word for the window, or nothing without an engine.
using TokenAnalyzer = std::function<std::optional<morlisse::Decision>(std::string_view token)>;

// The state for the whole buffer: a text ending in a word makes that word the active word (analysed, shown as the
// analysis corrects it when it applies), everything before it committed; a text ending otherwise is all committed.
// The raw texts are the buffer's.
void fill_state_from_buffer(morlisse::EngineState& state, std::string_view text, const TokenAnalyzer& analyze);

// The coordinates of the result's grammar rewrite (corrected start and end after, raw start and end), when it
// rewrote grammar and all four are known.
std::optional<morlisse::GrammarProjection> grammar_projection_of(const morlisse::EventResult& result);

// The raw text of a grammar rewrite that the buffer still shows: when the last result rewrote grammar and the buffer
// reads exactly its rendering, the text as typed and the rewrite's coordinates (when all four are known).
struct PreservedRawText {
    std::string raw_text;
    std::optional<morlisse::GrammarProjection> projection;
};
std::optional<PreservedRawText> preserved_grammar_raw_text(const std::optional<morlisse::EventResult>& last_result,
                                                           std::string_view buffer_text);

// The state up to the end of the word at the cursor: the buffer before the word committed (the raw text before the
// word's raw start as typed), the word active; without a word at the cursor, the whole buffer committed. Raw offsets
// go through the grammar projection when there is one.
void fill_state_from_cursor_context(morlisse::EngineState& state, std::u32string_view text,
                                    std::u32string_view raw_text,
                                    const std::optional<morlisse::GrammarProjection>& projection,
                                    const SelectionSpan& word_at_cursor, const TokenAnalyzer& analyze);

}  // namespace ostrane
