// The window's buffer helpers on a real text buffer: canonical form around each edit, cursor placement, what is
// written under the buffer-update flag, and one deferred scroll for many requests.
#include <gtest/gtest.h>

#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using testing::pump_pending;
using testing::shared_window;

class WindowBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = &shared_window();
        window->buffer->set_text("");
        pump_pending();
        // Buffer signals seen while the window writes, and the flag at that moment.
        connection = window->buffer->signal_changed().connect(
            [this] { flags_seen.push_back(CamborinWindowProbe::buffer_update(*window)); });
    }
    void TearDown() override {
        connection.disconnect();
        window->buffer->set_text("");
        pump_pending();
    }

    void set_text(const std::string& text, int cursor) {
        connection.block();
        window->buffer->set_text(text);
        window->buffer->place_cursor(window->buffer->get_iter_at_offset(cursor));
        connection.unblock();
        flags_seen.clear();
    }
    void select(int start, int end) {
        window->buffer->select_range(window->buffer->get_iter_at_offset(start),
                                     window->buffer->get_iter_at_offset(end));
    }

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
    const std::vector<Case> cases = {
        {"combining acute after e", "cafe", 4, "\u0301", "café", 4},
        {"letter before a combining mark", "\u0301x", 0, "e", "éx", 1},
        {"typographic apostrophe", "l", 1, "’été", "l'été", 5},
        {"plain text in the middle", "ab", 1, "xyz", "axyzb", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_text(c.text, c.cursor);
        window->_insert_text_at_cursor(c.inserted);
        EXPECT_EQ(window->_current_text(), c.expected);
        EXPECT_EQ(window->_cursor_offset(), c.expected_cursor);
        EXPECT_FALSE(CamborinWindowProbe::buffer_update(*window));
        for (bool flag : flags_seen) EXPECT_TRUE(flag) << "a write of the window was seen as the user's";
    }
}

TEST_F(WindowBufferTest, InsertingOverASelectionReplacesIt) {
    set_text("le chat noir", 0);
    select(3, 7);
    window->_insert_text_at_cursor("chien");
    EXPECT_EQ(window->_current_text(), "le chien noir");
    EXPECT_EQ(window->_cursor_offset(), 8);
    EXPECT_FALSE(window->_has_selection());
}

TEST_F(WindowBufferTest, ReplacingASpanGivesTheOffsetAfterTheNormalisedText) {
    set_text("un ete chaud", 12);
    EXPECT_EQ(window->_replace_buffer_span(3, 6, "e\u0301te\u0301"), 6);
    EXPECT_EQ(window->_current_text(), "un été chaud");
    EXPECT_FALSE(CamborinWindowProbe::buffer_update(*window));
    // Offsets beyond the text are clamped.
    EXPECT_EQ(window->_replace_buffer_span(10, 99, "!"), 11);
    EXPECT_EQ(window->_current_text(), "un été cha!");
}

TEST_F(WindowBufferTest, NormalisingPutsBackTheFlagItFound) {
    set_text("e\u0301", 2);
    CamborinWindowProbe::buffer_update(*window) = true;
    EXPECT_EQ(window->_normalize_buffer_window(0, 2), 1);
    EXPECT_TRUE(CamborinWindowProbe::buffer_update(*window));
    CamborinWindowProbe::buffer_update(*window) = false;
    EXPECT_EQ(window->_current_text(), "é");
}

TEST_F(WindowBufferTest, DeletionsAreTheUsersOwnEdits) {
    set_text("Bonjour le  ", 12);
    window->_delete_previous_word_in_buffer();
    EXPECT_EQ(window->_current_text(), "Bonjour ");
    EXPECT_EQ(window->_cursor_offset(), 8);
    for (bool flag : flags_seen) EXPECT_FALSE(flag);

    set_text("abc", 0);
    window->_delete_previous_word_in_buffer();
    EXPECT_EQ(window->_current_text(), "abc");

    set_text("un deux trois", 0);
    select(3, 8);
    window->_delete_previous_word_in_buffer();
    EXPECT_EQ(window->_current_text(), "un trois");
    EXPECT_EQ(window->_cursor_offset(), 3);

    window->_delete_selection_in_buffer();  // nothing selected
    EXPECT_EQ(window->_current_text(), "un trois");
}

TEST_F(WindowBufferTest, QueriesCountCharacters) {
    set_text("Où été  \n", 3);
    EXPECT_EQ(window->_cursor_offset(), 3);
    EXPECT_EQ(window->_logical_text_end_offset(), 6);
    EXPECT_EQ(window->_token_span_around_cursor(), (SelectionSpan{3, 6, "été"}));
    EXPECT_EQ(window->_last_word_span(), (SelectionSpan{3, 6, "été"}));
    EXPECT_EQ(window->_token_span_at_offset(2), (SelectionSpan{0, 2, "Où"}));
    select(0, 2);
    EXPECT_EQ(window->_selection_offsets(), (OffsetRange{0, 2}));
    EXPECT_TRUE(window->_selection_allows_suggestion_menu());
    select(4, 4);  // collapsed: no selection
    EXPECT_FALSE(window->_has_selection());
    EXPECT_EQ(window->_suggestion_span_for_edit(), (SelectionSpan{3, 6, "été"}));
}

TEST_F(WindowBufferTest, RepositioningClampsAndScrollsOnce) {
    set_text("abc", 0);
    window->_reposition_cursor(-5);
    EXPECT_EQ(window->_cursor_offset(), 0);
    window->_reposition_cursor(10);
    EXPECT_EQ(window->_cursor_offset(), 3);

    // Requests within one main-loop turn make one scroll, bottom-aligned when any asked for it.
    MainLoopSource& scroll = CamborinWindowProbe::cursor_scroll_source(*window);
    const guint pending = scroll.id();
    ASSERT_NE(pending, 0U);
    window->_ensure_cursor_visible();
    window->_scroll_cursor_onscreen(true);
    window->_scroll_cursor_onscreen(false);
    EXPECT_EQ(scroll.id(), pending);
    EXPECT_TRUE(CamborinWindowProbe::cursor_scroll_align_bottom(*window));
    pump_pending();
    EXPECT_FALSE(scroll.pending());
    EXPECT_FALSE(CamborinWindowProbe::cursor_scroll_align_bottom(*window));
}

TEST_F(WindowBufferTest, ALongTextScrollsTheCursorIntoView) {
    std::string text;
    for (int line = 0; line < 200; ++line) text += "ligne " + std::to_string(line) + "\n";
    set_text(text, 0);
    window->text_view->set_sensitive(true);
    testing::pump_for(std::chrono::milliseconds(100));
    Gdk::Rectangle before;
    window->text_view->get_visible_rect(before);

    window->_reposition_cursor(static_cast<std::int64_t>(text.size()));
    const auto cursor_in_view = [&] {
        Gdk::Rectangle visible;
        window->text_view->get_visible_rect(visible);
        Gdk::Rectangle cursor;
        window->text_view->get_iter_location(window->buffer->get_insert()->get_iter(), cursor);
        return cursor.get_y() >= visible.get_y() &&
               cursor.get_y() + cursor.get_height() <= visible.get_y() + visible.get_height();
    };
    EXPECT_TRUE(testing::pump_until(cursor_in_view));
    Gdk::Rectangle after;
    window->text_view->get_visible_rect(after);
    EXPECT_GT(after.get_y(), before.get_y());
    window->text_view->set_sensitive(false);
}

}  // namespace
}  // namespace ostrane
