#include "buildWindows/editor/core/proofread_trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/driven_timer.hpp"
#include "support/lexicon_fixture.hpp"
#include "support/suggestion_standin.hpp"

namespace ostrane {
namespace {

using test_support::decision_with;
using test_support::DrivenTimer;
using test_support::StandInSuggestionServices;

// A lexicon of a few words; "ete" is a known key whose preferred surface is "été".
StandInSuggestionServices trace_engine() {
    StandInSuggestionServices engine;
    engine.known = {"bonjour", "amour", "école", "été", "ete", "le", "la", "et", "nouveau", "vent", "ventes"};
    engine.preferred["ete"] = "été";
    morlisse::Decision strong = decision_with("bonjour", {{"bonjour", 0.9, 0.8}});
    engine.analyses["bonjuor"] = strong;
    engine.analyses["Bonjuor"] = strong;
    engine.analyses["ete"] = decision_with("été", {{"été", 0.9, 0.9}});
    engine.analyses["amour"] = strong;  // known: never reaches the analysis
    engine.analyses["l'amuor"] = decision_with("l'amour", {{"l'amour", 0.9, 0.9}});
    // Known, with a preferred surface and an analysis: only the elision rule keeps it from being underlined.
    engine.known.insert("l'amour");
    engine.preferred["l'amour"] = "l'amour";
    engine.analyses["l'amour"] = strong;
    engine.analyses["aa"] = decision_with("la", {{"la", 0.9, 0.9}});
    // The suggestion is too weak, the ranked candidates are tried in order.
    morlisse::Decision weak =
        decision_with("nouvo", {{"nouvo x", 0.9, 0.9}, {"nouveaux", 0.9, 0.9}, {"nouveau", 0.9, 0.9}});
    weak.error_score = 0.2;
    engine.analyses["nouvo"] = weak;
    engine.known.insert("nouvo");
    engine.preferred["nouvo"] = "nouvo";  // a known word with a preferred surface goes on to the analysis
    return engine;
}

TEST(ProofreadTraceTest, TargetRule) {
    StandInSuggestionServices engine = trace_engine();
    struct Case {
        const char* word;
        const char* target;
    };
    const std::vector<Case> cases = {
        {"bonjuor", "bonjour"},
        {" Bonjuor ", "bonjour"},
        {"ete", "été"},   // a known word whose lexicon prefers another surface
        {"amour", ""},    // a known word without a preferred surface
        {"l'amour", ""},  // an elision before a known word
        {"l’amour", ""},
        {"l'amuor", "l'amour"},
        {"a", ""},  // one letter
        {"aa", "la"},
        {"é", ""},             // a key of one character
        {"nouvo", "nouveau"},  // first ranked: has a space; second: unknown
        {"inconnu", ""},       // no decision
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(proofread_target_for_token(&engine, c.word), c.target);
    }
    EXPECT_EQ(engine.analyze_calls.count("amour"), 0u);
    EXPECT_EQ(proofread_target_for_token(nullptr, "bonjuor"), "");
}

TEST(ProofreadTraceTest, RankedCandidateThresholds) {
    struct Case {
        const char* name;
        test_support::Ranked ranked;
        double word_score;
        bool forbidden;
        const char* target;
    };
    const std::vector<Case> cases = {
        {"passes", {"vent", 0.72, 0.34}, 0.48, false, "vent"}, {"similarity", {"vent", 0.71, 0.9}, 0.9, false, ""},
        {"final score", {"vent", 0.9, 0.33}, 0.9, false, ""},  {"word score", {"vent", 0.9, 0.9}, 0.47, false, ""},
        {"prefix drop", {"vent", 0.9, 0.9}, 0.9, true, ""},    {"same surface", {"VENTT", 0.9, 0.9}, 0.9, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInSuggestionServices engine = trace_engine();
        engine.known.insert("ventt");
        engine.preferred["ventt"] = "ventt";
        engine.analyses["ventt"] = decision_with(std::nullopt, {c.ranked});
        engine.word_scores["vent"] = c.word_score;
        if (c.forbidden) engine.forbidden_drops = {{"ventt", "vent"}};
        EXPECT_EQ(proofread_target_for_token(&engine, "ventt"), c.target);
    }
    // Only the first four ranked candidates are tried.
    StandInSuggestionServices engine = trace_engine();
    engine.analyses["ventx"] = decision_with(std::nullopt, {{"a b"}, {"a c"}, {"a d"}, {"a e"}, {"vent"}});
    EXPECT_EQ(proofread_target_for_token(&engine, "ventx"), "");
}

TEST(ProofreadTraceTest, RangesJudgeEachWordOnceAndCountCharacters) {
    StandInSuggestionServices engine = trace_engine();
    const std::string text = "Été: bonjuor, l'amour et BONJUOR... bonjuor";
    // Offsets count characters; the capitalised word shares the surface key, so its target too.
    EXPECT_EQ(proofread_trace_ranges(&engine, text), (std::vector<OffsetRange>{{5, 12}, {25, 32}, {36, 43}}));
    EXPECT_EQ(engine.analyze_calls["bonjuor"], 1);
    EXPECT_EQ(engine.analyze_calls.count("BONJUOR"), 0u);

    EXPECT_TRUE(proofread_trace_ranges(&engine, "").empty());
    EXPECT_TRUE(proofread_trace_ranges(nullptr, "bonjuor").empty());
    std::string long_text(PROOFREAD_TRACE_MAX_CHARS - 8, ' ');
    EXPECT_EQ(proofread_trace_ranges(&engine, long_text + " bonjuor").size(), 1u);  // 24000 characters
    EXPECT_TRUE(proofread_trace_ranges(&engine, long_text + "  bonjuor").empty());  // 24001
}

TEST(ProofreadTraceTest, RealEngineThroughTheWindowsServices) {
    const auto folder = morlisse::test_support::fixture_temp_folder();
    morlisse::RealTimeEngine engine(
        {.config = morlisse::test_support::fixture_config(folder), .lexicon = morlisse::test_support::fixture_lexicon(folder)});
    EngineSuggestionServices services(engine, nullptr, 1'700'000'000'000);
    EXPECT_EQ(proofread_target_for_token(&services, "ecole"), "école");
    EXPECT_EQ(proofread_target_for_token(&services, "l'école"), "");
    EXPECT_EQ(proofread_trace_ranges(&services, "une ecole et une bone idee, tres bien"),
              (std::vector<OffsetRange>{{4, 9}, {17, 21}, {22, 26}, {28, 32}}));
    const CandidateCollector collector(&services, {.text = "il peut", .edit_span = {3, 7, "peut"}});
    const std::vector<std::string> alternatives = collector.ok_composition_candidates("peut");
    EXPECT_FALSE(alternatives.empty());
    EXPECT_EQ(std::count(alternatives.begin(), alternatives.end(), "peut"), 0);
}

TEST(ProofreadTraceTest, RefreshesAreThrottled) {
    DrivenTimer timer;
    int refreshes = 0;
    std::vector<std::int64_t> at;
    const auto refresh = [&] {
        ++refreshes;
        at.push_back(timer.now());
    };
    const std::int64_t first = timer.now();
    // Several keys within 70 ms: one refresh, 70 ms after the first of them.
    request_proofread_refresh(timer, false, refresh);
    timer.advance(30);
    request_proofread_refresh(timer, false, refresh);
    timer.advance(30);
    request_proofread_refresh(timer, false, refresh);
    timer.advance(30);
    EXPECT_EQ(at, (std::vector<std::int64_t>{first + 70}));

    // An immediate request replaces a pending one and runs at once.
    request_proofread_refresh(timer, false, refresh);
    timer.advance(10);
    request_proofread_refresh(timer, true, refresh);
    timer.advance(0);
    EXPECT_EQ(refreshes, 2);
    timer.advance(200);
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace ostrane
