// The window's own keys (before the focused widget sees them), the help over the editor, and the removed words:
// kept from a rewrite, put back by their chip, undone, cleared.
#include <gtest/gtest.h>

#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using Probe = CamborinWindowProbe;
using test_support::press_key;
using test_support::pump_for;
using test_support::pump_until;
using test_support::ready_window;
using test_support::type_text;

// Whether the window's own handler consumes the key.
bool window_consumes(CamborinWindow& window, guint keyval, guint modifiers = 0) {
    GdkEventKey event = test_support::key_event(window, keyval, modifiers);
    return window.on_window_key_press(&event);
}

std::string status_of(CamborinWindow& window) { return window.status_label->get_text(); }

// Leaves the help hidden and taken off the editor, and the focus in the editor.
class HelpPutAway {
public:
    explicit HelpPutAway(CamborinWindow& window) : window_(window) {}
    ~HelpPutAway() {
        HelpOverlay& help = Probe::help_overlay(window_);
        if (help.visible()) help.toggle(false);
        pump_until([&] { return !help.attached(); });
        window_.text_view->grab_focus();
    }

private:
    CamborinWindow& window_;
};

TEST(WindowLevelKeysTest, OutsideTheEditorF1AndEscapeWorkTheHelp) {
    CamborinWindow& window = ready_window();
    HelpPutAway put_away(window);
    HelpOverlay& help = Probe::help_overlay(window);
    window.set_focus(*window.copy_button);
    ASSERT_FALSE(help.visible());

    EXPECT_FALSE(window_consumes(window, GDK_KEY_Escape));  // nothing to close
    EXPECT_FALSE(window_consumes(window, GDK_KEY_F12));     // the input trace is off
    EXPECT_FALSE(window_consumes(window, GDK_KEY_a));

    EXPECT_TRUE(window_consumes(window, GDK_KEY_F1));
    EXPECT_TRUE(help.visible());
    EXPECT_TRUE(help.attached());
    EXPECT_EQ(status_of(window), "composition | keep | aide_ouverte");
    EXPECT_TRUE(window_consumes(window, GDK_KEY_Escape));
    EXPECT_FALSE(help.visible());
    EXPECT_EQ(status_of(window), "composition | keep | aide_fermee");
    EXPECT_TRUE(pump_until([&] { return !help.attached(); }, std::chrono::seconds(2)));

    EXPECT_TRUE(window_consumes(window, GDK_KEY_F1));
    EXPECT_TRUE(window_consumes(window, GDK_KEY_F1));  // F1 again switches it off
    EXPECT_FALSE(help.visible());
    EXPECT_EQ(status_of(window), "composition | keep | aide_fermee");
}

TEST(WindowLevelKeysTest, InTheEditorKeysGoToItsRouterButAltEnterStopsAtTheWindow) {
    CamborinWindow& window = ready_window();
    HelpPutAway put_away(window);
    ASSERT_EQ(window.get_focus(), window.text_view);
    EXPECT_FALSE(window_consumes(window, GDK_KEY_F1));
    EXPECT_FALSE(window_consumes(window, GDK_KEY_Escape));

    // Delivered as the toolkit does: the editor's router opens and closes the help.
    EXPECT_TRUE(press_key(window, GDK_KEY_F1));
    EXPECT_TRUE(Probe::help_overlay(window).visible());
    EXPECT_EQ(status_of(window), "composition | keep | aide_ouverte");
    EXPECT_TRUE(press_key(window, GDK_KEY_Escape));
    EXPECT_FALSE(Probe::help_overlay(window).visible());

    // No browser field armed (the send button is insensitive): Alt+Enter sends nothing, and the editor never sees
    // the line break.
    type_text(window, "le chat");
    ASSERT_FALSE(window.chromium_projection_send_button->is_sensitive());
    EXPECT_TRUE(press_key(window, GDK_KEY_Return, GDK_MOD1_MASK));
    EXPECT_TRUE(press_key(window, GDK_KEY_KP_Enter, GDK_MOD1_MASK));
    EXPECT_EQ(window.buffer->get_text(), "le chat");
}

Gtk::Button* chip(CamborinWindow& window, std::size_t index) {
    const std::vector<Gtk::Widget*> children = window.removed_flow->get_children();
    if (index >= children.size()) return nullptr;
    auto* holder = dynamic_cast<Gtk::FlowBoxChild*>(children[index]);
    return holder != nullptr ? dynamic_cast<Gtk::Button*>(holder->get_child()) : nullptr;
}

TEST(RemovedWordsTest, AWordTakenOutComesBackByItsChipAndUndoTakesItOutAgain) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat ");
    Probe::record_removed_tokens(window, "le gros chat", "le chat");
    EXPECT_EQ(window.removed_tokens.words(), std::vector<std::string>{"gros"});
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés 1");
    EXPECT_TRUE(window.removed_footer_button->get_style_context()->has_class("active"));
    EXPECT_FALSE(window.removed_revealer->get_reveal_child());  // closed until asked

    window.removed_footer_button->clicked();
    EXPECT_TRUE(window.removed_revealer->get_reveal_child());
    EXPECT_TRUE(window.removed_content_revealer->get_reveal_child());
    EXPECT_EQ(window.removed_toggle_button->get_label(), "Enrouler");
    EXPECT_EQ(status_of(window), "composition | keep | mots_retires_ouverts");

    // At the start of the text the word goes in with one blank after it.
    window.buffer->place_cursor(window.buffer->begin());
    Gtk::Button* gros = chip(window, 0);
    ASSERT_NE(gros, nullptr);
    gros->clicked();
    EXPECT_EQ(window.buffer->get_text(), "gros le chat ");
    EXPECT_TRUE(status_of(window).ends_with(" | keep | mot_retabli")) << status_of(window);
    EXPECT_TRUE(window.removed_tokens.empty());
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés");
    EXPECT_FALSE(window.removed_revealer->get_reveal_child());  // an empty list closes the panel
    ASSERT_FALSE(window.undo_history.undo_stack.empty());
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "restore_removed_token");
    EXPECT_EQ(window.state->committed_text + window.state->display_active, "gros le chat ");

    // Undo takes the word out of the text and gives its chip back.
    EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), "le chat ");
    EXPECT_EQ(window.removed_tokens.words(), std::vector<std::string>{"gros"});
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés 1");
    EXPECT_EQ(window.removed_flow->get_children().size(), 1u);
}

TEST(RemovedWordsTest, AMergeByTheEngineKeepsBothWordsAndClearingEmptiesThem) {
    CamborinWindow& window = ready_window();
    type_text(window, "ce n est ");
    ASSERT_EQ(window.buffer->get_text(), "ce n'est ");
    EXPECT_EQ(window.removed_tokens.words(), (std::vector<std::string>{"n", "est"}));
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés 2");
    window.removed_toggle_button->clicked();
    EXPECT_TRUE(window.removed_revealer->get_reveal_child());
    window.removed_toggle_button->clicked();
    EXPECT_FALSE(window.removed_revealer->get_reveal_child());
    EXPECT_EQ(status_of(window), "composition | keep | mots_retires_fermes");

    window.removed_clear_button->clicked();
    EXPECT_TRUE(window.removed_tokens.empty());
    EXPECT_EQ(status_of(window), "composition | keep | mots_retires_nettoyes");
    EXPECT_EQ(window.removed_footer_button->get_label(), "Retirés");
    EXPECT_FALSE(window.removed_clear_button->get_sensitive());

    window.removed_footer_button->clicked();
    EXPECT_EQ(status_of(window), "composition | keep | aucun_mot_retire");
    EXPECT_FALSE(window.removed_revealer->get_reveal_child());
    pump_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace ostrane
