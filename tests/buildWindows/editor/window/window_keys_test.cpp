// The key router away from the live end: a selection is replaced in place, text typed inside earlier text goes in
// as it is (edition mode) and typing returns to the engine once the cursor is back at the end; paste, Escape and
// the navigation keys.
#include <gtest/gtest.h>

#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using test_support::press_key;
using test_support::pump_until;
using test_support::ready_window;
using test_support::type_text;

// Whether the editor's router passes the key on to the text view.
bool passed_on(CamborinWindow& window, guint keyval) {
    GdkEventKey event = test_support::key_event(window, keyval);
    return !window.on_key_press(&event);
}

void select(CamborinWindow& window, int start, int end) {
    window.buffer->select_range(window.buffer->get_iter_at_offset(start), window.buffer->get_iter_at_offset(end));
}

TEST(WindowKeysTest, ASelectionIsReplacedByTheTypedText) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat noir ");
    select(window, 3, 7);
    EXPECT_TRUE(press_key(window, GDK_KEY_c));
    EXPECT_EQ(window.buffer->get_text(), "le c noir ");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), 4);
    EXPECT_TRUE(window.edit_mode);
    ASSERT_FALSE(window.undo_history.undo_stack.empty());
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "selection_replace");

    // Undo brings the word and the selection back.
    EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), "le chat noir ");
    EXPECT_EQ(CamborinWindowProbe::selection_offsets(window), (OffsetRange{3, 7}));
    EXPECT_EQ(window.status_label->get_text(), "\u00e9dition | keep | undo:selection_replace");
}

TEST(WindowKeysTest, TabOnASelectionOfManyWordsOpensNoMenu) {
    CamborinWindow& window = ready_window();
    type_text(window, "un deux trois quatre ");
    select(window, 0, 20);
    EXPECT_TRUE(press_key(window, GDK_KEY_Tab));
    EXPECT_EQ(window.status_label->get_text(), "\u00e9dition | keep | menu_bloque_selection_multiple");
    EXPECT_EQ(window.buffer->get_text(), "un deux trois quatre ");
}

TEST(WindowKeysTest, TypingInsideTheTextEditsItInPlaceThenTheEndComposesAgain) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat dort bien ");
    // The cursor inside "chat", far from the end: edition mode; the letter goes in as typed.
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(5));
    EXPECT_TRUE(press_key(window, GDK_KEY_x));
    EXPECT_TRUE(window.edit_mode);
    EXPECT_EQ(window.buffer->get_text(), "le chxat dort bien ");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), 6);
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "edit_insert");
    EXPECT_TRUE(window.status_label->get_text().raw().starts_with("\u00e9dition | keep | ")) << window.status_label->get_text();

    // Back at the end (End goes to the text view): composition again, the engine state rebuilt from the buffer.
    EXPECT_TRUE(passed_on(window, GDK_KEY_End));
    press_key(window, GDK_KEY_End);
    ASSERT_TRUE(pump_until([&] { return !window.edit_mode; }));
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | mode_composition");
    EXPECT_EQ(window.state->committed_text, "le chxat dort bien ");
    type_text(window, "ce n est ");
    EXPECT_EQ(window.buffer->get_text(), "le chxat dort bien ce n'est ");
}

TEST(WindowKeysTest, PasteGoesInAsItIsWhereTheCursorStandsWhenTheTextArrives) {
    CamborinWindow& window = ready_window();
    type_text(window, "Le ");
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text("bone idee\r\nn est\rpas");
    pump_until([] { return Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_is_text_available(); });
    EXPECT_TRUE(press_key(window, GDK_KEY_v, GDK_CONTROL_MASK));
    ASSERT_TRUE(pump_until([&] { return window.status_label->get_text() == "composition | keep | collage"; }));
    // Line ends made LF; nothing corrected; the engine continues from the pasted text.
    EXPECT_EQ(window.buffer->get_text(), "Le bone idee\nn est\npas");
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "paste");
    EXPECT_EQ(window.state->raw_active, "pas");
    type_text(window, " ");
    EXPECT_EQ(window.buffer->get_text(), "Le bone idee\nn est\npas ");

    // When the text arrives, the cursor and the selection of that moment count.
    select(window, 3, 7);
    CamborinWindowProbe::insert_pasted_text(window, "belle");
    EXPECT_EQ(window.buffer->get_text(), "Le belle idee\nn est\npas ");
    // An empty clipboard changes nothing.
    const std::size_t steps = window.undo_history.undo_stack.size();
    CamborinWindowProbe::insert_pasted_text(window, "");
    EXPECT_EQ(window.undo_history.undo_stack.size(), steps);
}

TEST(WindowKeysTest, EscapeNeverReachesTheTextViewAndArrowsAlwaysDo) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat");
    EXPECT_TRUE(press_key(window, GDK_KEY_Escape));
    EXPECT_TRUE(passed_on(window, GDK_KEY_Left));
    press_key(window, GDK_KEY_Left);
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), 6);
    select(window, 0, 2);
    EXPECT_TRUE(press_key(window, GDK_KEY_Escape));
    EXPECT_EQ(window.buffer->get_text(), "le chat");
}

}  // namespace
}  // namespace ostrane
