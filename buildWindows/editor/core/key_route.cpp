/*
 * Decides which action a key press triggers, as a set of ordered tests over a KeyRouteContext that
 * the caller fills in. Shortcuts are asked first, then the bubble and cursor, then the selection,
 * then the edition or composition mode. The first three stages can answer with nothing, which
 * hands the key on, while the mode stage always names a route. Nothing is stored between calls, so
 * the caller must set accept, text and the other flags before the stages that read them. Within a
 * stage the order of the tests is the priority, so moving a line can change what a key does.
 */
#include "buildWindows/editor/core/key_route.hpp"

namespace ostrane {

namespace {

// Matches a one-letter name in either case, since Shift or Caps Lock changes it: for 'v' the sum
// gives 'V'. The second argument must be a lower-case letter.
bool ascii_letter_is(std::string_view name, char lower) {
    return name.size() == 1 && (name[0] == lower || name[0] == lower - 'a' + 'A');
}

bool ctrl_v(const KeyClass& key) { return key.ctrl && ascii_letter_is(key.key_name, 'v'); }

bool ctrl_backspace(const KeyClass& key) { return key.ctrl && key.backspace; }

bool is_left_or_right(const KeyClass& key) { return key.key_name == "Left" || key.key_name == "Right"; }

// Up and Down always turn a bubble that takes arrows; Left and Right only one that sides with them.
bool arrow_turns_bubble(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    const bool turning_arrow = key.key_name == "Up" || key.key_name == "Down" ||
                               (is_left_or_right(key) && where.arrows_side_with_bubble);
    // A held modifier leaves the arrow to the navigation test, so Shift+Left or Ctrl+Left keeps
    // its cursor role even over a bubble.
    return where.suggestions_enabled && where.bubble_shown && !key.ctrl && !key.shift && !key.alt && turning_arrow &&
           where.arrow_capture_ready;
}

}  // namespace

std::optional<KeyRoute> route_editor_shortcut(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    // With the trace off, F12 matches nothing here and goes on to the later stages like an
    // ordinary key.
    if (key.key_name == "F12" && where.trace_enabled) return KeyRoute::dump_input_trace;
    if (key.key_name == "F1") return KeyRoute::toggle_help;
    // Comes before the bubble stage, so with both the help and a bubble on screen the first Escape
    // closes the help and the next one can reach the bubble.
    if (key.escape && where.help_visible) return KeyRoute::close_help;
    switch (history_shortcut(key)) {
        case HistoryShortcut::redo: return KeyRoute::redo;
        case HistoryShortcut::undo: return KeyRoute::undo;
        case HistoryShortcut::none: break;
    }
    return std::nullopt;
}

// Tab and a bare Shift are not in this test: a modifier must leave the accent waiting for the
// capital it helps to type.
bool key_drops_dead_key(const KeyClass& key) { return key.ctrl || is_editing_or_navigation_key(key); }

std::optional<KeyRoute> route_bubble_or_cursor_key(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    // Must precede the navigation test, which would take an arrow listed in NAVIGATION_KEYS and
    // move the cursor instead of turning the bubble.
    if (arrow_turns_bubble(where)) return KeyRoute::rotate_suggestion;
    // Asks bubble_visible and not bubble_shown, so Escape also closes a bubble that has no
    // recorded suggestion.
    if (key.escape && where.bubble_visible) return KeyRoute::close_suggestion;
    // Every remaining Escape ends here, so the later stages need no case for it.
    if (key.escape) return KeyRoute::swallow_escape;
    if (key.navigation) return KeyRoute::navigate;
    return std::nullopt;
}

bool key_accepts_suggestion(const KeyRouteContext& where) {
    // The caller stores this answer in where.accept, which the selection and mode stages read.
    // Since tab_key also covers ISO_Left_Tab, Shift+Tab accepts the candidate too.
    return where.suggestions_enabled && where.key.tab_key && where.bubble_shown;
}

std::optional<KeyRoute> route_selection_key(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    // Tested before the Tab line below, which would otherwise open the menu while the bubble
    // offers a candidate.
    if (where.accept) return KeyRoute::selection_accept_suggestion;
    if (ctrl_v(key)) return KeyRoute::selection_paste;
    if (ctrl_backspace(key)) return KeyRoute::selection_delete;
    // Catches what the two Control tests above leave, so they must stay in front. It also keeps
    // Control keys from the tests below: Ctrl+Delete passes to the text view as a shortcut.
    if (key.ctrl) return KeyRoute::selection_pass_shortcut;
    if (key.tab_key) return where.selection_allows_menu ? KeyRoute::selection_open_menu : KeyRoute::selection_menu_blocked;
    // Precedes the text test, so a Return whose key carries a character is still edited natively
    // and not typed over the selection.
    if (key.delete_key || key.backspace || key.return_key) return KeyRoute::selection_native_edit;
    if (where.text) return KeyRoute::selection_replace;
    if (where.native_text) return KeyRoute::selection_native_text;
    // The caller then goes on to route_mode_key with the same key.
    return std::nullopt;
}

bool selection_route_follows_edit(KeyRoute route, const KeyClass& key) {
    switch (route) {
        case KeyRoute::selection_paste:
        case KeyRoute::selection_delete:
        case KeyRoute::selection_native_edit:
        case KeyRoute::selection_replace:
            return true;
        case KeyRoute::selection_open_menu:
        case KeyRoute::selection_menu_blocked:
            // Compares the exact name because tab_key is also true for ISO_Left_Tab and KP_Tab,
            // which must not start following the edit.
            return key.key_name == "Tab";
        // A new selection route lands here and does not follow the edit until it is listed above.
        default:
            return false;
    }
}

bool key_refreshes_mode(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    // Control keys are left out, so Ctrl+V and Ctrl+BackSpace run in the mode already known. While
    // composing, a plain "a" with text set gives true; the same key in edition gives false.
    return !where.edit_mode && !where.accept && !key.ctrl &&
           (key.tab_key || key.backspace || key.delete_key || key.return_key || where.text);
}

KeyRoute route_mode_key(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    if (where.accept) return KeyRoute::accept_suggestion;
    if (ctrl_v(key)) return KeyRoute::paste;
    // Needs its place before the general Control test, which would hand Ctrl+BackSpace to the text
    // view and leave both word deletions unreachable.
    if (ctrl_backspace(key)) return where.edit_mode ? KeyRoute::edit_delete_word : KeyRoute::composition_delete_word;
    if (key.ctrl) return KeyRoute::pass_shortcut;
    if (where.edit_mode) {
        if (key.delete_key || key.backspace) return KeyRoute::edit_native_delete;
        if (key.return_key) return where.inserted_word ? KeyRoute::edit_close_inserted_word : KeyRoute::edit_return;
        // Tab is settled before the text test, because a key with the character U+0009 may also
        // count as typing text.
        if (key.tab_key) return KeyRoute::edit_open_menu;
        // Past this line the key types text, so the word_char choices below always have a text to
        // judge.
        if (!where.text) return where.native_text ? KeyRoute::edit_native_text : KeyRoute::edit_pass;
        if (where.inserted_word) {
            // While a word is being typed in front of the text, a letter extends it and any other
            // text ends it; without such a word the same split gives the two plain edition routes.
            return where.word_char ? KeyRoute::edit_inserted_word_char : KeyRoute::edit_inserted_word_delimiter;
        }
        return where.word_char ? KeyRoute::edit_word_char : KeyRoute::edit_delimiter;
    }
    if (key.backspace) return KeyRoute::composition_backspace;
    if (key.delete_key) return KeyRoute::composition_delete;
    if (key.return_key) return KeyRoute::composition_return;
    if (key.tab_key) return KeyRoute::composition_open_menu;
    // Unlike edit_pass, the last resort here is to swallow the key, so the text view gets no
    // chance to change text the engine composes.
    if (!where.text) return where.native_text ? KeyRoute::composition_native_text : KeyRoute::composition_swallow;
    return KeyRoute::composition_input;
}

int suggestion_rotation_step(const KeyClass& key) {
    // Any name other than Up and Right gives -1, so call it only for a key routed to
    // rotate_suggestion.
    return key.key_name == "Up" || key.key_name == "Right" ? 1 : -1;
}

bool navigation_opens_suggestion(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    // Requires Control where arrow_turns_bubble forbids it, so one press can never both turn the
    // bubble and open the menu.
    return where.suggestions_enabled && key.ctrl && !key.shift && !key.alt && is_left_or_right(key);
}

std::string_view redo_key_label(const KeyClass& key) {
    // Holds only for a key already routed to redo, as every name but "y" or "Y" is labelled as the
    // Z shortcut. Ctrl+Shift+Y reads "Ctrl+Y".
    return ascii_letter_is(key.key_name, 'y') ? "Ctrl+Y" : "Ctrl+Shift+Z";
}

std::string_view key_route_name(KeyRoute route) {
    // There is no default case, so a compiler with switch warnings on can point out a route that
    // lacks a name. The count marker and values outside the enum fall through to "?".
    switch (route) {
        case KeyRoute::dump_input_trace: return "dump_input_trace";
        case KeyRoute::toggle_help: return "toggle_help";
        case KeyRoute::close_help: return "close_help";
        case KeyRoute::redo: return "redo";
        case KeyRoute::undo: return "undo";
        case KeyRoute::rotate_suggestion: return "rotate_suggestion";
        case KeyRoute::close_suggestion: return "close_suggestion";
        case KeyRoute::swallow_escape: return "swallow_escape";
        case KeyRoute::navigate: return "navigate";
        case KeyRoute::dead_key_waits: return "dead_key_waits";
        case KeyRoute::selection_accept_suggestion: return "selection_accept_suggestion";
        case KeyRoute::selection_paste: return "selection_paste";
        case KeyRoute::selection_delete: return "selection_delete";
        case KeyRoute::selection_pass_shortcut: return "selection_pass_shortcut";
        case KeyRoute::selection_open_menu: return "selection_open_menu";
        case KeyRoute::selection_menu_blocked: return "selection_menu_blocked";
        case KeyRoute::selection_native_edit: return "selection_native_edit";
        case KeyRoute::selection_replace: return "selection_replace";
        case KeyRoute::selection_native_text: return "selection_native_text";
        case KeyRoute::accept_suggestion: return "accept_suggestion";
        case KeyRoute::paste: return "paste";
        case KeyRoute::edit_delete_word: return "edit_delete_word";
        case KeyRoute::composition_delete_word: return "composition_delete_word";
        case KeyRoute::pass_shortcut: return "pass_shortcut";
        case KeyRoute::edit_native_delete: return "edit_native_delete";
        case KeyRoute::edit_close_inserted_word: return "edit_close_inserted_word";
        case KeyRoute::edit_return: return "edit_return";
        case KeyRoute::edit_open_menu: return "edit_open_menu";
        case KeyRoute::edit_native_text: return "edit_native_text";
        case KeyRoute::edit_pass: return "edit_pass";
        case KeyRoute::edit_inserted_word_char: return "edit_inserted_word_char";
        case KeyRoute::edit_inserted_word_delimiter: return "edit_inserted_word_delimiter";
        case KeyRoute::edit_word_char: return "edit_word_char";
        case KeyRoute::edit_delimiter: return "edit_delimiter";
        case KeyRoute::composition_backspace: return "composition_backspace";
        case KeyRoute::composition_delete: return "composition_delete";
        case KeyRoute::composition_return: return "composition_return";
        case KeyRoute::composition_open_menu: return "composition_open_menu";
        case KeyRoute::composition_native_text: return "composition_native_text";
        case KeyRoute::composition_swallow: return "composition_swallow";
        case KeyRoute::composition_input: return "composition_input";
        case KeyRoute::count: break;
    }
    return "?";
}

}  // namespace ostrane
