#include "buildWindows/editor/core/key_route.hpp"

namespace ostrane {

namespace {

bool ctrl_v(const KeyClass& key) {
    return key.ctrl && key.key_name.size() == 1 && (key.key_name[0] == 'v' || key.key_name[0] == 'V');
}

bool ctrl_backspace(const KeyClass& key) { return key.ctrl && key.backspace; }

}  // namespace

std::optional<KeyRoute> route_selection_key(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    if (where.accept) return KeyRoute::selection_accept_suggestion;
    if (ctrl_v(key)) return KeyRoute::selection_paste;
    if (ctrl_backspace(key)) return KeyRoute::selection_delete;
    if (key.ctrl) return KeyRoute::selection_pass_shortcut;
    if (key.tab_key) return where.selection_allows_menu ? KeyRoute::selection_open_menu : KeyRoute::selection_menu_blocked;
    if (key.delete_key || key.backspace || key.return_key) return KeyRoute::selection_native_edit;
    if (where.text) return KeyRoute::selection_replace;
    if (where.native_text) return KeyRoute::selection_native_text;
    return std::nullopt;
}

bool key_refreshes_mode(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    return !where.edit_mode && !where.accept && !key.ctrl &&
           (key.tab_key || key.backspace || key.delete_key || key.return_key || where.text);
}

KeyRoute route_mode_key(const KeyRouteContext& where) {
    const KeyClass& key = where.key;
    if (where.accept) return KeyRoute::accept_suggestion;
    if (ctrl_v(key)) return KeyRoute::paste;
    if (ctrl_backspace(key)) return where.edit_mode ? KeyRoute::edit_delete_word : KeyRoute::composition_delete_word;
    if (key.ctrl) return KeyRoute::pass_shortcut;
    if (where.edit_mode) {
        if (key.delete_key || key.backspace) return KeyRoute::edit_native_delete;
        if (key.return_key) return where.inserted_word ? KeyRoute::edit_close_inserted_word : KeyRoute::edit_return;
        if (key.tab_key) return KeyRoute::edit_open_menu;
        if (!where.text) return where.native_text ? KeyRoute::edit_native_text : KeyRoute::edit_pass;
        if (where.inserted_word) {
            return where.word_char ? KeyRoute::edit_inserted_word_char : KeyRoute::edit_inserted_word_delimiter;
        }
        return where.word_char ? KeyRoute::edit_word_char : KeyRoute::edit_delimiter;
    }
    if (key.backspace) return KeyRoute::composition_backspace;
    if (key.delete_key) return KeyRoute::composition_delete;
    if (key.return_key) return KeyRoute::composition_return;
    if (key.tab_key) return KeyRoute::composition_open_menu;
    if (!where.text) return where.native_text ? KeyRoute::composition_native_text : KeyRoute::composition_swallow;
    return KeyRoute::composition_input;
}

std::string_view key_route_name(KeyRoute route) {
    switch (route) {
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
    }
    return "?";
}

}  // namespace ostrane
