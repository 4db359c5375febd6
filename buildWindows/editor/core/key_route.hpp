// Which action a key takes in the editor once the window's own keys are past (the help, undo and redo, the bubble's
// arrows, Escape, navigation, dead keys): in a selection, which is always edited in place; in edition, where the
// window edits the buffer itself or lets the text view do it and rebuilds the engine state afterwards; and in
// composition, where every key goes to the engine. Pure: the window gathers the context, asks, and runs the action.
//
//   KeyRouteContext where{.key = classify_key({.key_name = "a", .character = U'a'}), .text = true, .word_char = true};
//   route_mode_key(where);                        // KeyRoute::composition_input
//   where.edit_mode = true;
//   route_mode_key(where);                        // KeyRoute::edit_word_char
#pragma once

#include <optional>
#include <string_view>

#include "buildWindows/editor/core/key_input.hpp"

namespace ostrane {

enum class KeyRoute {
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
};

struct KeyRouteContext {
    KeyClass key;
    bool text = false;           // the key types text (through the dead-key composer)
    bool word_char = false;      // that text is one word character
    bool accept = false;         // Tab with the bubble shown and suggestions on
    bool edit_mode = false;
    bool native_text = false;    // should_fallback_to_native_text_input for the key
    bool selection_allows_menu = true;
    bool inserted_word = false;  // a word typed in front of the text is being recomposed
};

// The action of a key in a selection; nothing when the key goes on as in edition (a selection is edited in place).
std::optional<KeyRoute> route_selection_key(const KeyRouteContext& where);

// Whether, without a selection, the window looks where the cursor stands before the key runs (a key that may edit
// text while composing: the cursor may have moved into the text); never before Tab takes the bubble's candidate.
bool key_refreshes_mode(const KeyRouteContext& where);

// The action of a key in edition or composition (where.edit_mode) once any selection had its say.
KeyRoute route_mode_key(const KeyRouteContext& where);

std::string_view key_route_name(KeyRoute route);

}  // namespace ostrane
