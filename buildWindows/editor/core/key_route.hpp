// How the editor routes a key: a ladder of stages asked in turn, the first that takes the key naming its action
// (a KeyRoute), which the window runs from its table of actions (gtk/editor_key_router.cpp).
//   1. The editor's shortcuts, in any mode: the input trace (F12), the help (F1, Escape over it), undo and redo.
//      Then a Control shortcut, a navigation or an editing key drops any pending dead key.
//   2. The bubble and the cursor: the arrows over the bubble, Escape, the navigation keys.
//      Then the key's text through the dead-key composer: a dead key alone waits for its letter.
//   3. A selection, always edited in place.
//   4. Edition, where the window edits the buffer itself or lets the text view do it and rebuilds the engine state
//      afterwards, or composition, where every key goes to the engine.
// Pure: the window gathers the context, asks each stage, and runs the action.
//
//   KeyRouteContext where{.key = classify_key({.key_name = "a", .character = U'a'}), .text = true, .word_char = true};
//   route_editor_shortcut(where);                 // nothing: "a" is no shortcut
//   route_mode_key(where);                        // KeyRoute::composition_input
//   where.edit_mode = true;
//   route_mode_key(where);                        // KeyRoute::edit_word_char
#pragma once

#include <optional>
#include <string_view>

#include "buildWindows/editor/core/key_input.hpp"

namespace ostrane {

enum class KeyRoute {
    // The editor's shortcuts.
    dump_input_trace,  // F12 with the input trace on: the trace written to the data folder
    toggle_help,       // F1
    close_help,        // Escape over the help
    redo,              // Ctrl+Y, Ctrl+Shift+Z
    undo,              // Ctrl+Z
    // The bubble and the cursor.
    rotate_suggestion,  // an arrow over the bubble: its next or previous candidate
    close_suggestion,   // Escape over the bubble
    swallow_escape,     // Escape with nothing to close
    navigate,           // a navigation key: the text view moves the cursor
    dead_key_waits,     // a dead key alone: it waits for the letter it marks
    // In a selection.
    selection_accept_suggestion,  // Tab over the bubble: its candidate replaces the selection
    selection_paste,              // Ctrl+V
    selection_delete,             // Ctrl+BackSpace: the selection goes
    selection_pass_shortcut,      // any other Control shortcut: the text view's
    selection_open_menu,          // Tab: the menu of the selected word or short span
    selection_menu_blocked,       // Tab on a selection the menu cannot take
    selection_native_edit,        // Delete, BackSpace, Return: the text view's, the state rebuilt after
    selection_replace,            // a typed text replaces the selection
    selection_native_text,        // a key the input method may turn into text
    // In either mode.
    accept_suggestion,        // Tab over the bubble
    paste,                    // Ctrl+V
    edit_delete_word,         // Ctrl+BackSpace in edition: the buffer's word before the cursor
    composition_delete_word,  // Ctrl+BackSpace in composition: the engine's backspaces
    pass_shortcut,            // any other Control shortcut: the text view's
    // In edition.
    edit_native_delete,             // BackSpace, Delete: the text view's
    edit_close_inserted_word,       // Return after a word typed in front of the text: the word is committed
    edit_return,                    // Return: the text view's
    edit_open_menu,                 // Tab: the menu of the word at the cursor
    edit_native_text,               // a key the input method may turn into text
    edit_pass,                      // a key that types nothing: the text view's
    edit_inserted_word_char,        // a letter of the word typed in front of the text
    edit_inserted_word_delimiter,   // a delimiter after it: the word is committed
    edit_word_char,                 // a letter typed inside the text (it may start a word in front of the text)
    edit_delimiter,                 // any other character typed inside the text
    // In composition.
    composition_backspace,
    composition_delete,     // Delete: the engine's state shown again (nothing after the cursor to delete)
    composition_return,
    composition_open_menu,  // Tab
    composition_native_text,
    composition_swallow,    // a key that types nothing and that the input method would not turn into text
    composition_input,      // a typed character, to the engine
    // Not a route: the number of routes. It stays last; a new route goes before it.
    count,
};

// The number of routes: the window's table of actions holds one entry per route, in this order.
inline constexpr std::size_t KEY_ROUTE_COUNT = static_cast<std::size_t>(KeyRoute::count);

struct KeyRouteContext {
    KeyClass key;
    bool text = false;           // the key types text (through the dead-key composer)
    bool word_char = false;      // that text is one word character
    bool accept = false;         // Tab with the bubble shown and suggestions on (key_accepts_suggestion)
    bool edit_mode = false;
    bool native_text = false;    // should_fallback_to_native_text_input for the key
    bool selection_allows_menu = true;
    bool inserted_word = false;  // a word typed in front of the text is being recomposed
    // Asked by the first two stages, before the key's text is known.
    bool trace_enabled = false;         // the input trace is on
    bool help_visible = false;          // the help overlay is shown
    bool suggestions_enabled = false;   // the bubble may be shown at all
    bool bubble_shown = false;          // a suggestion is recorded and its bubble is visible
    bool bubble_visible = false;        // the bubble is visible, whatever it holds
    bool arrows_side_with_bubble = false;  // Left and Right turn the bubble too: it was asked for, or turned already
    bool arrow_capture_ready = false;   // the bubble takes arrows now (inline_arrow_capture_ready)
};

// 1. The editor's shortcuts; nothing when the key is none of them.
std::optional<KeyRoute> route_editor_shortcut(const KeyRouteContext& where);

// Between the first two stages: whether the key drops a pending dead key (a Control shortcut, a navigation or an
// editing key: the accent would otherwise land on whatever is typed after the cursor moved).
bool key_drops_dead_key(const KeyClass& key);

// 2. The bubble and the cursor; nothing when the key goes on to its text.
std::optional<KeyRoute> route_bubble_or_cursor_key(const KeyRouteContext& where);

// Whether Tab takes the bubble's candidate: suggestions on, the bubble shown.
bool key_accepts_suggestion(const KeyRouteContext& where);

// 3. The action of a key in a selection; nothing when the key goes on as in edition (a selection is edited in place).
std::optional<KeyRoute> route_selection_key(const KeyRouteContext& where);

// Whether a route in a selection follows the selection as a word edited in place (what the user changes in it is
// learned when the edit closes): the routes that change the selected text, and Tab itself (not Shift+Tab nor the
// keypad's Tab), whose menu may replace it.
bool selection_route_follows_edit(KeyRoute route, const KeyClass& key);

// Whether, without a selection, the window looks where the cursor stands before the key runs (a key that may edit
// text while composing: the cursor may have moved into the text); never before Tab takes the bubble's candidate.
bool key_refreshes_mode(const KeyRouteContext& where);

// 4. The action of a key in edition or composition (where.edit_mode) once any selection had its say.
KeyRoute route_mode_key(const KeyRouteContext& where);

// The step through the bubble's candidates of an arrow that turns it: +1 for Up and Right, -1 for Down and Left.
int suggestion_rotation_step(const KeyClass& key);

// Whether a navigation key opens the menu of the word the cursor lands on once the cursor moved: Ctrl+Left and
// Ctrl+Right alone (a word to the left or right), suggestions on.
bool navigation_opens_suggestion(const KeyRouteContext& where);

// The redo shortcut as the pipeline preview's key trace names it: "Ctrl+Y" or "Ctrl+Shift+Z".
std::string_view redo_key_label(const KeyClass& key);

std::string_view key_route_name(KeyRoute route);

}  // namespace ostrane
