// A typing error in the word after a subject pronoun, through the commit on the standard list with the system's
// French dictionary: a subject pronoun is followed by its verb, a pronoun or the negation, never by a participle
// alone. At the last stage the error is fixed to a conjugated form, or the word stays as typed when no candidate can
// follow the pronoun; at the first stage it stays as typed or comes out as at the last, never otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morlisse/morlisse.hpp"
#include "support/engine_probe.hpp"

namespace morlisse {
namespace {

using test_support::committed_after_typing;
using test_support::standard_engine_at_stage;

struct SubjectVerbRow {
    const char* typed;
    const char* expert;
};

void expect_subject_verb_rows(const std::vector<SubjectVerbRow>& rows) {
    for (const SubjectVerbRow& row : rows) {
        EXPECT_EQ(committed_after_typing(standard_engine_at_stage("expert"), row.typed), row.expert) << row.typed;
        const std::string first = committed_after_typing(standard_engine_at_stage("cold_start"), row.typed);
        EXPECT_TRUE(first == row.typed || first == row.expert) << row.typed << " -> " << first;
    }
}

TEST(CommitSubjectVerbs, AfterEachSubjectPronounTheVerbIsConjugated) {
    expect_subject_verb_rows({
        {"Je travialle ici ", "Je travaille ici "},
        {"J'aiem le chocolat ", "J'aime le chocolat "},
        // The participle of the same letters is no candidate here: its present form is (prépares, préparés).
        {"Tu prépaers le repas ", "Tu prépares le repas "},
        {"Qu'est-ce que tu prépaers ? ", "Qu'est-ce que tu prépares ? "},
        {"Il mrache vite ", "Il marche vite "},
        {"Elle travialle ici ", "Elle travaille ici "},
        {"On travialle ici ", "On travaille ici "},
        {"Nous travaillnos ici ", "Nous travaillons ici "},
        {"Vous mnagez trop ", "Vous mangez trop "},
        {"Ils mnagent bien ", "Ils mangent bien "},
        {"Elles travaillnet ici ", "Elles travaillent ici "},
        {"Je sais qu'elle travialle ici ", "Je sais qu'elle travaille ici "},
    });
}

TEST(CommitSubjectVerbs, NoParticipleIsWrittenAfterASubjectPronoun) {
    expect_subject_verb_rows({
        // The only correction is a participle whose typed accent the present form would take away.
        {"Il tarvaillé dur ", "Il tarvaillé dur "},
        // Elsewhere the participle is still the correction.
        {"Les plats prépaers hier ", "Les plats préparés hier "},
        {"Il est prépraé ", "Il est préparé "},
        {"Tu as travialle ", "Tu as travaillé "},
    });
}

// "nous", "vous", "elle" and "elles" are subjects only where a clause may begin: after a preposition or a verb they
// are objects or stressed pronouns, and what follows is corrected as before.
TEST(CommitSubjectVerbs, APronounAfterAPrepositionOrAVerbIsNoSubject) {
    expect_subject_verb_rows({
        {"C'est pour elle mrache ", "C'est pour elle marche "},
        {"Je peux vous aidre ", "Je peux vous aider "},
        {"Il peut donc vous infromer ", "Il peut donc vous informer "},
    });
}

// A stressed pronoun is followed by its apposition as often as by its verb (nous aussi, vous tous, elle seule), and
// a pronoun before a comma is no subject of the word after it.
TEST(CommitSubjectVerbs, AStressedPronounKeepsTheWordsThatFollowItInApposition) {
    expect_subject_verb_rows({
        {"Nous ausis, on a faim. ", "Nous aussi, on a faim. "},
        {"Vous tuos, venez ici ", "Vous tous, venez ici "},
        {"Elle suele peut décider ", "Elle seule peut décider "},
        {"Nous duex, on part demain ", "Nous deux, on part demain "},
        {"Et vous, ausis ? ", "Et vous, aussi ? "},
    });
}

}  // namespace
}  // namespace morlisse
