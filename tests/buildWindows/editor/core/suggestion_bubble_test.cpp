#include "buildWindows/editor/core/suggestion_bubble.hpp"

#include <gtest/gtest.h>

#include "support/driven_timer.hpp"
#include "support/suggestion_standin.hpp"

namespace ostrane {
namespace {

using morlisse::SelectionSpan;
using test_support::decision_with;
using test_support::DrivenTimer;
using test_support::StandInSuggestionServices;
using Strings = std::vector<std::string>;

// Hiding clears the top1 flag but leaves the last texts in place, so a test must look at revealed
// to know whether they are on show.
class FakeBubbleView final : public BubbleView {
public:
    void show_bubble(const std::string& m, const std::string& h, const std::string& t, bool first) override {
        markup = m;
        hint = h;
        tooltip = t;
        top1 = first;
        revealed = true;
    }
    void hide_bubble() override {
        revealed = false;
        top1 = false;
    }
    std::string markup;
    std::string hint;
    std::string tooltip;
    bool top1 = false;
    bool revealed = false;
};

class SuggestionBubbleTest : public ::testing::Test {
protected:
    SuggestionBubbleTest() {
        // A misspelt word with three ranked candidates, used by most of the tests; the entries
        // below describe a known word that needs no correction.
        engine.analyses["bonjuor"] = decision_with("bonjour", {{"bonjour"}, {"bonsoir"}, {"jour"}});
        engine.known = {"été", "bonjour"};
        engine.analyses["été"] = decision_with(std::nullopt, {{"été"}});
        engine.terms["été"] = {"étés", "ôté"};
    }

    // The passive refresh for the word `span` of `text`; in composition the state's last decision is `last`.
    void refresh(const std::string& text, SelectionSpan span, bool edit_mode,
                 std::optional<morlisse::Decision> last = std::nullopt) {
        // The collector and the captures of the request refer to locals of this function, so the
        // request is valid only until the refresh returns.
        const CandidateCollector collector(&engine, {.text = text, .edit_span = span});
        PassiveRefreshRequest request;
        request.inside_quotes = inside_quotes;
        request.edit_mode = edit_mode;
        request.span = [&] { return span; };
        request.accept_guard_matches = [&](const SelectionSpan&) { return guard; };
        // Edition asks the engine afresh, so changes to its table show at the next refresh.
        // Composition uses the decision given by the test and nothing else, even when the engine
        // knows the word.
        request.decision = [&](const std::string& word) -> std::optional<morlisse::Decision> {
            return edit_mode ? engine.analyze(word) : last;
        };
        request.services = &engine;
        request.collector = &collector;
        bubble.refresh(request);
    }

    // Without an engine both the collector and the request get null, as they would before one is
    // loaded.
    void open_menu(const std::string& text, SelectionSpan span, bool explicit_request,
                   std::optional<CommitDiagnosticsEntry> commit = std::nullopt, bool with_engine = true) {
        const CandidateCollector collector(with_engine ? &engine : nullptr, {.text = text, .edit_span = span});
        MenuRequest request;
        request.explicit_request = explicit_request;
        request.edit_mode = true;
        request.span = [&] { return span; };
        request.accept_guard_matches = [&](const SelectionSpan&) { return guard; };
        request.historical_commit = [&](const SelectionSpan&) { return commit; };
        request.services = with_engine ? &engine : nullptr;
        request.collector = &collector;
        bubble.open_menu(request);
    }

    // This state, the view and the timer must stay declared above the bubble: members are built in
    // declaration order, and the bubble is built on references to them.
    std::optional<InlineSuggestion> record;
    bool visible = false;
    bool arrow_mode = false;
    std::optional<std::string> dismissed;
    std::int64_t last_navigation = 0;
    bool inside_quotes = false;
    bool guard = false;
    FakeBubbleView view;
    DrivenTimer timer;
    StandInSuggestionServices engine;
    // The end of a fade comes back through the first callback into finish_hide. The second reads
    // the same timer, so holds, arrow delays and fades share one clock.
    SuggestionBubble bubble{{record, visible, arrow_mode, dismissed, last_navigation},
                            view,
                            timer,
                            [this] { bubble.finish_hide(); },
                            [this] { return timer.now(); }};
};

TEST_F(SuggestionBubbleTest, PassiveRefreshShowsTheEngineSuggestion) {
    refresh("le bonjuor", {3, 10, "bonjuor"}, /*edit_mode=*/true);
    ASSERT_TRUE(record);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(view.revealed);
    EXPECT_EQ(record->candidates, (Strings{"bonjour", "bonsoir", "jour"}));
    EXPECT_EQ(record->display, "Suggestion: bonjour");
    EXPECT_EQ(record->input_mode, "édition");
    // A bubble that shows up by itself leaves the arrow keys alone for its first 220 ms; an
    // explicit menu takes them at once.
    EXPECT_EQ(record->arrow_ready_ts_ms, timer.now() + 220);
    EXPECT_EQ(record->shown_ts_ms, timer.now());
    EXPECT_TRUE(view.top1);
    EXPECT_NE(view.markup.find(">bonjour</span>"), std::string::npos);
    // rfind with position 0 is a prefix test, so the rest of the hint is left open. The 1/3 is the
    // selected candidate among three.
    EXPECT_EQ(view.hint.rfind("Tab accepter · molette 1/3", 0), 0u);
    EXPECT_EQ(bubble.visible_suggestion(), "bonjour");

    // In edition a decision the engine would apply is shown with the window's blocker.
    engine.analyses["bonjuor"].action = morlisse::DecisionAction::apply;
    refresh("le bonjuor", {3, 10, "bonjuor"}, true);
    EXPECT_EQ(record->ui_blocker, "application_suspendue_par_edition");
}

TEST_F(SuggestionBubbleTest, FadesWhenTheEngineAppliesTheWordItself) {
    const morlisse::Decision suggest = decision_with("bonjour", {{"bonjour"}, {"bonsoir"}});
    refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
    ASSERT_TRUE(visible);
    EXPECT_EQ(record->input_mode, "composition");
    // The engine now corrects the word by itself, so the suggestion has no more use, but it fades
    // instead of vanishing.
    refresh("bonjuor", {0, 7, "bonjuor"}, false,
            decision_with("bonjour", {{"bonjour"}}, morlisse::DecisionAction::apply));
    EXPECT_TRUE(visible);
    // Together with the single step below this pins the fade at 1280 ms. Until then the record
    // stays too, not just the view.
    timer.advance(1279);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(record);
    timer.advance(1);
    EXPECT_FALSE(visible);
    EXPECT_FALSE(record);
    EXPECT_FALSE(view.revealed);

    // A show within the delay cancels the fade.
    refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
    bubble.hide(true);
    timer.advance(600);
    refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
    // The first fade would have ended 680 ms after the new show, so 2000 ms proves that its timer
    // was cancelled.
    timer.advance(2000);
    EXPECT_TRUE(visible);
    // A soft hide with nothing visible hides at once.
    bubble.hide();
    // Leftover state set by hand while nothing is visible. Waiting for a fade would keep it alive,
    // so the soft hide must clear it at once.
    record = InlineSuggestion{};
    arrow_mode = true;
    bubble.hide(true);
    EXPECT_FALSE(record);
    EXPECT_FALSE(arrow_mode);
}

TEST_F(SuggestionBubbleTest, HoldsTheSuggestionOfTheWordBeingTyped) {
    const morlisse::Decision none = decision_with(std::nullopt, {});
    refresh("bonj", {0, 4, "bonj"}, false, decision_with("bonjour", {{"bonjour"}, {"bonsoir"}}));
    bubble.rotate(1);
    EXPECT_EQ(record->suggestion, "bonsoir");
    timer.advance(1000);
    // The word grew but has no suggestion of its own. As it starts at the same place and continues
    // "bonj", the old record is moved onto it, with the candidate chosen by rotation kept.
    refresh("bonjo", {0, 5, "bonjo"}, false, none);
    ASSERT_TRUE(visible);
    EXPECT_EQ(record->typed, "bonjo");
    EXPECT_EQ(record->end, 5);
    EXPECT_EQ(record->suggestion, "bonsoir");
    // Each show renews the hold; keys 1800 ms apart still hold, more than that fades.
    timer.advance(1800);
    // This key comes 2800 ms after the first show but 1800 after the second, so it holds only
    // because the second one renewed the limit.
    refresh("bonjou", {0, 6, "bonjou"}, false, none);
    EXPECT_EQ(record->typed, "bonjou");
    EXPECT_FALSE(timer.pending());
    timer.advance(1801);
    refresh("bonjour", {0, 7, "bonjour"}, false, none);
    EXPECT_TRUE(timer.pending());
    // Another word with no suggestion hides at once.
    refresh("bonjour x", {8, 9, "x"}, false, none);
    EXPECT_FALSE(visible);
    EXPECT_FALSE(record);
}

TEST_F(SuggestionBubbleTest, RebuiltRecordKeepsExplicitAndTheSelectedCandidate) {
    const morlisse::Decision suggest = decision_with("bonjour", {{"bonjour"}, {"bonsoir"}, {"jour"}});
    refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
    EXPECT_FALSE(arrow_mode);
    // The wheel moves to the second candidate and marks the record as explicit, and both must
    // survive the rebuild below.
    EXPECT_TRUE(bubble.wheel(1));
    refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
    EXPECT_TRUE(record->is_explicit);
    EXPECT_TRUE(arrow_mode);
    // A record built from this decision alone would start again at "bonjour"; the choice already
    // made for the same word is carried over.
    EXPECT_EQ(record->suggestion, "bonsoir");
    EXPECT_EQ(record->selected_index, 1);
    EXPECT_FALSE(view.top1);
}

TEST_F(SuggestionBubbleTest, HidesAtOnceInQuotesOrUnderTheAcceptGuard) {
    const morlisse::Decision suggest = decision_with("bonjour", {{"bonjour"}});
    // One cause at a time, so each is shown to be enough without the other.
    for (const auto& [quotes, accepted] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}) {
        refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
        inside_quotes = quotes;
        guard = accepted;
        refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
        EXPECT_FALSE(visible);
        // No timer is left, which tells this hide apart from a fade.
        EXPECT_FALSE(timer.pending());
        inside_quotes = guard = false;
    }
}

TEST_F(SuggestionBubbleTest, DismissedWordFadesUntilTheWordChanges) {
    const morlisse::Decision suggest = decision_with("bonjour", {{"bonjour"}});
    refresh("bonjuor", {0, 7, "bonjuor"}, false, suggest);
    dismissed = "bonjuor";
    // The capital shows that the dismissed word is compared without regard to case.
    refresh("Bonjuor", {0, 7, "Bonjuor"}, false, suggest);
    EXPECT_TRUE(timer.pending());
    EXPECT_EQ(dismissed, "bonjuor");
    // Moving to another word forgets the dismissal, so the same misspelling could be suggested
    // again later.
    refresh("bonjuor x", {8, 9, "x"}, false, decision_with(std::nullopt, {}));
    EXPECT_FALSE(dismissed);
}

TEST_F(SuggestionBubbleTest, MenuOnAKnownWordOffersItsAlternatives) {
    open_menu("un été", {3, 6, "été"}, true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->candidates, (Strings{"été", "étés", "ôté"}));
    // The word is correct, so it heads its own list and is labelled as right instead of being
    // offered as a suggestion.
    EXPECT_EQ(record->display, "OK: été");
    EXPECT_EQ(record->learning_mode, "composition");
    EXPECT_TRUE(record->is_explicit);
    EXPECT_TRUE(arrow_mode);
    EXPECT_EQ(record->arrow_ready_ts_ms, timer.now());
    EXPECT_TRUE(bubble.arrow_capture_ready());

    // Without alternatives the word stands alone, and choosing it teaches nothing.
    engine.terms.clear();
    open_menu("un été", {3, 6, "été"}, false);
    EXPECT_EQ(record->candidates, Strings{"été"});
    EXPECT_EQ(record->learning_mode, "");
    EXPECT_FALSE(arrow_mode);
    EXPECT_EQ(record->arrow_ready_ts_ms, timer.now() + 220);
    EXPECT_FALSE(bubble.arrow_capture_ready());
}

TEST_F(SuggestionBubbleTest, MenuOnARememberedCommitShowsItsDiagnostics) {
    engine.completion_table["bonjuor"] = {"bonjuorno"};
    CommitDiagnosticsEntry commit;
    commit.action = morlisse::DecisionAction::keep;
    commit.reason = morlisse::CommitReason::strong_typo_apply;
    commit.confidence = 0.4;
    commit.diagnostics = {{"diagnostic_origin", "commit"}};
    // The remembered commit supplies the reason and the diagnostics, the reason with "commit_" in
    // front. The test puts no candidates on it, so apart from the completion they come from the
    // engine's analysis of the word.
    open_menu("bonjuor", {0, 7, "bonjuor"}, true, commit);
    EXPECT_EQ(record->input_mode, "commit historique");
    EXPECT_EQ(record->decision_reason, "commit_strong_typo_apply");
    EXPECT_EQ(record->diagnostics, commit.diagnostics);
    // An explicit menu puts learned completions first.
    EXPECT_EQ(record->candidates, (Strings{"bonjuorno", "bonjour", "bonsoir", "jour"}));
    EXPECT_EQ(record->learning_mode, "");

    // Without an engine the menu does more than fail to open: the suggestion left by the previous
    // menu is cleared as well.
    open_menu("bonjuor", {0, 7, "bonjuor"}, true, std::nullopt, /*with_engine=*/false);
    EXPECT_FALSE(record);
    EXPECT_FALSE(visible);
}

TEST_F(SuggestionBubbleTest, WheelAndClickTakeTheBubbleOver) {
    // False means that the event was not used, as there is no bubble to act on. A turn of zero
    // below gets the same answer with one on show.
    EXPECT_FALSE(bubble.wheel(1));
    EXPECT_FALSE(bubble.take_over());
    refresh("bonjuor", {0, 7, "bonjuor"}, false, decision_with("bonjour", {{"bonjour"}, {"bonsoir"}, {"jour"}}));
    EXPECT_FALSE(bubble.wheel(0));
    // From the first of three candidates one step back wraps round to the last, "jour".
    EXPECT_TRUE(bubble.wheel(-1));  // a turn up moves back
    EXPECT_EQ(record->suggestion, "jour");
    EXPECT_TRUE(record->is_explicit);
    EXPECT_TRUE(arrow_mode);
    EXPECT_EQ(record->arrow_ready_ts_ms, timer.now());

    // A decision without ranked candidates still gives a list of one, its own suggestion. The
    // earlier choice, "jour", is not in it and is dropped.
    refresh("bonjuor", {0, 7, "bonjuor"}, false, decision_with("bonjour", {}));
    ASSERT_EQ(record->candidates.size(), 1u);
    EXPECT_TRUE(bubble.wheel(1));  // consumed, nothing to rotate
    EXPECT_EQ(record->suggestion, "bonjour");

    arrow_mode = false;
    EXPECT_TRUE(bubble.take_over());
    EXPECT_TRUE(arrow_mode);
    EXPECT_TRUE(bubble.arrow_capture_ready());
}

}  // namespace
}  // namespace ostrane
