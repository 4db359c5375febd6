// The suggestion bubble in the window: Tab opens it on the word at the cursor and accepts its candidate (the buffer
// changes and the engine learns a correction, a completion, or nothing for an "OK" choice), Escape closes it, the
// arrows and the wheel rotate it; and the proofread trace underlines the words that have a correction target once
// its 70 ms throttle has run. A screenshot shows the bubble over an underlined word.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using test_support::press_key;
using test_support::pump_for;
using test_support::pump_until;
using test_support::ready_window;
using test_support::type_text;

// Pastes `text` (it goes in as it is, misspellings included), puts the cursor at `offset` (away from the end:
// edition) and presses Tab.
void open_menu_at(CamborinWindow& window, const std::string& text, int offset) {
    CamborinWindowProbe::insert_pasted_text(window, text);
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(offset));
    ASSERT_TRUE(pump_until([&] { return window.edit_mode; }));
    ASSERT_TRUE(press_key(window, GDK_KEY_Tab));
    ASSERT_TRUE(window.inline_suggestion_visible && window.inline_suggestion.has_value());
}

std::int64_t selected(const CamborinWindow& window) {
    return window.inline_suggestion ? window.inline_suggestion->selected_index : -1;
}

bool top1_class(CamborinWindow& window) { return window.suggestion_event_box->get_style_context()->has_class("top1"); }

GdkEventScroll scroll_event(CamborinWindow& window, GdkScrollDirection direction, double delta_y = 0.0,
                            guint modifiers = 0) {
    GdkEventScroll event{};
    event.type = GDK_SCROLL;
    event.window = window.get_window()->gobj();
    event.direction = direction;
    event.delta_y = delta_y;
    event.state = modifiers;
    return event;
}

// The spans (character offsets) the proofread tag covers, in text order.
std::vector<OffsetRange> underlined(CamborinWindow& window) {
    std::vector<OffsetRange> ranges;
    Gtk::TextBuffer::iterator at = window.buffer->begin();
    while (true) {
        if (at.starts_tag(window.proofread_trace_tag)) ranges.push_back({at.get_offset(), at.get_offset()});
        if (at.ends_tag(window.proofread_trace_tag) && !ranges.empty()) ranges.back().end = at.get_offset();
        if (!at.forward_to_tag_toggle(window.proofread_trace_tag)) break;
    }
    return ranges;
}

double learned_count(CamborinWindow& window, const char* typed, const char* corrected) {
    return window.engine->use(
        [&](morlisse::RealTimeEngine& core) { return core.learned->exact_confirmation_count(typed, corrected); });
}

TEST(WindowSuggestionsTest, TabOpensTheBubbleAndEscapeClosesIt) {
    CamborinWindow& window = ready_window();
    open_menu_at(window, "il est tjrs content ", 9);
    const InlineSuggestion& record = *window.inline_suggestion;
    EXPECT_EQ(record.typed, "tjrs");
    EXPECT_EQ((OffsetRange{record.start, record.end}), (OffsetRange{7, 11}));
    EXPECT_EQ(record.candidates, (std::vector<std::string>{"très", "tous", "vers", "tard", "tes"}));
    EXPECT_TRUE(record.is_explicit);
    EXPECT_TRUE(window.suggestion_overlay_revealer->get_reveal_child());
    EXPECT_EQ(window.suggestion_label->get_text(), "Suggestion: très");
    EXPECT_TRUE(window.suggestion_hint_label->get_text().raw().starts_with("Tab accepter · molette/↑↓ 1/5 · conf "))
        << window.suggestion_hint_label->get_text();
    EXPECT_TRUE(window.suggestion_hint_label->get_tooltip_text().raw().starts_with("mode: "));
    EXPECT_TRUE(top1_class(window));
    EXPECT_EQ(window.status_label->get_text(), "édition | suggest | menu_tab_edition | Tab: très");

    EXPECT_TRUE(press_key(window, GDK_KEY_Escape));
    EXPECT_FALSE(window.inline_suggestion_visible);
    EXPECT_FALSE(window.inline_suggestion.has_value());
    EXPECT_FALSE(window.suggestion_overlay_revealer->get_reveal_child());
    EXPECT_FALSE(top1_class(window));
    EXPECT_EQ(window.status_label->get_text(), "édition | keep | suggestion_fermee");
    EXPECT_EQ(window.buffer->get_text(), "il est tjrs content ");
}

TEST(WindowSuggestionsTest, ArrowsAndTheWheelRotateTheCandidates) {
    CamborinWindow& window = ready_window();
    open_menu_at(window, "il est tjrs content ", 9);

    // Up and Right forward, Down and Left back (arrow mode is on after Tab), wrapping around.
    EXPECT_TRUE(press_key(window, GDK_KEY_Up));
    EXPECT_EQ(selected(window), 1);
    EXPECT_EQ(window.suggestion_label->get_text(), "Suggestion: tous");
    EXPECT_FALSE(top1_class(window));
    EXPECT_TRUE(press_key(window, GDK_KEY_Right));
    EXPECT_EQ(window.inline_suggestion->suggestion, "vers");
    EXPECT_TRUE(press_key(window, GDK_KEY_Left));
    EXPECT_TRUE(press_key(window, GDK_KEY_Down));
    EXPECT_TRUE(press_key(window, GDK_KEY_Down));
    EXPECT_EQ(selected(window), 4);
    EXPECT_EQ(window.inline_suggestion->suggestion, "tes");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), 9) << "the arrows did not move the cursor";

    // The wheel runs the other way: down is forward.
    GdkEventScroll down = scroll_event(window, GDK_SCROLL_DOWN);
    EXPECT_TRUE(window.on_suggestion_scroll(&down));
    EXPECT_EQ(selected(window), 0);
    GdkEventScroll smooth_up = scroll_event(window, GDK_SCROLL_SMOOTH, -1.5);
    EXPECT_TRUE(window.on_suggestion_scroll(&smooth_up));
    EXPECT_EQ(selected(window), 4);
    GdkEventScroll smooth_still = scroll_event(window, GDK_SCROLL_SMOOTH, 0.0);
    EXPECT_FALSE(window.on_suggestion_scroll(&smooth_still));
    // Over the editor: the same, unless a modifier asks the text to scroll.
    GdkEventScroll ctrl_down = scroll_event(window, GDK_SCROLL_DOWN, 0.0, GDK_CONTROL_MASK);
    EXPECT_FALSE(window.on_editor_scroll(&ctrl_down));
    EXPECT_EQ(selected(window), 4);
    EXPECT_TRUE(window.on_editor_scroll(&down));
    EXPECT_EQ(selected(window), 0);
    EXPECT_EQ(window.status_label->get_text(), "édition | suggest | menu_tab_edition | Tab: très");

    // One candidate: the editor scrolls as usual; over the bubble the wheel is consumed and nothing moves.
    ready_window();
    open_menu_at(window, "il est vraim content ", 9);
    ASSERT_EQ(window.inline_suggestion->candidates.size(), 1U);
    EXPECT_FALSE(window.on_editor_scroll(&down));
    EXPECT_TRUE(window.on_suggestion_scroll(&down));
    EXPECT_EQ(selected(window), 0);
}

TEST(WindowSuggestionsTest, TabAcceptsTheCandidateAndTeachesTheEngineWhatItWas) {
    struct Case {
        const char* text;
        int cursor;
        int rotations;  // Up presses before accepting
        const char* typed;
        const char* accepted;
        const char* after;
        bool correction_learned;  // a manual replacement of typed -> accepted
        bool completion_learned;
    };
    const Case cases[] = {
        // A misspelled word: the chosen candidate is learned as a correction.
        {"il est tjrs content ", 9, 0, "tjrs", "très", "il est très content ", true, false},
        // A prefix completed from the explicit menu: learned as a completion, not as a correction.
        {"une bel est belle ", 6, 0, "bel", "belle", "une belle est belle ", false, true},
        // An entry of the "OK" menu of a known word: the buffer changes, nothing is learned as a correction.
        {"une table est belle ", 6, 1, "table", "tables", "une tables est belle ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CamborinWindow& window = ready_window();
        const double learned_before = learned_count(window, c.typed, c.accepted);
        open_menu_at(window, c.text, c.cursor);
        for (int i = 0; i < c.rotations; ++i) press_key(window, GDK_KEY_Up);
        ASSERT_EQ(window.inline_suggestion->suggestion, c.accepted);

        EXPECT_TRUE(press_key(window, GDK_KEY_Tab));
        EXPECT_EQ(window.buffer->get_text(), c.after);
        EXPECT_FALSE(window.inline_suggestion_visible);
        EXPECT_EQ(window.dismissed_suggestion_token, std::optional<std::string>(c.accepted));
        ASSERT_FALSE(window.undo_history.undo_stack.empty());
        EXPECT_EQ(window.undo_history.undo_stack.back().reason, "accept_suggestion");
        const auto start = static_cast<std::int64_t>(std::string_view(c.text).find(c.typed));
        EXPECT_EQ(CamborinWindowProbe::cursor_offset(window),
                  start + static_cast<std::int64_t>(morlisse::utf8_decode(c.accepted).size()));
        EXPECT_EQ(learned_count(window, c.typed, c.accepted) > learned_before, c.correction_learned);
        const std::vector<std::string> completions = window.engine->use(
            [&](morlisse::RealTimeEngine& core) { return core.completions->candidates_for(c.typed); });
        EXPECT_EQ(std::find(completions.begin(), completions.end(), c.accepted) != completions.end(),
                  c.completion_learned);

        // Undo takes the word and the learned correction back together.
        EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
        EXPECT_EQ(window.buffer->get_text(), c.text);
        EXPECT_EQ(learned_count(window, c.typed, c.accepted), learned_before);
    }
}

// In composition the bubble follows the word being typed: a misspelt word shows its candidate, and Tab puts it in
// the text where the word was, as the user reads it in the status line.
TEST(WindowSuggestionsTest, AMisspeltWordTypedInCompositionIsCorrectedByTab) {
    CamborinWindow& window = ready_window();
    type_text(window, "les enfnts");
    ASSERT_FALSE(window.edit_mode);
    ASSERT_TRUE(window.inline_suggestion_visible && window.inline_suggestion.has_value());
    EXPECT_EQ(window.inline_suggestion->suggestion, "enfants");
    EXPECT_TRUE(std::string(window.status_label->get_text()).ends_with(" | Tab: enfants"))
        << window.status_label->get_text();

    EXPECT_TRUE(press_key(window, GDK_KEY_Tab));
    EXPECT_EQ(window.buffer->get_text(), "les enfants");
    EXPECT_FALSE(window.inline_suggestion_visible);
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), 11);
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "accept_suggestion");
    EXPECT_TRUE(std::string(window.status_label->get_text()).starts_with("composition | "))
        << window.status_label->get_text();
    // Typing goes on after the accepted word, and the status line follows the engine again.
    type_text(window, " aiment");
    EXPECT_EQ(window.buffer->get_text(), "les enfants aiment");
    EXPECT_EQ(std::string(window.status_label->get_text()).find("enfants"), std::string::npos)
        << window.status_label->get_text();
}

TEST(WindowSuggestionsTest, TabRefusesACandidateWhoseWordChangedMeanwhile) {
    CamborinWindow& window = ready_window();
    open_menu_at(window, "il est tjrs content ", 9);
    const std::size_t undo_steps = window.undo_history.undo_stack.size();
    const std::int64_t revision =
        window.engine->use([](morlisse::RealTimeEngine& core) { return core.learning_revision(); });
    // The word changes under the bubble, which still shows: "très" would replace "tjrsx".
    CamborinWindowProbe::replace_buffer_span(window, 11, 11, "x");
    ASSERT_TRUE(window.inline_suggestion_visible);
    EXPECT_TRUE(press_key(window, GDK_KEY_Tab));
    EXPECT_EQ(window.buffer->get_text(), "il est tjrsx content ");
    EXPECT_FALSE(window.inline_suggestion_visible);
    EXPECT_EQ(window.undo_history.undo_stack.size(), undo_steps);
    EXPECT_EQ(window.engine->use([](morlisse::RealTimeEngine& core) { return core.learning_revision(); }), revision);
}

TEST(WindowSuggestionsTest, TabRightAfterAnEditActsAsAfterAPause) {
    // The word grows under the bubble and Tab comes before the window's refresh would have run, or after it: the
    // key lets the refresh run first, so the bubble it acts on is the one offered for the word as it now is.
    std::vector<std::string> texts;
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "after a pause" : "at once");
        CamborinWindow& window = ready_window();
        open_menu_at(window, "il est tjrs content ", 9);
        window.buffer->insert(window.buffer->get_iter_at_offset(11), "x");
        if (pause) {
            ASSERT_TRUE(pump_until([&] { return !CamborinWindowProbe::post_native_refresh_source(window).pending(); }));
        }
        press_key(window, GDK_KEY_Tab);
        texts.push_back(window.buffer->get_text());
    }
    EXPECT_EQ(texts[0], texts[1]);
}

TEST(WindowSuggestionsTest, TheTraceUnderlinesWordsWithATargetOnceItsThrottleRan) {
    CamborinWindow& window = ready_window();
    // Pasted text goes in as it is: its misspellings stay.
    CamborinWindowProbe::insert_pasted_text(window, "le chein et la joural du chein ");
    window.proofread_switch->set_active(true);
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | trace_orthographique_on");
    // Every occurrence of a word with a target, nothing else.
    ASSERT_TRUE(pump_until([&] { return !underlined(window).empty(); }));
    const std::vector<OffsetRange> first{{3, 8}, {15, 21}, {25, 30}};
    EXPECT_EQ(underlined(window), first);

    // A new word is underlined by the next refresh, 70 ms after the change, not at once.
    window.buffer->insert(window.buffer->end(), "hotel");
    EXPECT_EQ(underlined(window), first);
    ASSERT_TRUE(pump_until([&] { return underlined(window).size() == 4; }));
    EXPECT_EQ(underlined(window).back(), (OffsetRange{31, 36}));

    // Switching off takes the underline away at once; switching off again says nothing.
    window.proofread_switch->set_active(false);
    EXPECT_TRUE(window.status_label->get_text().raw().starts_with("composition | keep | trace_orthographique_off"));
    ASSERT_TRUE(pump_until([&] { return underlined(window).empty(); }));
    window.on_proofread_switch_changed();
    EXPECT_TRUE(window.status_label->get_text().raw().starts_with("composition | keep | trace_orthographique_off"));
}

TEST(WindowSuggestionsTest, LeavingEditionSwitchesTheTraceOff) {
    CamborinWindow& window = ready_window();
    CamborinWindowProbe::insert_pasted_text(window, "il a vu son chein dans le jardin ");
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(14));
    ASSERT_TRUE(pump_until([&] { return window.edit_mode; }));
    window.proofread_switch->set_active(true);
    ASSERT_TRUE(pump_until([&] { return !underlined(window).empty(); }));
    window.buffer->place_cursor(window.buffer->end());
    ASSERT_TRUE(pump_until([&] { return !window.edit_mode; }));
    EXPECT_FALSE(window.proofread_trace_enabled);
    EXPECT_FALSE(window.proofread_switch->get_active());
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | mode_composition");
    EXPECT_TRUE(pump_until([&] { return underlined(window).empty(); }));
}

TEST(WindowSuggestionsTest, ScreenshotOfTheBubbleOverAnUnderlinedWord) {
    CamborinWindow& window = ready_window();
    CamborinWindowProbe::insert_pasted_text(window, "Il est tjrs content de voir son chein dans le jardin. ");
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(9));
    ASSERT_TRUE(pump_until([&] { return window.edit_mode; }));
    window.proofread_switch->set_active(true);
    ASSERT_TRUE(pump_until([&] { return !underlined(window).empty(); }));
    ASSERT_TRUE(press_key(window, GDK_KEY_Tab));
    ASSERT_TRUE(window.inline_suggestion_visible);
    pump_for(std::chrono::milliseconds(900));  // the bubble's cross-fade
    const Glib::RefPtr<Gdk::Pixbuf> shot = test_support::save_screenshot(window, "ostrane_suggestion.png");
    window.proofread_switch->set_active(false);
}

}  // namespace
}  // namespace ostrane
