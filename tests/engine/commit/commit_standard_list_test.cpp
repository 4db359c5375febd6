// The word-boundary commit on the standard French list, as users get it: the list splits elisions ("c'est",
// "l'eau" are no words of it) and holds fused misspellings and noise tokens ("cest", "hta"). Correct French must
// stay as typed, and no typing error may become another wrong word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::fixture_temp_folder;
using test_support::seed_learning_stage;
using test_support::standard_engine;
using test_support::type_text;

constexpr std::int64_t NOW = 1'700'000'000'000;

TEST(CommitStandardList, TheListHasTheShapeTheseCasesRelyOn) {
    const auto lexicon = test_support::standard_lexicon();
    for (const char* fused : {"cest", "jai", "daccord", "hta"}) EXPECT_TRUE(lexicon->contains(fused)) << fused;
    for (const char* elided : {"c'est", "l'eau", "qu'il"}) EXPECT_FALSE(lexicon->contains(elided)) << elided;
    EXPECT_EQ(lexicon->elided_word("l'eau").value_or(""), "eau");
    EXPECT_EQ(lexicon->elided_word("Qu’elle").value_or(""), "elle");
    EXPECT_FALSE(lexicon->elided_word("l'xqzw"));
    EXPECT_FALSE(lexicon->elided_word("eau"));
}

TEST(CommitStandardList, WhatTheCommitMakesOfFrenchAsTyped) {
    struct Row {
        const char* stage;
        const char* typed;
        const char* committed;
        const char* gate;  // a gate that must win one of the commits, "" for none asked
        const char* why;
    };
    const std::vector<Row> rows = {
        // clang-format off
        // An omitted apostrophe is restored only when the analysis has no more likely word.
        {"cold_start", "chta ", "chta ", "", "not c'hta: hta is a noise token and chat is more likely"},
        {"cold_start", "dasn ", "dasn ", "", "not d'asn: dans is more likely"},
        {"cold_start", "nosu ", "nosu ", "", "not n'osu: nous is more likely"},
        {"cold_start", "tappelle ", "t'appelle ", "apostrophe_candidate", "no word more likely than t'appelle"},
        {"expert", "je tappelle ce soir ", "je t'appelle ce soir ", "apostrophe_candidate",
         "t'appelle is more likely than rappelle, which the analysis would apply"},
        {"cold_start", "je narrive pas ", "je n'arrive pas ", "apostrophe_candidate", "a real restoration"},
        // Correct elided words are words: no false space before them.
        {"cold_start", "mais l'on ", "mais l'on ", "", "not maison"},
        {"cold_start", "vers l'eau ", "vers l'eau ", "", "not verseau"},
        {"cold_start", "pour qu'on ", "pour qu'on ", "", "not pourquoi"},
        {"cold_start", "il veut qu'elle ", "il veut qu'elle ", "", "not quelle"},
        {"cold_start", "parce qu'il ", "parce qu'il ", "", "not parcequ'il"},
        {"cold_start", "lorsqu'il vient ", "lorsqu'il vient ", "", "a longer elision stem"},
        // Two words of the list glued only into a clearly more frequent word; a first word typed right stays.
        {"cold_start", "Je suis alé a la ", "Je suis alé a la ", "", "aléa is hardly more frequent than alé"},
        {"cold_start", "Je narrive ", "Je n'arrive ", "apostrophe_candidate", "not jean arrive"},
        {"cold_start", "la voi ture ", "la voiture ", "false_space_resegment", "a real false space"},
        {"cold_start", "pa rce que ", "parce que ", "false_space_resegment", "a real false space"},
        // A replacement keeps the capitals and the accents typed.
        {"cold_start", "Cest.", "C'est.", "explicit", "first letter a capital"},
        {"cold_start", "CEST.", "CEST.", "", "all capitals: an acronym is never replaced without asking"},
        {"cold_start", "Jai faim. ", "J'ai faim. ", "explicit", "first letter a capital, before a space"},
        {"cold_start", "Cétait une ", "C'était une ", "apostrophe_candidate", "not cetait: the apostrophe restored, the typed accent kept"},
        // Fused forms that only lack an apostrophe are fixed before a space too; "ou" is a word there.
        {"cold_start", "cest vrai ", "c'est vrai ", "explicit", "the most frequent typing error"},
        {"cold_start", "jai ", "j'ai ", "explicit", "fixed replacement adding an apostrophe"},
        {"cold_start", "daccord ", "d'accord ", "explicit", "fixed replacement adding an apostrophe"},
        {"cold_start", "ou bien ", "ou bien ", "", "ou is a word: où would add an accent"},
        // No contraction before the next word is known: before an infinitive the text is right.
        {"cold_start", "de le faire ", "de le faire ", "", "not du faire"},
        {"cold_start", "à les aimer ", "à les aimer ", "", "not aux aimer"},
        {"expert", "il est temps de les voir ", "il est temps de les voir ", "",
         "les is a pronoun here: not the rare plural voirs"},
        {"expert", "les soir ", "les soirs ", "grammar", "a common plural after les"},
        // Gates of the lexical stage.
        {"cold_start", "pourqoui,", "pourquoi,", "rare_word", "a noise token of the list, pourquoi far more frequent"},
        {"cold_start", "enfnats,", "enfants,", "strong_typo", "a close typo before punctuation"},
        {"expert", "travial,", "travail,", "stable_suggestion", "the suggestion stayed while the word was typed"},
        {"cold_start", "gouvzrnement ", "gouvernement ", "noisy_long_word", "a long word with a struck neighbour key"},
        // Not reached on this list with the vector hints off, at any stage: unknown_word, long_typo,
        // space_strong_typo and common_short_word ask for a typed-word error score (0.62, 0.28, 0.55, 0.68) that
        // the local analysis gives only to letter runs French does not have, and the best candidates of those
        // score below the commit thresholds ("dqns": error 0.61, final score 0.33); short_valid asks for a listed
        // word at most 4 letters long whose suggestion is far more frequent, and the analysis proposes nothing for
        // the short tokens of the list ("ls", "ds", "tt").
        // clang-format on
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stage) + " '" + row.typed + "': " + row.why);
        auto engine = standard_engine(fixture_temp_folder());
        seed_learning_stage(*engine->learned, row.stage);
        EngineState state = engine->new_state();
        std::int64_t clock = NOW;
        std::string committed_before;
        std::string active;
        bool gate_won = false;
        for (const EventResult& result : type_text(*engine, state, row.typed, clock, /*learn=*/false)) {
            if (!result.raw_active.empty() || result.committed_text == committed_before) {
                active = result.raw_active;
                continue;
            }
            // A commit that changed the text never says it kept it.
            const std::string delimiter = result.committed_text.substr(result.committed_text.size() - 1);
            if (result.committed_text != committed_before + active + delimiter) {
                EXPECT_NE(action_text(result.action), "keep") << result.committed_text;
                EXPECT_NE(reason_text(result.reason), "commit_keep") << result.committed_text;
            }
            if (const Json* winning = json_find(result.diagnostics, "winning_commit_gates");
                winning != nullptr && winning->is_array() &&
                std::find(winning->begin(), winning->end(), Json(row.gate)) != winning->end()) {
                gate_won = true;
            }
            committed_before = result.committed_text;
            active.clear();
        }
        EXPECT_EQ(state.committed_text, row.committed);
        if (*row.gate != '\0') {
            EXPECT_TRUE(gate_won) << "gate " << row.gate;
        }
    }
}

}  // namespace
}  // namespace morlisse
