#include "morlisse/lexicon/word_classes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;

// A dictionary of five words written by the test, with the morphological fields of the French dictionary.
class FixtureDictionary {
public:
    FixtureDictionary() {
        folder_ = fs::temp_directory_path() / ("ostrane-word-classes-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        write(folder_ / "mini.aff", "SET UTF-8\n");
        write(folder_ / "mini.dic",
              "12\n"
              "données\tst:donnée po:nom is:fem is:pl\n"
              "données\tst:donner po:v1_itnq__a po:ppas po:adj is:fem is:pl\n"
              "questionne\tst:questionner po:v1_it_q__a po:ipre po:spre po:1sg po:3sg\n"
              "la\tpo:mg po:det is:fem is:sg st:le\n"
              "quatre\tst:quatre po:nb is:epi is:pl\n"
              // A dictionary of both spellings: the word invariable in the classical one, also variable in that of
              // 1990; the first person before "je" of both spellings, one of them a participle too.
              "sans-abri\tst:sans-abri po:nom is:epi is:inv\n"
              "sans-abri\tst:sans-abri po:nom is:epi is:sg\n"
              "sans-abris\tst:sans-abri po:nom is:epi is:pl\n"
              "aimè\tst:aimer po:v1_it_q__a po:ipre po:1isg\n"
              "aimé\tst:aimer po:v1_it_q__a po:ipre po:1isg\n"
              "aimé\tst:aimer po:v1_it_q__a po:ppas is:mas is:sg\n"
              "bit\tst:bit po:nom is:mas is:inv\n"
              "bit\tst:bit po:nom is:mas is:sg\n");
    }
    ~FixtureDictionary() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    DictionaryFiles files() const { return {folder_ / "mini.aff", folder_ / "mini.dic"}; }
    fs::path base() const { return folder_ / "mini"; }

private:
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path folder_;
};

TEST(WordReadingParse, EachFieldOfAnAnalysisLine) {
    struct Case {
        const char* line;
        WordReading want;
    };
    using namespace word_class;
    const std::vector<Case> cases = {
        {"st:donnée po:nom is:fem is:pl",
         {.lemma = "donnée", .classes = NOUN, .gender = WordGender::feminine, .number = WordNumber::plural}},
        {" st:donner po:v1_itnq__a po:ppas po:adj is:fem is:pl",
         {.lemma = "donner",
          .classes = VERB | ADJECTIVE,
          .gender = WordGender::feminine,
          .number = WordNumber::plural,
          .verb_form = VerbForm::past_participle}},
        {"st:questionner po:v1_it_q__a po:ipre po:spre po:1sg po:3sg",
         {.lemma = "questionner",
          .classes = VERB,
          .verb_form = VerbForm::finite,
          .persons = verb_person::FIRST_SINGULAR | verb_person::THIRD_SINGULAR,
          .present = true}},
        {"st:aider po:v1_itnq__a po:infi", {.lemma = "aider", .classes = VERB, .verb_form = VerbForm::infinitive}},
        {"st:glisser po:v1_it_q_zz po:ppre",
         {.lemma = "glisser", .classes = VERB, .verb_form = VerbForm::present_participle}},
        {"dp:ne+  st:être po:v0ei_____a po:ifut po:3pl!",
         {.lemma = "être", .classes = VERB, .verb_form = VerbForm::finite, .persons = verb_person::THIRD_PLURAL}},
        {"po:mg po:det is:fem is:sg st:le",
         {.lemma = "le", .classes = GRAMMATICAL | DETERMINER, .gender = WordGender::feminine,
          .number = WordNumber::singular}},
        {"st:vous po:mg po:properobj po:preverb po:2pe is:epi is:pl",
         {.lemma = "vous", .classes = GRAMMATICAL | OBJECT_PRONOUN, .gender = WordGender::epicene,
          .number = WordNumber::plural}},
        {"st:pas po:mg po:negadv", {.lemma = "pas", .classes = GRAMMATICAL | NEGATION | ADVERB}},
        {"st:quatre po:nb is:epi is:pl",
         {.lemma = "quatre", .classes = NUMBER, .gender = WordGender::epicene, .number = WordNumber::plural}},
        {"st:s po:nom is:fem is:inv",
         {.lemma = "s", .classes = NOUN, .gender = WordGender::feminine, .number = WordNumber::invariable}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_word_reading(c.line), c.want) << c.line;
}

TEST(WordClassesFixture, ReadingsAndKnownWords) {
    const FixtureDictionary dictionary;
    const auto classes = WordClasses::open(dictionary.files());

    const std::vector<WordReading> donnees = classes->readings("données");
    ASSERT_EQ(donnees.size(), 2u);
    EXPECT_EQ(donnees[0].lemma, "donnée");
    EXPECT_TRUE(donnees[0].is(word_class::NOUN));
    EXPECT_EQ(donnees[1].lemma, "donner");
    EXPECT_EQ(donnees[1].verb_form, VerbForm::past_participle);
    // The dictionary folds a capital at the start of a word; asking twice gives the same answer from the cache.
    EXPECT_EQ(classes->readings("Données"), donnees);
    EXPECT_EQ(classes->readings("Données"), donnees);

    EXPECT_TRUE(classes->readings("pase").empty());
    EXPECT_TRUE(classes->readings("").empty());
    EXPECT_TRUE(classes->knows("questionne"));
    EXPECT_TRUE(classes->knows("quatre"));
    EXPECT_FALSE(classes->knows("quatres"));
    EXPECT_FALSE(classes->knows(""));
}

// The dictionary of both spellings reads as the classical one where the spelling of 1990 would change a correct
// text: a compound invariable there stays invariable (les sans-abri), and a first person that stands only before
// "je" (aimè-je) is no word alone.
TEST(WordClassesFixture, BothSpellingsKeepWhatTheClassicalOneKnew) {
    const FixtureDictionary dictionary;
    const auto classes = WordClasses::open(dictionary.files());

    const std::vector<WordReading> sans_abri = classes->readings("sans-abri");
    ASSERT_EQ(sans_abri.size(), 1u);
    EXPECT_EQ(sans_abri[0].number, WordNumber::invariable);
    ASSERT_EQ(classes->readings("sans-abris").size(), 1u);
    EXPECT_EQ(classes->readings("sans-abris")[0].number, WordNumber::plural);
    EXPECT_TRUE(classes->knows("sans-abris"));
    // A word of one piece keeps both readings (les bit: a unit, or the singular of bits).
    EXPECT_EQ(classes->readings("bit").size(), 2u);

    EXPECT_FALSE(classes->knows("aimè"));
    EXPECT_TRUE(classes->readings("aimè").empty());
    EXPECT_TRUE(classes->knows("aimé"));
    EXPECT_EQ(classes->readings("aimé").size(), 2u);
}

TEST(WordClassesFixture, FoundThroughTheSettingAndMissingFilesAreNamed) {
    const FixtureDictionary dictionary;
    ScopedEnv env;

    env.set("OSTRANE_FRENCH_DICTIONARY", dictionary.base().string());
    const auto found = find_dictionary();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->dic, dictionary.files().dic);
    const auto shared = WordClasses::system();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, WordClasses::system());  // loaded once, shared
    EXPECT_TRUE(shared->knows("la"));

    // The setting may name the .dic file itself.
    env.set("OSTRANE_FRENCH_DICTIONARY", dictionary.files().dic.string());
    EXPECT_EQ(WordClasses::system(), shared);

    // A setting that names nothing: no dictionary, and no fall-back to another one.
    env.set("OSTRANE_FRENCH_DICTIONARY", (dictionary.base().parent_path() / "absent").string());
    EXPECT_FALSE(find_dictionary().has_value());
    EXPECT_EQ(WordClasses::system(), nullptr);
    ASSERT_EQ(dictionary_search_paths().size(), 1u);

    try {
        WordClasses::open({dictionary.base().parent_path() / "absent.aff", dictionary.files().dic});
        FAIL() << "a missing file must throw";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.aff"), std::string::npos) << error.what();
    }
}

TEST(WordClassesSystem, DebianLocationsWhenTheSettingIsUnset) {
    ScopedEnv env;
    env.unset("OSTRANE_FRENCH_DICTIONARY");
    const std::vector<DictionaryFiles> places = dictionary_search_paths();
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(places.front().dic, fs::path("/usr/share/hunspell/fr_FR.dic"));
}

}  // namespace
}  // namespace morlisse
