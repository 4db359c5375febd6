#include "buildWindows/editor/core/inline_suggestion.hpp"

#include <gtest/gtest.h>

#include "support/suggestion_standin.hpp"

namespace ostrane {
namespace {

using test_support::StandInSuggestionServices;
using Strings = std::vector<std::string>;

// Builds a record whose suggestion and display agree with its index, as the functions under test
// expect. With candidates present, the index must lie within them; without any, the suggestion is
// empty and the index is not used.
InlineSuggestion record_with(std::string typed, Strings candidates, std::int64_t index = 0) {
    InlineSuggestion record;
    record.typed = std::move(typed);
    record.candidates = std::move(candidates);
    record.selected_index = index;
    record.suggestion = record.candidates.empty() ? "" : record.candidates[static_cast<std::size_t>(index)];
    record.display = inline_display_text(record.typed, record.suggestion);
    return record;
}

TEST(InlineSuggestionTest, DisplayText) {
    // The suggestion is trimmed before display. The prefix depends on a comparison that ignores
    // outer spaces and case, so " Été" against "été" counts as already right, and a blank typed
    // text gets no prefix at all.
    EXPECT_EQ(inline_display_text("bonjuor", " bonjour "), "Suggestion: bonjour");
    EXPECT_EQ(inline_display_text(" Été", "été"), "OK: été");
    EXPECT_EQ(inline_display_text("  ", "bonjour"), "bonjour");
}

TEST(InlineSuggestionTest, MarkupEscapesEveryText) {
    struct Case {
        const char* text;
        const char* markup;
    };
    // The first ": " separates a small label from a bold value, so "a: b: c" keeps "b: c"
    // together. Text without that separator is only escaped, and when nothing follows it, as in
    // "<b>: ", the escaped label stands alone without its colon. Escaping is applied to both
    // parts, or typed angle brackets would be read as markup.
    const std::vector<Case> cases = {
        {"", ""},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"Suggestion: l'été",
         "<span size=\"smaller\">Suggestion:</span> <span foreground=\"#ffffff\" "
         "weight=\"bold\">l&apos;été</span>"},
        {"OK: <i>x</i>",
         "<span size=\"smaller\">OK:</span> <span foreground=\"#ffffff\" "
         "weight=\"bold\">&lt;i&gt;x&lt;/i&gt;</span>"},
        {"<b>: ", "&lt;b&gt;"},
        {"a: b: c", "<span size=\"smaller\">a:</span> <span foreground=\"#ffffff\" weight=\"bold\">b: c</span>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inline_display_markup(c.text), c.markup);
    }
}

TEST(InlineSuggestionTest, HintLine) {
    EXPECT_EQ(inline_hint_text(nullptr, true), "Tab pour accepter");
    InlineSuggestion record = record_with("bonjuor", {"bonjour", "bonsoir", "jour"});
    // Of these five numbers the hint shows the first as "sim 0.91" and the last as "score 0.77";
    // the 0.5 values in between must not appear.
    record.candidate_scores["bonjour"] = {"bonjour", 0.91, 0.5, 0.5, 0.5, 0.77};
    record.confidence = 0.82;
    record.input_mode = "composition";
    record.decision_action = "suggest";
    record.decision_reason = "gray_zone";
    EXPECT_EQ(inline_hint_text(&record, false),
              "Tab accepter · molette 1/3 · conf 0.82 · score 0.77 · sim 0.91 · composition · suggest:gray_zone");

    // Rotated away from the engine's top candidate; a missing score counts as 0.
    record.diagnostics = {{"top_candidate", "Bonjour"}, {"phase5_blockers", {"marge_faible", "autre"}}};
    // Only the index moves, while the suggestion field still says "bonjour". The zero scores
    // therefore prove that the candidate is looked up through the index: "bonsoir" has no score
    // entry. An empty action prints as "?", and being off the top candidate takes precedence over
    // the listed blockers.
    record.selected_index = 1;
    record.decision_action.clear();
    EXPECT_EQ(inline_hint_text(&record, true),
              "Tab accepter · molette/↑↓ 2/3 · conf 0.82 · score 0.00 · sim 0.00 · composition · ?:gray_zone"
              " · bloc candidat_hors_top1");
    // Back on "bonjour", which differs from the top candidate "Bonjour" only by case and so counts
    // as the top one. The first listed blocker is then shown and "autre" is left out.
    record.selected_index = 0;
    // Keeps just the tail from the last blocker marker. Without a marker, rfind gives npos and
    // substr throws, so a missing blocker also fails the test.
    EXPECT_EQ(inline_hint_text(&record, false).substr(inline_hint_text(&record, false).rfind(" · bloc")),
              " · bloc marge_faible");
    // A blocker set by the interface outranks those in the diagnostics.
    record.ui_blocker = std::string(UI_BLOCKER_EDITION);
    EXPECT_EQ(inline_hint_text(&record, false).substr(inline_hint_text(&record, false).rfind(" · bloc")),
              " · bloc application_suspendue_par_edition");

    // A commit's own scores; an index out of range falls back to the record's suggestion.
    InlineSuggestion commit = record_with("bonjuor", {"bonjour"});
    // The position is printed as index plus one without clamping, hence "6/1" for a single
    // candidate. There are no candidate scores here, so the numbers come from the diagnostics:
    // 0.655 rounds to 0.66 and the integer 1 prints as 1.00. The empty mode and decision leave no
    // gap in the line.
    commit.selected_index = 5;
    commit.diagnostics = {{"diagnostic_origin", "commit"}, {"final_score", 0.655}, {"similarity", 1}};
    EXPECT_EQ(inline_hint_text(&commit, false), "Tab accepter · molette 6/1 · conf 0.00 · score 0.66 · sim 1.00");
}

TEST(InlineSuggestionTest, Tooltip) {
    InlineSuggestion record = record_with("bonjuor", {"bonjour"});
    // A record without diagnostics gives an empty tooltip, just like a null one, even though it
    // has candidates.
    EXPECT_EQ(inline_diagnostic_tooltip(&record), "");
    EXPECT_EQ(inline_diagnostic_tooltip(nullptr), "");
    record.input_mode = "édition";
    record.ui_blocker = std::string(UI_BLOCKER_EDITION);
    // Given in a mixed order on purpose: the tooltip follows its own fixed order and drops
    // "unlisted". Strings are printed bare and other values as JSON. The last two lines are
    // derived, one because "bonsoir" is not the selected "bonjour", the other saying "aucun"
    // because no blocker list is present.
    record.diagnostics = {{"unlisted", 1},
                          {"final_score", 0.5},
                          {"stage", "expert"},
                          {"should_apply", true},
                          {"commit_gates", {"a", 2}},
                          {"top_candidate", "bonsoir"},
                          {"diagnostic_origin", "commit"}};
    EXPECT_EQ(inline_diagnostic_tooltip(&record),
              "mode: édition\n"
              "blocage interface: application_suspendue_par_edition\n"
              "diagnostic_origin: commit\n"
              "stage: expert\n"
              "final_score: 0.5\n"
              "top_candidate: bonsoir\n"
              "should_apply: true\n"
              "commit_gates: [\"a\",2]\n"
              "blocage candidat: hors top-1 (top-1=bonsoir)\n"
              "blocages Phase 5: aucun");
}

TEST(InlineSuggestionTest, SameWordLineage) {
    InlineSuggestion record = record_with("bonj", {"bonjour"});
    record.start = 4;
    struct Case {
        std::int64_t left;
        const char* word_key;
        bool same;
    };
    // The start offset must match exactly, so 5 against 4 fails even for the same word. Shrinking
    // is bounded like growing: "bo" is two shorter than "bonj" and passes, "b" is three shorter
    // and fails. "bonij" needs one insertion, while "bink" and "bnjx" each need two edits. An
    // empty key never belongs to the same word.
    const std::vector<Case> cases = {
        {4, "bonj", true},  {4, "bonjou", true}, {4, "bonjour", false},  // grows by at most 2
        {4, "bo", true},    {4, "b", false},     {4, "bonk", true},      // one edit at the same length
        {4, "bink", false}, {4, "bonij", true},  {4, "bnjx", false},     // neighbouring length, one edit
        {4, "", false},     {5, "bonj", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word_key);
        EXPECT_EQ(same_word_suggestion_lineage(&record, c.left, c.word_key), c.same);
    }
    EXPECT_FALSE(same_word_suggestion_lineage(nullptr, 4, "bonj"));
    record.typed = "Bonj";  // compared by normalized key
    EXPECT_TRUE(same_word_suggestion_lineage(&record, 4, "bonjo"));
}

TEST(InlineSuggestionTest, RotationWrapsAround) {
    InlineSuggestion record = record_with("cher", {"chez", "chef", "char"});
    struct Step {
        int step;
        const char* suggestion;
    };
    // Steps build on each other, from index 0 of 3: -1 wraps to 2, -1 gives 1, +1 gives 2, +1
    // wraps to 0, and +4 lands on 1 because whole turns drop out. The display has to follow each
    // time.
    for (const Step& s : std::vector<Step>{{-1, "char"}, {-1, "chef"}, {1, "char"}, {1, "chez"}, {4, "chef"}}) {
        EXPECT_TRUE(rotate_inline_suggestion(record, s.step));
        EXPECT_EQ(record.suggestion, s.suggestion);
        EXPECT_EQ(record.display, std::string("Suggestion: ") + s.suggestion);
    }
    // With a single candidate there is nothing to rotate to, so the call returns false and changes
    // nothing.
    InlineSuggestion single = record_with("cher", {"chez"});
    EXPECT_FALSE(rotate_inline_suggestion(single, 1));
    EXPECT_EQ(single.suggestion, "chez");
}

TEST(InlineSuggestionTest, ArrowCaptureReadiness) {
    InlineSuggestion record = record_with("cher", {"chez", "chef"});
    record.arrow_ready_ts_ms = 1000;
    struct Case {
        const char* name;
        bool arrow_mode;
        bool is_explicit;
        std::int64_t last_navigation;
        std::int64_t now;
        bool ready;
    };
    // The ready time is a hard floor: at 999 neither arrow mode nor an explicit request helps.
    // From 1000 on, either of them is enough by itself. Otherwise the last navigation key must be
    // at least 320 ms old: 1119 - 800 = 319 is too soon, 1120 - 800 = 320 is enough.
    const std::vector<Case> cases = {
        {"before the record is ready", true, true, 0, 999, false},
        {"arrow mode", true, false, 990, 1000, true},
        {"explicit", false, true, 990, 1000, true},
        {"just after a navigation key", false, false, 800, 1119, false},
        {"navigation idle", false, false, 800, 1120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.is_explicit = c.is_explicit;
        EXPECT_EQ(inline_arrow_capture_ready(&record, c.arrow_mode, c.last_navigation, c.now), c.ready);
    }
    EXPECT_FALSE(inline_arrow_capture_ready(nullptr, true, 0, 5000));
}

TEST(InlineSuggestionTest, AcceptPlanReplacesOnlyTheWordStillThere) {
    InlineSuggestion record = record_with("bonj", {"bonjour"});
    // Offsets count from zero and the end is exclusive: in "le bonj." the characters 3 to 6 are
    // "bonj" and the full stop sits at 7.
    record.start = 3;
    record.end = 7;
    record.is_explicit = true;
    const auto plan = plan_inline_accept(record, "le bonj.");
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (AcceptPlan{3, 7, "bonj", "bonjour", true, ""}));
    EXPECT_TRUE(plan_inline_accept(record, "le Bonj"));  // the same word by surface key

    // The user typed on while the bubble faded: the span's word is not the record's any more.
    EXPECT_FALSE(plan_inline_accept(record, "le bonjo"));
    // An insertion before the word shifts it, so the span now reads "xbon". In the next text the
    // span ends at 7 but only 6 characters are left, which has to be refused rather than read past
    // the end.
    EXPECT_FALSE(plan_inline_accept(record, "le xbonj"));
    EXPECT_FALSE(plan_inline_accept(record, "le bon"));
    EXPECT_FALSE(plan_inline_accept(record, "le bonk"));
    // A span the user still holds selected inside a word stands for itself.
    record.typed = "jour";
    // Characters 6 to 9 of "le bonjour" do read "jour", but a letter touches them on the left, so
    // they are not a whole word. Passing the same range as the current selection lifts that
    // condition.
    record.start = 6;
    record.end = 10;
    EXPECT_FALSE(plan_inline_accept(record, "le bonjour"));
    EXPECT_TRUE(plan_inline_accept(record, "le bonjour", OffsetRange{6, 10}));

    // Edge white space of the span is not replaced, so the neighbours stay apart.
    InlineSuggestion spaced = record_with(" tou jours ", {"toujours"});
    spaced.start = 2;
    spaced.end = 13;
    // The span 2 to 13 covers " tou jours " with a space at each end. Trimming moves it to 3 to
    // 12, and the typed text still matches although it has the same outer spaces.
    const auto tight = plan_inline_accept(spaced, "il tou jours là", OffsetRange{2, 13});
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->start, 3);
    EXPECT_EQ(tight->end, 12);
    EXPECT_EQ(tight->replaced, "tou jours");
}

TEST(InlineSuggestionTest, AcceptTeachesTheRightOperation) {
    struct Case {
        const char* name;
        const char* replaced;
        bool is_explicit;
        const char* learning_mode;
        bool completion_learned;
        bool span_learned;
        const char* classification;
        Strings calls;
        const char* status;
        bool pulse;
        bool confirmed;
    };
    // An explicit accept tries a completion first and stops if it is learned. Replaced text with a
    // space in it tries a span rewrite first. Either falls back to a plain replacement when
    // refused, and only a replacement classified as "correction_confirmee" counts as a confirmed
    // correction. In "composition" mode the status is fixed, no replacement is tried and there is
    // no pulse, though an explicit accept still attempts its completion. Empty replaced text makes
    // no call whatever the flags say.
    const std::vector<Case> cases = {
        {"one word",
         "bonjuor",
         false,
         "",
         false,
         false,
         "correction_confirmee",
         {"replacement:bonjuor->bonjour"},
         "",
         true,
         true},
        {"one word refused",
         "bonjuor",
         false,
         "",
         false,
         false,
         "reformulation",
         {"replacement:bonjuor->bonjour"},
         "",
         false,
         false},
        {"explicit: completion first",
         "bonjuor",
         true,
         "",
         true,
         false,
         "correction_confirmee",
         {"completion:bonjuor->bonjour"},
         "completion_apprise",
         true,
         false},
        {"explicit, no completion",
         "bonjuor",
         true,
         "",
         false,
         false,
         "reformulation",
         {"completion:bonjuor->bonjour", "replacement:bonjuor->bonjour"},
         "",
         false,
         false},
        {"several words: span rewrite",
         "bon juor",
         false,
         "",
         false,
         true,
         "correction_confirmee",
         {"span_rewrite:bon juor->bonjour"},
         "choix_span_appris",
         true,
         false},
        {"several words not learned",
         "bon juor",
         false,
         "",
         false,
         false,
         "reformulation",
         {"span_rewrite:bon juor->bonjour", "replacement:bon juor->bonjour"},
         "",
         false,
         false},
        {"OK menu",
         "bonjuor",
         false,
         "composition",
         false,
         false,
         "correction_confirmee",
         {},
         "choix_mot",
         false,
         false},
        {"OK menu, explicit",
         "bonjuor",
         true,
         "composition",
         false,
         false,
         "correction_confirmee",
         {"completion:bonjuor->bonjour"},
         "choix_mot",
         false,
         false},
        {"nothing replaced", "", true, "", true, true, "correction_confirmee", {}, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInSuggestionServices engine;
        engine.completion_learned = c.completion_learned;
        engine.span_learned = c.span_learned;
        engine.replacement_outcome = {c.classification, 1.0};
        const AcceptPlan plan{0, 7, c.replaced, "bonjour", c.is_explicit, c.learning_mode};
        const AcceptLearning learning = learn_from_accepted_suggestion(&engine, true, plan, 5000);
        EXPECT_EQ(engine.learning_log, c.calls);
        EXPECT_EQ(learning.status_reason, c.status);
        EXPECT_EQ(learning.pulse, c.pulse);
        EXPECT_EQ(learning.confirmed_correction, c.confirmed);
    }

    // Without a configuration no correction is learned; without an engine nothing at all.
    StandInSuggestionServices engine;
    // The plan is explicit, so the completion is still attempted when the configuration flag is
    // false; just the plain replacement is ruled out.
    const AcceptPlan plan{0, 7, "bonjuor", "bonjour", true, ""};
    learn_from_accepted_suggestion(&engine, false, plan, 5000);
    EXPECT_EQ(engine.learning_log, Strings{"completion:bonjuor->bonjour"});
    EXPECT_EQ(learn_from_accepted_suggestion(nullptr, true, plan, 5000).status_reason, "");

    // A learning write that fails is reported, never thrown.
    engine.learning_throws = true;
    // The status carries a fixed reason while the text of the exception travels separately in the
    // error field.
    const AcceptLearning failed = learn_from_accepted_suggestion(&engine, true, plan, 5000);
    EXPECT_EQ(failed.status_reason, STATUS_LEARNING_NOT_SAVED);
    EXPECT_EQ(failed.error, "learning file is read-only");
}

}  // namespace
}  // namespace ostrane
