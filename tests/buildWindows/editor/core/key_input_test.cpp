/*
 * Covers the steps that turn a raw key press into something the editor can act on. A press is
 * first classified by name, character and modifiers, and the shortcut and editing checks work from
 * that classification. Dead keys are composed separately, with a pending accent that the caller
 * keeps and passes in again at each press. Further tables decide which keys are left to native
 * text input, and the last test covers cleaning pasted text and labelling keys. Most tests are
 * tables in which neighbouring rows differ by one property, so a changed rule points at the row it
 * breaks.
 */
#include "buildWindows/editor/core/key_input.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ostrane {
namespace {

TEST(KeyInputTest, ClassifiesModifiersAndKeysWithARoleOfTheirOwn) {
    // Control and Meta both set the same flag; Shift and Alt together do not.
    EXPECT_TRUE(classify_key({.key_name = "c", .character = U'c', .control = true}).ctrl);
    EXPECT_TRUE(classify_key({.key_name = "c", .character = U'c', .meta = true}).ctrl);
    EXPECT_FALSE(classify_key({.key_name = "c", .character = U'c', .shift = true, .alt = true}).ctrl);
    struct Case {
        const char* name;
        std::optional<char32_t> character;
        bool tab;
        bool navigation;
        bool editing;
    };
    // A tab is recognised by name or by character, since some tab keys carry only one of the two.
    // Navigation keys count as editing or navigation as well, while keys such as Return or Escape
    // count there without being navigation. Letters and function keys are neither.
    const std::vector<Case> cases = {
        {"Tab", U'\t', true, false, false},
        {"ISO_Left_Tab", std::nullopt, true, false, false},
        {"KP_Tab", std::nullopt, true, false, false},
        {"", U'\t', true, false, false},  // a key with no name that types a tab
        {"Left", std::nullopt, false, true, true},
        {"Page_Down", std::nullopt, false, true, true},
        {"Home", std::nullopt, false, true, true},
        {"BackSpace", U'\b', false, false, true},
        {"Delete", U'\x7f', false, false, true},
        {"Return", U'\r', false, false, true},
        {"KP_Enter", U'\r', false, false, true},
        {"Escape", U'\x1b', false, false, true},
        {"e", U'e', false, false, false},
        {"F1", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyClass key = classify_key({.key_name = c.name, .character = c.character});
        EXPECT_EQ(key.tab_key, c.tab);
        EXPECT_EQ(key.navigation, c.navigation);
        EXPECT_EQ(is_editing_or_navigation_key(key), c.editing);
    }
}

TEST(KeyInputTest, UndoAndRedoShortcuts) {
    struct Case {
        const char* name;
        bool control;
        bool shift;
        HistoryShortcut expected;
    };
    // Shift alone separates undo from redo on Z, because the case of the key name also changes
    // with Caps Lock. Y means redo with or without Shift, and without Control nothing matches.
    const std::vector<Case> cases = {
        {"z", true, false, HistoryShortcut::undo},
        {"Z", true, false, HistoryShortcut::undo},  // Caps Lock on
        {"Z", true, true, HistoryShortcut::redo},   // Ctrl+Shift+Z is never an undo
        {"z", true, true, HistoryShortcut::redo},
        {"y", true, false, HistoryShortcut::redo},
        {"Y", true, true, HistoryShortcut::redo},
        {"z", false, false, HistoryShortcut::none},
        {"x", true, false, HistoryShortcut::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.control ? " ctrl" : "") + (c.shift ? " shift" : ""));
        EXPECT_EQ(history_shortcut(classify_key({.key_name = c.name, .control = c.control, .shift = c.shift})),
                  c.expected);
    }
}

struct Press {
    const char* name;
    std::optional<char32_t> character;
};

TEST(KeyInputTest, DeadKeysComposeWithTheNextKey) {
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::vector<DeadKeyOutcome> outcomes;
        // The accent still waiting after the last press; empty once it has been used up.
        std::optional<std::string> pending_after;
    };
    // The first field tells whether the press took part in a composition, the second what text it
    // yields. A waiting dead key is taken but gives no text yet; a modifier is not taken and gives
    // none either.
    const DeadKeyOutcome waits{true, std::nullopt};
    const DeadKeyOutcome modifier{false, std::nullopt};
    // A composed letter, a space or a key such as F5 uses up the accent and leaves nothing
    // pending. A modifier leaves it in place, which is why the AltGr row still ends with
    // "dead_circumflex" and why capitals can be composed.
    const std::vector<Case> cases = {
        {"circumflex e", {{"dead_circumflex", {}}, {"e", U'e'}}, {waits, {true, "\u00ea"}}, {}},
        {"circumflex space", {{"dead_circumflex", {}}, {"space", U' '}}, {waits, {true, "^"}}, {}},
        {"diaeresis i", {{"dead_diaeresis", {}}, {"i", U'i'}}, {waits, {true, "\u00ef"}}, {}},
        {"grave a", {{"dead_grave", {}}, {"a", U'a'}}, {waits, {true, "\u00e0"}}, {}},
        {"tilde n", {{"dead_tilde", {}}, {"n", U'n'}}, {waits, {true, "\u00f1"}}, {}},
        // No precomposed letter: the letter and the combining mark.
        {"acute x", {{"dead_acute", {}}, {"x", U'x'}}, {waits, {true, "x\u0301"}}, {}},
        // Two dead keys in a row: only the second counts.
        {"acute then circumflex",
         {{"dead_acute", {}}, {"dead_circumflex", {}}, {"o", U'o'}},
         {waits, waits, {true, "\u00f4"}},
         {}},
        // A capital under a dead key: Shift is pressed between the two and neither types nor cancels.
        {"circumflex shift E", {{"dead_circumflex", {}}, {"Shift_L", {}}, {"E", U'E'}}, {waits, modifier, {true, "\u00ca"}}, {}},
        {"circumflex right shift O",
         {{"dead_circumflex", {}}, {"Shift_R", {}}, {"O", U'O'}},
         {waits, modifier, {true, "\u00d4"}},
         {}},
        {"diaeresis shift I", {{"dead_diaeresis", {}}, {"Shift_L", {}}, {"I", U'I'}}, {waits, modifier, {true, "\u00cf"}}, {}},
        {"circumflex caps lock E",
         {{"dead_circumflex", {}}, {"Caps_Lock", {}}, {"E", U'E'}},
         {waits, modifier, {true, "\u00ca"}},
         {}},
        {"circumflex AltGr", {{"dead_circumflex", {}}, {"ISO_Level3_Shift", {}}}, {waits, modifier}, {"dead_circumflex"}},
        // A key with no character that is not a modifier types the spacing accent.
        {"circumflex F5", {{"dead_circumflex", {}}, {"F5", {}}}, {waits, {true, "^"}}, {}},
        {"acute Insert", {{"dead_acute", {}}, {"Insert", {}}}, {waits, {true, "\u00b4"}}, {}},
        // Without a dead key pending, a key gives its character.
        {"plain letter", {{"a", U'a'}}, {{false, "a"}}, {}},
        {"plain shift", {{"Shift_L", {}}}, {modifier}, {}},
        {"plain accented letter", {{"eacute", U'\u00e9'}}, {{false, "\u00e9"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared once per case, outside the loop over presses: each call reads it and updates
        // it, and a reset in between would lose the accent.
        std::optional<std::string> pending;
        // An assertion rather than an expectation, since the loop below indexes both lists with
        // the same counter.
        ASSERT_EQ(c.presses.size(), c.outcomes.size());
        for (std::size_t n = 0; n < c.presses.size(); ++n) {
            EXPECT_EQ(compose_dead_key_char(pending, c.presses[n].name, c.presses[n].character), c.outcomes[n])
                << "press " << n;
        }
        EXPECT_EQ(pending, c.pending_after);
    }
}

TEST(KeyInputTest, NativeTextFallback) {
    struct Case {
        const char* name;
        bool ctrl;
        bool alt;
        bool tab;
        bool expected;
    };
    // Native input gets keys without a name, the compose key, the level 3 shift and names with no
    // rule against them, such as "Insert". Control, Alt or a tab rules it out, as do navigation,
    // editing, dead, function and lock keys. Note that "ISO_Level3_Shift" falls back while
    // "Shift_L" does not, although dead key composition treats both as modifiers.
    const std::vector<Case> cases = {
        {"", false, false, false, true},  // a key without a name
        {"Multi_key", false, false, false, true},
        {"ISO_Level3_Shift", false, false, false, true},
        {"a", true, false, false, false},
        {"a", false, true, false, false},
        {"Tab", false, false, true, false},
        {"Up", false, false, false, false},
        {"BackSpace", false, false, false, false},
        {"KP_Enter", false, false, false, false},
        {"Escape", false, false, false, false},
        {"dead_acute", false, false, false, false},
        {"F1", false, false, false, false},
        {"F12", false, false, false, false},
        {"Shift_L", false, false, false, false},
        {"Caps_Lock", false, false, false, false},
        {"Scroll_Lock", false, false, false, false},
        {"Menu", false, false, false, false},
        {"Insert", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(should_fallback_to_native_text_input(c.name, c.ctrl, c.alt, c.tab), c.expected);
    }
}

TEST(KeyInputTest, PastedTextAndKeyLabels) {
    // A carriage return and line feed count as one break, and a lone carriage return counts as one
    // too. The end of this text therefore holds two breaks: the line feed after "trois" and the
    // pair that follows it. Replacing each character separately would give three.
    EXPECT_EQ(normalize_pasted_text("un\r\ndeux\rtrois\n\r\n"), "un\ndeux\ntrois\n\n");
    // The typographic apostrophe becomes a plain one, and a letter followed by a combining accent
    // becomes the single accented letter.
    EXPECT_EQ(normalize_pasted_text("l\u2019e\u0301te\u0301"), "l'\u00e9t\u00e9");
    EXPECT_EQ(normalize_pasted_text(""), "");
    // White space gets a visible symbol in the preview, while other characters stay as they are.
    EXPECT_EQ(preview_token_for_char(" "), "\u2420");
    EXPECT_EQ(preview_token_for_char("\n"), "\u21b5");
    EXPECT_EQ(preview_token_for_char("\t"), "\u21e5");
    EXPECT_EQ(preview_token_for_char("\u00ea"), "\u00ea");
    EXPECT_EQ(pipeline_key_label("BackSpace"), "\u232b");
    EXPECT_EQ(pipeline_key_label("KP_Enter"), "\u21b5");
    // A key name without a symbol of its own is shown unchanged.
    EXPECT_EQ(pipeline_key_label("Page_Up"), "Page_Up");
}

}  // namespace
}  // namespace ostrane
