// The window's keys. The editor's text view hands every key to the editor's router (editor_key_router.hpp); the
// window itself sees each key first, for its own keys (core/window_keys.hpp: Alt+Enter, F12, F1, Esc, the Alt look
// of the send button).
#include <exception>
#include <iostream>

#include "buildWindows/editor/core/window_keys.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

namespace {

// A key value without a name, or without a character (an arrow, for instance), leaves that field
// as KeyPress initialises it. GDK reports Alt as MOD1, and Meta is a separate bit.
KeyPress key_press_of(const GdkEventKey& event) {
    KeyPress press;
    if (const char* name = gdk_keyval_name(event.keyval)) press.key_name = name;
    if (const guint32 character = gdk_keyval_to_unicode(event.keyval)) press.character = character;
    press.control = (event.state & GDK_CONTROL_MASK) != 0;
    press.meta = (event.state & GDK_META_MASK) != 0;
    press.shift = (event.state & GDK_SHIFT_MASK) != 0;
    press.alt = (event.state & GDK_MOD1_MASK) != 0;
    return press;
}

std::string key_name_of(const GdkEventKey& event) {
    // GDK returns null for a key value it has no name for, and a std::string must not be built
    // from null.
    const char* name = gdk_keyval_name(event.keyval);
    return name != nullptr ? name : "";
}

}  // namespace

// ---- The editor's keys ---------------------------------------------------------------------------------------------

bool CamborinWindow::on_key_press(GdkEventKey* event) {
    try {
        // The raw key value travels beside the KeyPress, which holds the key's name and character
        // but not its number.
        return _key_router.route(key_press_of(*event), event->keyval);
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] touche " << (gdk_keyval_name(event->keyval) ? gdk_keyval_name(event->keyval) : "?")
                  << ": " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "[ostrane] touche: erreur inconnue" << std::endl;
    }
    // After a failure the key counts as handled, so the text view does not also apply it on top of
    // whatever the router had already changed. The window's handler below does the opposite.
    return true;
}

// ---- The window's own keys -----------------------------------------------------------------------------------------

bool CamborinWindow::on_window_key_press(GdkEventKey* event) {
    try {
        const std::string name = key_name_of(*event);
        // The decision is taken from a snapshot of the window, and the actions follow from its
        // result. The null test on the text view matters: with no view and no focused widget, two
        // null pointers would compare equal and pass for focus in the editor.
        const WindowKeyDecision decision = decide_window_key_press({
            .key_name = name,
            .alt_held = (event->state & GDK_MOD1_MASK) != 0,
            .focus_in_editor = text_view != nullptr && get_focus() == text_view,
            .trace_enabled = _debug_input_trace_enabled,
            .help_visible = _help_overlay_visible(),
            .send_sensitive =
                chromium_projection_send_button != nullptr && chromium_projection_send_button->is_sensitive(),
        });
        // The Alt look is applied apart from the action, so a key can change the button's look
        // with action none.
        if (decision.alt_visual_on) _set_chromium_alt_visual(true);
        switch (decision.action) {
            case WindowKeyAction::send_and_submit:
                // The flag is set before the click because clicked() runs the button's handlers
                // before it returns.
                _set_chromium_submit_after_click(true);
                chromium_projection_send_button->clicked();
                break;
            case WindowKeyAction::dump_trace:
                _dump_debug_input_trace("window_hotkey");
                break;
            case WindowKeyAction::toggle_help:
                _toggle_help_overlay_and_report();
                break;
            case WindowKeyAction::close_help:
                _close_help_overlay_and_report();
                break;
            case WindowKeyAction::none:
                break;
        }
        return decision.consumed;
    } catch (const std::exception& error) {
        report_handler_failure("touche fenêtre", &error);
    } catch (...) {
        report_handler_failure("touche fenêtre", nullptr);
    }
    // A failed window key is passed on, so the focused widget still receives it.
    return false;
}

bool CamborinWindow::on_window_key_release(GdkEventKey* event) {
    try {
        // GDK gives the modifiers as they were just before the event, so releasing Alt itself
        // still reports Alt as held. The key's name is therefore passed along with the bit.
        if (!alt_visual_kept_after_release(key_name_of(*event), (event->state & GDK_MOD1_MASK) != 0)) {
            _set_chromium_alt_visual(false);
        }
    } catch (const std::exception& error) {
        report_handler_failure("touche fenêtre", &error);
    } catch (...) {
        report_handler_failure("touche fenêtre", nullptr);
    }
    // Releases are watched here but not consumed.
    return false;
}

}  // namespace ostrane
