/*
 * Table-driven checks of the functions that decide what a key press does in the editor. A key's
 * name, character and modifiers go through classify_key, and the resulting KeyClass is put into a
 * KeyRouteContext with the flags that matter for the row. The shortcut stage, the bubble and
 * cursor stage and the selection router each return an optional route, empty when they leave the
 * key to another step; route_mode_key answers with a plain route. Routes are compared by name, so
 * a failure prints words instead of enum numbers, and the last test checks that those names are
 * distinct.
 */
#include "buildWindows/editor/core/key_route.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrane {
namespace {

// Covers the common case of a key with or without Control. Shift is not a parameter, so rows that
// need it call classify_key themselves.
KeyClass key(const char* name, std::optional<char32_t> character = std::nullopt, bool control = false) {
    return classify_key({.key_name = name, .character = character, .control = control});
}

// Every way a key goes, with the facts the window gathers before it asks.
TEST(KeyRouteTest, EachKeyTakesOneRouteInASelectionInEditionAndInComposition) {
    // The same classified keys serve the composition rows and the edition rows, so a different
    // expected route comes from the context flags and not from the key. Tab and Return carry
    // control characters here, yet their rows leave text false: they have to be routed as named
    // keys, not as typed text.
    const KeyClass letter = key("a", U'a');
    const KeyClass comma = key("comma", U',');
    const KeyClass tab = key("Tab", U'\t');
    const KeyClass backspace = key("BackSpace");
    const KeyClass del = key("Delete");
    const KeyClass enter = key("Return", U'\r');
    const KeyClass ctrl_v = key("v", U'v', true);
    const KeyClass ctrl_backspace = key("BackSpace", std::nullopt, true);
    const KeyClass ctrl_c = key("c", U'c', true);
    const KeyClass unnamed = key("");  // an input-method key
    const KeyClass f5 = key("F5");
    // An empty selection route means route_selection_key declines the key and leaves the selection
    // alone. The mode route has no empty form: F5 gives nothing for a selection, but
    // composition_swallow or edit_pass without one.
    struct Case {
        const char* what;
        KeyRouteContext where;
        std::optional<KeyRoute> selection;  // the route with a selection
        KeyRoute mode;                      // the route without one
    };
    // Flags a row does not name keep their defaults, so each row shows just the facts that matter
    // to it. The caller says whether there is a selection by choosing the function, since both are
    // asked about the same context. That is why selection_allows_menu = false changes only the
    // selection's answer to Tab, while composition_open_menu stays. In edition, inserted_word
    // splits the letter, the comma and Return into separate routes: Return goes from edit_return
    // to edit_close_inserted_word. An accepted Tab gives accept_suggestion in both modes.
    const std::vector<Case> cases = {
        // Composition.
        {"a letter", {.key = letter, .text = true, .word_char = true}, KeyRoute::selection_replace,
         KeyRoute::composition_input},
        {"a comma", {.key = comma, .text = true}, KeyRoute::selection_replace, KeyRoute::composition_input},
        {"BackSpace", {.key = backspace}, KeyRoute::selection_native_edit, KeyRoute::composition_backspace},
        {"Delete", {.key = del}, KeyRoute::selection_native_edit, KeyRoute::composition_delete},
        {"Return", {.key = enter}, KeyRoute::selection_native_edit, KeyRoute::composition_return},
        {"Tab with no bubble", {.key = tab}, KeyRoute::selection_open_menu, KeyRoute::composition_open_menu},
        {"Tab over the bubble", {.key = tab, .accept = true}, KeyRoute::selection_accept_suggestion,
         KeyRoute::accept_suggestion},
        {"Tab on a selection the menu cannot take", {.key = tab, .selection_allows_menu = false},
         KeyRoute::selection_menu_blocked, KeyRoute::composition_open_menu},
        {"Ctrl+V", {.key = ctrl_v}, KeyRoute::selection_paste, KeyRoute::paste},
        {"Ctrl+BackSpace", {.key = ctrl_backspace}, KeyRoute::selection_delete, KeyRoute::composition_delete_word},
        {"Ctrl+C", {.key = ctrl_c}, KeyRoute::selection_pass_shortcut, KeyRoute::pass_shortcut},
        {"the input-method fallback", {.key = unnamed, .native_text = true}, KeyRoute::selection_native_text,
         KeyRoute::composition_native_text},
        {"a key that types nothing", {.key = f5}, std::nullopt, KeyRoute::composition_swallow},
        // Edition.
        {"a letter inside the text", {.key = letter, .text = true, .word_char = true, .edit_mode = true},
         KeyRoute::selection_replace, KeyRoute::edit_word_char},
        {"a comma inside the text", {.key = comma, .text = true, .edit_mode = true}, KeyRoute::selection_replace,
         KeyRoute::edit_delimiter},
        {"a letter of a word typed in front of the text",
         {.key = letter, .text = true, .word_char = true, .edit_mode = true, .inserted_word = true},
         KeyRoute::selection_replace, KeyRoute::edit_inserted_word_char},
        {"a comma after it", {.key = comma, .text = true, .edit_mode = true, .inserted_word = true},
         KeyRoute::selection_replace, KeyRoute::edit_inserted_word_delimiter},
        {"BackSpace inside the text", {.key = backspace, .edit_mode = true}, KeyRoute::selection_native_edit,
         KeyRoute::edit_native_delete},
        {"Delete with forward recomposition", {.key = del, .edit_mode = true}, KeyRoute::selection_native_edit,
         KeyRoute::edit_native_delete},
        {"Return closing an edit", {.key = enter, .edit_mode = true}, KeyRoute::selection_native_edit,
         KeyRoute::edit_return},
        {"Return after a word typed in front of the text", {.key = enter, .edit_mode = true, .inserted_word = true},
         KeyRoute::selection_native_edit, KeyRoute::edit_close_inserted_word},
        {"Tab with no bubble in edition", {.key = tab, .edit_mode = true}, KeyRoute::selection_open_menu,
         KeyRoute::edit_open_menu},
        {"Tab over the bubble in edition", {.key = tab, .accept = true, .edit_mode = true},
         KeyRoute::selection_accept_suggestion, KeyRoute::accept_suggestion},
        {"Ctrl+BackSpace in edition", {.key = ctrl_backspace, .edit_mode = true}, KeyRoute::selection_delete,
         KeyRoute::edit_delete_word},
        {"Ctrl+V in edition", {.key = ctrl_v, .edit_mode = true}, KeyRoute::selection_paste, KeyRoute::paste},
        {"Ctrl+C in edition", {.key = ctrl_c, .edit_mode = true}, KeyRoute::selection_pass_shortcut,
         KeyRoute::pass_shortcut},
        {"the input-method fallback in edition", {.key = unnamed, .edit_mode = true, .native_text = true},
         KeyRoute::selection_native_text, KeyRoute::edit_native_text},
        {"a key that types nothing in edition", {.key = f5, .edit_mode = true}, std::nullopt, KeyRoute::edit_pass},
    };
    for (const Case& c : cases) {
        // Adds the row's description to a failure of any check in this pass of the loop.
        SCOPED_TRACE(c.what);
        const std::optional<KeyRoute> selection = route_selection_key(c.where);
        // Presence is compared first, so a route that appears or disappears is reported even
        // though the name check below is then skipped.
        EXPECT_EQ(selection.has_value(), c.selection.has_value());
        // EXPECT_EQ does not stop the test, so both optionals must be tested again before they are
        // dereferenced. When both are empty, as for F5, there is nothing more to compare.
        if (selection && c.selection) {
            EXPECT_EQ(key_route_name(*selection), key_route_name(*c.selection));
        }
        EXPECT_EQ(key_route_name(route_mode_key(c.where)), key_route_name(c.mode));
    }
}

// The answer is true for a key that may change text while edit_mode is off. Three things turn it
// false in these rows: edition already on, a Control chord, and a Tab that will take the bubble's
// candidate. Tab alone gives true, and the same Tab with accept set gives false.
TEST(KeyRouteTest, KeysThatMayEditTextLookAtTheCursorFirstWhileComposing) {
    const struct {
        const char* what;
        KeyRouteContext where;
        bool refreshes;
    } cases[] = {
        {"a letter", {.key = key("a", U'a'), .text = true, .word_char = true}, true},
        {"Tab", {.key = key("Tab", U'\t')}, true},
        {"Tab over the bubble", {.key = key("Tab", U'\t'), .accept = true}, false},
        {"BackSpace", {.key = key("BackSpace")}, true},
        {"Delete", {.key = key("Delete")}, true},
        {"Return", {.key = key("Return", U'\r')}, true},
        {"already in edition", {.key = key("a", U'a'), .text = true, .word_char = true, .edit_mode = true}, false},
        {"a Control shortcut", {.key = key("BackSpace", std::nullopt, true)}, false},
        {"a key that types nothing", {.key = key("F5")}, false},
    };
    // One check per row, so the description is streamed into it and no scoped trace is needed.
    for (const auto& c : cases) EXPECT_EQ(key_refreshes_mode(c.where), c.refreshes) << c.what;
}

// The first two stages: the editor's shortcuts, then the bubble and the cursor, asked before the key's text is known.
TEST(KeyRouteTest, ShortcutsComeFirstThenTheBubbleAndTheCursor) {
    // Escape also carries its control character, and must still be recognised as Escape rather
    // than as something typed.
    const KeyClass up = key("Up");
    const KeyClass left = key("Left");
    const KeyClass escape = key("Escape", U'\x1b');
    // A bubble shown and ready for the arrows, suggestions on.
    const KeyRouteContext bubble{.key = {},
                                 .suggestions_enabled = true,
                                 .bubble_shown = true,
                                 .bubble_visible = true,
                                 .arrow_capture_ready = true};
    // The context is taken by value, so setting the key changes a copy and the shared bubble
    // context stays the same for the next row.
    const auto with = [](KeyRouteContext where, const KeyClass& pressed) {
        where.key = pressed;
        return where;
    };
    // Each stage is asked on its own, even when the first has already claimed the key. Escape over
    // the help therefore expects close_help from the first stage and swallow_escape from the
    // second; it is the order of the stages that makes closing the help win.
    struct Case {
        const char* what;
        KeyRouteContext where;
        std::optional<KeyRoute> shortcut;  // the first stage's route
        std::optional<KeyRoute> moved;     // the second stage's route
    };
    // The rows take away one condition of the arrow capture at a time. Up rotates the candidates
    // with suggestions on, the bubble shown and the arrows ready; without the ready flag, without
    // suggestions, or with Shift held it moves the cursor. Left also needs
    // arrows_side_with_bubble, otherwise it navigates even over a ready bubble. Escape asks for
    // less: bubble_visible alone is enough for close_suggestion, which covers a bubble that is
    // fading out.
    const std::vector<Case> cases = {
        {"F12 with the input trace on", {.key = key("F12"), .trace_enabled = true}, KeyRoute::dump_input_trace,
         std::nullopt},
        {"F12 with the input trace off", {.key = key("F12")}, std::nullopt, std::nullopt},
        {"F1", {.key = key("F1")}, KeyRoute::toggle_help, std::nullopt},
        {"F1 over the help", {.key = key("F1"), .help_visible = true}, KeyRoute::toggle_help, std::nullopt},
        {"Escape over the help", {.key = escape, .help_visible = true}, KeyRoute::close_help,
         KeyRoute::swallow_escape},
        {"Ctrl+Z", {.key = key("z", U'z', true)}, KeyRoute::undo, std::nullopt},
        {"Ctrl+Y", {.key = key("y", U'y', true)}, KeyRoute::redo, std::nullopt},
        {"Up over the bubble", with(bubble, up), std::nullopt, KeyRoute::rotate_suggestion},
        {"Down over the bubble", with(bubble, key("Down")), std::nullopt, KeyRoute::rotate_suggestion},
        {"Up over a bubble not yet ready for arrows",
         {.key = up, .suggestions_enabled = true, .bubble_shown = true, .bubble_visible = true},
         std::nullopt, KeyRoute::navigate},
        {"Up over the bubble, suggestions off",
         {.key = up, .bubble_shown = true, .bubble_visible = true, .arrow_capture_ready = true}, std::nullopt,
         KeyRoute::navigate},
        {"Left over a passive bubble", with(bubble, left), std::nullopt, KeyRoute::navigate},
        {"Left over a bubble asked for",
         {.key = left,
          .suggestions_enabled = true,
          .bubble_shown = true,
          .bubble_visible = true,
          .arrows_side_with_bubble = true,
          .arrow_capture_ready = true},
         std::nullopt, KeyRoute::rotate_suggestion},
        {"Shift+Up over the bubble", with(bubble, classify_key({.key_name = "Up", .shift = true})), std::nullopt,
         KeyRoute::navigate},
        {"Escape over the bubble", with(bubble, escape), std::nullopt, KeyRoute::close_suggestion},
        {"Escape over a bubble fading out", {.key = escape, .bubble_visible = true}, std::nullopt,
         KeyRoute::close_suggestion},
        {"Escape with nothing to close", {.key = escape}, std::nullopt, KeyRoute::swallow_escape},
        {"End", {.key = key("End")}, std::nullopt, KeyRoute::navigate},
        {"a letter", {.key = key("a", U'a')}, std::nullopt, std::nullopt},
        {"Tab over the bubble", with(bubble, key("Tab", U'\t')), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<KeyRoute> shortcut = route_editor_shortcut(c.where);
        // An absent route becomes an empty string, so one comparison covers both whether a route
        // was given and which one.
        EXPECT_EQ(shortcut ? key_route_name(*shortcut) : "", c.shortcut ? key_route_name(*c.shortcut) : "");
        const std::optional<KeyRoute> moved = route_bubble_or_cursor_key(c.where);
        EXPECT_EQ(moved ? key_route_name(*moved) : "", c.moved ? key_route_name(*c.moved) : "");
    }
}

TEST(KeyRouteTest, WhatTheBubbleAndTheCursorKeysCarry) {
    // Tab takes the bubble's candidate only with the bubble shown and suggestions on.
    const KeyClass tab = key("Tab", U'\t');
    EXPECT_TRUE(key_accepts_suggestion({.key = tab, .suggestions_enabled = true, .bubble_shown = true}));
    EXPECT_FALSE(key_accepts_suggestion({.key = tab, .bubble_shown = true}));
    // A bubble that is merely visible is not enough for Tab, unlike Escape, which closes on
    // bubble_visible alone. A candidate must not be taken from a bubble that is on its way out.
    EXPECT_FALSE(key_accepts_suggestion({.key = tab, .suggestions_enabled = true, .bubble_visible = true}));
    // Same flags as the accepting case above, with a letter instead of Tab: the key itself has to
    // match too.
    EXPECT_FALSE(key_accepts_suggestion({.key = key("a", U'a'), .suggestions_enabled = true, .bubble_shown = true}));
    // The arrows' step through the candidates.
    EXPECT_EQ(suggestion_rotation_step(key("Up")), 1);
    // The sideways arrows need a direction as well, because Left and Right can be captured by a
    // bubble that was asked for. Right goes the way of Up, Left the way of Down.
    EXPECT_EQ(suggestion_rotation_step(key("Right")), 1);
    EXPECT_EQ(suggestion_rotation_step(key("Down")), -1);
    EXPECT_EQ(suggestion_rotation_step(key("Left")), -1);
    // Ctrl+Left and Ctrl+Right open the menu where the cursor lands.
    const KeyClass ctrl_left = key("Left", std::nullopt, true);
    // The lines after this one each break one condition: suggestions off, no Control, a key other
    // than Left or Right, and Shift held, which extends a selection instead of just moving.
    EXPECT_TRUE(navigation_opens_suggestion({.key = ctrl_left, .suggestions_enabled = true}));
    EXPECT_FALSE(navigation_opens_suggestion({.key = ctrl_left}));
    EXPECT_FALSE(navigation_opens_suggestion({.key = key("Left"), .suggestions_enabled = true}));
    EXPECT_FALSE(navigation_opens_suggestion({.key = key("Home", std::nullopt, true), .suggestions_enabled = true}));
    EXPECT_FALSE(navigation_opens_suggestion(
        {.key = classify_key({.key_name = "Right", .control = true, .shift = true}), .suggestions_enabled = true}));
    // The redo shortcut's name in the key trace; the keys that drop a pending dead key.
    EXPECT_EQ(redo_key_label(key("Y", U'Y', true)), "Ctrl+Y");
    // Redo answers to two chords, and the label is worked out from the key actually pressed. The
    // key name is upper case here, while the routing table above uses a lower-case y.
    EXPECT_EQ(redo_key_label(classify_key({.key_name = "Z", .control = true, .shift = true})), "Ctrl+Shift+Z");
    // The same sort of letter gives opposite answers with and without Control: a shortcut ends the
    // pending accent, but a plain letter has to find it still waiting so that the two can combine.
    EXPECT_TRUE(key_drops_dead_key(key("a", U'a', true)));
    EXPECT_TRUE(key_drops_dead_key(key("Left")));
    EXPECT_TRUE(key_drops_dead_key(key("BackSpace")));
    EXPECT_FALSE(key_drops_dead_key(key("e", U'e')));
    // Shift must leave the dead key pending, or an accented capital could not be typed: Shift goes
    // down between the accent and the letter.
    EXPECT_FALSE(key_drops_dead_key(key("Shift_L")));
}

// A selection's routes that change its text follow it as a word edited in place; Tab too, Shift+Tab not.
TEST(KeyRouteTest, TheRoutesThatFollowASelectionAsAnEdit) {
    const KeyClass tab = key("Tab", U'\t');
    // Shift+Tab arrives under its own key name, not as Tab with Shift added, so the class is built
    // from that name.
    const KeyClass shift_tab = classify_key({.key_name = "ISO_Left_Tab", .shift = true});
    // Only the two menu routes depend on the key: they are followed after Tab and not after
    // Shift+Tab. Paste, delete, native edit and replace are followed whichever key is passed,
    // while accepting a suggestion, passing a shortcut on and native text are not followed with
    // either.
    const struct {
        KeyRoute route;
        bool after_tab;
        bool after_shift_tab;
    } cases[] = {
        {KeyRoute::selection_accept_suggestion, false, false},
        {KeyRoute::selection_paste, true, true},
        {KeyRoute::selection_delete, true, true},
        {KeyRoute::selection_pass_shortcut, false, false},
        {KeyRoute::selection_open_menu, true, false},
        {KeyRoute::selection_menu_blocked, true, false},
        {KeyRoute::selection_native_edit, true, true},
        {KeyRoute::selection_replace, true, true},
        {KeyRoute::selection_native_text, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(key_route_name(c.route));
        EXPECT_EQ(selection_route_follows_edit(c.route, tab), c.after_tab);
        EXPECT_EQ(selection_route_follows_edit(c.route, shift_tab), c.after_shift_tab);
    }
}

// Walks the enum by number, which requires the enumerators to run from zero to KEY_ROUTE_COUNT - 1
// without gaps. A new route without a name of its own fails here, and the comparisons by name in
// the other tests depend on that.
TEST(KeyRouteTest, EveryRouteHasItsOwnName) {
    // The set keeps views and not copies, so the text behind each name has to outlive the loop, as
    // string literals do.
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < KEY_ROUTE_COUNT; ++i) {
        const std::string_view name = key_route_name(static_cast<KeyRoute>(i));
        EXPECT_NE(name, "?");
        // insert reports false in second when the name is already in the set, which is how two
        // routes sharing a name are caught.
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

}  // namespace
}  // namespace ostrane
