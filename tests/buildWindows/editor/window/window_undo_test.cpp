// Undo and redo in the window: one step per key, the return reasons on the status line, the redo stack emptied by
// a new key, the engine's learning taken back and put back with the text, and the report of an automatic correction
// that an undo rejected, made on the next idle turn.
#include <gtest/gtest.h>

#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using test_support::press_key;
using test_support::pump_pending;
using test_support::ready_window;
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

}  // namespace
}  // namespace ostrane
