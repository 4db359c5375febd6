#include "buildWindows/editor/core/window_keys.hpp"

namespace ostrane {

namespace {

bool is_alt_key(std::string_view key_name) { return key_name == "Alt_L" || key_name == "Alt_R"; }

}  // namespace

WindowKeyDecision decide_window_key_press(const WindowKeyPress& press) {
    WindowKeyDecision decision;
    decision.alt_visual_on = is_alt_key(press.key_name) || press.alt_held;
    if (press.alt_held && (press.key_name == "Return" || press.key_name == "KP_Enter")) {
        // Consumed even when no field is armed: Alt+Enter never reaches the editor as a line break.
        if (press.send_sensitive) decision.action = WindowKeyAction::send_and_submit;
        decision.consumed = true;
        return decision;
    }
    // The editor's own key router handles F12, F1 and Esc the same way.
    if (press.focus_in_editor) return decision;
    if (press.key_name == "F12" && press.trace_enabled) {
        decision.action = WindowKeyAction::dump_trace;
        decision.consumed = true;
    } else if (press.key_name == "F1") {
        decision.action = WindowKeyAction::toggle_help;
        decision.consumed = true;
    } else if (press.key_name == "Escape" && press.help_visible) {
        decision.action = WindowKeyAction::close_help;
        decision.consumed = true;
    }
    return decision;
}

bool alt_visual_kept_after_release(std::string_view key_name, bool alt_held) {
    return !is_alt_key(key_name) && alt_held;
}

}  // namespace ostrane
