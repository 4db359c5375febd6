/*
 * Checks how committed text is rewritten or protected at a word boundary. Some tests type whole
 * strings through a fixture engine and compare the state's committed and raw text with the last
 * event; the others call the helpers directly on a given text: cutting the last words, finding an
 * open "{{", reading the entity between braces. The helpers meet in the last test, where a word
 * typed in double braces passes through the commit unchanged and is an entity of the lexicon once
 * the second "}" is in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;
using test_support::fixture_engine;
using test_support::fixture_temp_folder;
using test_support::type_text;

// In milliseconds, as now_ms takes it. A test that types copies it into a local clock, which
// type_text is given and which carries over from one call to the next.
constexpr std::int64_t NOW = 1'700'000'000'000;

TEST(CommitMaterial, MergesIntoThePreviousTokenOnlyAcrossWhiteSpace) {
    struct Row {
        const char* typed;
        const char* committed;
        // The same as typed in every row: a merge changes the committed text, while the raw text
        // keeps the space or line feed that the user entered.
        const char* raw;
        const char* kind;  // of the last commit
        const char* reason;
    };
    const std::vector<Row> rows = {
        // No contraction: before an infinitive "de le" and "à les" are right ("de le faire", "à les aimer"), and
        // the word that tells is not typed yet.
        {"de le ", "de le ", "de le ", "", "commit_keep"},
        {"à les ", "à les ", "à les ", "", "commit_keep"},
        {"l arbre ", "l'arbre ", "l arbre ", "apostrophe_merge", "commit_apostrophe_merge_apply"},
        {"L arbre ", "L'arbre ", "L arbre ", "apostrophe_merge", "commit_apostrophe_merge_apply"},
        {"aujourd hui ", "aujourd'hui ", "aujourd hui ", "", "commit_space_resegment_apply"},
        // A line feed is white space: the merge takes it, as it takes a space.
        {"l\narbre ", "l'arbre ", "l\narbre ", "apostrophe_merge", "commit_apostrophe_merge_apply"},
        // Punctuation between the two words: no merge (removing the previous word would cut nothing).
        {"de, le ", "de, le ", "de, le ", "", "commit_keep"},
        {"de. le ", "de. le ", "de. le ", "", "commit_keep"},
        {"l, arbre ", "l, arbre ", "l, arbre ", "", "commit_keep"},
        // Nothing before the token.
        {"le ", "le ", "le ", "", "commit_keep"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // A new engine and folder for each row, so that nothing learned from one row can change
        // the next.
        auto engine = fixture_engine(fixture_temp_folder());
        EngineState state = engine->new_state();
        std::int64_t clock = NOW;
        const std::vector<EventResult> results = type_text(*engine, state, row.typed, clock);
        EXPECT_EQ(state.committed_text, row.committed);
        EXPECT_EQ(state.raw_committed_text, row.raw);
        // Each typed text ends with a space, so the last event is the commit of the last word; a
        // row without a final delimiter would compare an event of a word still being typed.
        const EventResult& last = results.back();
        EXPECT_EQ(last.commit_boundary_rewrite, row.kind);
        EXPECT_EQ(reason_text(last.reason), row.reason);
        EXPECT_EQ(last.rendered_text, row.committed);
    }
}

// The cut starts from the end and takes the white space after a word with it, but leaves the space
// before it: "le petit chat " less 2 gives "le ". A comma or a number at the end stops the cut, so
// the text comes back whole. "l'ami" counts as one word.
TEST(CommitMaterial, RemovingCommittedTokensCutsWordsFollowedOnlyByWhiteSpace) {
    auto engine = fixture_engine(fixture_temp_folder());
    struct Row {
        const char* text;
        // Zero and negative counts remove nothing, and a count larger than the number of words, as
        // 2 on the empty text, is no error.
        std::int64_t count;
        const char* left;
    };
    const std::vector<Row> rows = {
        {"le petit chat ", 1, "le petit "}, {"le petit chat ", 2, "le "}, {"le petit chat", 3, ""},
        {"le chat, ", 1, "le chat, "},      {"le chat 12 ", 1, "le chat 12 "}, {"le chat ", 0, "le chat "},
        {"le chat ", -1, "le chat "},       {"chat\n\t ", 1, ""},             {"", 2, ""},
        {"l'ami ", 1, ""},                  {"été  ", 1, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(engine->_remove_last_committed_tokens(row.text, row.count), row.left)
            << "'" << row.text << "' less " << row.count;
    }
}

// An inner pair that is closed leaves the outer one open: "{{a {{b}}" gives 0, not 4. In a run of
// three braces the pair is taken from the left, so "{{{x" gives 0.
TEST(CommitMaterial, TheLastUnclosedDoubleBraceIsFound) {
    struct Row {
        const char* text;
        // Counted in characters, not in UTF-8 bytes: "été {{" gives 4 although its braces start at
        // byte 6. -1 when no "{{" stays open.
        std::int64_t index;
    };
    const std::vector<Row> rows = {
        {"", -1},         {"a}}b", -1},     {"{{{x", 0},       {"{{a}} {{b", 6}, {"{{é}} {{b", 6},
        {"{{a", 0},       {"{{a}}", -1},    {"x{{", 1},        {"{ {", -1},      {"}}{{a", 2},
        {"{{a {{b}}", 0}, {"été {{", 4},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EngineProbe::_last_unclosed_bracket_open(row.text), row.index) << row.text;
    }
}

// A "}}" with nothing to close is ignored and not held against a later "{{": in "{{a}}}}{{b" the
// second "}}" is surplus, and the last "{{" still opens a segment. A plain count of openings less
// closings would give 0 there.
TEST(CommitMaterial, TheTextIsInsideBracketsExactlyWhenADoubleBraceStaysOpen) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state();
    struct Row {
        const char* text;
        bool inside;
    };
    // Nested, unmatched and overlapping braces: the answer agrees with the last unclosed "{{" found.
    const std::vector<Row> rows = {
        {"", false},          {"{", false},        {"{{", true},           {"}}", false},         {"}}{{", true},
        {"{{}}", false},      {"{{}}}}", false},   {"{{{{}}", true},       {"{{{{}}}}", false},   {"{{{}}", false},
        {"{{}}}", false},     {"{}{}", false},     {"{{{", true},          {"}}}", false},        {"{{a}}}}{{b", true},
        {"a}}b{{c}}", false}, {"{{ {{ }}", true},  {"}}}}{{x}}", false},   {"x{{y}}z{{", true},   {"{{é}}}{{è", true},
        {"{ {", false},       {"{{a {{b}}", true}, {"{{a}} b}} {{", true}, {"{{{{{x}}}}", false},
    };
    for (const Row& row : rows) {
        // Set directly, without typing, so that the braces reach both checks exactly as written in
        // the row.
        state.committed_text = row.text;
        EXPECT_EQ(engine->_inside_brackets(state), row.inside) << row.text;
        EXPECT_EQ(EngineProbe::_last_unclosed_bracket_open(row.text) >= 0, row.inside) << row.text;
    }
}

// The entity is asked for when the committed text ends with the first "}" and the delimiter is the
// second one. "voir {{Maisno}" with "}" gives "Maisno"; with ")" it gives none, as do an empty
// segment, one with a space and one holding another brace.
TEST(CommitMaterial, ProtectedSegmentsAndTheEntityAClosingBraceCompletes) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state();
    struct Row {
        const char* committed;
        const char* delimiter;
        // A single "}" does not close the segment, so the text still counts as inside until the
        // second one is committed.
        bool inside;
        // A no-break space counts as well as a plain one.
        bool has_space;
        const char* entity;  // "" for none
    };
    const std::vector<Row> rows = {
        {"voir {{Maisno}", "}", true, false, "Maisno"},
        {"voir {{Maisno}", ")", true, false, ""},
        {"voir {{}", "}", true, false, ""},
        {"voir {{a b}", "}", true, true, ""},
        {"voir {{a\u00a0b}", "}", true, true, ""},
        {"voir {{a{b}", "}", true, false, ""},
        {"voir {{Maisno", "}", true, false, ""},  // the text must end with the first "}"
        {"voir Maisno}", "}", false, false, ""},
        {"{{Maisno}} ", "}", false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.committed);
        state.committed_text = row.committed;
        EXPECT_EQ(engine->_inside_brackets(state), row.inside);
        EXPECT_EQ(engine->_bracketed_segment_has_space(state), row.has_space);
        EXPECT_EQ(engine->_completed_bracketed_entity(state, row.delimiter).value_or(""), row.entity);
    }
}

// The three calls share one state and one clock, so each goes on from the text the previous one
// left; their order matters.
TEST(CommitMaterial, BracketedWordsCommitVerbatimAndBecomeQuotedEntities) {
    auto engine = fixture_engine(fixture_temp_folder());
    EngineState state = engine->new_state();
    std::int64_t clock = NOW;
    std::vector<EventResult> results = type_text(*engine, state, "{{Maisno", clock);
    // Inside the braces every key is shown as typed, never analysed.
    EXPECT_EQ(action_text(results.back().action), "keep");
    EXPECT_EQ(reason_text(results.back().reason), "bracketed_sequence");
    EXPECT_EQ(results.back().rendered_text, "{{Maisno");
    EXPECT_TRUE(results.back().candidates.empty());

    results = type_text(*engine, state, "}", clock);
    EXPECT_EQ(reason_text(results.back().reason), "bracketed_sequence");
    EXPECT_EQ(results.back().diagnostics["winning_commit_gates"], Json({"bracket_protection"}));
    // The range covers the word without its braces: in "{{Maisno" the six letters stand from 2 up
    // to, but not including, 8.
    EXPECT_EQ(results.back().diagnostics["commit_text_start"], 2);
    EXPECT_EQ(results.back().diagnostics["commit_text_end"], 8);
    // One closing brace is not enough to make the word an entity.
    EXPECT_FALSE(engine->lexicon->is_entity("maisno"));

    results = type_text(*engine, state, "} ", clock);
    // The first event is the one of the second "}"; the last would be that of the space.
    EXPECT_EQ(action_text(results[0].action), "keep");
    EXPECT_EQ(reason_text(results[0].reason), "delimiter_only");
    // Typed with a capital, found by its lower-case form.
    EXPECT_TRUE(engine->lexicon->is_entity("maisno"));
    EXPECT_EQ(state.committed_text, "{{Maisno}} ");
    EXPECT_EQ(state.raw_committed_text, "{{Maisno}} ");
    // Once a known entity, the word is a word of the lexicon.
    EXPECT_EQ(action_text(engine->analyze_token("maisno", {.now_ms = clock}).action), "keep");
}

}  // namespace
}  // namespace morlisse
