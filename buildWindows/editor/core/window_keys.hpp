// What the window does with a key before the focused widget sees it (Alt+Enter, F12, F1, Esc, the Alt look of the
// send button), decided without the toolkit.
//
//   const WindowKeyDecision d = decide_window_key_press({.key_name = "F1", .help_visible = false});
//   // d.action == WindowKeyAction::toggle_help, d.consumed
#pragma once

#include <string_view>

namespace ostrane {

struct WindowKeyPress {
    std::string_view key_name;      // GDK key name ("Return", "KP_Enter", "F1", "Escape", "Alt_L", ...)
    bool alt_held = false;          // the Alt modifier is down
    bool focus_in_editor = false;   // the editor's text view has the focus
    bool trace_enabled = false;     // the input trace is on
    bool help_visible = false;      // the help overlay is revealed
    bool send_sensitive = false;    // the projection send button exists and is sensitive
};

enum class WindowKeyAction {
    none,             // nothing here; see `consumed`
    send_and_submit,  // press the projection send button, submitting the page's form after the send
    dump_trace,       // write the input trace with the reason "window_hotkey"
    toggle_help,      // switch the help; status "aide_ouverte" when it was hidden, else "aide_fermee"
    close_help,       // hide the help; status "aide_fermee"
};

struct WindowKeyDecision {
    bool alt_visual_on = false;  // switch the send button's Alt look on
    WindowKeyAction action = WindowKeyAction::none;
    bool consumed = false;
};

WindowKeyDecision decide_window_key_press(const WindowKeyPress& press);

// Whether the send button keeps its Alt look after a key is released: only while another key than Alt is released
// with the Alt modifier still down.
bool alt_visual_kept_after_release(std::string_view key_name, bool alt_held);

}  // namespace ostrane
