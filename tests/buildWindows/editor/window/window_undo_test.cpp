// Undo and redo in the window: one step per key, the return reasons on the status line, the redo stack emptied by
// a new key, the engine's learning taken back and put back with the text, the report of an automatic correction
// that an undo rejected, made on the next idle turn, a word typed in front of the text undone after it was left
// without being committed again, and one step for each edit the text view makes on its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using test_support::press_key;
using test_support::pump_pending;
using test_support::ready_window;
using test_support::refreshed;
using test_support::type_text;

constexpr guint CTRL = GDK_CONTROL_MASK;

TEST(WindowUndoTest, EachKeyIsOneStepAndTheStatusSaysWhichWay) {
    CamborinWindow& window = ready_window();
    EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | undo_vide");
    EXPECT_TRUE(press_key(window, GDK_KEY_y, CTRL));
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | redo_vide");

    type_text(window, "le chat");
    EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
    EXPECT_EQ(window.buffer->get_text(), "le cha");
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | undo:composition_input");
    EXPECT_TRUE(press_key(window, GDK_KEY_Y, CTRL));
    EXPECT_EQ(window.buffer->get_text(), "le chat");
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | redo:undo_retour");
    EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | undo:redo_retour");
    EXPECT_EQ(window.buffer->get_text(), "le cha");
    // Ctrl+Shift+Z redoes.
    EXPECT_TRUE(press_key(window, GDK_KEY_Z, CTRL | GDK_SHIFT_MASK));
    EXPECT_EQ(window.buffer->get_text(), "le chat");

    // The engine goes on from the restored text; a new key empties the redo stack.
    EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
    EXPECT_FALSE(window.undo_history.redo_stack.empty());
    type_text(window, "t ");
    EXPECT_EQ(window.buffer->get_text(), "le chat ");
    EXPECT_TRUE(window.undo_history.redo_stack.empty());
}

TEST(WindowUndoTest, UndoTakesBackWhatTheEngineLearnedAndRedoPutsItBack) {
    CamborinWindow& window = ready_window();
    type_text(window, "le ");
    const auto learned = [&] {
        return window.engine->use(
            [](morlisse::RealTimeEngine& core) { return core.learned->exact_pair_active("chta", "chat"); });
    };
    ASSERT_FALSE(learned());
    // An action that made the engine learn: its snapshot is taken first, then the engine learns and the text changes.
    CamborinWindowProbe::push_undo_snapshot(window, "composition_input");
    const auto outcome = window.engine->use(
        [](morlisse::RealTimeEngine& core) { return core.observe_manual_replacement("chta", "chat"); });
    ASSERT_EQ(outcome.first, "correction_confirmee");
    CamborinWindowProbe::set_buffer_text(window, "le chat ");
    ASSERT_TRUE(learned());

    EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
    EXPECT_EQ(window.buffer->get_text(), "le ");
    EXPECT_FALSE(learned());
    EXPECT_TRUE(press_key(window, GDK_KEY_y, CTRL));
    EXPECT_TRUE(learned());
    EXPECT_EQ(window.buffer->get_text(), "le chat ");
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | redo:undo_retour");
}

TEST(WindowUndoTest, UndoingAnAutomaticCorrectionReportsItsRejectionOnTheNextIdleTurn) {
    CamborinWindow& window = ready_window();
    window.engine->use([](morlisse::RealTimeEngine& core) { return core.observe_manual_replacement("chta", "chat"); });
    const auto rejections = [&] {
        return window.engine->use([](morlisse::RealTimeEngine& core) {
            const auto best = core.learned->best_for("chta");
            return best ? best->auto_reject_count : -1.0;
        });
    };
    const double before = rejections();
    ASSERT_GE(before, 0.0);
    // The word as typed, then the engine's correction of it remembered at its span.
    CamborinWindowProbe::set_buffer_text(window, "le chta ");
    CamborinWindowProbe::rebuild_state_from_buffer(window);
    CamborinWindowProbe::push_undo_snapshot(window, "composition_input");
    CamborinWindowProbe::set_buffer_text(window, "le chat ");
    CamborinWindowProbe::recent_auto_applied_tokens(window) = {
        {"chta", "chat", 3, 7, g_get_real_time() / 1000, "commit_lexical_apply", ""}};

    EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
    EXPECT_EQ(window.buffer->get_text(), "le chta ");
    EXPECT_TRUE(CamborinWindowProbe::recent_auto_applied_tokens(window).empty());
    EXPECT_EQ(rejections(), before) << "reported later, not during the undo";
    pump_pending();
    EXPECT_EQ(rejections(), before + 1.0);
}

// Keys typed at a person's pace: the refresh each key starts runs before the next key.
void type_slowly(CamborinWindow& window, const std::string& text) {
    for (const char32_t c : morlisse::utf8_decode(text)) {
        press_key(window, test_support::keyval_for_char(c));
        ASSERT_TRUE(refreshed(window));
    }
}

void press_and_settle(CamborinWindow& window, guint keyval, guint modifiers = 0) {
    press_key(window, keyval, modifiers);
    ASSERT_TRUE(refreshed(window));
}

std::string text_of(CamborinWindow& window) { return window.buffer->get_text().raw(); }

// A word typed on a new first line, above "le chat dort", then left: its commit is one step, which an undo takes
// back without committing the word a second time, and which redo brings back.
TEST(WindowUndoTest, AWordTypedInFrontOfTheTextAndLeftIsUndoneAndRedoneOnce) {
    const std::string below = "\nle chat dort";
    struct Row {
        const char* how;
        std::string typed;      // on the new first line
        std::string committed;  // that line once left
        std::function<void(CamborinWindow&)> leave;
    };
    const std::vector<Row> rows = {
        {"Ctrl+End", "cest", "c'est", [](CamborinWindow& w) { press_and_settle(w, GDK_KEY_End, CTRL); }},
        {"a click below the text", "cest", "c'est",
         [](CamborinWindow& w) {
             test_support::click_at(w, w.buffer->get_char_count());
             ASSERT_TRUE(refreshed(w));
         }},
        {"an arrow", "cest", "c'est", [](CamborinWindow& w) { press_and_settle(w, GDK_KEY_Down); }},
        {"Ctrl+End, after a first word", "bonjour cest", "bonjour c'est",
         [](CamborinWindow& w) { press_and_settle(w, GDK_KEY_End, CTRL); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        CamborinWindow& window = ready_window();
        type_text(window, "le chat dort");
        press_and_settle(window, GDK_KEY_Home);
        press_and_settle(window, GDK_KEY_Return);
        press_and_settle(window, GDK_KEY_Up);
        type_slowly(window, row.typed);
        ASSERT_TRUE(window.recomposition_episode);
        row.leave(window);
        ASSERT_EQ(text_of(window), row.committed + below);
        const std::int64_t cursor = CamborinWindowProbe::cursor_offset(window);

        EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
        EXPECT_EQ(text_of(window), row.typed + below);
        EXPECT_TRUE(window.status_label->get_text().raw().ends_with("| keep | undo:bounded_delimiter"))
            << window.status_label->get_text();
        ASSERT_TRUE(refreshed(window));
        EXPECT_EQ(text_of(window), row.typed + below) << "nothing committed again";
        EXPECT_FALSE(window.recomposition_episode);

        EXPECT_TRUE(press_key(window, GDK_KEY_y, CTRL));
        EXPECT_EQ(text_of(window), row.committed + below);
        EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), cursor);
        ASSERT_TRUE(refreshed(window));
        EXPECT_EQ(text_of(window), row.committed + below);
    }
}

// A middle click: the primary selection's text goes in where the click lands.
void middle_click_paste(CamborinWindow& window, int offset, const std::string& primary) {
    Gtk::Clipboard::get(GDK_SELECTION_PRIMARY)->set_text(primary);
    Gdk::Rectangle where;
    window.text_view->get_iter_location(window.buffer->get_iter_at_offset(offset), where);
    int x = 0;
    int y = 0;
    window.text_view->buffer_to_window_coords(Gtk::TEXT_WINDOW_TEXT, where.get_x(), where.get_y(), x, y);
    GdkWindow* text_window = gtk_text_view_get_window(window.text_view->gobj(), GTK_TEXT_WINDOW_TEXT);
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(text_window));
        event->button.button = 2;
        event->button.x = x + 1;
        event->button.y = y + where.get_height() / 2.0;
        event->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(window.text_view->gobj()), event);
        gdk_event_free(event);
    }
}

// Edits the text view makes on its own, after "le chat dort bien" was typed: each is one undo step, which takes back
// that edit alone (the last letter typed stays), and redo makes it again.
TEST(WindowUndoTest, EachEditOfTheTextViewIsOneStep) {
    const std::string typed = "le chat dort bien";
    struct Row {
        const char* what;
        std::function<void(CamborinWindow&)> edit;
        std::string after;
    };
    const std::vector<Row> rows = {
        {"a cut of the line",
         [](CamborinWindow& w) {
             press_and_settle(w, GDK_KEY_Home, GDK_SHIFT_MASK);
             press_and_settle(w, GDK_KEY_x, CTRL);
         },
         ""},
        {"Ctrl+Delete at the start",
         [](CamborinWindow& w) {
             press_and_settle(w, GDK_KEY_Home);
             press_and_settle(w, GDK_KEY_Delete, CTRL);
         },
         " chat dort bien"},
        {"a middle-click paste",
         [](CamborinWindow& w) {
             middle_click_paste(w, 3, "gros ");
             ASSERT_TRUE(test_support::pump_until([&] { return w.buffer->get_char_count() > 17; }));
             ASSERT_TRUE(refreshed(w));
         },
         "le gros chat dort bien"},
        {"a word dropped elsewhere (its insertion and its removal)",
         [](CamborinWindow& w) {
             w.buffer->begin_user_action();
             w.buffer->insert_interactive(w.buffer->end(), " chat", true);
             w.buffer->erase_interactive(w.buffer->get_iter_at_offset(2), w.buffer->get_iter_at_offset(7), true);
             w.buffer->end_user_action();
             ASSERT_TRUE(refreshed(w));
         },
         "le dort bien chat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CamborinWindow& window = ready_window();
        type_text(window, typed);
        ASSERT_TRUE(refreshed(window));
        row.edit(window);
        ASSERT_EQ(text_of(window), row.after);
        const std::int64_t cursor = CamborinWindowProbe::cursor_offset(window);

        EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
        EXPECT_EQ(text_of(window), typed);
        EXPECT_TRUE(window.status_label->get_text().raw().ends_with("| keep | undo:native_edit"))
            << window.status_label->get_text();
        EXPECT_TRUE(press_key(window, GDK_KEY_y, CTRL));
        EXPECT_EQ(text_of(window), row.after);
        EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), cursor);
        // Undone again, then the last typed key: the edit took exactly one step.
        EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
        EXPECT_TRUE(press_key(window, GDK_KEY_z, CTRL));
        EXPECT_EQ(text_of(window), typed.substr(0, typed.size() - 1));
    }
}

}  // namespace
}  // namespace ostrane
