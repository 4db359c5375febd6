/*
 * Works out which stretch of the editor's text a cursor, selection or edit refers to, and what
 * normalizing an edited stretch would change. The functions keep no state and leave the text
 * alone: they take a view and return offsets, copied text or a plan for the caller to apply.
 * Offsets count UTF-32 code points and ranges are half-open, while returned strings are UTF-8.
 * Offsets are mostly clamped to the text first, because the small helpers index without checks.
 */
#include "buildWindows/editor/core/buffer_spans.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"

namespace ostrane {

namespace {

using Offset = std::int64_t;

Offset length_of(std::u32string_view text) { return static_cast<Offset>(text.size()); }

Offset clamp_offset(Offset offset, Offset low, Offset high) { return std::max(low, std::min(offset, high)); }

// Needs 0 <= start <= end: a negative length would become a huge unsigned count and run to the end
// of the text.
std::string slice(std::u32string_view text, Offset start, Offset end) {
    return morlisse::utf8_encode(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

SelectionSpan span_of(std::u32string_view text, Offset left, Offset right) { return {left, right, slice(text, left, right)}; }

bool word_at(std::u32string_view text, Offset index) { return is_word_character(text[static_cast<std::size_t>(index)]); }

// The word that holds the character at `index`.
SelectionSpan word_through(std::u32string_view text, Offset index) {
    // The character at `index` is taken as part of the word without a test, so callers check it
    // first.
    Offset left = index;
    while (left > 0 && word_at(text, left - 1)) --left;
    Offset right = index + 1;
    while (right < length_of(text) && word_at(text, right)) ++right;
    return span_of(text, left, right);
}

bool combining(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)) != 0; }

}  // namespace

Offset logical_text_end(std::u32string_view text) {
    Offset end = length_of(text);
    while (end > 0 && morlisse::is_white_space(text[static_cast<std::size_t>(end - 1)])) --end;
    return end;
}

SelectionSpan last_word_span(std::u32string_view text) {
    // The signed offset lets the search stop at -1 when the text is empty or holds no word; the
    // result is then an empty span at the end.
    Offset index = length_of(text) - 1;
    while (index >= 0 && !word_at(text, index)) --index;
    if (index < 0) return {length_of(text), length_of(text), ""};
    return word_through(text, index);
}

SelectionSpan token_span_around_cursor(std::u32string_view text, Offset cursor,
                                       const std::optional<OffsetRange>& selection) {
    const Offset size = length_of(text);
    // A selection is returned as it stands, not widened to whole words. One whose end lies before
    // its start becomes an empty span at the start.
    if (selection) {
        const Offset start = clamp_offset(selection->start, 0, size);
        return span_of(text, start, clamp_offset(selection->end, start, size));
    }
    cursor = clamp_offset(cursor, 0, size);
    Offset left = cursor;
    while (left > 0 && word_at(text, left - 1)) --left;
    Offset right = cursor;
    while (right < size && word_at(text, right)) ++right;
    return span_of(text, left, right);
}

SelectionSpan token_span_at_offset(std::u32string_view text, Offset offset) {
    if (text.empty()) return {0, 0, ""};
    offset = clamp_offset(offset, 0, length_of(text));
    if (offset < length_of(text) && word_at(text, offset)) return word_through(text, offset);
    // An offset just behind a word still finds it: offset 3 in "mot " is a space, so the character
    // at 2 leads to {0, 3, "mot"}.
    if (offset > 0 && word_at(text, offset - 1)) return word_through(text, offset - 1);
    return {offset, offset, ""};
}

bool cursor_inside_quotes(std::u32string_view text, Offset cursor) {
    const auto before = text.substr(0, static_cast<std::size_t>(clamp_offset(cursor, 0, length_of(text))));
    // Only the straight quote counts, and an odd number before the cursor means that one is still
    // open.
    return std::count(before.begin(), before.end(), U'"') % 2 == 1;
}

std::string capture_short_span_replacement(std::u32string_view text, Offset start, Offset cursor) {
    // A start outside the text gives no replacement, whereas the cursor is merely clamped, to no
    // less than start.
    if (text.empty() || start < 0 || start > length_of(text)) return "";
    cursor = clamp_offset(cursor, start, length_of(text));
    std::string cleaned = morlisse::safe_token_clean(slice(text, start, cursor));
    if (cleaned.empty()) return "";
    const std::size_t tokens = morlisse::extract_tokens(cleaned).size();
    if (tokens < 1 || tokens > 3) return "";
    // The limit of 18 applies to the compact key in characters, not to the cleaned text or its
    // bytes.
    if (morlisse::utf8_length(morlisse::compact_token_key(cleaned)) > 18) return "";
    return cleaned;
}

bool selection_allows_suggestion_menu(std::u32string_view text, const std::optional<OffsetRange>& selection,
                                      const std::function<bool(std::string_view)>& short_span_test) {
    if (!selection) return true;
    if (selection->end <= selection->start) return false;
    const Offset start = clamp_offset(selection->start, 0, length_of(text));
    const std::string selected = slice(text, start, clamp_offset(selection->end, start, length_of(text)));
    if (morlisse::extract_tokens(selected).size() == 1) return true;
    // An empty short_span_test is allowed; a selection that is not exactly one token is then
    // refused.
    return short_span_test && short_span_test(selected);
}

// Tries the candidates in a fixed order: the recomposition span, unchecked against the text, then
// the selection or word at the cursor, the word ahead, the word behind. With the cursor at 3 in
// "le  monde", both neighbours are spaces, so the search skips to 4 and gives {4, 9, "monde"}.
SelectionSpan suggestion_span_for_edit(std::u32string_view text, Offset cursor,
                                       const std::optional<OffsetRange>& selection,
                                       const std::optional<SelectionSpan>& recomposition_span) {
    if (recomposition_span) return *recomposition_span;
    cursor = clamp_offset(cursor, 0, length_of(text));
    SelectionSpan around = token_span_around_cursor(text, cursor, selection);
    if (!around.text.empty()) return around;
    Offset next = cursor;
    while (next < length_of(text) && morlisse::is_white_space(text[static_cast<std::size_t>(next)])) ++next;
    if (next < length_of(text)) {
        SelectionSpan ahead = token_span_at_offset(text, next);
        if (!ahead.text.empty()) return ahead;
    }
    if (cursor > 0) {
        // Reaches back over a single separator at most: after "mot " it finds "mot", but after two
        // spaces it finds nothing and the span stays empty.
        SelectionSpan behind = token_span_at_offset(text, cursor - 1);
        if (!behind.text.empty()) return behind;
    }
    return {cursor, cursor, ""};
}

// Words here are bounded by white space alone, so attached punctuation goes with them. In "un mot
// " with the cursor at 8, the first loop stops at 6 and the second at 3, giving {3, 8}.
OffsetRange previous_word_deletion(std::u32string_view text, Offset cursor) {
    cursor = clamp_offset(cursor, 0, length_of(text));
    Offset start = cursor;
    while (start > 0 && morlisse::is_white_space(text[static_cast<std::size_t>(start - 1)])) --start;
    while (start > 0 && !morlisse::is_white_space(text[static_cast<std::size_t>(start - 1)])) --start;
    return {start, cursor};
}

NormalizationPlan plan_buffer_normalization(std::u32string_view text, Offset start, Offset end) {
    const Offset size = length_of(text);
    const Offset left = clamp_offset(start, 0, size);
    const Offset right = clamp_offset(end, left, size);

    NormalizationPlan plan;
    // Takes in one character before the edit, then moves back while the window would begin with a
    // combining mark, so that a mark is not cut off from its base. For "cafe" followed by U+0301,
    // an edit at {4, 5} starts the window at 3, on the "e".
    plan.window_start = std::max<Offset>(0, left - 1);
    while (plan.window_start > 0 && combining(text[static_cast<std::size_t>(plan.window_start)])) --plan.window_start;
    plan.window_end = std::min(size, right + 1);
    while (plan.window_end < size && combining(text[static_cast<std::size_t>(plan.window_end)])) ++plan.window_end;

    const std::string window = slice(text, plan.window_start, plan.window_end);
    plan.normalized_window = morlisse::normalize_user_text(window);
    plan.changed = plan.normalized_window != window;
    // Normalizing can change the length, so the edit's right end is found by normalizing the
    // window's text up to `right` and counting the result. If window_start is 3 and that text
    // shrinks from two characters to one, new_right is 4, not 5.
    const std::string head = morlisse::normalize_user_text(slice(text, plan.window_start, right));
    plan.new_right = plan.window_start + static_cast<Offset>(morlisse::utf8_length(head));
    return plan;
}

}  // namespace ostrane
