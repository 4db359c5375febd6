#include "morlisse/lexicon/lexicon_candidates.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/lexicon/detail/lexicon_steps.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using Strings = std::vector<std::string>;
using test_support::fixture_config;
using test_support::fixture_lexicon;
using test_support::fixture_temp_folder;
using test_support::write_test_file;

std::shared_ptr<LexiconStore> small_lexicon(std::vector<FrequencyEntry> entries) {
    EngineConfig config = fixture_config(fixture_temp_folder());
    config.vocab_n = 1000;
    return LexiconStore::build(config, WordFrequencyList::from_entries(std::move(entries)));
}

// ---- The candidate list on the fixture lexicon ------------------------------------------------------------------

TEST(CandidateTerms, FixtureTable) {
    auto lexicon = fixture_lexicon();
    struct Case {
        std::string token;
        bool allow = true;  // allow_explicit and allow_apostrophe
        Strings expected;
    };
    const std::vector<Case> cases{
        // The typed token comes first (or its better surface), then the fused form's replacement, then lookups.
        {"daccord", true, {"daccord", "d'accord", "accord"}},
        // Without the fixed tables the replacement still comes from the index, after the more frequent word.
        {"daccord", false, {"daccord", "accord", "d'accord"}},
        {"cest", true, {"cest", "c'est", "est", "ces", "cet"}},
        {"estce", true, {"estce", "est-ce"}},
        {"ou", true, {"ou", "où"}},
        {"ca", true, {"ça"}},
        // Better surfaces of the typed word merge into one entry.
        {"ecole", true, {"école"}},
        {"Ecole", true, {"école"}},
        {"parlee", true, {"parlée"}},
        {"l'ecole", true, {"l'ecole", "l'école", "école"}},
        // Restored apostrophes.
        {"lhomme", true, {"lhomme", "l'homme", "homme"}},
        {"quil", true, {"quil", "qu'il", "qui"}},
        // Splits around a short word; refused after a plural determiner when the right word is an infinitive or has
        // a listed plural, and after an elidable word before a vowel.
        {"lamaison", true, {"lamaison", "la maison", "maison"}},
        {"lesenfants", true, {"lesenfants", "les enfants", "enfants"}},
        {"leschats", true, {"leschats", "les chats"}},
        {"leschat", true, {"leschat"}},
        {"lescheval", true, {"lescheval", "cheval"}},
        {"lesfaire", true, {"lesfaire"}},
        {"deeau", true, {"deeau", "déjà", "eau", "beau"}},
        {"parle", true, {"parle", "par le"}},
        // A long unknown key may split into words that only resemble its fragments.
        {"desmanger", true, {"desmanger", "déjà manger", "manger"}},
        // Swaps: the most frequent swapped word, then the closest suggestions by frequency.
        {"ets", true, {"ets", "est", "et", "été", "es", "tes", "êtes"}},
        {"uen", true, {"uen", "une", "en", "un"}},
        {"miason", true, {"miason", "maison"}},
        // Held-down letters, and the exploratory look-up for a long token nothing else explains.
        {"voituuuure", true, {"voituuuure", "voiture"}},
        {"gouvernementqwzh", true, {"gouvernementqwzh", "gouvernement"}},
        // Single letters keep the letter as typed.
        {"a", true, {"a"}},
        {"A", true, {"A"}},
        {"à", true, {"à"}},
        {"y", true, {"y"}},
        // Blank tokens come back unchanged.
        {"  ", true, {"  "}},
        {"\"\"", true, {"\"\""}},
        {"", true, {""}},
        {"maison", true, {"maison"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lexicon->candidate_terms(c.token, c.allow, c.allow), c.expected) << c.token << " " << c.allow;
    }
}

// Lists recorded from the plain implementation (every lookup read in full, nothing cached) for words typed with
// swaps, wrong, missing, extra and held-down letters and glued to other words: the shortcuts of the search (lookups
// cut to what is read, remembered lookups and options, bounds tested first) must leave each list as it was. They
// live in lexicon_candidates_recorded.tsv beside this file, one section per lexicon.
struct RecordedCase {
    std::string token;
    bool allow;  // allow_explicit and allow_apostrophe
    Strings expected;
};

std::vector<RecordedCase> recorded_cases(std::string_view section) {
    const std::filesystem::path file =
        std::filesystem::path(OSTRANE_TESTS_DIR) / "lexicon" / "lexicon_candidates_recorded.tsv";
    std::ifstream in(file);
    EXPECT_TRUE(in.is_open()) << "cannot read " << file;
    std::vector<RecordedCase> cases;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inside = line == "[" + std::string(section) + "]";
            continue;
        }
        if (!inside) continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        if (fields.size() < 3 || (fields[1] != "1" && fields[1] != "0")) {
            ADD_FAILURE() << "malformed line in " << file << ": " << line;
            continue;
        }
        cases.push_back({fields[0], fields[1] == "1", Strings(fields.begin() + 2, fields.end())});
    }
    EXPECT_FALSE(cases.empty()) << "no recorded lists under [" << section << "] in " << file;
    return cases;
}

void expect_recorded(const LexiconStore& lexicon, const std::vector<RecordedCase>& cases) {
    // Twice: the second pass meets the lookups and options that the first one left behind.
    for (int pass = 0; pass < 2; ++pass) {
        for (const RecordedCase& c : cases) {
            EXPECT_EQ(lexicon.candidate_terms(c.token, c.allow, c.allow), c.expected)
                << c.token << " " << c.allow << " pass " << pass;
        }
    }
}

TEST(CandidateTerms, RecordedListsOnTheFixture) {
    auto lexicon = fixture_lexicon();
    expect_recorded(*lexicon, recorded_cases("fixture"));
}

TEST(CandidateTerms, OneEntryPerSurfaceAndAtMostMaxCandidates) {
    auto lexicon = fixture_lexicon();
    Strings tokens;
    for (const FrequencyEntry& entry : test_support::fixture_word_entries()) {
        tokens.push_back(entry.word);
        std::u32string letters = utf8_decode(strip_accents(entry.word));
        if (letters.size() >= 3) std::swap(letters[1], letters[2]);
        tokens.push_back(utf8_encode(letters));
        tokens.push_back("le" + entry.word);
    }
    for (const std::string& token : tokens) {
        const Strings candidates = lexicon->candidate_terms(token);
        ASSERT_FALSE(candidates.empty()) << token;
        EXPECT_LE(candidates.size(), 16u) << token;
        Strings lowered;
        for (const std::string& candidate : candidates) lowered.push_back(to_lower(candidate));
        std::sort(lowered.begin(), lowered.end());
        EXPECT_EQ(std::adjacent_find(lowered.begin(), lowered.end()), lowered.end()) << token;
    }

    EngineConfig config = fixture_config(fixture_temp_folder());
    config.max_candidates = 2;
    auto short_lists = LexiconStore::build(config, test_support::fixture_word_list());
    EXPECT_EQ(short_lists->candidate_terms("ets"), (Strings{"ets", "est"}));
}

TEST(CandidateTerms, QuotedEntities) {
    const auto folder = fixture_temp_folder();
    write_test_file(folder / "quoted_entities.json",
                    R"({"zorglubette": 1, "zorglub": 3, "zorblub": 1, "zog": 5, "quenouille": 2})");
    auto lexicon = fixture_lexicon(folder);
    struct Case {
        std::string key;
        Strings expected;
    };
    const std::vector<Case> cases{
        // Exact key, then an entity the key begins, then one within two edits; a short entity only matches whole.
        {"zorglub", {"zorglub", "zorglubette", "zorblub"}},
        // The key begins with an entity, and one within two edits.
        {"zorglubs", {"zorglub", "zorblub"}},
        // A short typed key still begins long entities; an entity of fewer than 4 letters only matches whole.
        {"zo", {"zorglub", "zorblub", "zorglubette"}},
        {"zog", {"zog"}},
        {"quenouile", {"quenouille"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(LexiconSteps::_entity_candidates(*lexicon, c.key), c.expected) << c.key;
    const Strings candidates = lexicon->candidate_terms("Zorglub");
    EXPECT_EQ(Strings(candidates.begin(), candidates.begin() + 3), (Strings{"zorglub", "zorglubette", "zorblub"}));

    // Six at most; equal scores keep the file's order.
    const auto crowded = fixture_temp_folder();
    write_test_file(crowded / "quoted_entities.json",
                    R"(["zorglubag", "zorglubaf", "zorglubae", "zorglubad", "zorglubac", "zorglubab", "zorglubaa"])");
    EXPECT_EQ(LexiconSteps::_entity_candidates(*fixture_lexicon(crowded), "zorglub"),
              (Strings{"zorglubag", "zorglubaf", "zorglubae", "zorglubad", "zorglubac", "zorglubab"}));
}

// ---- Sources one by one -------------------------------------------------------------------------------------------

TEST(CandidateSources, ApostropheThresholds) {
    struct Case {
        std::vector<FrequencyEntry> entries;
        bool restored;
    };
    const std::vector<Case> cases{
        // The frequency list gives "l'homme" the value of "homme" (the elided "l" is far more frequent).
        {{{"homme", 2.5}}, true},                    // clears 2.45
        {{{"homme", 2.4}}, false},                   // below 2.45 and a rare right word
        {{{"homme", 3.3}, {"lhomme", 3.0}}, true},   // below 3.0 + 0.35, but a right word of 3.2 clears 3.0 + 0.2
        {{{"homme", 3.3}, {"lhomme", 3.15}}, false}, // below 3.15 + 0.2
        {{{"homme", 3.1}, {"lhomme", 2.85}}, false}, // below 2.85 + 0.35 and a right word below 3.2
    };
    for (const Case& c : cases) {
        std::vector<FrequencyEntry> entries{{"l", 7.0}};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        auto lexicon = small_lexicon(entries);
        const Strings found = LexiconSteps::_apostrophe_candidates(*lexicon, "lhomme");
        EXPECT_EQ(found == Strings{"l'homme"}, c.restored) << c.entries.front().zipf;
        EXPECT_TRUE(found.empty() || found == Strings{"l'homme"});
    }
    auto lexicon = fixture_lexicon();
    EXPECT_EQ(LexiconSteps::_apostrophe_candidates(*lexicon, "daccord"), (Strings{"d'accord"}));
    EXPECT_EQ(LexiconSteps::_apostrophe_candidates(*lexicon, "l'ecole"), (Strings{"l'école"}));
    EXPECT_EQ(LexiconSteps::_apostrophe_candidates(*lexicon, "l'homme"), Strings{});  // nothing to restore
    EXPECT_EQ(LexiconSteps::_apostrophe_candidates(*lexicon, "le"), Strings{});        // a right part of one letter
    EXPECT_EQ(LexiconSteps::_apostrophe_candidates(*lexicon, "lmaison"), Strings{});   // no vowel after the stem
}

TEST(CandidateSources, AdjacentSwap) {
    auto lexicon = small_lexicon({{"une", 5.0}, {"nue", 4.5}, {"sel", 3.0}, {"maison", 3.0}, {"amison", 3.0}});
    struct Case {
        std::string key;
        double typed_zipf;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"uen", 0.0, "une"},
        {"uen", 4.0, "une"},           // 5.0 is 1.0 above
        {"uen", 4.1, std::nullopt},    // a three-letter key needs a gain of 1.0
        {"sle", 2.0, "sel"},
        {"miason", 2.7, "maison"},     // longer keys need 0.3
        {"miason", 2.71, std::nullopt},
        {"maison", 0.0, "amison"},     // the first of equal values
        {"un", 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LexiconSteps::_adjacent_swap_candidate(*lexicon, c.key, c.typed_zipf), c.expected) << c.key << " " << c.typed_zipf;
    }
}

TEST(CandidateSources, LongWordLookups) {
    auto lexicon = fixture_lexicon();
    EXPECT_EQ(LexiconSteps::_noisy_long_word_candidates(*lexicon, "voituuuure", 0.0), (Strings{"voiture"}));
    EXPECT_EQ(LexiconSteps::_noisy_long_word_candidates(*lexicon, "voitur", 0.0), Strings{});  // fewer than 7 letters
    EXPECT_EQ(LexiconSteps::_noisy_long_word_candidates(*lexicon, "gouvernemant", 5.0), Strings{});  // not 0.45 more frequent
    EXPECT_EQ(LexiconSteps::_exploratory_long_word_candidates(*lexicon, "gouvernementqwzh", 0.0, 0), (Strings{"gouvernement"}));
    EXPECT_EQ(LexiconSteps::_exploratory_long_word_candidates(*lexicon, "gouvernementqwzh", 0.0, 1), Strings{});
    EXPECT_EQ(LexiconSteps::_exploratory_long_word_candidates(*lexicon, "gouvernemen", 0.0, 0), Strings{});  // 11 letters
    EXPECT_EQ(LexiconSteps::_exploratory_long_word_candidates(*lexicon, "gouvernement", 0.0, 0), Strings{});  // listed
    // Four edits from the typed key: still within reach.
    EXPECT_EQ(LexiconSteps::_exploratory_long_word_candidates(*lexicon, "gouvxernemqenztk", 0.0, 0), (Strings{"gouvernement"}));
}

TEST(CandidateSources, FrequentNeighboursOfARareListedWord) {
    auto lexicon = small_lexicon({{"aussi", 6.0}, {"ausi", 2.0}, {"ausis", 2.9}, {"auszz", 2.0}, {"aussitot", 6.0},
                                  {"austot", 2.0}});
    struct Case {
        std::string key;
        double typed_zipf;
        Strings expected;
    };
    const std::vector<Case> cases{
        {"ausi", 2.0, {"aussi"}},           // "ausis" is not 1.0 more frequent
        {"ausi", 1.9, {"aussi", "ausis"}},  // now it is
        {"ausi", 3.3, {}},                  // the typed word is not rare
        {"auszz", 2.0, {}},                 // five letters reach one edit: "aussi" is two away
        {"austot", 2.0, {"aussitot"}},      // six letters reach two
        {"zzzz", 0.0, {}},                  // not a listed word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.typed_zipf));
        Strings gathered{"gathered"};
        LexiconSteps::_add_frequent_neighbours(*lexicon, c.key, c.typed_zipf, gathered);
        Strings expected{"gathered"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(gathered, expected);
    }
}

// ---- Word splits ----------------------------------------------------------------------------------------------------

TEST(WordSplits, Rules) {
    auto lexicon = fixture_lexicon();
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "lamaison"), (Strings{"la maison"}));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "lechat"), (Strings{"le chat"}));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "unchat"), (Strings{"un chat"}));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "lamai"), Strings{});     // "la mai": mai is not listed
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "etla"), Strings{});      // fewer than 5 letters
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "daccord"), Strings{});   // a fused form with a fixed replacement
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "nimporte"), Strings{});
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "lechien"), (Strings{"le chien"}));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "leschiens"), (Strings{"les chiens"}));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "lesmanger"), Strings{});  // bare infinitive after a plural determiner
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "deschat"), Strings{});    // "chats" is listed
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "desami"), (Strings{"des ami"}));  // no plural made of "ami"
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "leami"), Strings{});      // "l'" expected before a vowel
    // A known word splits only around a short word, into two listed words that are exactly its fragments.
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "parle"), (Strings{"par le"}));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "maison"), Strings{});
}

TEST(WordSplits, ElisionBeforeH) {
    auto lexicon = small_lexicon(
        {{"le", 7.0}, {"la", 7.0}, {"homme", 5.5}, {"héros", 5.0}, {"l'homme", 5.0}, {"ami", 5.0}, {"mon", 6.0}});
    EXPECT_TRUE(LexiconSteps::_split_elision_expected(*lexicon, "le", "homme", "homme"));  // "l'homme" is listed
    EXPECT_FALSE(LexiconSteps::_split_elision_expected(*lexicon, "le", "heros", "héros"));
    EXPECT_TRUE(LexiconSteps::_split_elision_expected(*lexicon, "la", "ami", "ami"));
    EXPECT_TRUE(LexiconSteps::_split_elision_expected(*lexicon, "que", "y", "y"));
    EXPECT_FALSE(LexiconSteps::_split_elision_expected(*lexicon, "mon", "ami", "ami"));  // not an elidable word
    EXPECT_FALSE(LexiconSteps::_split_elision_expected(*lexicon, "le", "", ""));
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "lehomme"), Strings{});
    EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, "leheros"), (Strings{"le héros"}));
    EXPECT_FALSE(LexiconSteps::_split_phrase_allowed(*lexicon, "", "homme"));
}

TEST(WordSplits, Helpers) {
    const std::vector<std::pair<std::string, Strings>> plurals{
        {"cheval", {"chevals", "chevaux"}}, {"travail", {"travails", "travaux"}}, {"bateau", {"bateaus", "bateaux"}},
        {"jeu", {"jeux"}},                  {"chat", {"chats"}},                  {"Chat", {"Chats"}},
        {"chats", {}},                      {"prix", {}},                         {"nez", {}},
        {"", {}},                           {"eau", {"eaux"}},                    {"vu", {}},
    };
    for (const auto& [surface, expected] : plurals) {
        EXPECT_EQ(LexiconSteps::_split_plural_surface_candidates(surface), expected) << surface;
    }
    for (std::string word : {"manger", "finir", "prendre", "voir", "dire", "Aller"}) {
        EXPECT_TRUE(LexiconSteps::_looks_like_split_bare_infinitive(word)) << word;
    }
    for (std::string word : {"mer", "table", "chat", ""}) {
        EXPECT_FALSE(LexiconSteps::_looks_like_split_bare_infinitive(word)) << word;
    }
    for (std::string fragment : {"de", "mai", "mais", "maiso", "é"}) {
        EXPECT_TRUE(LexiconSteps::_split_fragment_can_reach_short_anchor(fragment)) << fragment;
    }
    EXPECT_FALSE(LexiconSteps::_split_fragment_can_reach_short_anchor("maison"));
}

TEST(WordSplits, PartOptions) {
    auto lexicon = fixture_lexicon();
    const auto options = LexiconSteps::_split_part_options(*lexicon, "maison");
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options.front().first, "maison");
    EXPECT_DOUBLE_EQ(options.front().second, lexicon->word_score("maison") + 0.18);
    for (std::size_t i = 1; i < options.size(); ++i) EXPECT_LE(options[i].second, options[i - 1].second);
    EXPECT_LE(options.size(), 12u);
    EXPECT_TRUE(LexiconSteps::_split_part_options(*lexicon, "").empty());
    // "ecole" is not listed itself: its own entry brings the accented word.
    const auto ecole = LexiconSteps::_split_part_options(*lexicon, "ecole");
    ASSERT_FALSE(ecole.empty());
    EXPECT_EQ(ecole.front().first, "école");
    EXPECT_DOUBLE_EQ(ecole.front().second, 0.62 * lexicon->word_score("école") + 0.38);
}

// The splits equal those of the plain reading of the rules: every cut, the full option lists of both fragments,
// every pair. The lexicon's own search skips the look-ups that cannot change the result.
Strings reference_splits(const LexiconStore& lexicon, const std::string& key) {
    const std::u32string letters = utf8_decode(key);
    const auto length = static_cast<std::int64_t>(letters.size());
    if (length < 5 || explicit_replacement_for(key)) return {};
    const bool known =
        lexicon.word_zipf.contains(key) || lexicon.canonical_forms.contains(key) || lexicon.contains(key);
    const bool anchored_only = known || length < 8;
    std::vector<std::pair<std::string, double>> scored;
    for (std::int64_t cut = 2; cut <= length - 2; ++cut) {
        const std::string left = utf8_encode(letters.substr(0, cut));
        const std::string right = utf8_encode(letters.substr(cut));
        if (anchored_only && !LexiconSteps::_split_fragment_can_reach_short_anchor(left) &&
            !LexiconSteps::_split_fragment_can_reach_short_anchor(right)) {
            continue;
        }
        const auto left_options = LexiconSteps::_split_part_options(lexicon, left);
        const auto right_options = LexiconSteps::_split_part_options(lexicon, right);
        if (left_options.empty() || right_options.empty()) continue;
        auto has_short = [](const auto& options) {
            return std::any_of(options.begin(), options.end(),
                               [](const auto& o) { return is_split_short_word(o.first); });
        };
        if (anchored_only && !has_short(left_options) && !has_short(right_options)) continue;
        for (const auto& [ls, lscore] : left_options) {
            for (const auto& [rs, rscore] : right_options) {
                const bool anchored = is_split_short_word(ls) || is_split_short_word(rs);
                if (anchored_only && !anchored) continue;
                if (!LexiconSteps::_split_phrase_allowed(lexicon, ls, rs)) continue;
                const std::string candidate = ls + " " + rs;
                const double similarity = similarity_ratio(key, compact_token_key(candidate));
                const int exact = (normalized_token(ls) == left) + (normalized_token(rs) == right);
                if (!anchored) {
                    if (utf8_length(normalized_token(ls)) < 4 || utf8_length(normalized_token(rs)) < 4) continue;
                    if (lscore < 0.24 || rscore < 0.24 || lscore + rscore < 0.64) continue;
                    if (!(exact <= 1 ? similarity >= 0.8 : similarity >= 0.76)) continue;
                    scored.emplace_back(candidate,
                                        0.4 * lscore + 0.4 * rscore + 0.2 * similarity - 0.04 + 0.05 * exact);
                } else {
                    if (exact != 2 || similarity < 0.62 || lscore + rscore < 0.55) continue;
                    scored.emplace_back(candidate, 0.38 * lscore + 0.38 * rscore + 0.24 * similarity + 0.03 * exact);
                }
            }
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    Strings out;
    Strings keys;
    for (const auto& [candidate, score] : scored) {
        const std::string candidate_key = normalized_token(candidate);
        if (std::find(keys.begin(), keys.end(), candidate_key) != keys.end()) continue;
        keys.push_back(candidate_key);
        out.push_back(candidate);
        if (out.size() == 5) break;
    }
    return out;
}

TEST(WordSplits, MatchThePlainReading) {
    const auto folder = fixture_temp_folder();
    write_test_file(folder / "quoted_entities.json", R"({"maisonnette": 2, "chatons": 1})");
    auto lexicon = fixture_lexicon(folder);
    const auto& entries = test_support::fixture_word_entries();
    Strings keys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string word = normalized_token(entries[i].word);
        const std::string next = normalized_token(entries[(i * 7 + 3) % entries.size()].word);
        keys.push_back(word);
        keys.push_back(word + next);
        keys.push_back("les" + word);
        keys.push_back("de" + next + "s");
        std::u32string letters = utf8_decode(word + next);
        if (letters.size() > 4) letters.erase(letters.size() / 2, 1);
        keys.push_back(utf8_encode(letters));
    }
    for (const std::string& key : keys) {
        EXPECT_EQ(LexiconSteps::_split_candidates(*lexicon, key), reference_splits(*lexicon, key)) << key;
    }
}

// ---- Surface variants and split measures -------------------------------------------------------------------------

TEST(SurfaceVariants, PreferredAttestedAndMenu) {
    auto lexicon = fixture_lexicon();
    using Maybe = std::optional<std::string>;
    struct Case {
        std::string token;
        Maybe preferred;
        Maybe attested;
        Maybe menu;
    };
    const std::vector<Case> cases{
        {"ecole", "école", "école", "école"},
        {"  Ecole ", "école", "école", "école"},
        {"école", std::nullopt, std::nullopt, std::nullopt},
        // A present-tense ending against a participle of the same letters: two words, not one misspelt.
        {"aimee", std::nullopt, "aimée", std::nullopt},
        {"parlee", std::nullopt, "parlée", std::nullopt},
        {"aujourdhui", std::nullopt, std::nullopt, std::nullopt},  // another key
        {"peut-etre", "peut-être", "peut-être", "peut-être"},
        // Short words: only the menu offers an accent, and never takes one away.
        {"a", std::nullopt, std::nullopt, "à"},
        {"ca", std::nullopt, std::nullopt, "ça"},
        {"à", std::nullopt, std::nullopt, std::nullopt},
        {"ou", std::nullopt, std::nullopt, std::nullopt},  // "ou" is the more frequent
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"zorglub", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lexicon->preferred_surface_variant(c.token), c.preferred) << c.token;
        EXPECT_EQ(lexicon->attested_surface_variant(c.token), c.attested) << c.token;
        EXPECT_EQ(lexicon->preferred_surface_variant_for_menu(c.token), c.menu) << c.token;
    }
}

TEST(SurfaceVariants, AmbiguousAccentualMorphology) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"aime", "aimé", true},   {"aimé", "aime", true},     {"aimes", "aimés", true}, {"aimee", "aimée", true},
        {"cote", "côté", true},   {"Aime", "AIMÉ", true},     {"ecole", "école", false}, {"aime", "aime", false},
        {"aiment", "aimé", false}, {"", "aimé", false},       {"parlees", "parlées", true},
        {"mangent", "mangént", false},
    };
    for (const auto& [source, candidate, expected] : cases) {
        EXPECT_EQ(is_ambiguous_accentual_morphology(source, candidate), expected) << source << " " << candidate;
    }
}

TEST(SurfaceVariants, ChooseAndPreserve) {
    auto lexicon = fixture_lexicon();
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "cote", "côte"), "côte");      // listed beats unlisted
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "côté", "côte"), "côté");      // more frequent stays
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "côte", "chat"), "côte");      // another key
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "", "chat"), "chat");
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "chat", ""), "chat");
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "zorgléb", "zorgleb"), "zorgléb");  // richer only when more
    EXPECT_EQ(LexiconSteps::_choose_better_surface_variant(*lexicon, "zorgleb", "zorgléb"), "zorgléb");
    EXPECT_EQ(LexiconSteps::_preserve_typed_single_char_surface("A", "à"), "A");
    EXPECT_EQ(LexiconSteps::_preserve_typed_single_char_surface(" à ", "a"), "à");
    EXPECT_EQ(LexiconSteps::_preserve_typed_single_char_surface("l'", "l"), "l'");
    EXPECT_EQ(LexiconSteps::_preserve_typed_single_char_surface("ou", "où"), "où");
    EXPECT_EQ(LexiconSteps::_preserve_typed_single_char_surface("", " où "), "où");
    EXPECT_EQ(LexiconSteps::_preserve_typed_single_char_surface("a", "b"), "b");
}

TEST(SplitMeasures, ScoreAndSimilarity) {
    auto lexicon = fixture_lexicon();
    const double both = (lexicon->word_score("la") + lexicon->word_score("maison")) / 2.0 + 0.1;
    EXPECT_DOUBLE_EQ(lexicon->split_word_score("la maison"), std::min(1.0, both));
    EXPECT_DOUBLE_EQ(lexicon->split_word_score("  la   maison "), std::min(1.0, both));
    EXPECT_EQ(lexicon->split_word_score("de la"), 1.0);  // at most 1
    EXPECT_EQ(lexicon->split_word_score("maison"), 0.0);
    EXPECT_EQ(lexicon->split_word_score("la zorglub"), 0.0);
    EXPECT_EQ(lexicon->split_word_score(""), 0.0);
    EXPECT_EQ(lexicon->split_compact_similarity("lamaison", "la maison"), 1.0);
    EXPECT_DOUBLE_EQ(lexicon->split_compact_similarity("Lamaisno", "la maison"), 1.0 - 1.0 / 8.0);
    EXPECT_EQ(lexicon->split_compact_similarity("lapostrophe", "l'apostrophe"), 11.0 / 12.0);
    EXPECT_EQ(lexicon->split_compact_similarity("", "la"), 0.0);
    EXPECT_EQ(lexicon->split_compact_similarity("la", " "), 0.0);
}

// ---- The standard French lexicon ------------------------------------------------------------------------------------

TEST(CandidateTerms, StandardLexicon) {
    const auto folder = fixture_temp_folder();
    std::shared_ptr<LexiconStore> lexicon;
    try {
        EngineConfigOptions options;
        options.learned_store_path = (folder / "learned_corrections.json").string();
        options.completion_store_path = (folder / "learned_completions.json").string();
        options.entity_store_path = (folder / "quoted_entities.json").string();
        options.span_rewrite_store_path = (folder / "learned_span_rewrites.json").string();
        lexicon = LexiconStore::build(EngineConfig::make(options));
    } catch (const WordFrequencyError& error) {
        GTEST_SKIP() << error.what();
    }
    auto follows = [](const Strings& list, const std::string& first, const std::string& second) {
        auto a = std::find(list.begin(), list.end(), first);
        return a != list.end() && a + 1 != list.end() && *(a + 1) == second;
    };
    auto holds = [](const Strings& list, const std::string& word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    const Strings daccord = lexicon->candidate_terms("daccord");
    EXPECT_EQ(daccord.front(), "daccord");
    EXPECT_TRUE(follows(daccord, "daccord", "d'accord"));
    EXPECT_EQ(lexicon->candidate_terms("ecole").front(), "école");
    EXPECT_EQ(lexicon->candidate_terms("Ecole").front(), "école");
    EXPECT_TRUE(holds(lexicon->candidate_terms("lamaison"), "la maison"));
    EXPECT_TRUE(holds(lexicon->candidate_terms("desenfants"), "des enfants"));
    EXPECT_TRUE(holds(lexicon->candidate_terms("miason"), "maison"));
    EXPECT_TRUE(holds(lexicon->candidate_terms("lhomme"), "l'homme"));
    EXPECT_TRUE(holds(lexicon->candidate_terms("aujourdhui"), "aujourd'hui"));
    EXPECT_TRUE(holds(lexicon->candidate_terms("developement"), "développement"));
    EXPECT_EQ(LexiconSteps::_adjacent_swap_candidate(*lexicon, "miason", lexicon->zipf("miason")), "maison");
    EXPECT_EQ(lexicon->candidate_terms("a"), (Strings{"a"}));
    for (const std::string token : {"lamaison", "gouvernemment", "developpementt", "quil"}) {
        EXPECT_LE(lexicon->candidate_terms(token).size(), 16u) << token;
    }
    // Lists recorded from the plain implementation on the standard lexicon: glued words, long and held-down
    // tokens, typing errors.
    expect_recorded(*lexicon, recorded_cases("standard"));
}

}  // namespace
}  // namespace morlisse
