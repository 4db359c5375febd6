// The rules behind the editor's buffer helpers, as pure functions over the buffer's text decoded to code points:
// every offset counts characters from the start of the buffer, as the toolkit's text buffer does. The window reads
// its buffer, calls these, and applies the result.
//
//   const std::u32string text = morlisse::utf8_decode("Bonjour  le monde. ");
//   last_word_span(text);              // {12, 17, "monde"}
//   token_span_at_offset(text, 7);     // {0, 7, "Bonjour"}: just after a word counts as that word
//   logical_text_end(text);            // 18
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/text/text.hpp"

namespace ostrane {

using morlisse::SelectionSpan;

// Selection offsets, start before end.
struct OffsetRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const OffsetRange&) const = default;
};

// A word is a maximal run of characters that morlisse::is_word_codepoint accepts.
inline bool is_word_character(char32_t c) { return morlisse::is_word_codepoint(c); }

// The text's length without its trailing white space.
std::int64_t logical_text_end(std::u32string_view text);

// The last word of the text; the empty span at the end when the text holds no word character.
SelectionSpan last_word_span(std::u32string_view text);
// The selection's span when there is one (whatever it holds); otherwise the word the cursor touches on either side,
// or the empty span at the cursor.
SelectionSpan token_span_around_cursor(std::u32string_view text, std::int64_t cursor,
                                       const std::optional<OffsetRange>& selection);
// The word at the offset (clamped to the text), or the word just before it, else the empty span there.
SelectionSpan token_span_at_offset(std::u32string_view text, std::int64_t offset);

// An odd number of straight double quotes before the cursor.
bool cursor_inside_quotes(std::u32string_view text, std::int64_t cursor);

// The text from `start` to the cursor (clamped between start and the end), cleaned, when it holds one to three
// tokens and its compact key has at most 18 characters; else "".
std::string capture_short_span_replacement(std::u32string_view text, std::int64_t start, std::int64_t cursor);

// Whether the suggestion menu may open for the selection: always without one; never for a selection whose end is
// not after its start; for one token; otherwise only when the engine is loaded (a short-span test is given) and
// it accepts the selected text.
bool selection_allows_suggestion_menu(std::u32string_view text, const std::optional<OffsetRange>& selection,
                                      const std::function<bool(std::string_view)>& short_span_test);

// The span the suggestion works on in edition mode: the recomposition's span when there is one; else the span
// around the cursor when it holds text; else the word at the first character after the cursor that is not white
// space; else the word just before the cursor; else the empty span at the cursor.
SelectionSpan suggestion_span_for_edit(std::u32string_view text, std::int64_t cursor,
                                       const std::optional<OffsetRange>& selection,
                                       const std::optional<SelectionSpan>& recomposition_span);

// What Ctrl+Backspace removes without a selection: back from the cursor over white space, then over the characters
// that are not white space before it. Empty at offset 0.
OffsetRange previous_word_deletion(std::u32string_view text, std::int64_t cursor);

// Canonical form around an edit (straight apostrophes, NFC). The window reaches one character beyond the edited
// stretch on each side, further over combining characters, since NFC can merge an inserted mark with the letter
// before it or an inserted letter with a mark after it.
struct NormalizationPlan {
    std::int64_t window_start = 0;
    std::int64_t window_end = 0;       // exclusive
    std::string normalized_window;     // UTF-8
    bool changed = false;              // the window must be replaced by normalized_window
    std::int64_t new_right = 0;        // where the edited stretch's right end stands afterwards
};
NormalizationPlan plan_buffer_normalization(std::u32string_view text, std::int64_t start, std::int64_t end);

}  // namespace ostrane
