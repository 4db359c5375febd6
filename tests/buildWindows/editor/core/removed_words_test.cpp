#include "buildWindows/editor/core/removed_words.hpp"

#include <gtest/gtest.h>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using Words = std::vector<std::string>;

TEST(RemovedWordsTest, WordsThatAShrinkingChangeTookOut) {
    struct Case {
        const char* before;
        const char* after;
        Words removed;
    };
    const std::vector<Case> cases = {
        {"le chat dort", "le dort", {"chat"}},
        {"le chat le", "le chat", {"le"}},                     // one of the two "le"
        {"bon jour à tous", "bonjour à tous", {"bon", "jour"}},  // merged: both pieces
        {"le chat", "le chien", {}},                           // same word count: nothing
        {"le chat", "le chat noir", {}},
        {"Élève sage", "eleve", {"sage"}},                     // compared by normalized key
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        EXPECT_EQ(removed_words_between(c.before, c.after), c.removed);
    }
}

// Read around the change only, the answer is the whole comparison's: the window's way after every key, whose cost
// must not grow with the text.
TEST(RemovedWordsTest, AChangeIsReadAroundItsStretchOnly) {
    const std::string long_text(3000, 'x');
    struct Case {
        std::string before;
        std::string after;
        Words removed;
    };
    const std::vector<Case> cases = {
        {"le chat dort", "le dort", {"chat"}},
        {"de le chat", "du chat", {"de", "le"}},                      // two words merged into one
        {"le petit chat", "le petitchat", {"petit", "chat"}},          // the change cuts through words on both sides
        {"un chat. un chien", "un chien", {"chat", "un"}},
        {"mot mot mot", "mot mot", {"mot"}},
        {"le chta ", "le chat ", {}},
        {"Élève très sage", "Élève sage", {"très"}},
        {long_text + " le chat dort " + long_text, long_text + " le dort " + long_text, {"chat"}},
        {"le chat", "", {"le", "chat"}},
        {"", "le chat", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.substr(0, 40) + " -> " + c.after.substr(0, 40));
        const TextEdit edit =
            plan_text_edit(c.before, c.after, static_cast<std::int64_t>(morlisse::utf8_length(c.before)));
        EXPECT_EQ(removed_words_in_edit(c.before, c.after, edit), c.removed);
        EXPECT_EQ(removed_words_in_edit(c.before, c.after, edit), removed_words_between(c.before, c.after));
    }
}

TEST(RemovedWordsTest, KeepsTheLast24CleanWords) {
    RemovedWords list;
    EXPECT_FALSE(list.push("  "));
    EXPECT_FALSE(list.push("\"\""));
    EXPECT_TRUE(list.push(" \"mot\" "));
    EXPECT_EQ(list.words(), Words{"mot"});
    for (int i = 1; i <= 24; ++i) list.push("w" + std::to_string(i));
    EXPECT_EQ(list.size(), 24u);
    EXPECT_EQ(list.words().front(), "w1");  // the 25th word pushed "mot" out
    EXPECT_EQ(list.words().back(), "w24");
}

TEST(RemovedWordsTest, RestoringRemovesOnlyTheFirstEqualEntry) {
    RemovedWords list(Words{"le", "chat", "le"});
    EXPECT_TRUE(list.remove_first("le"));
    EXPECT_EQ(list.words(), (Words{"chat", "le"}));
    EXPECT_FALSE(list.remove_first("chien"));
}

TEST(RemovedWordsTest, BlanksAroundARestoredWord) {
    struct Case {
        const char* text;
        std::int64_t cursor;
        const char* prefix;
        const char* suffix;
    };
    const std::vector<Case> cases = {
        {"", 0, "", " "},
        {"chat", 0, "", " "},        // start of the text: trailing blank only
        {"abcd", 2, " ", " "},       // between two letters: both
        {"le chat", 2, " ", ""},     // before an existing blank: no trailing blank
        {"le chat", 3, "", " "},     // after a blank
        {"le chat", 7, " ", " "},    // end of the text
        {"é\u00a0b", 1, " ", ""},    // any white space, counted in characters
        {"abc", 99, " ", " "},       // a cursor past the end is clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.cursor));
        const RestorePadding pad = restore_padding(c.text, c.cursor);
        EXPECT_EQ(pad.prefix, c.prefix);
        EXPECT_EQ(pad.suffix, c.suffix);
    }
}

TEST(RemovedWordsTest, PanelView) {
    RemovedPanelView empty = removed_panel_view(0, true);
    EXPECT_FALSE(empty.expanded);  // an empty list closes the panel
    EXPECT_EQ(empty.toggle_label, "Dérouler");
    EXPECT_EQ(empty.footer_label, "Retirés");
    EXPECT_EQ(empty.footer_tooltip, "Mots retirés par votre Ostrane lors de son assistance correcteur de frappe.");
    EXPECT_FALSE(empty.footer_active || empty.clear_sensitive || empty.revealed || empty.details_visible);

    RemovedPanelView open = removed_panel_view(3, true);
    EXPECT_TRUE(open.expanded && open.revealed && open.details_visible && open.clear_sensitive && open.footer_active);
    EXPECT_EQ(open.count_label, "3");
    EXPECT_EQ(open.toggle_label, "Enrouler");
    EXPECT_EQ(open.footer_label, "Retirés 3");
    EXPECT_EQ(open.footer_tooltip, "Mots retirés par votre Ostrane lors de son assistance correcteur de frappe. 3 "
                                   "élément(s) récupérable(s).");

    RemovedPanelView closed = removed_panel_view(3, false);
    EXPECT_FALSE(closed.revealed || closed.details_visible);
    EXPECT_TRUE(closed.clear_sensitive);
    EXPECT_EQ(closed.toggle_label, "Dérouler");
}

}  // namespace
}  // namespace ostrane
