#include "buildWindows/editor/core/key_route.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrane {
namespace {

KeyClass key(const char* name, std::optional<char32_t> character = std::nullopt, bool control = false) {
    return classify_key({.key_name = name, .character = character, .control = control});
}

// Every way a key goes, with the facts the window gathers before it asks.
TEST(KeyRouteTest, EachKeyTakesOneRouteInASelectionInEditionAndInComposition) {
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
    struct Case {
        const char* what;
        KeyRouteContext where;
        std::optional<KeyRoute> selection;  // the route with a selection
        KeyRoute mode;                      // the route without one
    };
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
        SCOPED_TRACE(c.what);
        const std::optional<KeyRoute> selection = route_selection_key(c.where);
        EXPECT_EQ(selection.has_value(), c.selection.has_value());
        if (selection && c.selection) {
            EXPECT_EQ(key_route_name(*selection), key_route_name(*c.selection));
        }
        EXPECT_EQ(key_route_name(route_mode_key(c.where)), key_route_name(c.mode));
    }
}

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
    for (const auto& c : cases) EXPECT_EQ(key_refreshes_mode(c.where), c.refreshes) << c.what;
}

}  // namespace
}  // namespace ostrane
