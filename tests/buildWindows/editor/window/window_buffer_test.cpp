// The window's buffer helpers on a real text buffer: canonical form around each edit, cursor placement, what is
// written under the buffer-update flag, and one deferred scroll for many requests.
#include <gtest/gtest.h>

#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using test_support::pump_pending;
using test_support::shared_window;

// Every test works on the same shared window, so SetUp and TearDown both empty its buffer and run
// the pending main-loop work; otherwise text or a deferred scroll would leak into the next test.
// In between, a handler on the buffer's changed signal records the buffer-update flag, which is
// how the tests tell the window's own writes (flag up) from the user's edits (flag down).
class WindowBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = &shared_window();
        // Emptied before the handler is connected, so this write leaves no entry in flags_seen.
        window->buffer->set_text("");
        pump_pending();
        // Buffer signals seen while the window writes, and the flag at that moment.
        connection = window->buffer->signal_changed().connect(
            [this] { flags_seen.push_back(CamborinWindowProbe::buffer_update(*window)); });
    }
    void TearDown() override {
        // The handler captures this fixture while the window outlives it, so it has to go before
        // the buffer changes again.
        connection.disconnect();
        window->buffer->set_text("");
        pump_pending();
    }

    // Prepares a starting text without recording it: the handler is blocked during the write, then
    // unblocked for the action under test. The cursor is a character offset, not a byte offset.
    void set_text(const std::string& text, int cursor) {
        connection.block();
        window->buffer->set_text(text);
        window->buffer->place_cursor(window->buffer->get_iter_at_offset(cursor));
        connection.unblock();
        // Drops what an earlier case of the same test recorded, so a loop over cases judges each
        // one alone.
        flags_seen.clear();
    }
    // The insertion cursor goes to start and the other bound to end; equal offsets leave nothing
    // selected.
    void select(int start, int end) {
        window->buffer->select_range(window->buffer->get_iter_at_offset(start),
                                     window->buffer->get_iter_at_offset(end));
    }

    // Borrowed from shared_window(), not owned by the fixture.
    CamborinWindow* window = nullptr;
    sigc::connection connection;
    std::vector<bool> flags_seen;
};

TEST_F(WindowBufferTest, InsertionsAreMadeCanonicalAroundTheCursor) {
    struct Case {
        const char* name;
        std::string text;
        int cursor;
        std::string inserted;
        std::string expected;
        std::int64_t expected_cursor;
    };
    // The expected cursor counts characters after composition. In the first case the accent joins
    // the e already there, so the cursor stays at 4; in the third, four characters go in after
    // offset 1, giving 5.
    const std::vector<Case> cases = {
        {"combining acute after e", "cafe", 4, "\u0301", "café", 4},
        {"letter before a combining mark", "\u0301x", 0, "e", "éx", 1},
        {"typographic apostrophe", "l", 1, "’été", "l'été", 5},
        {"plain text in the middle", "ab", 1, "xyz", "axyzb", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.text, c.cursor);
        CamborinWindowProbe::insert_text_at_cursor(*window, c.inserted);
        EXPECT_EQ(CamborinWindowProbe::current_text(*window), c.expected);
        EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), c.expected_cursor);
        // The flag must be down again after the insertion, or the user's next edit would pass for
        // a write of the window.
        EXPECT_FALSE(CamborinWindowProbe::buffer_update(*window));
        for (bool flag : flags_seen) EXPECT_TRUE(flag) << "a write of the window was seen as the user's";
    }
}

TEST_F(WindowBufferTest, InsertingOverASelectionReplacesIt) {
    set_text("le chat noir", 0);
    // Characters 3 to 7 are "chat"; the five letters of "chien" then start at 3, which puts the
    // cursor at 8.
    select(3, 7);
    CamborinWindowProbe::insert_text_at_cursor(*window, "chien");
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "le chien noir");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), 8);
    EXPECT_FALSE(CamborinWindowProbe::has_selection(*window));
}

TEST_F(WindowBufferTest, ReplacingASpanGivesTheOffsetAfterTheNormalisedText) {
    set_text("un ete chaud", 12);
    // The replacement holds five code points but composes to the three of "été", so the returned
    // offset is 3 + 3 = 6, not 8.
    EXPECT_EQ(CamborinWindowProbe::replace_buffer_span(*window, 3, 6, "e\u0301te\u0301"), 6);
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "un été chaud");
    EXPECT_FALSE(CamborinWindowProbe::buffer_update(*window));
    // Offsets beyond the text are clamped.
    EXPECT_EQ(CamborinWindowProbe::replace_buffer_span(*window, 10, 99, "!"), 11);
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "un été cha!");
}

TEST_F(WindowBufferTest, NormalisingPutsBackTheFlagItFound) {
    set_text("e\u0301", 2);
    // Stands for a write already under way; normalising inside it must not lower the flag for the
    // rest of that write.
    CamborinWindowProbe::buffer_update(*window) = true;
    EXPECT_EQ(CamborinWindowProbe::normalize_buffer_window(*window, 0, 2), 1);
    EXPECT_TRUE(CamborinWindowProbe::buffer_update(*window));
    // Lowered by hand, because the window is shared with the tests that follow.
    CamborinWindowProbe::buffer_update(*window) = false;
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "é");
}

TEST_F(WindowBufferTest, DeletionsAreTheUsersOwnEdits) {
    // The two trailing blanks go with "le", while the blank before the word stays, leaving 8
    // characters.
    set_text("Bonjour le  ", 12);
    CamborinWindowProbe::delete_previous_word_in_buffer(*window);
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "Bonjour ");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), 8);
    for (bool flag : flags_seen) EXPECT_FALSE(flag);

    set_text("abc", 0);
    CamborinWindowProbe::delete_previous_word_in_buffer(*window);
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "abc");

    set_text("un deux trois", 0);
    // The selection "deux " is what goes, although the cursor stands at 3, just after "un ".
    select(3, 8);
    CamborinWindowProbe::delete_previous_word_in_buffer(*window);
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "un trois");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), 3);

    CamborinWindowProbe::delete_selection_in_buffer(*window);  // nothing selected
    EXPECT_EQ(CamborinWindowProbe::current_text(*window), "un trois");
}

TEST_F(WindowBufferTest, QueriesCountCharacters) {
    // Nine characters but more bytes, since ù and é take two each in UTF-8; a byte offset would
    // fail the checks below. The logical end is 6, before the blanks and the line end.
    set_text("Où été  \n", 3);
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), 3);
    EXPECT_EQ(CamborinWindowProbe::logical_text_end_offset(*window), 6);
    EXPECT_EQ(CamborinWindowProbe::token_span_around_cursor(*window), (SelectionSpan{3, 6, "été"}));
    EXPECT_EQ(CamborinWindowProbe::last_word_span(*window), (SelectionSpan{3, 6, "été"}));
    // Offset 2 is the blank right after "Où", and the word ending there is the one found.
    EXPECT_EQ(CamborinWindowProbe::token_span_at_offset(*window, 2), (SelectionSpan{0, 2, "Où"}));
    select(0, 2);
    EXPECT_EQ(CamborinWindowProbe::selection_offsets(*window), (OffsetRange{0, 2}));
    EXPECT_TRUE(CamborinWindowProbe::selection_allows_suggestion_menu(*window));
    select(4, 4);  // collapsed: no selection
    EXPECT_FALSE(CamborinWindowProbe::has_selection(*window));
    EXPECT_EQ(CamborinWindowProbe::suggestion_span_for_edit(*window), (SelectionSpan{3, 6, "été"}));
}

TEST_F(WindowBufferTest, RepositioningClampsAndScrollsOnce) {
    set_text("abc", 0);
    CamborinWindowProbe::reposition_cursor(*window, -5);
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), 0);
    CamborinWindowProbe::reposition_cursor(*window, 10);
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(*window), 3);

    // Requests within one main-loop turn make one scroll, bottom-aligned when any asked for it.
    MainLoopSource& scroll = CamborinWindowProbe::cursor_scroll_source(*window);
    // The repositionings above have already queued a scroll; its id is kept to show that later
    // requests join it.
    const guint pending = scroll.id();
    ASSERT_NE(pending, 0U);
    CamborinWindowProbe::ensure_cursor_visible(*window);
    CamborinWindowProbe::scroll_cursor_onscreen(*window, true);
    // A later request without bottom alignment must not cancel the earlier one that asked for it.
    CamborinWindowProbe::scroll_cursor_onscreen(*window, false);
    EXPECT_EQ(scroll.id(), pending);
    EXPECT_TRUE(CamborinWindowProbe::cursor_scroll_align_bottom(*window));
    pump_pending();
    EXPECT_FALSE(scroll.pending());
    // Running the scroll also resets the alignment, so the next request starts afresh.
    EXPECT_FALSE(CamborinWindowProbe::cursor_scroll_align_bottom(*window));
}

TEST_F(WindowBufferTest, ALongTextScrollsTheCursorIntoView) {
    std::string text;
    for (int line = 0; line < 200; ++line) text += "ligne " + std::to_string(line) + "\n";
    set_text(text, 0);
    window->text_view->set_sensitive(true);
    // Gives the view time to lay out the lines before its starting position is read.
    test_support::pump_for(std::chrono::milliseconds(100));
    Gdk::Rectangle before;
    window->text_view->get_visible_rect(before);

    // The text is plain ASCII, so its byte size is also its character count, the end of the
    // buffer.
    CamborinWindowProbe::reposition_cursor(*window, static_cast<std::int64_t>(text.size()));
    // Both rectangles are in buffer coordinates, so they compare directly; the whole height of the
    // cursor must fit.
    const auto cursor_in_view = [&] {
        Gdk::Rectangle visible;
        window->text_view->get_visible_rect(visible);
        Gdk::Rectangle cursor;
        window->text_view->get_iter_location(window->buffer->get_insert()->get_iter(), cursor);
        return cursor.get_y() >= visible.get_y() &&
               cursor.get_y() + cursor.get_height() <= visible.get_y() + visible.get_height();
    };
    // The scroll is deferred to the main loop, so the condition is polled instead of checked at
    // once.
    EXPECT_TRUE(test_support::pump_until(cursor_in_view));
    Gdk::Rectangle after;
    window->text_view->get_visible_rect(after);
    EXPECT_GT(after.get_y(), before.get_y());
}

// The window reads its text from a copy it keeps in step with its own writes: every change, the window's or the
// text view's own, must show in what it reads next.
TEST_F(WindowBufferTest, TheTextReadIsTheBuffersAfterEveryKindOfChange) {
    // Compares the window's reading with the buffer itself, then its last word with one computed
    // from a fresh decoding, so a stale copy shows up in either.
    auto same = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(CamborinWindowProbe::current_text(*window), window->buffer->get_text().raw());
        EXPECT_EQ(CamborinWindowProbe::last_word_span(*window).text,
                  last_word_span(morlisse::utf8_decode(window->buffer->get_text().raw())).text);
    };
    CamborinWindowProbe::set_buffer_text(*window, "le cha");
    same("a rendering");
    // Changing a to â alters the byte length but not the character count, so the two kinds of
    // offset part ways here.
    CamborinWindowProbe::set_buffer_text(*window, "le châté");
    same("a rendering that changes an accented letter");
    // Written straight to the buffer, past the window's helpers, as the text view does.
    window->buffer->insert(window->buffer->get_iter_at_offset(3), "petit ");
    same("the text view's own insertion");
    CamborinWindowProbe::set_buffer_text(*window, "le petit châté ");
    same("a rendering after it");
    window->buffer->erase(window->buffer->begin(), window->buffer->get_iter_at_offset(3));
    same("the text view's own deletion");
    CamborinWindowProbe::replace_buffer_span(*window, 0, 5, "grand");
    same("a replaced span");
    // The insertion below happens at the cursor, so it is put at the end first.
    window->buffer->place_cursor(window->buffer->end());
    CamborinWindowProbe::insert_text_at_cursor(*window, "’été");
    same("an insertion made canonical");
    CamborinWindowProbe::delete_previous_word_in_buffer(*window);
    same("a word deleted");
    window->buffer->set_text("");
    same("emptied");
    CamborinWindowProbe::set_buffer_text(*window, "\"cité\" ");
    same("a rendering into an emptied buffer");
}

}  // namespace
}  // namespace ostrane
