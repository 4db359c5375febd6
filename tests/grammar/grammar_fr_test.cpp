/*
 * Checks the French grammar rules from whole phrases down to the helpers that build candidate
 * spellings. The phrase table takes the longest path: earlier words are split into previous
 * tokens, a proposal is made for the last word, the policy judges it and the rewrite changes the
 * committed text. Generator tests compare exact candidate lists, which may hold spellings that are
 * no words, and the attested helpers then filter such lists through a lexicon. The remaining tests
 * cover yes-or-no checks and auxiliary phrases. Word classes and the fixture lexicon are loaded
 * once and shared, while tests that depend on exact frequencies build a small lexicon of their
 * own.
 */
#include "morlisse/grammar/grammar_fr.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/grammar/grammar_policy.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

// The rules ask the French dictionary installed with the system (hunspell-fr-comprehensive).
const WordClasses* classes() {
    // The static shared_ptr is filled on the first call and keeps ownership until the program
    // exits, so the raw pointer handed to each test stays valid and the dictionary is not loaded
    // again.
    static const std::shared_ptr<const WordClasses> shared = WordClasses::system();
    return shared.get();
}

// One fixture lexicon serves the whole run. Tests get a const reference, so one test cannot change
// through it what another one reads.
const LexiconStore& lexicon() {
    static const std::shared_ptr<LexiconStore> shared = test_support::fixture_lexicon();
    return *shared;
}

// Builds a lexicon from just the listed words and frequencies, so that a test can fix ties and
// gaps exactly instead of depending on the fixture's values. The caller owns the result and must
// keep the pointer alive while a rule reads the store.
std::shared_ptr<LexiconStore> small_lexicon(std::vector<FrequencyEntry> entries) {
    EngineConfig config = test_support::fixture_config(test_support::fixture_temp_folder());
    return LexiconStore::build(config, WordFrequencyList::from_entries(std::move(entries)));
}

// ---- Proposals, end to end: the phrase is committed word by word, the last word is the current token; a proposal
// is judged in the expert stage and applied to the committed text. --------------------------------------------------

struct PhraseCase {
    // Words are separated by a single blank and carry no outer quotes, because the expected text
    // is found by cutting the source span off the end of this string. At least one word is needed,
    // as the last one becomes the current token.
    std::string phrase;
    std::optional<std::string> replacement;  // none: no proposal
    // The family, the rule id and the positions are compared just for rows with a replacement, so
    // rows without one leave them at their defaults.
    std::string family = {};
    std::string rule_id = {};
    // How many words at the end of the phrase the replacement covers. With 2, as in "les maison
    // verte", the previous word is rewritten together with the current one.
    std::int64_t source_tokens = 1;
    // Positions count characters, not bytes. In "elle commence à mangé" the last word starts at
    // 16, although the "à" before it takes two bytes in UTF-8.
    std::int64_t start = -1;       // corrected start
    // Equals the length of the whole phrase in characters, since the replaced span reaches to its
    // end.
    std::int64_t end_before = -1;  // corrected end before
    // The start plus the length of the replacement: in "il a manger" the span 5 to 11 becomes
    // "mangé", five characters, so the new end is 10. For "les maison verte" it is 4 + 14 = 18.
    std::int64_t end_after = -1;   // corrected end after
};

// Each row is a phrase with its expected proposal, grouped by rule. Rows without a replacement
// matter as much as the others: they hold the nearby phrases a rule has to leave alone, such as
// "pour parle" next to "pour mange". A change to a frequency limit or to the fixture lexicon can
// flip them.
const std::vector<PhraseCase>& phrase_cases() {
    static const std::vector<PhraseCase> cases{
        // Rule 1: penser à + infinitive (two tokens).
        {"il pense a manger", "à manger", "verb_complement", "penser_a_infinitive", 2, 9, 17, 17},
        {"je pense a mangé", "à manger", "verb_complement", "penser_a_infinitive", 2, 9, 16, 17},
        {"je pense à manger", std::nullopt},
        // Rule 2: subject and present (the subject before a reflexive pronoun counts).
        {"il manger", "mange", "verb_conjugation", "present_er_il", 1, 3, 9, 8},
        {"nous parler", "parlons", "verb_conjugation", "present_er_nous", 1, 5, 11, 12},
        {"tu parler", "parles", "verb_conjugation", "present_er_tu", 1, 3, 9, 9},
        {"il se laver", "lave", "verb_conjugation", "present_er_il", 1, 6, 11, 10},
        {"qui se laver", "lave", "verb_conjugation", "present_er_qui", 1, 7, 12, 11},
        {"je vais manger", std::nullopt},  // an infinitive context has no subject
        // Rule 3: feminine singular.
        {"la petit", "petite", "grammar_feminine", "feminin_e", 1, 3, 8, 9},
        {"la Petit", "Petite", "grammar_feminine", "feminin_e", 1, 3, 8, 9},
        {"une heureux", "heureuse", "grammar_feminine", "feminin_eux_euse", 1, 4, 11, 12},
        {"la beau", "belle", "grammar_feminine", "feminin_irregulier", 1, 3, 7, 8},
        {"elle est content", "contente", "grammar_feminine", "feminin_e", 1, 9, 16, 17},
        {"la maison est grand", "grande", "grammar_feminine", "feminin_e", 1, 14, 19, 20},
        {"elle s'est content", std::nullopt},  // s'est stays whole: no auxiliary
        // m'a typed without its apostrophe: no determiner, and the apostrophe comes back over two tokens.
        {"elle ma donné", "m'a donné", "grammar", "elided_avoir", 2, 5, 13, 14},
        {"qu'il ma donné", "m'a donné", "grammar", "elided_avoir", 2, 6, 14, 15},
        // Rule 4: feminine plural predicate.
        {"elles sont contents", "contentes", "agreement_gender_number", "feminine_plural_ant_ent", 1, 11, 19, 20},
        // Rule 5: auxiliary and past participle.
        {"il a manger", "mangé", "compound_tense", "pp_er_inf", 1, 5, 11, 10},
        {"j'ai manger", "mangé", "compound_tense", "pp_er_inf", 1, 5, 11, 10},
        {"il a donne", "donné", "compound_tense", "pp_er_fin", 1, 5, 10, 10},
        {"il est arriver", "arrivé", "compound_tense", "pp_er_inf", 1, 7, 14, 13},
        {"il a mangé", std::nullopt},
        {"il est arrive", std::nullopt},  // after être, arrivé is not 0.15 above arrive
        // Rule 6: infinitive after a trigger.
        {"je vais mangé", "manger", "verb_form", "inf_er_pp", 1, 8, 13, 14},
        {"je vais le mangé", "manger", "verb_form", "inf_er_pp", 1, 11, 16, 17},
        {"il a pu mangé", "manger", "verb_form", "inf_er_pp", 1, 8, 13, 14},
        {"elle commence à mangé", "manger", "verb_form", "inf_er_pp", 1, 16, 21, 22},  // a participle after à
        {"je vais parle", "parler", "verb_form", "inf_er_fin", 1, 8, 13, 14},
        {"pour mange", "manger", "verb_form", "inf_er_fin", 1, 5, 10, 11},  // manger is 0.47 above mange
        {"pour parle", std::nullopt},                                        // parler is only 0.05 above parle
        {"pour mangé", "manger", "verb_form", "inf_er_pp", 1, 5, 10, 11},   // participles after a preposition
        {"il part sans mangé", "manger", "verb_form", "inf_er_pp", 1, 13, 18, 19},
        {"avant de mangé", "manger", "verb_form", "inf_er_pp", 1, 9, 14, 15},
        {"il a oublié de mangé", "manger", "verb_form", "inf_er_pp", 1, 15, 20, 21},
        {"rien de mangé", std::nullopt},  // "de" after a pronoun opens its complement
        // Rule 7: plural noun group with a modifier.
        {"les maisons verte", "vertes", "agreement_number_group", "group_plural_s", 1, 12, 17, 18},
        {"les maison verte", "maisons vertes", "agreement_number_group", "group_plural_s", 2, 4, 16, 18},
        {"les maisons blanche", std::nullopt},  // "blanch" is no word
        // Rule 8: plural determiner.
        {"des chat", "chats", "agreement_number", "plural_s", 1, 4, 8, 9},
        {"les cheval", "chevaux", "agreement_number", "plural_aux", 1, 4, 10, 11},
        {"Les Cheval", "Chevaux", "agreement_number", "plural_aux", 1, 4, 10, 11},
        {"les travail", "travaux", "agreement_number", "plural_ail_aux", 1, 4, 11, 11},
        {"des jeu", "jeux", "agreement_number", "plural_x", 1, 4, 7, 8},
        {"des chats", std::nullopt},
        // Rule 9: plural forms of être.
        {"ils sont content", "contents", "agreement_number", "etre_plural_s", 1, 9, 16, 17},
        {"ils sont grand", "grands", "agreement_number", "etre_plural_s", 1, 9, 14, 15},
        {"ils sont mange", std::nullopt},  // reads as a verb: manger is frequent
        // No context.
        {"manger", std::nullopt},
        {"la maison", std::nullopt},
    };
    return cases;
}

// Runs every row through the same four calls: previous tokens, proposal, policy decision, rewrite.
// The result of each step feeds the next, so a fatal assertion stops the test where going on would
// use a missing or refused result.
TEST(GrammarProposals, PhraseTable) {
    for (const PhraseCase& c : phrase_cases()) {
        // Adds the phrase to any failure message below, which would otherwise show just the line
        // in the loop and not the row.
        SCOPED_TRACE(c.phrase);
        const std::vector<std::string> words = split_ws(c.phrase);
        const std::string current = words.back();
        std::string committed;
        // Leaves out the last word and puts a blank after each earlier one, so that committed +
        // current gives the phrase back. For a phrase of one word the committed text stays empty
        // and the rules see no previous token.
        for (std::size_t k = 0; k + 1 < words.size(); ++k) committed += words[k] + " ";

        const GrammarPreviousTokens previous = grammar_previous_tokens(committed);
        const auto proposal = suggest_grammar_proposal(previous.previous, current, lexicon(), classes(), previous.earlier());
        if (!c.replacement) {
            // The streamed message is evaluated only when the expectation fails, that is when a
            // proposal exists, so the dereference does not touch an empty optional.
            EXPECT_FALSE(proposal.has_value()) << proposal->replacement_span;
            continue;
        }
        // Fatal on purpose, because the lines below dereference the proposal. It leaves the whole
        // test, so later rows are not run after such a failure.
        ASSERT_TRUE(proposal.has_value());
        EXPECT_EQ(proposal->replacement_span, *c.replacement);
        EXPECT_EQ(proposal->family, c.family);
        EXPECT_EQ(proposal->rule_id, c.rule_id);
        EXPECT_EQ(proposal->source_token_count, c.source_tokens);
        // The domain, the status and the learning policy are the same for all rows, whichever rule
        // made the proposal.
        EXPECT_EQ(proposal->domain, "grammar");
        EXPECT_EQ(proposal->linguistic_status, "valid");
        EXPECT_EQ(proposal->learning_policy, "forbidden");

        // The expert stage is used because the policy applies all of the table's families there.
        // In the mature stage "verb_complement" and both agreement group families would be held
        // back, and there would be no rewrite to check.
        const GrammarDecision decision = evaluate_grammar_proposal(test_support::stage_named("expert"), *proposal);
        ASSERT_EQ(decision.disposition, "apply");
        // Raw and corrected text are given as identical, as if nothing had been corrected before.
        // That is why the raw positions below can be compared with the same numbers as the
        // corrected ones.
        const GrammarExecutionContext context{
            committed, committed, current, current,
            grammar_raw_source_span(committed, current, proposal->source_token_count)};
        const GrammarRewriteResult result = apply_grammar_rewrite(committed, committed, decision, context);
        ASSERT_EQ(result.diagnostic, "applied");
        EXPECT_EQ(result.corrected_start, c.start);
        EXPECT_EQ(result.corrected_end_before, c.end_before);
        EXPECT_EQ(result.corrected_end_after, c.end_after);
        EXPECT_EQ(result.raw_start, c.start);
        EXPECT_EQ(result.raw_end, c.end_before);
        // The raw text keeps what was typed, including the mistake; the replacement goes into the
        // corrected text alone.
        EXPECT_EQ(result.raw_committed_text, committed + current);
        // Both sizes here are in bytes, so the cut is right with accents too. For "elle ma donné"
        // the source span is "ma donné": "elle " is kept and "m'a donné" is appended.
        const std::string expected_text =
            c.phrase.substr(0, c.phrase.size() - proposal->source_span.size()) + *c.replacement;
        EXPECT_EQ(result.committed_text, expected_text);
    }
}

// Looks at the descriptive fields the phrase table leaves out: context, features, confidence class
// and anchor. Three deterministic proposals carry features and an anchor, and a guarded one shows
// the contrast.
TEST(GrammarProposals, ConfidenceFeaturesAndContext) {
    // Rule 1, with more tokens before it than a proposal keeps: only the last four before the current one count.
    auto penser = suggest_grammar_proposal("a", "manger", lexicon(), classes(),
                                           {.before_previous_token = "pense",
                                            .third_previous_token = "je",
                                            .fourth_previous_token = "soir"});
    ASSERT_TRUE(penser);
    EXPECT_EQ(penser->source_span, "a manger");
    // The earlier tokens are passed from nearest to farthest, but the context lists them in
    // reading order and ends with the current token.
    EXPECT_EQ(penser->context_tokens, (std::vector<std::string>{"soir", "je", "pense", "a", "manger"}));
    EXPECT_EQ(penser->context, "verb_preposition_infinitive");
    EXPECT_EQ(penser->feature, "preposition_infinitive");
    EXPECT_EQ(penser->confidence_class, "deterministic");
    EXPECT_EQ(penser->anchor_token_offset, -1);
    // Features are an ordered list of pairs, not a map, so the comparison also fixes their order.
    EXPECT_EQ(penser->grammatical_features,
              (std::vector<std::pair<std::string, std::string>>{{"preposition", "à"}, {"verb_form", "infinitive"}}));

    auto elles = suggest_grammar_proposal("sont", "contents", lexicon(), classes(), {.before_previous_token = "elles"});
    ASSERT_TRUE(elles);
    EXPECT_EQ(elles->context, "explicit_feminine_plural_subject_copula");
    EXPECT_EQ(elles->confidence_class, "deterministic");
    // Counted back from the current token: "contents" is 0, "sont" is -1 and "elles", the subject
    // that gives gender and number, is -2.
    EXPECT_EQ(elles->anchor_token_offset, -2);
    EXPECT_EQ(elles->grammatical_features,
              (std::vector<std::pair<std::string, std::string>>{{"subject_gender", "feminine"},
                                                                {"subject_number", "plural"},
                                                                {"copula_lemma", "être"},
                                                                {"copula_surface", "sont"},
                                                                {"copula_person", "3"},
                                                                {"copula_number", "plural"},
                                                                {"target_gender", "feminine"},
                                                                {"target_number", "plural"}}));

    auto group = suggest_grammar_proposal("maison", "verte", lexicon(), classes(), {.before_previous_token = "les"});
    ASSERT_TRUE(group);
    // "maison" is singular after "les", so the span takes in the noun as well as the modifier. The
    // determiner stays outside the span and appears just in the context and as the anchor.
    EXPECT_EQ(group->source_span, "maison verte");
    EXPECT_EQ(group->context_tokens, (std::vector<std::string>{"les", "maison", "verte"}));
    EXPECT_EQ(group->anchor_token_offset, -2);
    EXPECT_EQ(group->grammatical_features.size(), 5u);
    EXPECT_EQ(group->grammatical_features.front(), (std::pair<std::string, std::string>{"determiner_number", "plural"}));

    // A guarded rule: no features, no anchor; the context names how the feminine was recognised.
    auto feminine = suggest_grammar_proposal("la", "petit", lexicon(), classes());
    ASSERT_TRUE(feminine);
    EXPECT_EQ(feminine->confidence_class, "guarded");
    EXPECT_EQ(feminine->context, "direct_feminine_determiner");
    EXPECT_FALSE(feminine->anchor_token_offset.has_value());
    EXPECT_TRUE(feminine->grammatical_features.empty());
    EXPECT_EQ(feminine->context_tokens, (std::vector<std::string>{"la", "petit"}));
}

// A token that is empty, or has nothing left once blanks and quotes are removed, ends the search
// on either side, even where the other token would fit a rule.
TEST(GrammarProposals, EmptyOrUncleanableTokensGiveNothing) {
    EXPECT_FALSE(suggest_grammar_proposal("", "manger", lexicon(), classes()));
    EXPECT_FALSE(suggest_grammar_proposal("il", "", lexicon(), classes()));
    EXPECT_FALSE(suggest_grammar_proposal("  \"\" ", "manger", lexicon(), classes()));
    EXPECT_FALSE(suggest_grammar_proposal("des", " \" ", lexicon(), classes()));
    // Curly apostrophes and quotes are cleaned before the rules read the tokens.
    auto curly = suggest_grammar_proposal("j’ai", "\"manger\"", lexicon(), classes());
    ASSERT_TRUE(curly);
    // The span holds the cleaned token without its quotes, and the replacement has none either.
    EXPECT_EQ(curly->source_span, "manger");
    EXPECT_EQ(curly->replacement_span, "mangé");
}

// This call can return text for the current token alone. A proposal that also changes the previous
// word is dropped as a whole: the token comes back unchanged and without a rule id, so half of a
// two-token change is never returned.
TEST(GrammarProposals, CorrectionAnswersForTheCurrentTokenOnly) {
    struct Case {
        std::string previous, token, before;
        std::string expected;
        std::optional<std::string> rule_id;
    };
    // The two "verte" rows differ in the previous word. After "maison" the noun must change too,
    // so nothing is returned; after "maisons" the modifier is the one word left to change and
    // becomes "vertes". An empty third field stands for no earlier token.
    const std::vector<Case> cases{
        {"a", "manger", "il", "mangé", "pp_er_inf"},
        {"a", "manger", "pense", "manger", std::nullopt},     // two-token proposal
        {"maison", "verte", "les", "verte", std::nullopt},    // two-token proposal
        {"maisons", "verte", "les", "vertes", "group_plural_s"},
        {"la", "maison", "", "maison", std::nullopt},         // no proposal
    };
    for (const Case& c : cases) {
        auto [text, rule_id] = suggest_grammar_correction(c.previous, c.token, lexicon(), classes(),
                                                          {.before_previous_token = c.before});
        EXPECT_EQ(text, c.expected) << c.previous << " " << c.token;
        EXPECT_EQ(rule_id, c.rule_id) << c.previous << " " << c.token;
    }
}

// ---- Generators ------------------------------------------------------------------------------------------------------

using Forms = std::vector<CandidateForm>;

// No lexicon is involved, so the lists hold every spelling the endings allow, "chevals" next to
// "chevaux". Words ending in s, x or z give none. The order counts: the comparison checks it, and
// the attested search settles ties by it.
TEST(GrammarGenerators, Plurals) {
    const std::vector<std::pair<std::string, Forms>> cases{
        {"cheval", {{"chevals", "plural_s"}, {"chevaux", "plural_aux"}}},
        {"travail", {{"travails", "plural_s"}, {"travaux", "plural_ail_aux"}}},
        {"jeu", {{"jeux", "plural_x"}}},  // the key has 3 characters: no "s" form
        {"Bateau", {{"Bateaus", "plural_s"}, {"Bateaux", "plural_x"}}},
        {"bras", {}},
        {"prix", {}},
        {"nez", {}},
        {"", {}},
        {"un", {}},
    };
    for (const auto& [surface, expected] : cases) EXPECT_EQ(_plural_candidates(surface), expected) << surface;
}

// One ending can match several rows, and duplicates stay in the list with their own rule ids.
// "heureux" gives "heureuse" twice, from eux to euse and from x to se, and then "heureuxe" by
// adding e. A surface that already ends in e gives nothing, and a capital first letter is carried
// over.
TEST(GrammarGenerators, Feminines) {
    const std::vector<std::pair<std::string, Forms>> cases{
        {"beau", {{"belle", "feminin_irregulier"}, {"beaue", "feminin_e"}}},
        {"Beau", {{"Belle", "feminin_irregulier"}, {"Beaue", "feminin_e"}}},
        {"grande", {}},
        {"Actif", {{"Active", "feminin_if_ive"}, {"Active", "feminin_f_ve"}, {"Actife", "feminin_e"}}},
        {"heureux",
         {{"heureuse", "feminin_eux_euse"}, {"heureuse", "feminin_x_se"}, {"heureuxe", "feminin_e"}}},
        {"chanteur", {{"chanteuse", "feminin_eur_euse"}, {"chanteure", "feminin_e"}}},
        {"premier", {{"première", "feminin_er_ere"}, {"premiere", "feminin_e"}}},
        {"sec", {{"sèche", "feminin_irregulier"}, {"sece", "feminin_e"}}},
        {"on", {{"one", "feminin_e"}}},  // a surface no longer than the ending keeps only the "e" form
        {"", {}},
    };
    for (const auto& [surface, expected] : cases) {
        EXPECT_EQ(_feminine_singular_candidates(surface), expected) << surface;
    }
}

// Covers three generators that swap endings without asking whether the result is a word. An
// infinitive can come from a participle or from a present form, and the rule id tells which ending
// matched.
TEST(GrammarGenerators, VerbForms) {
    // In "mangées" two rows match: "ées" is replaced by "er" and gives "manger", while "es" is
    // replaced by "er" and leaves the accent in place, giving "mangéer". Such a non-word is
    // expected here.
    const std::vector<std::pair<std::string, Forms>> infinitives{
        {"mangées", {{"manger", "inf_er_pp"}, {"mangéer", "inf_er_fin"}}},
        {"mangée", {{"manger", "inf_er_pp"}, {"mangéer", "inf_er_fin"}}},
        {"mangés", {{"manger", "inf_er_pp"}}},  // "és" is no "es": the "es" row stays out
        {"mangé", {{"manger", "inf_er_pp"}}},
        {"mange", {{"manger", "inf_er_fin"}}},
        {"mangent", {{"manger", "inf_er_fin"}}},
        {"manges", {{"manger", "inf_er_fin"}}},
        {"ment", {}},  // too short for the "ent" row
        {"été", {{"éter", "inf_er_pp"}}},
        {"", {}},
    };
    for (const auto& [surface, expected] : infinitives) {
        EXPECT_EQ(_infinitive_candidates(surface), expected) << surface;
    }
    // Both an infinitive and a present form lead to the participle: "manger" loses "er" and
    // "mangent" loses "ent" before "é" is added. "mer" is too short to count as a verb in "er",
    // and a participle gives no candidate.
    const std::vector<std::pair<std::string, Forms>> participles{
        {"manger", {{"mangé", "pp_er_inf"}}},
        {"Manger", {{"Mangé", "pp_er_inf"}}},
        {"mangent", {{"mangé", "pp_er_fin"}}},
        {"manges", {{"mangé", "pp_er_fin"}}},
        {"donne", {{"donné", "pp_er_fin"}}},
        {"mer", {}},
        {"mangé", {}},
    };
    for (const auto& [surface, expected] : participles) {
        EXPECT_EQ(_past_participle_candidates(surface), expected) << surface;
    }
    // The subject picks the ending and also becomes the end of the rule id. "ca" works without its
    // cedilla. The list is empty for a word that is no subject here ("lui"), for a verb that is
    // too short ("ver") and for a token that does not end in "er" ("parle").
    EXPECT_EQ(_subject_present_candidates("parler", "nous"), (Forms{{"parlons", "present_er_nous"}}));
    EXPECT_EQ(_subject_present_candidates("parler", "ils"), (Forms{{"parlent", "present_er_ils"}}));
    EXPECT_EQ(_subject_present_candidates("parler", "ca"), (Forms{{"parle", "present_er_ca"}}));
    EXPECT_EQ(_subject_present_candidates("parler", "lui"), Forms{});
    EXPECT_EQ(_subject_present_candidates("ver", "il"), Forms{});
    EXPECT_EQ(_subject_present_candidates("parle", "il"), Forms{});
}

// Case matching looks at the first letter of the typed word and changes just the first letter of
// the candidate. Accented letters must work on both sides, as in "École" and "Été", and an empty
// source leaves the candidate as it is.
TEST(GrammarGenerators, CaseAndInfinitiveShape) {
    EXPECT_EQ(_match_case("Beau", "belle"), "Belle");
    EXPECT_EQ(_match_case("École", "école"), "École");
    EXPECT_EQ(_match_case("école", "belle"), "belle");
    EXPECT_EQ(_match_case("", "belle"), "belle");
    EXPECT_EQ(_match_case("Un", "été"), "Été");
    // The check goes by shape and takes no lexicon: endings such as "er", "ir", "re" and "oir"
    // pass in either case, while "mer" fails although it ends in "er".
    const std::vector<std::pair<std::string, bool>> infinitives{
        {"sauter", true}, {"finir", true}, {"prendre", true}, {"Vouloir", true}, {"mer", false},
        {"aller", true},  {"table", false}, {"élire", true}, {"", false}};
    for (const auto& [token, expected] : infinitives) {
        EXPECT_EQ(_looks_like_bare_infinitive(token), expected) << token;
    }
}

// Adds the lexicon to the generators: a candidate now has to be a word, and the frequencies choose
// between several. The lexicons of known values come first, then the shared fixture.
TEST(GrammarGenerators, AttestedPluralsAndModifiers) {
    // Equal values keep the earlier candidate; with a maximum drop, plurals far below the singular are skipped.
    auto tie = small_lexicon({{"cheval", 5.0}, {"chevals", 3.0}, {"chevaux", 3.0}});
    EXPECT_EQ(_best_attested_plural_candidate("cheval", *tie), (CandidateForm{"chevals", "plural_s"}));
    // Both plurals lie 5.0 - 3.0 = 2.0 below the singular, which is more than the limit lets
    // through, so the search finds nothing although the words exist.
    EXPECT_EQ(_best_attested_plural_candidate("cheval", *tie, MAX_PLURAL_ZIPF_DROP), std::nullopt);
    // "chevaux" is 1.0 below the singular and passes, although the generator lists "chevals"
    // before it; order decides only between equal values.
    auto higher = small_lexicon({{"cheval", 5.0}, {"chevaux", 4.0}, {"chevals", 3.0}});
    EXPECT_EQ(_best_attested_plural_candidate("cheval", *higher, MAX_PLURAL_ZIPF_DROP),
              (CandidateForm{"chevaux", "plural_aux"}));

    EXPECT_EQ(_best_attested_plural_candidate("chat", lexicon()), (CandidateForm{"chats", "plural_s"}));
    EXPECT_EQ(_best_attested_plural_candidate("chats", lexicon()), std::nullopt);
    // Two known words are not enough: the second must be one of the plurals generated from the
    // first, which is why "chat" and "chevaux" fail. Capitals make no difference.
    EXPECT_TRUE(_is_attested_plural_relation("maison", "maisons", lexicon()));
    EXPECT_TRUE(_is_attested_plural_relation("Cheval", "chevaux", lexicon()));
    EXPECT_FALSE(_is_attested_plural_relation("chat", "chevaux", lexicon()));
    EXPECT_FALSE(_is_attested_plural_relation("chatx", "chatxs", lexicon()));

    // The modifier must end in "e" and still be a word without it: "verte" passes because "vert"
    // is known, and then "vertes" is looked up as well.
    EXPECT_EQ(_attested_group_modifier_plural_candidate("verte", lexicon()), (CandidateForm{"vertes", "plural_s"}));
    EXPECT_EQ(_attested_group_modifier_plural_candidate("blanche", lexicon()), std::nullopt);  // no "blanch"
    EXPECT_EQ(_attested_group_modifier_plural_candidate("vert", lexicon()), std::nullopt);     // no final "e"
    // Puts an "e" before the final "s", from "contents" to "contentes", and keeps a capital. The
    // lexicon must know the result, which stops nouns with the same ending.
    EXPECT_EQ(_attested_feminine_plural_predicate_candidate("contents", lexicon()),
              (CandidateForm{"contentes", "feminine_plural_ant_ent"}));
    EXPECT_EQ(_attested_feminine_plural_predicate_candidate("Contents", lexicon()),
              (CandidateForm{"Contentes", "feminine_plural_ant_ent"}));
    EXPECT_EQ(_attested_feminine_plural_predicate_candidate("enfants", lexicon()), std::nullopt);  // no "enfantes"
}

// ---- Public checks ---------------------------------------------------------------------------------------------------

TEST(GrammarChecks, ImplausibleSplitPhrases) {
    // "l'homme" is a word of this lexicon, "d'homme" is not.
    auto elided = small_lexicon({{"de", 7.6}, {"le", 7.3}, {"homme", 5.7}, {"l'homme", 5.0}, {"ami", 5.0}});
    struct Case {
        std::string phrase;
        // A null pointer means that no lexicon is available. Checks that need to look up a word
        // then answer false.
        const LexiconStore* lexicon;
        bool expected;
    };
    // Two reasons make a split implausible: a plural determiner before an infinitive or a singular
    // noun, and a short word that should have been elided. Several blanks between the words and
    // capitals do not matter, but there must be exactly two words.
    const std::vector<Case> cases{
        {"des sauter", nullptr, true},  // plural determiner before a bare infinitive, even without a lexicon
        {"les finir", nullptr, true},
        {"le ami", nullptr, false},
        {"le ami", &lexicon(), true},
        {"Le  Ami", &lexicon(), true},
        {"le élève", &lexicon(), true},  // accented vowels count
        {"le homme", elided.get(), true},
        {"de homme", elided.get(), false},
        {"des table", &lexicon(), true},  // "tables" is a word
        {"des table", nullptr, false},
        {"des tables", &lexicon(), false},
        {"la maison", &lexicon(), false},
        {"le petit chat", &lexicon(), false},  // three words
        {"chat", &lexicon(), false},           // one word
        {"des ", &lexicon(), false},
        {"", &lexicon(), false},
    };
    for (const Case& c : cases) {
        // Some phrases appear twice, with and without a lexicon, so the message says which of the
        // two rows failed.
        EXPECT_EQ(is_implausible_split_phrase(c.phrase, c.lexicon), c.expected)
            << c.phrase << (c.lexicon ? " (lexicon)" : "");
    }
    // The elision check on its own: "que" before "il" should be written "qu'il", but the answer is
    // true only with a lexicon. "un" is never shortened this way, and an empty second word gives
    // false.
    EXPECT_TRUE(_split_elision_expected("que", "il", "il", &lexicon()));
    EXPECT_FALSE(_split_elision_expected("que", "il", "il", nullptr));
    EXPECT_FALSE(_split_elision_expected("un", "ami", "ami", &lexicon()));
    EXPECT_FALSE(_split_elision_expected("le", "", "", &lexicon()));
}

// The two surfaces must differ after lower-casing and become equal once accents are removed.
// "donnes" and "Donnés" share the key "donnes" and pass, and "Marche" and "marche" differ by case
// alone and fail. The answer is the same in both directions.
TEST(GrammarChecks, AmbiguousPresentParticiple) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"marche", "marché", true},   {"marché", "marche", true},  {"fermes", "fermés", true},
        {"fermés", "fermes", true},   {"donnes", "Donnés", true},
        {"marche", "marchés", false},  // different accent-free keys
        {"marche", "marche", false},  {"marche", "marcher", false}, {"", "marché", false},
        {"Marche", "marche", false},  // the same lower-case surface
    };
    for (const auto& [source, candidate, expected] : cases) {
        EXPECT_EQ(is_ambiguous_present_participle_surface(source, candidate), expected)
            << source << " / " << candidate;
    }
}

// A subject directly before a participle gets three phrases in a fixed order: present, imperfect
// and conditional of avoir, in the person of the subject. The subject is matched without regard to
// case, but the typed participle is kept as it is, so "Elles" and "Mangé" give "ont Mangé".
// Subjects such as "je" and "on" give an empty list.
TEST(GrammarChecks, MissingAuxiliaryPhrases) {
    using Phrases = std::vector<std::string>;
    const std::vector<std::tuple<std::string, std::string, Phrases>> cases{
        {"il", "mangé", {"a mangé", "avait mangé", "aurait mangé"}},
        {"Elles", "Mangé", {"ont Mangé", "avaient Mangé", "auraient Mangé"}},
        {"nous", "été", {"avons été", "avions été", "aurions été"}},
        {"tu", "donnée", {"as donnée", "avais donnée", "aurais donnée"}},
        {"je", "mangé", {}},
        {"on", "mangé", {}},
        {"il", "mangeé", {}},   // not a word
        {"il", "manger", {}},   // not a participle
        {"il", "a mangé", {}},  // holds a blank
        {"", "mangé", {}},
    };
    for (const auto& [previous, token, expected] : cases) {
        EXPECT_EQ(missing_auxiliary_phrase_candidates(previous, token, lexicon()), expected)
            << previous << " " << token;
    }
}

}  // namespace
}  // namespace morlisse
