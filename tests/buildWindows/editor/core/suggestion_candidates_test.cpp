#include "buildWindows/editor/core/suggestion_candidates.hpp"

#include <gtest/gtest.h>

#include "morlisse/base/utf8.hpp"
#include "support/suggestion_standin.hpp"

namespace ostrane {
namespace {

using test_support::decision_with;
using test_support::Ranked;
using test_support::StandInSuggestionServices;
using Strings = std::vector<std::string>;

// The word at the end of the text is the word at the cursor.
SuggestionContext context_at_end(std::string_view text, std::string_view word, bool selection = false) {
    // Lengths are in characters because the span is. "Été" has 3 characters but 5 bytes, so in "un
    // Été" the span must be 3 to 6. The text has to end with the word for this to hold.
    const std::int64_t length = static_cast<std::int64_t>(morlisse::utf8_length(text));
    const std::int64_t word_length = static_cast<std::int64_t>(morlisse::utf8_length(word));
    return {.text = text,
            .edit_span = {length - word_length, length, std::string(word)},
            .has_selection = selection,
            .grammar_enabled = true};
}

TEST(SuggestionCandidatesTest, CandidateFilter) {
    StandInSuggestionServices engine;
    struct Case {
        const char* word;
        const char* candidate;
        bool allowed;
    };
    // A dropped apostrophe is enough to refuse a candidate, whereas an added accent or a split
    // into two plausible words is fine. Empty and blank candidates are refused too.
    const std::vector<Case> cases = {
        {"l'ecole", "ecole", false},   // loses the typed elision
        {"l’ecole", "l'école", true},  // typographic and straight apostrophes are one
        {"qu'il", "quil", false},       {"ecole", "école", true},
        {"mange", "les manger", false},  // plural determiner before a bare infinitive
        {"tousles", "tous les", true},  {"mange", "  ", false},
        {"mange", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " -> " + c.candidate);
        EXPECT_EQ(suggestion_candidate_allowed(&engine, c.word, c.candidate), c.allowed);
        // The same verdict is expected without an engine, so none of these rules may depend on
        // one.
        EXPECT_EQ(suggestion_candidate_allowed(nullptr, c.word, c.candidate), c.allowed);
    }
}

TEST(SuggestionCandidatesTest, GrammarContextRunsAcrossSentenceEnds) {
    // The nearest word comes first in the pair. Offset 14 is the start of "chat", after the double
    // blank, and the full stop does not keep "part" out.
    EXPECT_EQ(grammar_context_before_offset("Il part. Les  chat", 14),
              std::make_pair(std::string("Les"), std::string("part")));
    // An offset past the end is taken as the end, so "chat" itself counts as the previous word.
    EXPECT_EQ(grammar_context_before_offset("élève chat", 99),
              std::make_pair(std::string("chat"), std::string("élève")));
    EXPECT_EQ(grammar_context_before_offset("chat", 0), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(grammar_context_before_offset("chat", -3), std::make_pair(std::string(), std::string()));
    // Read back from the offset a stretch at a time: long words, long runs of blanks and long texts alike.
    const std::string long_word(300, 'a');
    const std::string blanks(1000, ' ');
    // 4 + 300 + 1000 = 1304 is where "chat" starts, so both the blanks and the long word have to
    // be crossed whole to reach "Les".
    EXPECT_EQ(grammar_context_before_offset("Les " + long_word + blanks + "chat", 1304),
              std::make_pair(long_word, std::string("Les")));
    // " été. " adds 6 characters, so "le" starts at 300 + 6 + 1000 = 1306. Two characters further
    // on, it is itself the previous word. Counting bytes would miss both places, since each é
    // takes two.
    EXPECT_EQ(grammar_context_before_offset(long_word + " été. " + blanks + "le chat", 1306),
              std::make_pair(std::string("été"), long_word));
    EXPECT_EQ(grammar_context_before_offset(long_word + " été. " + blanks + "le chat", 1308),
              std::make_pair(std::string("le"), std::string("été")));
}

TEST(SuggestionCandidatesTest, SuggestionListOrderAndUniqueness) {
    StandInSuggestionServices engine;
    // "Cher" is the word itself in another case and " chez " repeats the first entry once trimmed,
    // so two of these four remain.
    engine.grammar["cher"] = {"chez", "Cher", " chez ", "l'ami"};
    const std::string text = "je vais cher";
    CandidateCollector collector(&engine, context_at_end(text, "cher"));
    // The decision's own suggestion is already listed by the grammar: it keeps the grammar's place.
    const morlisse::Decision decision = decision_with("chez", {{"CHEZ"}, {"chef"}, {"cher"}, {"char"}, {"chèr"}});
    EXPECT_EQ(collector.suggestion_candidates("cher", &decision), (Strings{"chez", "l'ami", "chef", "char", "chèr"}));
    EXPECT_EQ(engine.grammar_contexts.back(), std::make_pair(std::string("vais"), std::string("je")));
    // Without a decision the list is empty, even though the grammar still has entries for the
    // word.
    EXPECT_TRUE(collector.suggestion_candidates("cher", nullptr).empty());
}

TEST(SuggestionCandidatesTest, ListsStopAtTheCap) {
    std::vector<Ranked> many;
    for (int i = 0; i < 15; ++i) many.push_back({"mot" + std::to_string(i)});
    const morlisse::Decision decision = decision_with("mot0", many);
    {
        StandInSuggestionServices engine;
        CandidateCollector collector(&engine, context_at_end("motx", "motx"));
        EXPECT_EQ(collector.cap(), 10);
        EXPECT_EQ(collector.suggestion_candidates("motx", &decision).size(), 10u);
        // The collector already exists, so the limit must be read from the engine at each call and
        // not stored when it is built.
        engine.max_candidates_value = 3;
        EXPECT_EQ(collector.suggestion_candidates("motx", &decision), (Strings{"mot0", "mot1", "mot2"}));
    }
    {
        // The cap is reached inside the grammar source: later sources add nothing.
        StandInSuggestionServices engine;
        engine.max_candidates_value = 2;
        engine.grammar["motx"] = {"g1", "g2", "g3"};
        CandidateCollector collector(&engine, context_at_end("le motx", "motx"));
        EXPECT_EQ(collector.suggestion_candidates("motx", &decision), (Strings{"g1", "g2"}));
        engine.spelling["motx"] = {"mot"};
        EXPECT_EQ(collector.ok_composition_candidates("motx"), (Strings{"g1", "g2"}));
        // Once the limit is reached, the spelling search is not even started, rather than run and
        // thrown away.
        EXPECT_TRUE(engine.spelling_calls.empty());
    }
}

TEST(SuggestionCandidatesTest, GrammarSourceOnlyForTheWordAtTheCursorWithAPreviousWord) {
    StandInSuggestionServices engine;
    engine.grammar["chat"] = {"chats"};
    engine.grammar["Chat"] = {"Chats"};  // the grammar gets the cleaned word
    const auto grammar = [&](SuggestionContext context, std::string_view word) {
        return CandidateCollector(&engine, context).contextual_grammar_candidates(word);
    };
    EXPECT_EQ(grammar(context_at_end("les chat", "chat"), "chat"), Strings{"chats"});
    // Blanks around the word are trimmed but its capital is kept, and it still matches the word at
    // the cursor, "chat".
    EXPECT_EQ(grammar(context_at_end("les chat", "chat"), " Chat "), Strings{"Chats"});
    EXPECT_TRUE(grammar(context_at_end("chat", "chat"), "chat").empty());        // first word of the text
    EXPECT_TRUE(grammar(context_at_end("les chien", "chien"), "chat").empty());  // not the word at the cursor
    SuggestionContext off = context_at_end("les chat", "chat");
    off.grammar_enabled = false;
    EXPECT_TRUE(grammar(off, "chat").empty());
    EXPECT_TRUE(
        CandidateCollector(nullptr, context_at_end("les chat", "chat")).contextual_grammar_candidates("chat").empty());
}

TEST(SuggestionCandidatesTest, CompletionPreference) {
    struct Case {
        const char* word;
        std::optional<morlisse::Decision> decision;
        bool prefer;
    };
    // A top candidate is strong when its first score is at least 0.88 and its second at least
    // 0.92. Both limits are inclusive and both must be met: 0.87 with 0.99 fails, and so does 0.99
    // with 0.91. A top candidate equal to the typed word does not count, whatever its scores,
    // while a suggestion that keeps the elision rules completions out even at 0.5.
    const std::vector<Case> cases = {
        {"bonj", std::nullopt, true},
        {"bonj", decision_with("bonjour", {}), true},                          // no ranked candidates
        {"l'ami", decision_with("l'amie", {{"lamie", 0.5, 0.5}}), false},      // keeps the elision
        {"bonj", decision_with("bonjour", {{"Bonj", 0.99, 0.99}}), true},      // top is the word itself
        {"bonj", decision_with("bonjour", {{"bonjour", 0.88, 0.92}}), false},  // strong top candidate
        {"bonj", decision_with("bonjour", {{"bonjour", 0.87, 0.99}}), true},
        {"bonj", decision_with("bonjour", {{"bonjour", 0.99, 0.91}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(should_prefer_completion_candidates(c.word, c.decision ? &*c.decision : nullptr), c.prefer);
    }
}

TEST(SuggestionCandidatesTest, CompletionsComeAfterGrammarOnlyWhenAsked) {
    StandInSuggestionServices engine;
    engine.completion_table["bonj"] = {"bonjour", "Bonjour", "bonjours"};
    CandidateCollector collector(&engine, context_at_end("bonj", "bonj"));
    const morlisse::Decision weak = decision_with("bon", {{"bon", 0.7, 0.6}});
    // "Bonjour" repeats the first completion, so two remain, ahead of the weak candidate of the
    // decision.
    EXPECT_EQ(collector.suggestion_candidates("bonj", &weak, true), (Strings{"bonjour", "bonjours", "bon"}));
    EXPECT_EQ(collector.suggestion_candidates("bonj", &weak, false), (Strings{"bon"}));
    const morlisse::Decision strong = decision_with("bon", {{"bon", 0.95, 0.95}});
    // Asking for completions is not enough: a strong top candidate keeps them out altogether.
    EXPECT_EQ(collector.suggestion_candidates("bonj", &strong, true), (Strings{"bon"}));
}

TEST(SuggestionCandidatesTest, SelectionCompaction) {
    StandInSuggestionServices engine;
    // The analysis is stored under the joined word, so a result proves that the selection "tou
    // jours" was closed up before the engine was asked. The first two entries are refused, the
    // next four are taken, and the list ends before "autre" and "encore".
    engine.analyses["toujours"] = decision_with(
        "toujours",
        {{"Toujours"}, {"tou jours"}, {"toujour"}, {"atours"}, {"jours"}, {"toujoursx"}, {"autre"}, {"encore"}});
    const std::string text = "il est tou jours";
    CandidateCollector selected(&engine, context_at_end(text, "tou jours", true));
    // The joined form itself and texts with a space are never offered; at most four entries.
    EXPECT_EQ(selected.selection_compaction_candidates("tou jours"),
              (Strings{"toujour", "atours", "jours", "toujoursx"}));
    // The same text without a selection gives nothing: two neighbouring words are joined only on
    // request.
    EXPECT_TRUE(CandidateCollector(&engine, context_at_end(text, "tou jours", false))
                    .selection_compaction_candidates("tou jours")
                    .empty());
    // A selection without a blank has nothing to join.
    EXPECT_TRUE(selected.selection_compaction_candidates("toujours").empty());
    // In the suggestion list they come before the decision's own candidates.
    const morlisse::Decision decision = decision_with("tout", {{"tout"}});
    EXPECT_EQ(selected.suggestion_candidates("tou jours", &decision),
              (Strings{"toujour", "atours", "jours", "toujoursx", "tout"}));
}

TEST(SuggestionCandidatesTest, OkListSourcesAndSkips) {
    StandInSuggestionServices engine;
    // The sources are set up so that each one also returns something to be skipped; the expected
    // list shows what is left of each, in the order they are asked.
    engine.grammar["Été"] = {"été", "étés", "en été", "les manger"};  // the word itself, and an implausible split
    engine.preferred_for_menu["Été"] = "ÉTÉ";                         // the word's own surface: skipped
    engine.completion_table["Été"] = {"étésien", "été indien"};
    engine.terms["Été"] = {"ete", "l'été", "jeté", "ôté"};
    engine.forbidden_drops = {{"Été", "jeté"}};
    engine.spelling["ete"] = {"ete", "cete", "ote"};
    engine.canonical_forms = {{"ete", "été"}, {"cete", "cette"}, {"ote", "ôté"}};
    CandidateCollector collector(&engine, context_at_end("un Été", "Été"));
    // The related terms give "ete", "l'été" and "ôté", while "jeté" is barred by the forbidden
    // pair. The spelling matches are turned into their canonical forms first: "ete" becomes the
    // word itself, "ote" becomes "ôté", already listed, so just "cette" is new.
    EXPECT_EQ(collector.ok_composition_candidates(" Été "),
              (Strings{"étés", "en été", "étésien", "ete", "l'été", "ôté", "cette"}));
    // The word is three characters long, hence distance 1. The size asked for is 64 under the
    // default limit of 10, against 20 in the distance test, where the limit is 5.
    EXPECT_EQ(engine.spelling_calls.back(), std::make_pair(1, std::size_t{64}));

    // A failing source ends itself only.
    engine.terms_throw = true;
    // With the related terms gone, "ôté" now comes from the spelling search, so it moves behind
    // "cette".
    EXPECT_EQ(collector.ok_composition_candidates("Été"), (Strings{"étés", "en été", "étésien", "cette", "ôté"}));
    engine.terms_throw = false;
    engine.spelling_throws = true;
    // With the spelling search failing instead, what came before it is kept and just "cette" is
    // lost.
    EXPECT_EQ(collector.ok_composition_candidates("Été"),
              (Strings{"étés", "en été", "étésien", "ete", "l'été", "ôté"}));

    EXPECT_TRUE(collector.ok_composition_candidates("  ").empty());
    EXPECT_TRUE(CandidateCollector(nullptr, context_at_end("un Été", "Été")).ok_composition_candidates("Été").empty());
}

TEST(SuggestionCandidatesTest, SpellingDistanceFollowsKeyLength) {
    StandInSuggestionServices engine;
    engine.max_candidates_value = 5;
    CandidateCollector collector(&engine, context_at_end("maisno", "maisno"));
    // The length is taken from the folded key and the result is ignored: what counts is the
    // distance handed to the spelling search, 1 up to five characters and 2 at six.
    collector.ok_composition_candidates("Mâson");   // key "mason": 5 characters
    collector.ok_composition_candidates("maisno");  // 6 characters
    EXPECT_EQ(engine.spelling_calls, (std::vector<std::pair<int, std::size_t>>{{1, 20}, {2, 20}}));
}

TEST(SuggestionCandidatesTest, ScoresMap) {
    StandInSuggestionServices engine;
    CandidateCollector collector(&engine, context_at_end("cher", "cher"));
    const morlisse::Decision decision =
        decision_with("chez", {{"chez", 0.8, 0.7}, {"chef", 0.6, 0.5}, {"Chez", 0.9, 0.95}});
    // "char" stands before "chef" here, but the map puts the decision's own candidates first and
    // then adds the missing ones in listed order.
    const Strings listed{"chez", "char", "chef", "chèr"};
    const CandidateScoresMap scores = collector.candidate_scores_map("cher", &decision, &listed);
    std::vector<std::string> keys;
    // The map keeps the order of insertion, so walking it gives an order that can be compared.
    for (const auto& [key, record] : scores) keys.push_back(key);
    EXPECT_EQ(keys, (Strings{"chez", "chef", "char", "chèr"}));
    // A later ranked candidate of the same key replaces the earlier one in its place.
    EXPECT_EQ(scores.at("chez").candidate, "Chez");
    EXPECT_DOUBLE_EQ(scores.at("chez").final_score, 0.95);
    // Listed candidates the decision lacks are scored by the engine.
    EXPECT_EQ(engine.preview_calls, (Strings{"char", "chèr"}));
    EXPECT_DOUBLE_EQ(scores.at("char").similarity, 0.61);

    // Without a decision nothing is scored, not even the listed candidates that the engine could
    // handle.
    EXPECT_TRUE(collector.candidate_scores_map("cher", nullptr, &listed).empty());
    // With no engine to score "char" and "chèr", just the decision's two keys remain, "chez" and
    // "chef".
    EXPECT_EQ(CandidateCollector(nullptr, {}).candidate_scores_map("cher", &decision, &listed).size(), 2u);
}

}  // namespace
}  // namespace ostrane
