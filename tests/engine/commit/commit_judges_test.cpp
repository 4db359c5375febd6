// The commit's judges on their own: built from a small lexicon, a French dictionary of a few words written by the test
// and a learned-corrections store, with no engine. What a commit may make of a typed word follows from those sources
// alone: a dictionary of other words, no dictionary, or a pair the user taught give other answers.
#include "morlisse/engine/commit/commit_judges.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse::engine_detail {
namespace {

namespace fs = std::filesystem;

// A French dictionary of the words the cases write, in a folder of the test.
std::shared_ptr<const WordClasses> small_dictionary(const fs::path& folder) {
    std::ofstream(folder / "mini.aff", std::ios::binary) << "SET UTF-8\n";
    std::ofstream(folder / "mini.dic", std::ios::binary) << "7\n"
                                                            "le\tst:le po:mg po:det is:mas is:sg\n"
                                                            "voiture\tst:voiture po:nom is:fem is:sg\n"
                                                            "chien\tst:chien po:nom is:mas is:sg\n"
                                                            "chat\tst:chat po:nom is:mas is:sg\n"
                                                            "dernier\tst:dernier po:adj is:mas is:sg\n"
                                                            "affiches\tst:affiche po:nom is:fem is:pl\n"
                                                            "révision\tst:révision po:nom is:fem is:sg\n";
    return WordClasses::open({folder / "mini.aff", folder / "mini.dic"});
}

class CommitJudgesTest : public ::testing::Test {
protected:
    test_support::TempFolder folder;
    std::shared_ptr<LexiconStore> lexicon = test_support::fixture_lexicon(folder.path());
    std::shared_ptr<const WordClasses> french = small_dictionary(folder.path());
    LearnedCorrectionStore learned{folder.path() / "learned_corrections.json"};

    CommitSources sources(const WordClasses* word_classes) const {
        return {.lexicon = *lexicon, .word_classes = word_classes, .learned = learned};
    }
};

// Why `judges` keep `typed`, typed after `before`, from becoming `proposed` at a space; "" when it may.
std::string veto(const CommitJudges& judges, std::string_view before, std::string_view typed,
                 std::string_view proposed) {
    const TypedWordContext context = judges.typed_word_context(before, typed, " ");
    const std::optional<CommitVeto> kept = judges.typed_text_guard(context, typed, proposed);
    return kept ? std::string(veto_text(*kept)) : std::string();
}

TEST_F(CommitJudgesTest, WhatATypedWordMayBecomeFollowsFromTheSourcesAlone) {
    struct Case {
        const char* before;
        const char* typed;
        const char* proposed;
        const char* with_dictionary;     // the veto with the French dictionary
        const char* without_dictionary;  // the veto without it
    };
    const std::vector<Case> cases = {
        {"le ", "voitrue", "voiture", "", ""},                                     // a slip into a word
        {"le ", "chien", "chat", "dictionary_word_kept", ""},                      // a word typed right
        {"le ", "voitrue", "voitures", "not_a_dictionary_word", ""},               // into no word
        {"le ", "Voitrue", "Voiture", "typed_name_kept", "typed_name_kept"},       // a capital inside a sentence
        {"le ", "ré-vision", "révision", "typed_marks_kept", "typed_marks_kept"},  // a hyphen typed
        {"le ", "afichés", "affiches", "typed_accent_kept", "typed_accent_kept"},  // an accent typed
        {"le ", "dérnier", "dernier", "", "typed_accent_kept"},  // the accent was the error: the dictionary says so
    };
    const CommitJudges judges(sources(french.get()));
    const CommitJudges without(sources(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " -> " + c.proposed);
        EXPECT_EQ(veto(judges, c.before, c.typed, c.proposed), c.with_dictionary);
        EXPECT_EQ(veto(without, c.before, c.typed, c.proposed), c.without_dictionary);
    }
}

TEST_F(CommitJudgesTest, APairTheUserTaughtLiftsEveryVeto) {
    const CommitJudges judges(sources(french.get()));
    ASSERT_EQ(veto(judges, "le ", "chien", "chat"), "dictionary_word_kept");
    ASSERT_EQ(veto(judges, "le ", "Voitrue", "Voiture"), "typed_name_kept");
    learned.observe("chien", "chat", 1.0, 1'700'000'000'000);
    learned.observe("Voitrue", "Voiture", 1.0, 1'700'000'000'000);
    EXPECT_EQ(veto(judges, "le ", "chien", "chat"), "");
    EXPECT_EQ(veto(judges, "le ", "Voitrue", "Voiture"), "");
}

}  // namespace
}  // namespace morlisse::engine_detail
