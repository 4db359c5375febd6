// What the editor reads of a key press before it routes it: the modifiers, the key's name and character, the keys
// with a role of their own (Tab, navigation, deletion, Return, Escape), the undo and redo shortcuts, the dead-key
// composer, and whether a key that gives no text may still be turned into text by the text view's input method.
// Pure functions of the key's name (the toolkit's name of its key value) and its Unicode character.
//
//   classify_key({.key_name = "ISO_Left_Tab", .shift = true}).tab_key;    // true
//   std::optional<std::string> pending;
//   compose_dead_key_char(pending, "dead_circumflex", std::nullopt);   // {handled, no text}; pending "dead_circumflex"
//   compose_dead_key_char(pending, "Shift_L", std::nullopt);           // {not handled, no text}; still pending
//   compose_dead_key_char(pending, "E", U'E');                         // {handled, "Ê"}; nothing pending
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrane {

// One key press as the toolkit reports it.
struct KeyPress {
    std::string key_name = {};                      // "" when the key value has no name
    std::optional<char32_t> character = std::nullopt;  // the key value's character, absent when it has none
    bool control = false;                  // Control held
    bool meta = false;                     // Meta held
    bool shift = false;                    // Shift held
    bool alt = false;                      // Alt (the toolkit's Mod1) held
};

// The key press as the router tests it.
struct KeyClass {
    bool ctrl = false;  // Control or Meta held
    bool shift = false;
    bool alt = false;
    std::string key_name;
    bool tab_key = false;     // Tab, ISO_Left_Tab, KP_Tab, or a key whose character is U+0009
    bool navigation = false;  // one of NAVIGATION_KEYS
    bool backspace = false;
    bool delete_key = false;
    bool return_key = false;  // Return or KP_Enter
    bool escape = false;
};

KeyClass classify_key(const KeyPress& press);

// Navigation keys, BackSpace, Delete, Return, KP_Enter and Escape: the keys that never type text.
bool is_editing_or_navigation_key(const KeyClass& key);

enum class HistoryShortcut { none, undo, redo };

// Ctrl+Y (either case) and Ctrl+Shift+Z redo; Ctrl+Z without Shift undoes.
HistoryShortcut history_shortcut(const KeyClass& key);

// Whether the key is a modifier (Shift, Control, Alt, AltGr, Meta, Super, Hyper, the lock keys): pressing one on
// its way to a capital or a third-level character neither consumes nor cancels a pending dead key.
bool is_modifier_key_name(std::string_view key_name);

struct DeadKeyOutcome {
    bool handled = false;             // the composer took the key
    std::optional<std::string> text;  // the text the key types, absent when it types none

    bool operator==(const DeadKeyOutcome&) const = default;
};

// Dead keys: a dead key becomes the pending one (replacing any before it) and types nothing; the next key with a
// character gives that character with the dead key's mark, composed when Unicode has the letter (e + ^ -> ê,
// x + ´ -> x followed by U+0301); a space, or a key with no character that is not a modifier, gives the dead key's
// spacing accent. A modifier key leaves the pending dead key for the key it modifies.
DeadKeyOutcome compose_dead_key_char(std::optional<std::string>& pending_dead_key, std::string_view key_name,
                                     std::optional<char32_t> character);

// Whether a key that decoded to no text may still become text through the text view's input method: not with
// Control or Alt, not Tab, navigation, deletion, Return or Escape, not a dead key, a function key or a modifier;
// a key without a name may.
bool should_fallback_to_native_text_input(std::string_view key_name, bool ctrl, bool alt, bool tab_key);

// The label of a key in the pipeline preview's key trace: its glyph, else its name.
std::string pipeline_key_label(std::string_view key_name);

// How a typed text shows in the pipeline preview's key trace: "␠" for a space, "↵" for a line end, "⇥" for a tab,
// else the text itself.
std::string preview_token_for_char(std::string_view text);

// Clipboard text as the editor inserts it: CR LF and lone CR become LF, then straight apostrophes and NFC.
std::string normalize_pasted_text(std::string_view text);

}  // namespace ostrane
