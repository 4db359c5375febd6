// Text that is no plain French word, typed key by key through the commit on the standard list with the system's
// French dictionary: addresses and file names, words with œ, names with letters beyond Latin-1, inclusive writing,
// a word said three times and a name after a title come out as typed at the first and the last stage. A word corrected
// at a dot or a bracket is put back as typed when the word goes on right after the mark, in the same event and with
// nothing learned; a sentence's last word is still corrected at its full stop, and stays so when the next sentence
// follows with no space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/engine/word_pieces.hpp"
#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::EngineProbe;

constexpr std::int64_t START_MS = 1'700'000'000'000;

std::string typed_through(const std::string& stage, const std::string& text) {
    return test_support::committed_after_typing(test_support::standard_engine_at_stage(stage), text);
}

// An engine at the last stage whose learning files are its own: what it learns concerns no other test.
std::unique_ptr<EngineProbe> expert_engine_of_its_own() {
    std::unique_ptr<EngineProbe> engine = test_support::standard_engine(test_support::fixture_temp_folder());
    test_support::seed_learning_stage(*engine->learned, "expert");
    return engine;
}

TEST(CommitWordPieces, TextThatIsNoPlainWordStaysAsTypedAtTheFirstAndTheLastStage) {
    const std::vector<std::string> lines = {
        // Addresses and file names: the word before the first dot is no word ending a sentence.
        "Écris à prenom.nom@exemple.fr demain ",
        "Tout est sur etudiant.gouv.fr ",
        "le fichier fete.pdf est prêt ",
        "il faut appeler reponse.json() ici ",
        "la version rapport.2024.pdf est la bonne ",
        // Words with œ: each piece is part of the word.
        "les œuvres d'art ",
        "le complexe d'Œdipe ",
        "c'est écœurant ",
        "Une rancœur tenace ",
        "à contrecœur ",
        // Names with letters beyond Latin-1.
        "Le théorème d'Erdős était connu ",
        "Madame Trần a appelé ",
        "Ştefan est là ",
        "Tomáš est en retard ",
        "Łukasz arrive de Kraków ",
        // Inclusive writing, with a middle dot, brackets or dots.
        "les élu·e·s ont voté ",
        "Cher·e·s collègues ",
        "les ami(e)s ont répondu ",
        "les candidat(e)s retenu(e)s ",
        "les étudiant.e.s ont rendu ",
        // A word said three times or more.
        "il a dit bla bla bla et puis ",
        "glou glou glou ",
        "non non non ",
        "bla bla bla bla ",
        // A name after a title.
        "J'ai rendez-vous avec M. Guerin ",
        "Bonjour M. Payet, ",
        "Mme Lefebvre vous rappelle ",
        "le Dr Payet est absent ",
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        for (const std::string& line : lines) EXPECT_EQ(typed_through(stage, line), line) << stage;
    }
}

TEST(CommitWordPieces, TwoHalvesOfARepeatedWordMayStillBeJoined) {
    // Every typed letter stays: two halves make one word, a third stands on its own.
    EXPECT_EQ(typed_through("expert", "bla bla "), "blabla ");
    EXPECT_EQ(typed_through("expert", "je suis fati gué "), "je suis fatigué ");
}

TEST(CommitWordPieces, ASentencesLastWordIsStillFixedAtItsFullStop) {
    for (const std::string end : {" ", "\n", ""}) {
        EXPECT_EQ(typed_through("expert", "merci pour ton messgae." + end), "merci pour ton message." + end);
    }
    // At once: the event of the full stop shows the word fixed.
    EngineProbe& engine = test_support::standard_engine_at_stage("expert");
    EngineState state = engine.new_state();
    std::int64_t clock = START_MS;
    const std::vector<EventResult> results =
        test_support::type_text(engine, state, "merci pour ton messgae.", clock, /*learn=*/false);
    EXPECT_EQ(results.back().rendered_text, "merci pour ton message.");
}

TEST(CommitWordPieces, ACorrectionAtAMarkIsTakenBackAsOneEditWithNothingLearned) {
    std::unique_ptr<EngineProbe> engine = expert_engine_of_its_own();
    // A pair the user taught twice: applying it at a commit is learned as one more acceptance.
    for (int taught = 0; taught < 2; ++taught) {
        engine->observe_manual_replacement("messgae", "message", {.now_ms = START_MS});
    }
    const auto pair = [&] { return engine->learned->best_for("messgae").value(); };
    const LearnedCandidate taught = pair();
    const std::int64_t revision = engine->learning_revision();
    EngineState state = engine->new_state();
    std::int64_t clock = START_MS;
    std::vector<EventResult> results = test_support::type_text(*engine, state, "Ouvre messgae.", clock);
    ASSERT_EQ(results.back().rendered_text, "Ouvre message.");
    ASSERT_GT(engine->learning_revision(), revision) << "the correction at the full stop is learned as accepted";

    // The next key goes on with the word: the event that brings it shows the text as typed, and the acceptance is
    // taken back with it; no rejection is counted.
    results = test_support::type_text(*engine, state, "t", clock);
    EXPECT_EQ(results.back().rendered_text, "Ouvre messgae.t");
    EXPECT_EQ(state.committed_text, "Ouvre messgae.");
    EXPECT_EQ(state.raw_committed_text, "Ouvre messgae.");
    EXPECT_EQ(engine->learning_revision(), revision);
    EXPECT_EQ(pair().auto_accept_count, taught.auto_accept_count);
    EXPECT_EQ(pair().auto_reject_count, taught.auto_reject_count);
    EXPECT_TRUE(state.negative_feedback_pairs.empty());
    test_support::type_text(*engine, state, "xt ", clock);
    EXPECT_EQ(state.committed_text, "Ouvre messgae.txt ");

    // A digit, which is typed as a delimiter, goes on with the word as well; a space or another mark does not.
    EXPECT_EQ(test_support::committed_after_typing(*engine, "Ouvre messgae.2 "), "Ouvre messgae.2 ");
    EXPECT_EQ(test_support::committed_after_typing(*engine, "Ouvre messgae. Puis "), "Ouvre message. Puis ");
    EXPECT_EQ(test_support::committed_after_typing(*engine, "Ouvre messgae... "), "Ouvre message... ");
    // A capital after a full stop begins the next sentence, its space left out: the correction stands.
    EXPECT_EQ(test_support::committed_after_typing(*engine, "Ouvre messgae.Puis "), "Ouvre message.Puis ");
}

TEST(CommitWordPieces, ANewSentenceTypedWithoutItsSpaceKeepsTheCorrectionAtTheFullStop) {
    const std::vector<std::pair<const char*, const char*>> fixed = {
        {"Merci pour ton messgae.Bonne soirée.", "Merci pour ton message.Bonne soirée."},
        {"Tout est prêt pour smaedi.Tu viens à quelle heure ?", "Tout est prêt pour samedi.Tu viens à quelle heure ?"},
        {"Je pars demian.Et toi ?", "Je pars demain.Et toi ?"},
        {"On se voit demain ? Je suis disponilbe.À plus tard.", "On se voit demain ? Je suis disponible.À plus tard."},
    };
    for (const auto& [typed, right] : fixed) EXPECT_EQ(typed_through("expert", typed), right);
    // A lower-case letter or a digit goes on with the word: an address, a domain, a file name, a version.
    const std::vector<const char*> kept = {
        "Écris à prenom.nom@exemple.fr demain ", "Tout est sur etudiant.gouv.fr ", "le fichier fete.pdf est prêt ",
        "la version v2.3 est sortie ",          "Ouvre messgae.txt ",
    };
    for (const std::string stage : {"cold_start", "expert"}) {
        for (const auto& [typed, right] : fixed) {
            const std::string written = typed_through(stage, typed);
            EXPECT_TRUE(written == typed || written == right) << stage << ": " << written;
        }
        for (const char* line : kept) EXPECT_EQ(typed_through(stage, line), line) << stage;
    }
    EXPECT_TRUE(engine_detail::goes_on_with_the_word("le fichier fete.", "p"));
    EXPECT_TRUE(engine_detail::goes_on_with_the_word("la version v2.", "3"));
    EXPECT_TRUE(engine_detail::goes_on_with_the_word("les ami(", "E"));
    EXPECT_FALSE(engine_detail::goes_on_with_the_word("ton message.", "B"));
    EXPECT_FALSE(engine_detail::goes_on_with_the_word("ton message.", "É"));
    EXPECT_FALSE(engine_detail::goes_on_with_the_word("ton message.", " "));
}

TEST(CommitWordPieces, WhatGluesAPieceToTheWordBeforeIt) {
    struct Row {
        const char* text;
        bool glued;
    };
    const std::vector<Row> rows = {
        {"les œ", true},      {"d'Erdő", true},       {"élu·", true},     {"Tr\u1ea7", true},
        {"les ami(", true},   {"les ami(e)", true},   {"section 2(", true}, {"voir (", false},
        {"les amis ", false}, {"fin.", false},         {"", false},        {"(", false},
    };
    for (const Row& row : rows) EXPECT_EQ(engine_detail::glued_to_end(row.text), row.glued) << row.text;
    EXPECT_TRUE(engine_detail::glued_by("œ"));
    EXPECT_TRUE(engine_detail::glued_by("·"));
    EXPECT_FALSE(engine_detail::glued_by("."));
    EXPECT_FALSE(engine_detail::glued_by(""));
    // A commit at a mark that wrote what was typed leaves nothing to take back.
    EXPECT_FALSE(engine_detail::mark_commit_trace(0, "le ", "fichier", ".", "le fichier.", 0, 0));
    EXPECT_FALSE(engine_detail::mark_commit_trace(0, "le ", "fete", " ", "le fête ", 0, 0));
    // A commit reaches back two words through white space alone; a mark stops it.
    EXPECT_EQ(engine_detail::commit_reach("Voir la fin. Tout est sur "), 18U);
    EXPECT_EQ(engine_detail::commit_reach("Voir la fin."), 12U);
    const auto trace = engine_detail::mark_commit_trace(0, "le ", "fete", ".", "le fête.", 3, 4);
    ASSERT_TRUE(trace);
    EngineState state;
    state.committed_text = "le fête.";
    EXPECT_TRUE(engine_detail::take_back_mark_commit(state, *trace));
    EXPECT_EQ(state.committed_text, "le fete.");
    // A committed text that changed since is left alone.
    EXPECT_FALSE(engine_detail::take_back_mark_commit(state, *trace));
    EXPECT_EQ(state.committed_text, "le fete.");
}

}  // namespace
}  // namespace morlisse
