/*
 * Checks how a French query is turned into search hints and how those hints become the note shown
 * with the results. The three tests follow the order of the work: the table drives the whole
 * analysis, the text forms test takes its normalising, splitting and cleaning steps one at a time,
 * and the notes test feeds hand-made hints and hits to the last step. The expected values are
 * literals, so a change to a word list or a separator shows up here as a changed row.
 */
#include "morlisse/semantic_local_core/clarifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morlisse {
namespace {

using Strings = std::vector<std::string>;

TEST(QueryClarifierTest, AnalysisOfQueries) {
    struct Case {
        std::string query;
        Strings known_penseurs;
        Strings known_hashtags;
        Strings terms;
        Strings extensions;
        Strings penseurs;
        std::string mode;
        bool technical;
        bool path;
    };
    // Each row gives a query, the known folders and hashtags, then the six expected results. Known
    // values matter as much as the words: ".pdf facture" gives an extension when ".pdf" is known
    // and none when nothing is known, while "markdown" maps to ".md" without help.
    const std::vector<Case> cases = {
        {"notes markdown du projet Alpha", {"Alpha", "Beta"}, {}, {"notes", "markdown", "projet", "alpha"}, {".md"},
         {"Alpha"}, "mixte", true, false},
        {"src/main.js", {}, {".js"}, {"src/main.js"}, {}, {}, "strict", true, true},
        {"résumé.pdf", {}, {}, {"resume.pdf"}, {}, {}, "explorateur", false, false},  // accented letter before the dot
        {"resume.pdf", {}, {}, {"resume.pdf"}, {}, {}, "strict", true, true},
        {".pdf facture", {}, {".pdf"}, {"pdf", "facture"}, {".pdf"}, {}, "hashtag", true, false},
        {".pdf facture", {}, {}, {"pdf", "facture"}, {}, {}, "explorateur", false, false},
        {"#.PDF facture", {}, {".PDF"}, {"pdf", "facture"}, {".pdf"}, {}, "hashtag", true, false},
        {"pdf facture", {}, {".pdf"}, {"pdf", "facture"}, {}, {}, "explorateur", false, false},
        {"le dossier de la", {}, {}, {}, {}, {}, "explorateur", false, false},
        {"cœur", {}, {}, {"c", "ur"}, {}, {}, "explorateur", false, false},
        {"partage", {"art"}, {}, {"partage"}, {}, {"art"}, "penseur", false, false},  // inside the query's normal form
        {"notes été", {"Été 2024", "Recettes"}, {}, {"notes", "ete"}, {}, {"Été 2024"}, "penseur", false, false},
        {"python python script", {}, {}, {"python", "script"}, {".py"}, {}, "hashtag", true, false},
        {"shell sh bash", {}, {}, {"shell", "sh", "bash"}, {".sh"}, {}, "hashtag", true, false},
        {"C:\\Users", {}, {}, {"c", "users"}, {}, {}, "strict", true, true},
        {"  ", {"a"}, {}, {}, {}, {}, "explorateur", false, false},
        {"b a", {"b", "a", "b"}, {}, {"b"}, {}, {"a", "b"}, "penseur", false, false},  // sorted, without repeats
    };
    const QueryClarifier clarifier;
    for (const Case& c : cases) {
        // The trace names the failing query, since all rows share the same six checks.
        SCOPED_TRACE(c.query);
        const ClarifierHints hints = clarifier.analyze(c.query, c.known_penseurs, c.known_hashtags);
        EXPECT_EQ(hints.terms, c.terms);
        EXPECT_EQ(hints.extensions, c.extensions);
        EXPECT_EQ(hints.penseurs, c.penseurs);
        EXPECT_EQ(hints.dominant_mode, c.mode);
        EXPECT_EQ(hints.technical_intent, c.technical);
        EXPECT_EQ(hints.path_intent, c.path);
    }
}

TEST(QueryClarifierTest, TextForms) {
    using namespace clarifier_detail;
    EXPECT_EQ(normalize_query_text("  Été\t 2024\n"), "ete 2024");
    EXPECT_EQ(normalize_query_text("ﬁchier Ǆ"), "fichier dz");  // compatibility forms decomposed
    // A dot, underscore, slash or hyphen stays inside a token, but a run of separators ends it:
    // "x..y" gives "x" and ".y", "d-e." loses its last dot and "--z" keeps just "z".
    EXPECT_EQ(tokenize("#Tag .cfg a.b_c/d-e. x..y --z"),
              (Strings{"#tag", ".cfg", "a.b_c/d-e", "x", ".y", "z"}));
    // The leading mark is dropped before repeats are removed, so "#tag" and "tag" become one term;
    // ".." is left empty and "le" is a stop word, so both vanish.
    EXPECT_EQ(clean_terms({"#tag", ".cfg", "..", "le", "tag"}), (Strings{"tag", "cfg"}));
}

TEST(QueryClarifierTest, ClarificationNotes) {
    const QueryClarifier clarifier;
    const auto hit = [](std::string penseur) {
        SearchHit h;
        h.penseur = std::move(penseur);
        return h;
    };
    ClarifierHints both;
    both.extensions = {".md", ".txt"};
    both.penseurs = {"Alpha"};
    EXPECT_EQ(clarifier.clarification_note(both, {}), "extension priorisee: .md, .txt | dossier priorise: Alpha");

    const ClarifierHints none;
    // The note counts distinct folders, not hits: "a" appears twice, and it is "b" that makes the
    // results spread out.
    EXPECT_EQ(clarifier.clarification_note(none, {hit("a"), hit("b"), hit("a")}),
              "plusieurs penseurs proches: la requete peut etre resserree par dossier");
    EXPECT_EQ(clarifier.clarification_note(none, {hit("a")}), "");
    EXPECT_EQ(clarifier.clarification_note(none, {hit("a"), hit("a"), hit(""), hit("a"), hit("b")}), "");  // first four
    ClarifierHints folder_only;
    folder_only.penseurs = {"a"};
    // A folder already in the hints suppresses the advice to narrow by folder, although the hits
    // still come from two of them.
    EXPECT_EQ(clarifier.clarification_note(folder_only, {hit("a"), hit("b")}), "dossier priorise: a");
}

}  // namespace
}  // namespace morlisse
