/*
 * Builds word lexicons from frequency entries, word-list files and fixtures, then compares their
 * tables, lookups, merge candidates and entity counts with values worked out by hand. The build
 * tests read the store's public tables directly, while the later ones go through its query methods
 * or reach single steps through LexiconSteps. Two forms of a word run through the file: the
 * surface, cleaned and lowercased with its accents, and the key, which drops them. The entity
 * tests also share state through quoted_entities.json in a temporary folder, so the order of
 * observing, writing and reloading matters there.
 */
#include "morlisse/lexicon/lexicon.hpp"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/lexicon/detail/lexicon_steps.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using test_support::fixture_config;
using test_support::fixture_lexicon;
using test_support::fixture_temp_folder;
using test_support::read_test_file;
using test_support::write_test_file;

// Builds a store over a fresh fixture folder, with system word lists switched on just when some
// are passed. The vocab_n argument caps how many frequency entries enter the lexicon; the default
// of 1000 is far above what these tests list, so a test must lower it to see a word cut off.
std::shared_ptr<LexiconStore> small_lexicon(std::vector<FrequencyEntry> entries, std::int64_t vocab_n = 1000,
                                            const std::vector<SystemWordList>& system_lists = {}) {
    EngineConfig config = fixture_config(fixture_temp_folder());
    config.vocab_n = vocab_n;
    config.use_system_lexicon = !system_lists.empty();
    return LexiconStore::build(config, WordFrequencyList::from_entries(std::move(entries)), system_lists);
}

// ---- Module functions --------------------------------------------------------------------------------------------

TEST(LexiconFunctions, ZipfToCount) {
    // The pairs fit 10^(zipf - 1), truncated and never below 1: 2.05 gives 10^1.05 = 11.2, hence
    // 11, and 2.25 gives 17.8, hence 17 rather than 18. The system word list test relies on these
    // two counts.
    const std::vector<std::pair<double, std::int64_t>> cases{
        {-2.0, 1}, {0.5, 1}, {1.0, 1}, {2.05, 11}, {2.25, 17}, {3.0, 100}, {4.0, 1000}, {7.67, 4677351}};
    for (const auto& [zipf, count] : cases) EXPECT_EQ(zipf_to_count(zipf), count) << zipf;
}

TEST(LexiconFunctions, BoundedZipfAndEntityZipf) {
    // The points fit a straight line from 1.5 to 7.0 that is clamped at both ends: (4.25 - 1.5) /
    // 5.5 = 0.5, while 1.0 falls below the line and 8.0 above it.
    EXPECT_EQ(bounded_zipf(1.0), 0.0);
    EXPECT_EQ(bounded_zipf(7.0), 1.0);
    EXPECT_EQ(bounded_zipf(8.0), 1.0);
    EXPECT_DOUBLE_EQ(bounded_zipf(4.25), 0.5);
    // The pairs fit 4.6 + 0.22 * (count - 1), held between 4.6 and 6.2. A count of 8 gives 4.6 +
    // 1.54 = 6.14, and 9 would give 6.36 but is cut to 6.2. A count under 1 is worth as much as 1.
    const std::vector<std::pair<double, double>> entity{{0.5, 4.6}, {1.0, 4.6}, {2.0, 4.82}, {8.0, 6.14},
                                                        {9.0, 6.2}, {40.0, 6.2}};
    for (const auto& [count, zipf] : entity) EXPECT_NEAR(LexiconSteps::_entity_zipf(count), zipf, 1e-12) << count;
}

TEST(LexiconFunctions, SurfaceVariantRichness) {
    // An accented letter or cedilla weighs 2, an apostrophe or hyphen 1. So peut-être scores 1 + 2
    // = 3 and côté 2 + 2 = 4, while the quotes and spaces around ça add nothing to its 2.
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {"", 0}, {"cote", 0}, {"côté", 4}, {"Été", 4}, {"aujourd’hui", 1}, {"peut-être", 3}, {"  \"ça\" ", 2}};
    for (const auto& [token, richness] : cases) EXPECT_EQ(surface_variant_richness(token), richness) << token;
}

TEST(LexiconFunctions, FixedTables) {
    // The replacement table is looked up by the faulty spelling, so the corrected form itself
    // finds nothing and cannot be replaced a second time.
    EXPECT_EQ(explicit_replacement_for("daccord"), "d'accord");
    EXPECT_EQ(explicit_replacement_for("d'accord"), std::nullopt);
    EXPECT_EQ(contraction_merge_for("à", "les"), "aux");
    // The accent decides here: "à" followed by "les" contracts to "aux", but "a" is also a verb
    // form and must stay apart from the article.
    EXPECT_EQ(contraction_merge_for("a", "les"), std::nullopt);
    EXPECT_EQ(SPLIT_SHORT_WORDS.size(), 22u);
    EXPECT_TRUE(is_split_short_word("une"));
    EXPECT_FALSE(is_split_short_word("à"));
    EXPECT_FALSE(is_split_short_word("où"));
    EXPECT_TRUE(is_split_plural_determiner("leurs"));
    // These checks pin positions as well as content, so reordering one of the prefix tables fails
    // here even if its entries stay the same.
    EXPECT_EQ(APOSTROPHE_PREFIXES.front(), "qu");
    EXPECT_EQ(APOSTROPHE_MERGE_PREFIXES[6], "qu");
    EXPECT_EQ(SPLIT_ELIDABLE_PREFIXES.back().first, "que");
}

// The fast path gives what the general text functions give.
TEST(LexiconKeys, MatchTheTextFunctions) {
    // Edge cases for a fast path that works on bytes: curly apostrophes, quotes nested in spaces,
    // a combining accent after a plain letter, no-break spaces, the signs × and ÷ that sit among
    // the accented letters but have no case, and letters such as ß and İ with unusual case rules.
    std::vector<std::string> texts{"",         " ",         "\"",      "  \"Élève’s\" ", "ŒUVRE",    "L’Été",
                                   "À-côté",   "naïve",     "ÿ",       "ß",              "×÷",        "x\u0301",
                                   "İstanbul", "\u00a0a\u00a0", "«école»", "a\"b",           "\" \"x", "Ÿ"};
    for (const FrequencyEntry& entry : test_support::fixture_word_entries()) texts.push_back(entry.word);
    // Runs through the code points from the space up to U+017F, which takes in the accented Latin
    // letters and œ. Each is tried alone, where cleaning may strip it entirely, and between "x"
    // and "Y", where it stands inside a word.
    for (char32_t c = 0x20; c < 0x180; ++c) {
        std::string one;
        utf8_append(one, c);
        texts.push_back(one);
        texts.push_back("x" + one + "Y");
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(token_surface(text), to_lower(safe_token_clean(text))) << text;
        // The combined call must agree with the two separate ones, since it produces both forms in
        // one go and a difference would file a word under a key that lookups never ask for.
        std::string surface, key;
        token_surface_and_key(text, surface, key);
        EXPECT_EQ(surface, token_surface(text)) << text;
        EXPECT_EQ(key, normalized_token(text)) << text;
        // This slow form is the reference for the next three checks: apostrophes are straightened
        // first, then case is folded, and accents are removed last. Nothing is trimmed, unlike in
        // token_surface.
        const std::string lower = to_lower(normalize_apostrophes(text));
        EXPECT_EQ(lower_straight(text), lower) << text;
        EXPECT_EQ(lower_straight_bare(text), strip_accents(lower)) << text;
        EXPECT_EQ(carries_accent(text), strip_accents(lower) != lower) << text;
    }
}

// ---- Build ---------------------------------------------------------------------------------------------------------

TEST(LexiconBuild, SurfacesOfOneKey) {
    // The first three words share the key cote and the last two the key ete, so five additions
    // leave two keys. Both coté and côte carry a single accent, which makes insertion order settle
    // the choice between them.
    auto lexicon = small_lexicon({{"cote", 4.0}, {"coté", 4.0}, {"côte", 4.0}, {"été", 6.0}, {"ete", 3.0}});
    // Equal values: the canonical surface is the last added, the preferred one the most marked, then the first.
    EXPECT_EQ(lexicon->canonical_forms.at("cote"), "côte");
    // The preferred form comes from markings before order: coté and côte both beat the bare cote,
    // and coté was added first. That differs from the canonical form, where a later addition of
    // equal value takes over.
    EXPECT_EQ(lexicon->preferred_surface_forms.at("cote"), "coté");
    EXPECT_EQ(lexicon->word_zipf.at("cote"), 4.0);
    // A lower value changes neither the key's value nor its canonical surface.
    EXPECT_EQ(lexicon->canonical_forms.at("ete"), "été");
    EXPECT_EQ(lexicon->word_zipf.at("ete"), 6.0);
    // The values are kept at two levels: surface_zipf remembers the 3.0 of the bare spelling,
    // while word_zipf holds the best value found for the key, here the 6.0 of été.
    EXPECT_EQ(lexicon->surface_zipf.at("ete"), 3.0);
    EXPECT_EQ(lexicon->preferred_surface_forms.at("ete"), "été");
    // Every addition counts in the index.
    EXPECT_EQ(lexicon->symspell.count("cote"), 3 * zipf_to_count(4.0));
    // The index adds up the counts of both spellings, 100000 for 6.0 and 100 for 3.0, giving
    // 100100, even though the lower entry changed nothing in the key tables.
    EXPECT_EQ(lexicon->symspell.count("ete"), zipf_to_count(6.0) + zipf_to_count(3.0));
    // Key order is first insertion order.
    std::vector<std::string> keys;
    // Iterating the map has to follow insertion, which an ordinary hash map would not promise.
    // Sorting would put the same two keys in the same order only by the accident that "c" comes
    // before "e".
    for (const auto& [key, surface] : lexicon->canonical_forms) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cote", "ete"}));
}

TEST(LexiconBuild, PrefixTables) {
    // The words nest on purpose: chat is a prefix of both chats and chaton, so a word's own entry
    // can be told apart from its continuations. The 19-letter word reaches past the longest prefix
    // that is stored.
    auto lexicon = small_lexicon({{"chat", 4.75}, {"chats", 3.5}, {"chaton", 3.0}, {"anticonstitutionnel", 2.0}});
    EXPECT_EQ(lexicon->prefix_best_zipf("c"), 4.75);
    EXPECT_EQ(lexicon->prefix_continuation_count("c"), 3);
    // A word is not its own continuation: chats and chaton count, chat does not. Under the shorter
    // prefix "c" chat does count, which makes three.
    EXPECT_EQ(lexicon->prefix_continuation_count("chat"), 2);
    EXPECT_EQ(lexicon->prefix_continuation_best_zipf("chat"), 3.5);
    EXPECT_EQ(lexicon->prefix_best_zipf("chaton"), 3.0);
    // A prefix that nothing continues has no entry, so the answer is nullopt rather than 0, and
    // callers must test for it before using the value.
    EXPECT_EQ(lexicon->prefix_continuation_count("chaton"), std::nullopt);
    EXPECT_EQ(lexicon->prefix_best_zipf("anticonstitu"), 2.0);  // 12 characters: the longest held
    EXPECT_EQ(lexicon->prefix_best_zipf("anticonstitut"), std::nullopt);
    EXPECT_EQ(lexicon->prefix_continuation_count("anticonstitu"), 1);
    // The score blends the best continuation, weighted 0.55, with how many there are, weighted
    // 0.45 over a scale of 6. Two continuations contribute 0.45 * 2 / 6 = 0.15. The capital letter
    // shows that the prefix is normalized first.
    EXPECT_DOUBLE_EQ(lexicon->continuation_score("Chat"), 0.55 * bounded_zipf(3.5) + 0.45 * (2.0 / 6.0));
    EXPECT_EQ(lexicon->continuation_score("chaton"), 0.0);
    EXPECT_EQ(lexicon->continuation_score(""), 0.0);
}

TEST(LexiconBuild, NgramScores) {
    // Words are framed as ^ab$ and ^abc$ before they are cut into pairs. A gram seen n times
    // scores log(1 + n) / log(1 + highest n), so with a highest count of 2 a gram seen once gets
    // log 2 / log 3, about 0.63.
    auto lexicon = small_lexicon({{"ab", 5.0}, {"Abc", 4.0}});
    // Bigrams ^a ab (twice), b$ bc c$ (once); the most frequent scores 1.
    EXPECT_EQ(lexicon->bigram_scores.size(), 5u);
    EXPECT_EQ(lexicon->bigram_scores.at("^a"), 1.0);
    EXPECT_DOUBLE_EQ(lexicon->bigram_scores.at("b$"), std::log(2.0) / std::log(3.0));
    // The two-letter word adds no trigram, not even ab$. The three that remain, ^ab, abc and bc$,
    // come from the longer word and were each seen once, so each scores 1.
    EXPECT_EQ(lexicon->trigram_scores.size(), 3u);
    EXPECT_EQ(lexicon->trigram_scores.at("bc$"), 1.0);
    const double low = std::log(2.0) / std::log(3.0);
    // The bigram mean and the trigram mean weigh the same: (1 + 1 + 0.63 + 0.63) / 4 is about
    // 0.82, and averaging that with 1 gives about 0.91.
    EXPECT_DOUBLE_EQ(lexicon->ngram_score("abc"), ((1.0 + 1.0 + low + low) / 4.0 + 1.0) / 2.0);
    EXPECT_DOUBLE_EQ(lexicon->ngram_score("ab"), (1.0 + 1.0 + low) / 3.0);  // no trigram below 3 letters
    EXPECT_EQ(lexicon->ngram_score("a"), lexicon->prefix_score("a"));
    // The trigrams of abd are ^ab, abd and bd$. The first is known from abc and the other two are
    // not, hence two thirds.
    EXPECT_DOUBLE_EQ(lexicon->unseen_ngram_ratio("abd", 3), 2.0 / 3.0);
    EXPECT_EQ(lexicon->unseen_ngram_ratio("ÀB", 2), 0.0);
    EXPECT_EQ(lexicon->unseen_ngram_ratio("ab", 3), 0.0);  // no trigram at all
}

TEST(LexiconBuild, SystemWordLists) {
    const auto folder = fixture_temp_folder();
    // The plain list mixes a number, a Windows line ending, an empty line, a line of blanks and a
    // stray 0xFF byte in the middle of café. None of these may stop the reading or leak into a
    // word.
    write_test_file(folder / "words", "7\nchat\r\nmaison\n\n   \ncaf\xff\xc3\xa9\n");
    // In the hunspell format the entry count comes first, here after a blank line that must not be
    // taken for it. The flags after the slash and the fields after the space are cut off, so
    // "chaton/X po:nom" yields chaton.
    write_test_file(folder / "fr.dic", "  \n12\nchat/S\nchaton/X po:nom\n345\nmaison\n");
    // A missing file is passed over without failing the build. Naming fr.dic twice checks that a
    // repeated word adds nothing more: chaton ends with a count of 17, not 34.
    const std::vector<SystemWordList> lists{{(folder / "missing").string(), false, 2.05},
                                            {(folder / "words").string(), false, 2.05},
                                            {(folder / "fr.dic").string(), true, 2.25},
                                            {(folder / "fr.dic").string(), true, 2.25}};
    auto lexicon = small_lexicon({{"chat", 4.75}}, 1000, lists);
    // A listed word keeps its value and surface but counts again in the prefix and index tables.
    EXPECT_EQ(lexicon->word_zipf.at("chat"), 4.75);
    EXPECT_EQ(lexicon->surface_zipf.at("chat"), 4.75);
    // Just the first list that holds the word adds to its count: the plain list brings 11, and
    // chat in the hunspell file, which would bring 17, is left out.
    EXPECT_EQ(lexicon->symspell.count("chat"), zipf_to_count(4.75) + 11);
    EXPECT_EQ(lexicon->prefix_continuation_count("cha"), 3);  // chat twice and chaton
    EXPECT_EQ(lexicon->zipf("maison"), 2.05);                  // the first file's value
    EXPECT_EQ(lexicon->symspell.count("maison"), 11);
    EXPECT_EQ(lexicon->zipf("chaton"), 2.25);
    EXPECT_EQ(lexicon->symspell.count("chaton"), 17);
    EXPECT_TRUE(lexicon->contains("café"));  // the undecodable byte is dropped
    EXPECT_TRUE(lexicon->contains("7"));     // a plain list skips no line
    EXPECT_FALSE(lexicon->contains("12"));   // the hunspell entry count
    EXPECT_TRUE(lexicon->contains("345"));   // only the first line can be a count
    EXPECT_FALSE(lexicon->contains("po:nom"));
}

// ---- Lookups -------------------------------------------------------------------------------------------------------

TEST(LexiconLookups, ContainsAndZipf) {
    auto lexicon = fixture_lexicon();
    EXPECT_TRUE(lexicon->contains("école"));
    // Outer quotes and spaces are stripped and case is folded before the surface is looked up, so
    // a token can be passed as it stands in a text.
    EXPECT_TRUE(lexicon->contains(" \"École\" "));
    EXPECT_TRUE(lexicon->contains("aujourd’hui"));
    EXPECT_FALSE(lexicon->contains("ecole"));  // accent-sensitive
    EXPECT_FALSE(lexicon->contains(""));
    // Membership goes by surface but the value goes by key, so a bare spelling that contains
    // rejects still gets the frequency of its accented form. A caller must not take a value above
    // 0 as proof that the spelling is listed.
    EXPECT_EQ(lexicon->zipf("ecole"), lexicon->zipf("école"));  // the key's value
    EXPECT_GT(lexicon->zipf("école"), 4.0);
    EXPECT_EQ(lexicon->zipf("de"), 7.67);
    EXPECT_EQ(lexicon->zipf("zorglub"), 0.0);
    EXPECT_EQ(lexicon->zipf(""), 0.0);
    // The value 7.67 lies above the point where the scale is capped, so the score is exactly 1. An
    // unknown word has the value 0 and scores 0.
    EXPECT_DOUBLE_EQ(lexicon->word_score("de"), 1.0);
    EXPECT_EQ(lexicon->word_score("zorglub"), 0.0);
}

TEST(LexiconLookups, Canonical) {
    auto lexicon = fixture_lexicon();
    // A token that ends up in a table comes back in its lowercase listed form, and one in no table
    // comes back cleaned and lowercased. Coté is the exception that keeps even its capital,
    // because its ending may be a participle the lexicon lacks.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"école", "école"},      {"Ecole", "école"},   {"ca", "ça"},        {"AUJOURD’HUI", "aujourd'hui"},
        {"Coté", "Coté"},        // participle ending, key known under another accentuation: as typed
        {"Xyz’Ab", "xyz'ab"},    // in no table
        {"peut-etre", "peut-être"}, {"", ""}};
    for (const auto& [token, expected] : cases) EXPECT_EQ(lexicon->canonical(token), expected) << token;
    // Case is ignored in the lookup and the answer comes back in lowercase. A word that has no
    // fixed replacement gives nullopt instead of itself.
    EXPECT_EQ(lexicon->explicit_replacement("cest"), "c'est");
    EXPECT_EQ(lexicon->explicit_replacement("Daccord"), "d'accord");
    EXPECT_EQ(lexicon->explicit_replacement("ou"), "où");
    EXPECT_EQ(lexicon->explicit_replacement("maison"), std::nullopt);
}

TEST(LexiconLookups, PrefixScore) {
    auto lexicon = fixture_lexicon();
    // The value is read through the accented word, while the prefix below is written without
    // accents, as the prefix tables are filed by key.
    const double necessairement = lexicon->zipf("nécessairement");
    // Held whole.
    EXPECT_DOUBLE_EQ(lexicon->prefix_score("mais"), bounded_zipf(*lexicon->prefix_best_zipf("mais")));
    // 15 characters: the first 12 are the longest held prefix.
    EXPECT_DOUBLE_EQ(lexicon->prefix_score("necessairementx"), bounded_zipf(necessairement) * (12.0 / 15.0));
    // Nothing held but a shorter prefix.
    EXPECT_DOUBLE_EQ(lexicon->prefix_score("maisx"), bounded_zipf(*lexicon->prefix_best_zipf("mais")) * 0.8);
    EXPECT_EQ(lexicon->prefix_score("zzz"), 0.0);
    EXPECT_EQ(lexicon->prefix_score(""), 0.0);
    // A quoted entity that the key begins.
    ASSERT_TRUE(lexicon->observe_entity("zorglub"));
    // One observation gives the entity the value 4.6, and the score is scaled by how much of the
    // name has been typed, here 4 of 7 letters.
    EXPECT_DOUBLE_EQ(lexicon->prefix_score("zorg"), bounded_zipf(4.6) * (4.0 / 7.0));
    EXPECT_EQ(lexicon->sequence_validity(""), 0.0);
    EXPECT_DOUBLE_EQ(lexicon->sequence_validity("maison"),
                     clamp(0.55 * lexicon->prefix_score("maison") + 0.45 * lexicon->ngram_score("maison"), 0, 1));
}

TEST(LexiconLookups, VariantRule) {
    auto lexicon = fixture_lexicon();
    struct Case {
        std::string clean;
        std::optional<std::string> variant;
    };
    // A variant is returned just when it differs from the typed surface, so nullopt means "keep
    // the word". The two-letter "ca" stays as it is here, although canonical turns the same token
    // into ça.
    const std::vector<Case> cases{
        {"ecole", "école"},          {"École", std::nullopt},  // same surface form
        {"ca", std::nullopt},                                 // two letters, no apostrophe or hyphen
        {"peut-etre", "peut-être"},  {"aujourdhui", std::nullopt},  // apostrophe missing: other key
        {"côté", std::nullopt},      // already accented and listed
        {"zorglub", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(LexiconSteps::_preferred_surface_variant(*lexicon, c.clean, normalized_token(c.clean)), c.variant) << c.clean;
    }
    // An accented typed word is never replaced by a bare one.
    auto bare = small_lexicon({{"cafe", 5.0}});
    EXPECT_EQ(LexiconSteps::_preferred_surface_variant(*bare, "café", "cafe"), std::nullopt);
    // This helper always gives a usable string: the accented form if there is one, otherwise the
    // trimmed word, and an empty string for blanks.
    EXPECT_EQ(LexiconSteps::_preferred_component_surface(*lexicon, "  Ecole "), "école");
    EXPECT_EQ(LexiconSteps::_preferred_component_surface(*lexicon, "xyzzy"), "xyzzy");
    EXPECT_EQ(LexiconSteps::_preferred_component_surface(*lexicon, " "), "");
}

// ---- Merges --------------------------------------------------------------------------------------------------------

TEST(LexiconMerges, DirectMerge) {
    auto lexicon = fixture_lexicon();
    struct Case {
        std::string previous;
        std::string current;
        std::optional<std::string> merged;
    };
    // A nullopt leaves the two tokens apart. A merge needs a listed merged word or a fixed
    // replacement, which is why "maizon" fails, and the frequency test keeps "toute s" from
    // becoming a plural.
    const std::vector<Case> cases{
        {"beau", "coup", "beaucoup"},
        {"d", "accord", std::nullopt},    // elision stem before a vowel: the apostrophe merge's case
        {"a", "u", std::nullopt},         // merged key under 4 characters
        {"toute", "s", std::nullopt},     // the parts together are more frequent than the merged word
        {"nim", "porte", "n'importe"},    // fixed replacement, though the lexicon lacks the merged key
        {"est", "ce", "est-ce"},
        {"mai", "zon", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(lexicon->direct_merge_candidate(c.previous, c.current), c.merged) << c.previous << c.current;
    }
}

TEST(LexiconMerges, ContractionMerge) {
    auto lexicon = fixture_lexicon();
    EXPECT_EQ(lexicon->contraction_merge_candidate("de", "le"), "du");
    // Both parts are lowercased before the table is consulted, and the merged word does not take
    // over the capital of the first part.
    EXPECT_EQ(lexicon->contraction_merge_candidate("De", "LES"), "des");
    EXPECT_EQ(lexicon->contraction_merge_candidate("à", "les"), "aux");
    EXPECT_EQ(lexicon->contraction_merge_candidate("a", "le"), std::nullopt);
    EXPECT_EQ(lexicon->contraction_merge_candidate("", "le"), std::nullopt);
}

TEST(LexiconMerges, ApostropheMerge) {
    auto lexicon = fixture_lexicon();
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("d", "accord"), "d'accord");  // listed merged key
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("C", "est"), "c'est");
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("l", "homme"), "l'homme");  // contained right word
    // The right word gets its accent back during the merge, so the result is the listed spelling
    // rather than the typed one.
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("l", "Ecole"), "l'école");
    // The stem must be one that takes an apostrophe, which "le" is not, and the right word must be
    // able to follow an elision, which rules out maison with its consonant.
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("le", "homme"), std::nullopt);
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("l", "maison"), std::nullopt);
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("l", ""), std::nullopt);
    // A right word the lexicon lacks: the frequency list's value of the merged form decides.
    auto cut = small_lexicon({{"l", 7.25}, {"homme", 5.5}, {"hiver", 4.5}, {"hapax", 1.5}}, 2);
    // With vocab_n at 2 just l and homme enter the lexicon, though the frequency list still knows
    // the other words. The value 4.5 of hiver is enough for a merge, the 1.5 of hapax is not, and
    // orque is in neither place.
    EXPECT_FALSE(cut->contains("hiver"));
    EXPECT_EQ(cut->apostrophe_merge_candidate("l", "hiver"), "l'hiver");
    EXPECT_EQ(cut->apostrophe_merge_candidate("l", "hapax"), std::nullopt);
    EXPECT_EQ(cut->apostrophe_merge_candidate("l", "orque"), std::nullopt);
}

TEST(LexiconMerges, MissingApostrophe) {
    auto lexicon = fixture_lexicon();
    // The stem is split off the front of the token and the rest must be a word that can follow it:
    // quil becomes qu + il, and lecole becomes l + école with its accent restored. Tokens that are
    // already words are left alone.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"lhomme", "l'homme"}, {"cest", "c'est"},      {"Daccord", "d'accord"}, {"quil", "qu'il"},
        {"lecole", "l'école"}, {"maison", std::nullopt},  // contained
        {"da", std::nullopt},                            // one character after the stem
        {"l'homme", std::nullopt},                       // already has its apostrophe
        {"lmaison", std::nullopt},                       // rest starts with a consonant
        {"", std::nullopt}};
    for (const auto& [token, expected] : cases) {
        EXPECT_EQ(lexicon->missing_apostrophe_candidate(token), expected) << token;
    }
}

// ---- Quoted-entities file ------------------------------------------------------------------------------------------

TEST(QuotedEntitiesFile, ReaderShapes) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, double>> counts;
    };
    // Names are cleaned and lowercased, and blank ones are dropped. A count that is missing,
    // unreadable, not finite or below 1 becomes 1. Names that fall together keep the first
    // position and the highest count, so 2, 5 and 3 for alpha give 5. Any other JSON value, or
    // broken text, gives an empty map.
    const std::vector<Case> cases{
        {R"({"Zorglub": {"count": 3.0}, "Éric": {"count": 2}, "bob": {}})",
         {{"zorglub", 3.0}, {"éric", 2.0}, {"bob", 1.0}}},
        {R"({"alpha": 2, "beta": 0.25, "gamma": "4.5", "delta": "abc", "eps": null, "  ": 3})",
         {{"alpha", 2.0}, {"beta", 1.0}, {"gamma", 4.5}, {"delta", 1.0}, {"eps", 1.0}}},
        {R"(["Alpha", "O’Brien", 12, ""])", {{"alpha", 1.0}, {"o'brien", 1.0}, {"12", 1.0}}},
        {R"({"Alpha": 2, "beta": 1, "alpha": 5, "ALPHA": 3})", {{"alpha", 5.0}, {"beta", 1.0}}},
        {R"({"inf": Infinity, "nan": {"count": NaN}, "big": -Infinity})",
         {{"inf", 1.0}, {"nan", 1.0}, {"big", 1.0}}},
        {"42", {}},
        {R"("text")", {}},
        {"{not json", {}},
        {"", {}},
        {"{}\n", {}}};
    for (const Case& c : cases) {
        EntityCounts counts = LexiconSteps::_parse_entity_counts(c.text);
        // Copying into a vector makes the comparison depend on order, so the map must list the
        // names as they stand in the text.
        std::vector<std::pair<std::string, double>> got(counts.begin(), counts.end());
        EXPECT_EQ(got, c.counts) << c.text;
    }
    EXPECT_TRUE(LexiconSteps::_load_entity_counts(fixture_temp_folder() / "missing.json").empty());
}

TEST(QuotedEntitiesFile, WriterFormat) {
    // The names go in unsorted and must come out sorted by code point, which puts zébu before
    // éclair because é lies after z. Counts keep a decimal even when whole, and no newline ends
    // the text.
    EntityCounts counts;
    counts.emplace("zébu", 1.0);
    counts.emplace("éclair", 3.0);
    counts.emplace("alpha", 2.0);
    EXPECT_EQ(LexiconSteps::_format_entity_counts(counts),
              "{\n  \"alpha\": {\n    \"count\": 2.0\n  },\n  \"zébu\": {\n    \"count\": 1.0\n  },\n"
              "  \"éclair\": {\n    \"count\": 3.0\n  }\n}");
    EXPECT_EQ(LexiconSteps::_format_entity_counts(EntityCounts{}), "{}");
}

TEST(QuotedEntities, ObserveRefusesAndCounts) {
    const auto folder = fixture_temp_folder();
    auto lexicon = fixture_lexicon(folder);
    // The word ecole is refused although contains would reject that spelling: refusal looks at the
    // key, so the bare form of a listed word cannot become an entity.
    for (std::string refused : {"ab", "les", "maison", "ecole", "", "  "}) {
        EXPECT_FALSE(lexicon->observe_entity(refused)) << refused;
    }
    EXPECT_EQ(lexicon->total_entities(), 0);
    EXPECT_TRUE(lexicon->observe_entity("Zorglub"));
    EXPECT_EQ(lexicon->entity_count("zorglub"), 1.0);
    EXPECT_TRUE(lexicon->observe_entity("zorglub"));
    EXPECT_TRUE(lexicon->observe_entity("O’Brien"));
    EXPECT_EQ(lexicon->entity_count("o'brien"), 1.0);
    // Two distinct names make three observations, because zorglub was seen twice under two
    // capitalizations and o'brien once under a straightened apostrophe.
    EXPECT_EQ(lexicon->total_entities(), 2);
    EXPECT_EQ(lexicon->total_entity_observations(), 3.0);
    // No save is called here: each accepted observation has already written the file, sorted by
    // name rather than by the order in which the names were seen.
    EXPECT_EQ(read_test_file(folder / "quoted_entities.json"),
              "{\n  \"o'brien\": {\n    \"count\": 1.0\n  },\n  \"zorglub\": {\n    \"count\": 2.0\n  }\n}");
    // An entity is a known word with its own Zipf value.
    EXPECT_TRUE(lexicon->contains("Zorglub"));
    EXPECT_EQ(lexicon->canonical("ZORGLUB"), "zorglub");
    EXPECT_NEAR(lexicon->zipf("zorglub"), 4.82, 1e-12);
    // A word that is already an entity is counted again even once the lexicon holds it.
    EXPECT_FALSE(lexicon->maybe_reload_entities());  // its own write
}

TEST(QuotedEntities, ReloadSeesOtherWritersAndDeletion) {
    const auto folder = fixture_temp_folder();
    // Two stores share one file and each holds its own copy of the counts in memory. A write by
    // one stays unseen by the other until that one is asked to reload.
    auto first = fixture_lexicon(folder);
    auto second = fixture_lexicon(folder);
    ASSERT_TRUE(first->observe_entity("zorglub"));
    EXPECT_FALSE(second->is_entity("zorglub"));
    EXPECT_TRUE(second->maybe_reload_entities());
    EXPECT_EQ(second->entity_count("zorglub"), 1.0);
    EXPECT_FALSE(second->maybe_reload_entities());

    std::filesystem::remove(folder / "quoted_entities.json");
    EXPECT_TRUE(first->maybe_reload_entities());
    EXPECT_EQ(first->total_entities(), 0);
    // A missing file is remembered as modification time 0. Deletion therefore counts as one
    // change, and the next check compares 0 with 0 and reports nothing.
    EXPECT_EQ(LexiconSteps::_entity_store_mtime_ns(*first), 0);
    EXPECT_FALSE(first->maybe_reload_entities());

    // A damaged file empties the map without an error; it is set aside first, and reported.
    ASSERT_TRUE(second->observe_entity("bidule"));
    write_test_file(folder / "quoted_entities.json", "{\"zorglub\": {\"count\": ");
    // The time is pushed five seconds ahead because both writes could otherwise carry the same
    // stamp on a coarse file clock, and the reload would then see no change.
    std::filesystem::last_write_time(folder / "quoted_entities.json",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(second->maybe_reload_entities());
    EXPECT_EQ(second->total_entities(), 0);
    const std::vector<LearningFileProblem> problems = second->entity_file_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(read_test_file(problems[0].copy), "{\"zorglub\": {\"count\": ");
    // The damaged file is moved away, not just copied, so the next observation starts a new file
    // under the old name and leaves the saved text untouched.
    EXPECT_FALSE(std::filesystem::exists(folder / "quoted_entities.json"));
    ASSERT_TRUE(second->observe_entity("bidule"));
    EXPECT_EQ(read_test_file(problems[0].copy), "{\"zorglub\": {\"count\": ");
}

TEST(QuotedEntities, NonFiniteCountStaysValidJson) {
    const auto folder = fixture_temp_folder();
    // Infinity is no valid JSON number, yet it is read here and taken as 1. One observation then
    // makes 2.0; had the infinite value been kept, adding 1 would have written it back.
    write_test_file(folder / "quoted_entities.json", R"({"zorglub": {"count": Infinity}})");
    auto lexicon = fixture_lexicon(folder);
    EXPECT_EQ(lexicon->entity_count("zorglub"), 1.0);
    ASSERT_TRUE(lexicon->observe_entity("zorglub"));
    const std::string text = read_test_file(folder / "quoted_entities.json");
    EXPECT_EQ(text, "{\n  \"zorglub\": {\n    \"count\": 2.0\n  }\n}");
    EXPECT_NO_THROW(parse_json(text));
}

TEST(QuotedEntities, PruneAndClear) {
    const auto folder = fixture_temp_folder();
    const auto path = folder / "quoted_entities.json";
    write_test_file(path, R"({"ab": 1, "les": 3, "maison": 2, "zorglub": 4, "ecole": 1, "bidule": 2})");
    auto lexicon = fixture_lexicon(folder);
    EXPECT_EQ(lexicon->total_entities(), 6);
    // Loading accepts names that observing would refuse, so pruning applies the refusal
    // afterwards. It removes ab, les, maison and ecole, and returns how many went.
    EXPECT_EQ(lexicon->prune_entities(), 4);
    std::vector<std::string> left;
    for (const auto& [surface, count] : *lexicon->entity_counts()) left.push_back(surface);
    // The map in memory keeps the order of the file it was read from, while the rewritten file
    // below is sorted, so the two lists legitimately differ.
    EXPECT_EQ(left, (std::vector<std::string>{"zorglub", "bidule"}));
    const std::string written = read_test_file(path);
    EXPECT_EQ(written, "{\n  \"bidule\": {\n    \"count\": 2.0\n  },\n  \"zorglub\": {\n    \"count\": 4.0\n  }\n}");

    // Nothing to prune: the file is not touched.
    const auto mtime = LexiconSteps::_path_mtime_ns(path);
    EXPECT_EQ(lexicon->prune_entities(), 0);
    EXPECT_EQ(LexiconSteps::_path_mtime_ns(path), mtime);

    lexicon->clear_entities();
    EXPECT_EQ(lexicon->total_entities(), 0);
    EXPECT_EQ(read_test_file(path), "{}");
}

TEST(QuotedEntities, WriteFailureKeepsTheCountInMemory) {
    const auto folder = fixture_temp_folder();
    // A regular file stands where the store needs a folder, so the write fails on every platform
    // and for every user, without depending on access rights.
    write_test_file(folder / "blocker", "a file where a folder should be");
    EngineConfig config = fixture_config(folder);
    config.entity_store_path = (folder / "blocker" / "quoted_entities.json").string();
    auto lexicon = LexiconStore::build(config, test_support::fixture_word_list());
    EXPECT_TRUE(lexicon->observe_entity("zorglub"));
    EXPECT_EQ(lexicon->entity_count("zorglub"), 1.0);
    // The direct save reports the failure by throwing, while observing and clearing swallow it. An
    // observation is thus counted for the session even if it never reaches the disk.
    EXPECT_THROW(LexiconSteps::_save_entities(*lexicon), std::exception);
    EXPECT_NO_THROW(lexicon->clear_entities());
}

// ---- The standard list ---------------------------------------------------------------------------------------------

TEST(LexiconStandardList, CommonWords) {
    EngineConfig config = fixture_config(fixture_temp_folder());
    auto lexicon = LexiconStore::build(config);
    // These tables are filled together under the same key, so their sizes must match; a difference
    // would mean a key with a value but no spelling, or the reverse.
    EXPECT_EQ(lexicon->word_zipf.size(), lexicon->canonical_forms.size());
    EXPECT_EQ(lexicon->word_zipf.size(), lexicon->preferred_surface_forms.size());
    EXPECT_TRUE(lexicon->contains("maison"));
    EXPECT_TRUE(lexicon->contains("aujourd'hui"));
    EXPECT_FALSE(lexicon->contains("privilegiee"));
    EXPECT_EQ(lexicon->zipf("de"), 7.67);
    EXPECT_EQ(lexicon->canonical("École"), "école");
    EXPECT_EQ(lexicon->canonical("Privilegiee"), "privilégiée");
    EXPECT_EQ(lexicon->apostrophe_merge_candidate("l", "homme"), "l'homme");
    EXPECT_GT(lexicon->symspell.size(), 100000u);
}

}  // namespace
}  // namespace morlisse
