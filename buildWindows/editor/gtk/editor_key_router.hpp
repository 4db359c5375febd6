// The editor's key router: for every key the text view receives, the ladder of core/key_route.hpp names a route and
// the router runs that route's action from its table: whether the correction engine sees the key (composition, at
// the live end of the text), whether the window edits the buffer itself (edition, away from the end, and a
// selection), or whether the text view's own handling runs (cursor movement, clipboard shortcuts, its input method).
// Also what those actions share: the paste, the engine's backspaces of Ctrl+Backspace, and the rewind that makes
// typing a few characters before the end continue from the cursor.
//
//   EditorKeyRouter router(window);               // a member of the window
//   router.route(key_press, event->keyval);       // true: the key is consumed; false: the text view handles it
#pragma once

#include <gtkmm.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "buildWindows/editor/core/key_input.hpp"
#include "buildWindows/editor/core/key_route.hpp"

namespace ostrane {

class CamborinWindow;

class EditorKeyRouter {
public:
    explicit EditorKeyRouter(CamborinWindow& window) : window_(window) {}
    EditorKeyRouter(const EditorKeyRouter&) = delete;
    EditorKeyRouter& operator=(const EditorKeyRouter&) = delete;

    // Routes one key press and runs its action: true when the key is consumed, false when the text view handles it.
    bool route(const KeyPress& press, guint keyval);

    // The rest of a paste, once the clipboard's text has arrived: it goes in where the cursor and the selection
    // stand now.
    void insert_pasted_text(const std::string& clipboard_text);

private:
    // A key on its way through the ladder: what the window gathered, and the text it types (after the dead-key
    // composer; absent when it types none or Control is held).
    struct RoutedKey {
        const KeyPress& press;
        guint keyval = 0;
        KeyRouteContext where = {};
        std::optional<std::string> text = std::nullopt;

        const std::string& name() const { return where.key.key_name; }
    };
    using KeyAction = bool (EditorKeyRouter::*)(const RoutedKey&);
    struct KeyActionEntry {
        KeyRoute route;
        KeyAction action;
    };
    using KeyActionTable = std::array<KeyActionEntry, KEY_ROUTE_COUNT>;

    // One entry per route, in the order of KeyRoute.
    static const KeyActionTable& actions();
    bool run(KeyRoute route, const RoutedKey& key);

    // The stages' facts, read from the window.
    void read_bubble(KeyRouteContext& where) const;
    // The key's text through the dead-key composer (the pending dead key consumed or replaced); false when the key
    // was a dead key alone.
    bool decode_text(RoutedKey& key);
    // A selection is edited in place: edition mode on, a recomposition in progress ends.
    void enter_selection(RoutedKey& key);

    // ---- Actions: true when the key is consumed --------------------------------------------------------------------
    // The editor's shortcuts.
    bool dump_input_trace(const RoutedKey& key);
    bool toggle_help(const RoutedKey& key);
    bool close_help(const RoutedKey& key);
    bool redo(const RoutedKey& key);
    bool undo(const RoutedKey& key);
    // The bubble and the cursor.
    bool rotate_suggestion(const RoutedKey& key);
    bool close_suggestion(const RoutedKey& key);
    bool swallow_escape(const RoutedKey& key);
    bool navigate(const RoutedKey& key);
    bool dead_key_waits(const RoutedKey& key);
    // Shared by the modes.
    bool accept_suggestion(const RoutedKey& key);
    bool pass_to_text_view(const RoutedKey& key);
    bool swallow(const RoutedKey& key);
    // In a selection.
    bool selection_paste(const RoutedKey& key);
    bool selection_delete(const RoutedKey& key);
    bool selection_menu_blocked(const RoutedKey& key);
    bool selection_open_menu(const RoutedKey& key);
    bool selection_native_edit(const RoutedKey& key);
    bool selection_replace(const RoutedKey& key);
    bool selection_native_text(const RoutedKey& key);
    // In either mode.
    bool paste(const RoutedKey& key);
    bool edit_delete_word(const RoutedKey& key);
    bool composition_delete_word(const RoutedKey& key);
    // In edition.
    bool edit_native_delete(const RoutedKey& key);
    bool edit_close_inserted_word(const RoutedKey& key);
    bool edit_return(const RoutedKey& key);
    bool edit_open_menu(const RoutedKey& key);
    bool edit_native_text(const RoutedKey& key);
    bool edit_inserted_word_char(const RoutedKey& key);
    bool edit_inserted_word_delimiter(const RoutedKey& key);
    bool edit_word_char(const RoutedKey& key);
    bool edit_delimiter(const RoutedKey& key);
    // In composition.
    bool composition_backspace(const RoutedKey& key);
    bool composition_delete(const RoutedKey& key);
    bool composition_return(const RoutedKey& key);
    bool composition_open_menu(const RoutedKey& key);
    bool composition_native_text(const RoutedKey& key);
    bool composition_input(const RoutedKey& key);

    // ---- What the actions share --------------------------------------------------------------------------------
    // Where a key the input method may turn into text was left to the text view, for the input trace.
    enum class NativeTextWhere { selection, edition, composition };
    void trace_native_text(const RoutedKey& key, NativeTextWhere where);
    // Asks the clipboard for its text (it answers later: keys and timers go on meanwhile).
    void request_paste();
    // Sends `count` backspaces straight to the engine and applies the last result.
    void send_engine_backspaces(std::int64_t count);
    void send_ctrl_backspace();
    // In composition, typing before the end continues from the cursor: the engine takes back what follows it.
    void rewind_to_cursor_if_needed();

    CamborinWindow& window_;
};

}  // namespace ostrane
