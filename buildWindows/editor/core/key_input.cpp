/*
 * Reads key presses and typed or pasted text without touching any editor state. A press becomes a
 * KeyClass, whose flags the shortcut and editing tests then read. The dead-key composer is the one
 * function with memory, and that memory is the caller's optional string, which must be passed
 * again with the next key. The remaining functions decide whether the input method gets a key and
 * prepare text for preview or insertion.
 */
#include "buildWindows/editor/core/key_input.hpp"

#include <algorithm>
#include <array>

#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// Key names are ASCII.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Compares exactly, case included, so a caller with a lowered name needs a lower-case list.
template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

}  // namespace

KeyClass classify_key(const KeyPress& press) {
    KeyClass key;
    // Meta counts as Control from here on, so later tests on ctrl accept both.
    key.ctrl = press.control || press.meta;
    key.shift = press.shift;
    key.alt = press.alt;
    key.key_name = press.key_name;
    const std::string lower = ascii_lower(press.key_name);
    // Tab names are compared in lower case and the character is tested as well; the roles below
    // need the toolkit's exact spelling.
    key.tab_key = lower == "tab" || lower == "kp_tab" || lower == "iso_left_tab" || press.character == U'\t';
    key.navigation = one_of(press.key_name, NAVIGATION_KEYS);
    key.backspace = press.key_name == "BackSpace";
    key.delete_key = press.key_name == "Delete";
    key.return_key = press.key_name == "Return" || press.key_name == "KP_Enter";
    key.escape = press.key_name == "Escape";
    return key;
}

bool is_editing_or_navigation_key(const KeyClass& key) {
    return key.navigation || key.backspace || key.delete_key || key.return_key || key.escape;
}

HistoryShortcut history_shortcut(const KeyClass& key) {
    if (!key.ctrl) return HistoryShortcut::none;
    const std::string lower = ascii_lower(key.key_name);
    // Redo is tested first because Ctrl+Shift+Z also satisfies the plain "z" test below. The name
    // is lowered since Shift or Caps Lock can turn it into "Z".
    if (lower == "y" || (key.shift && lower == "z")) return HistoryShortcut::redo;
    if (lower == "z") return HistoryShortcut::undo;
    return HistoryShortcut::none;
}

bool is_modifier_key_name(std::string_view key_name) {
    static constexpr std::array<std::string_view, 17> MODIFIERS{
        "Shift_L", "Shift_R", "Control_L", "Control_R", "Caps_Lock", "Shift_Lock",  "Meta_L",   "Meta_R",  "Alt_L",
        "Alt_R",   "Super_L", "Super_R",   "Hyper_L",   "Hyper_R",   "Mode_switch", "Num_Lock", "ISO_Lock"};
    // AltGr and the other level and group shifts, latches and locks.
    return one_of(key_name, MODIFIERS) || key_name.starts_with("ISO_Level") || key_name.starts_with("ISO_Group") ||
           key_name.starts_with("ISO_Next_Group") || key_name.starts_with("ISO_Prev_Group") ||
           key_name.starts_with("ISO_First_Group") || key_name.starts_with("ISO_Last_Group");
}

DeadKeyOutcome compose_dead_key_char(std::optional<std::string>& pending_dead_key, std::string_view key_name,
                                     std::optional<char32_t> character) {
    // Tested before the pending key is looked at, so a second dead key replaces the first and the
    // first types nothing.
    if (table_lookup(DEAD_KEY_COMBINING, key_name)) {
        pending_dead_key = std::string(key_name);
        return {true, std::nullopt};
    }
    if (!pending_dead_key) {
        // With nothing pending the key is not handled, yet its character still comes back as text:
        // the caller must read both members.
        if (!character) return {false, std::nullopt};
        return {false, morlisse::utf8_encode(std::u32string(1, *character))};
    }
    if (!character && is_modifier_key_name(key_name)) return {false, std::nullopt};
    // Copied before the reset, which destroys the string the optional holds; the name is still
    // needed for the lookups below.
    const std::string dead = *pending_dead_key;
    pending_dead_key.reset();
    if (!character || *character == U' ') {
        // The lookup is dereferenced unchecked, so each name in DEAD_KEY_COMBINING needs an entry
        // in DEAD_KEY_STANDALONE too.
        return {true, std::string(*table_lookup(DEAD_KEY_STANDALONE, dead))};
    }
    // The mark follows its letter, as Unicode orders combining characters: "e" then U+0302
    // normalizes to the single "ê".
    const std::u32string pair{*character, *table_lookup(DEAD_KEY_COMBINING, dead)};
    return {true, morlisse::normalize_user_text(morlisse::utf8_encode(pair))};
}

bool should_fallback_to_native_text_input(std::string_view key_name, bool ctrl, bool alt, bool tab_key) {
    if (ctrl || alt || tab_key) return false;
    if (one_of(key_name, NAVIGATION_KEYS)) return false;
    static constexpr std::array<std::string_view, 5> EDITING{"BackSpace", "Delete", "Return", "KP_Enter", "Escape"};
    if (one_of(key_name, EDITING)) return false;
    if (key_name.empty()) return true;
    const std::string lower = ascii_lower(key_name);
    if (lower.starts_with("dead_")) return false;
    // The length test keeps the letter "f" out of this branch: "F5" is refused here, while "f"
    // goes on and may give text.
    if (lower.size() > 1 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Entries must be lower case, because they are compared with the lowered name.
    static constexpr std::array<std::string_view, 14> SILENT{
        "menu",    "alt_l",   "alt_r",    "meta_l",   "meta_r",    "shift_l",   "shift_r",
        "super_l", "super_r", "num_lock", "caps_lock", "control_l", "control_r", "scroll_lock"};
    return !one_of(std::string_view(lower), SILENT);
}

std::string pipeline_key_label(std::string_view key_name) {
    if (const auto glyph = table_lookup(PIPELINE_PREVIEW_KEY_LABELS, key_name)) return std::string(*glyph);
    return std::string(key_name);
}

std::string preview_token_for_char(std::string_view text) {
    // Only a text that is exactly one of these characters gets a symbol; a longer text containing
    // a space stays as it is.
    if (text == " ") return "\u2420";
    if (text == "\n") return "\u21b5";
    if (text == "\t") return "\u21e5";
    return std::string(text);
}

std::string normalize_pasted_text(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            lines.push_back(text[i]);
            continue;
        }
        lines.push_back('\n');
        // Skips the LF of a CR LF pair so that it counts once: "a\r\nb\rc" becomes "a\nb\nc". The
        // bound check covers a CR at the very end.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return morlisse::normalize_user_text(lines);
}

}  // namespace ostrane
