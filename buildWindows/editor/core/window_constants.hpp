// The editor window's timing constants, limits, key tables and progress messages, in one place. Times are in
// milliseconds; sizes in characters or pixels as named.
//
//   if (distance_to_end <= EDIT_TRIGGER_CHARS) { /* composition */ }
//   const auto mark = table_lookup(DEAD_KEY_COMBINING, "dead_acute");   // U+0301
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace ostrane {

// The cursor is at the live end of the text (composition mode) when it stands at most this many characters before
// the logical end and not inside a word; an edit ending more than max(4 * 6, 18) = 24 characters before the end is
// a late re-read.
inline constexpr int EDIT_TRIGGER_CHARS = 4;
// Arrow keys rotate a passively shown suggestion only this long after it was built.
inline constexpr int SUGGESTION_ARROW_CAPTURE_DELAY_MS = 220;
// Arrow keys rotate a suggestion only when this long has passed since the last navigation key.
inline constexpr int SUGGESTION_NAVIGATION_IDLE_MS = 320;
// Delay of a soft hide of the suggestion bubble.
inline constexpr int SUGGESTION_HIDE_DELAY_MS = 1280;
// Hold time of a suggestion for the word still being typed, from when it was shown.
inline constexpr int SUGGESTION_SAME_WORD_HOLD_MS = 1800;
// Debounce of the refresh after the text view moved the cursor or changed the text itself.
inline constexpr int POST_NATIVE_REFRESH_DELAY_MS = 40;
// Life of the guard on the span of an inline suggestion just accepted.
inline constexpr int RECENT_INLINE_ACCEPT_GUARD_MS = 1600;
// Pending learned observations that start a Qdrant synchronisation (4 at stage "mature", 2 at "expert").
inline constexpr int LEARNED_SYNC_THRESHOLD = 12;
// Age limit of a remembered automatic correction (8 minutes), and how many are remembered.
inline constexpr int RECENT_AUTO_APPLY_WINDOW_MS = 480000;
inline constexpr int RECENT_AUTO_APPLY_LIMIT = 12;
// Bottom margin of the text view, in pixels.
inline constexpr int EDITOR_BOTTOM_BREATHING_SPACE = 300;
// Maximum length of the undo stack and of the redo stack; the oldest snapshots drop out.
inline constexpr int UNDO_STACK_LIMIT = 240;
// Time budget of one undo, written into the input trace.
inline constexpr double UNDO_LATENCY_BUDGET_MS = 80.0;
// Blink period of the runtime pill while toxic learned pairs exist.
inline constexpr int TOXIC_BADGE_PULSE_MS = 720;

// Key tables: keys by their GDK key names.
template <typename Value, std::size_t N>
using KeyTable = std::array<std::pair<std::string_view, Value>, N>;

// The cursor-movement keys.
inline constexpr std::array<std::string_view, 8> NAVIGATION_KEYS{"Left", "Right", "Up",      "Down",
                                                                  "Home", "End",   "Page_Up", "Page_Down"};

// Dead key -> combining mark added after the next letter before the pair is composed.
inline constexpr KeyTable<char32_t, 5> DEAD_KEY_COMBINING{{
    {"dead_circumflex", U'\u0302'},
    {"dead_diaeresis", U'\u0308'},
    {"dead_acute", U'\u0301'},
    {"dead_grave", U'\u0300'},
    {"dead_tilde", U'\u0303'},
}};

// Dead key -> spacing accent typed when the dead key is followed by a space or a key that gives no character.
inline constexpr KeyTable<std::string_view, 5> DEAD_KEY_STANDALONE{{
    {"dead_circumflex", "^"},
    {"dead_diaeresis", "\u00a8"},
    {"dead_acute", "\u00b4"},
    {"dead_grave", "`"},
    {"dead_tilde", "~"},
}};

// Glyphs written into the pipeline preview's key trace for special keys.
inline constexpr KeyTable<std::string_view, 10> PIPELINE_PREVIEW_KEY_LABELS{{
    {"Left", "\u2190"},
    {"Right", "\u2192"},
    {"Up", "\u2191"},
    {"Down", "\u2193"},
    {"BackSpace", "\u232b"},
    {"Delete", "\u2326"},
    {"Return", "\u21b5"},
    {"KP_Enter", "\u21b5"},
    {"Tab", "\u21e5"},
    {"Escape", "\u238b"},
}};

template <typename Value, std::size_t N>
constexpr std::optional<Value> table_lookup(const KeyTable<Value, N>& table, std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// Shown in turn every 1150 ms while the engine loads.
inline constexpr std::array<std::string_view, 4> STARTUP_ENGINE_MESSAGES{
    "chargement des frappes personnalisées apprises…",
    "chargement du vocabulaire français local…",
    "préparation du moteur de correction…",
    "ouverture de l'éditeur Ostrane…",
};

// The detail line of the clean-up window: the message at index min(2, elapsed ms / 900).
inline constexpr std::array<std::string_view, 3> SHUTDOWN_CLEANUP_MESSAGES{
    "analyse des correctifs appris…",
    "repérage des paires toxiques et fragments instables…",
    "mise à jour finale de la mémoire locale…",
};

}  // namespace ostrane
