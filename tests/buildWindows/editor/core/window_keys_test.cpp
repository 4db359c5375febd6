/*
 * Checks the window's key decisions without opening a window. A key press, described by its name
 * and a few flags, goes in; out come whether the Alt look is on, which action to run, and whether
 * the key stops there or goes on to the focused widget. A second function decides if the Alt look
 * survives a key release.
 */
#include "buildWindows/editor/core/window_keys.hpp"

#include <gtest/gtest.h>

namespace ostrane {
namespace {

using A = WindowKeyAction;

TEST(WindowKeysTest, KeyPressDecisions) {
    struct Case {
        const char* name;
        WindowKeyPress press;
        bool alt_visual;
        A action;
        bool consumed;
    };
    // A row names only the flags that are on. Action and consumed are separate answers: Alt+Enter
    // without a field to send does nothing, yet is consumed so that the editor does not get the
    // Enter.
    const std::vector<Case> cases = {
        {"alt alone", {.key_name = "Alt_L"}, true, A::none, false},
        {"alt+enter sends", {.key_name = "Return", .alt_held = true, .send_sensitive = true}, true,
         A::send_and_submit, true},
        {"alt+keypad enter from the editor",
         {.key_name = "KP_Enter", .alt_held = true, .focus_in_editor = true, .send_sensitive = true}, true,
         A::send_and_submit, true},
        {"alt+enter without a field: consumed, nothing sent",
         {.key_name = "Return", .alt_held = true, .focus_in_editor = true}, true, A::none, true},
        {"enter alone", {.key_name = "Return"}, false, A::none, false},
        {"F1 in the editor goes to its router", {.key_name = "F1", .focus_in_editor = true}, false, A::none, false},
        {"F1 elsewhere", {.key_name = "F1"}, false, A::toggle_help, true},
        {"F12 with the trace on", {.key_name = "F12", .trace_enabled = true}, false, A::dump_trace, true},
        {"F12 with the trace off", {.key_name = "F12"}, false, A::none, false},
        {"Esc with help shown", {.key_name = "Escape", .help_visible = true}, false, A::close_help, true},
        {"Esc with help hidden", {.key_name = "Escape"}, false, A::none, false},
        {"Esc in the editor", {.key_name = "Escape", .focus_in_editor = true, .help_visible = true}, false, A::none,
         false},
        {"another key", {.key_name = "a"}, false, A::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowKeyDecision d = decide_window_key_press(c.press);
        EXPECT_EQ(d.alt_visual_on, c.alt_visual);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.consumed, c.consumed);
    }
}

TEST(WindowKeysTest, AltLookAfterRelease) {
    // Releasing either Alt key ends the look whatever the flag says; for another key the flag
    // alone decides.
    EXPECT_FALSE(alt_visual_kept_after_release("Alt_L", true));
    EXPECT_FALSE(alt_visual_kept_after_release("Alt_R", false));
    EXPECT_TRUE(alt_visual_kept_after_release("a", true));
    EXPECT_FALSE(alt_visual_kept_after_release("a", false));
}

}  // namespace
}  // namespace ostrane
