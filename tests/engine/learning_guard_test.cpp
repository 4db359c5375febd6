#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/engine/detail/learning_guard_steps.hpp"
#include "morlisse/engine/detail/learning_guard_thresholds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "morlisse/base/json_io.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

LearnedCandidate record(std::string typed, std::string corrected, double count = 1.0, double accept = 1.0,
                        double score = 1.0, std::int64_t last_seen_ms = 1000) {
    LearnedCandidate item;
    item.typed_seq = std::move(typed);
    item.corrected_seq = std::move(corrected);
    item.count = count;
    item.accept_count = accept;
    item.score = score;
    item.last_seen_ms = last_seen_ms;
    return item;
}

class LearningGuardTest : public ::testing::Test {
protected:
    LearningGuardTest()
        : lexicon_(test_support::fixture_lexicon()),
          config_(test_support::fixture_config(folder_.path())),
          ops_(std::make_shared<test_support::FaultyFileOps>()),
          store_(std::make_shared<LearnedCorrectionStore>(snapshot(), ops_)),
          guard_(lexicon_, store_) {}

    fs::path snapshot() const { return folder_.path() / "learned_corrections.json"; }

    // Puts records straight into the store (pairs the store itself would refuse to learn included) and saves.
    void seed(const std::vector<LearnedCandidate>& items) {
        {
            std::lock_guard lock(store_->mutex());
            for (const LearnedCandidate& item : items) {
                store_->data()[normalized_token(item.typed_seq)].insert_or_assign(
                    normalized_token(item.corrected_seq), item);
            }
        }
        store_->save();
    }

    // typed key -> corrected surfaces, in the store's order.
    std::vector<std::pair<std::string, std::vector<std::string>>> contents(const LearnedCorrectionStore& store) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& [typed, bucket] : store.snapshot_entries()) {
            std::vector<std::string> surfaces;
            for (const auto& [key, item] : bucket) surfaces.push_back(item.corrected_seq);
            out.emplace_back(typed, std::move(surfaces));
        }
        return out;
    }

    TempFolder folder_;
    std::shared_ptr<LexiconStore> lexicon_;
    EngineConfig config_;
    std::shared_ptr<test_support::FaultyFileOps> ops_;
    std::shared_ptr<LearnedCorrectionStore> store_;
    LearningGuard guard_;
};

// ---- Pairs against reasons, classifications and the manual gate ---------------------------------------------------

TEST_F(LearningGuardTest, PairTable) {
    struct Case {
        const char* source;
        const char* replacement;
        const char* toxic;       // live check: no record, not deep ("" = none)
        const char* deep_toxic;  // no record, deep
        const char* classification;
        double weight;
        double confidence;
        bool manual;
    };
    const std::vector<Case> cases{
        // Grammar confusions whatever the direction; a pair with itself is an identity.
        {"nes", "n'est", "grammar_confusion", "grammar_confusion", "reformulation", 0.0, 0.35, false},
        {"n'est", "nes", "grammar_confusion", "grammar_confusion", "reformulation", 0.0, 0.4, false},
        {"faut", "faux", "grammar_confusion", "grammar_confusion", "reformulation", 0.0, 0.25, false},
        {"faux", "faut", "grammar_confusion", "grammar_confusion", "reformulation", 0.0, 0.25, false},
        {"faut", "faut", "identity_pair", "identity_pair", "backspace_abandonne", 0.0, 0.0, false},
        {"paris", "paris", "identity_pair", "identity_pair", "backspace_abandonne", 0.0, 0.0, false},
        // Another case only: one key, no accent difference.
        {"Paris", "paris", "identity_pair", "identity_pair", "backspace_abandonne", 0.0, 0.0, false},
        // Nothing left once cleaned.
        {"chat", "  \"\" ", "", "", "backspace_abandonne", 0.0, 0.0, false},
        // Accent-only fixes: toward a lexicon word, and toward a surface outside it.
        {"ete", "été", "", "", "correction_confirmee", 0.95, 0.95, true},
        {"sur", "sûr", "", "", "correction_confirmee", 0.85, 0.85, true},
        // Fused forms and their fixed or hyphenated writing.
        {"cest", "c'est", "", "", "correction_confirmee", 0.95, 0.95, true},
        {"jai", "j'ai", "", "", "correction_confirmee", 0.95, 0.95, true},
        {"peutetre", "peut-être", "", "", "correction_confirmee", 0.95, 0.95, true},
        // An apostrophe that no fixed replacement brings.
        {"lami", "l'ami", "apostrophe", "apostrophe", "reformulation", 0.0, 0.35, false},
        // Inflection swaps.
        {"chien", "chiens", "morphology_loop", "morphology_loop", "reformulation", 0.0, 0.35, false},
        {"parle", "parlez", "morphology_loop", "morphology_loop", "reformulation", 0.0, 0.35, false},
        {"lavion", "lavions", "morphology_loop", "morphology_loop", "reformulation", 0.0, 0.35, false},
        // A word cut to its own prefix; a glued article or elided stem dropped.
        {"maison", "mais", "fragment_truncation", "fragment_truncation", "reformulation", 0.0, 1.0 - 4.0 / 6.0,
         false},
        {"lavion", "avion", "artifact_prefix_drop", "artifact_prefix_drop", "reformulation", 0.0, 0.35, false},
        {"lesamis", "amis", "artifact_prefix_drop", "artifact_prefix_drop", "reformulation", 0.0, 0.35, false},
        {"lecole", "école", "artifact_prefix_drop", "artifact_prefix_drop", "reformulation", 0.0, 0.35, false},
        // One lexicon word for another without a typo relation.
        {"chat", "chien", "valid_word_drift", "valid_word_drift", "reformulation", 0.0, 0.6, false},
        {"mais", "maison", "valid_word_drift", "valid_word_drift", "reformulation", 0.0, 1.0 - 4.0 / 6.0, false},
        // Far apart: the confidence is one minus the similarity.
        {"xyzabcdefg", "maison", "artifact_far", "artifact_far", "reformulation", 0.0, 0.9, false},
        {"xxxchatyy", "chat", "artifact_subword", "artifact_subword", "reformulation", 0.0, 1.0 - 4.0 / 9.0, false},
        // Partial words grown: only the deep test names them; the manual gate refuses them.
        {"mai", "maison", "", "fragment_growth", "correction_confirmee", 0.75, 0.75, false},
        {"jou", "jour", "", "fragment_growth", "correction_confirmee", 1.0, 1.0, false},
        // An accent-only fix was due, not this replacement: a correction by its shape, refused by the manual gate
        // (the typed word points to "été") and named by the deep test.
        {"ete", "tête", "", "target_mismatch", "correction_confirmee", 0.9, 0.9, false},
        // The replacement is itself a typo of a word.
        {"mainson", "maisonn", "", "artifact_replacement_typo", "reformulation", 0.0, 0.35, false},
        // Typo fixes.
        {"chein", "chien", "", "", "correction_confirmee", 1.0, 1.0, true},
        {"mainteant", "maintenant", "", "", "correction_confirmee", 1.0, 1.0, true},
        {"petti", "petit", "", "", "correction_confirmee", 1.0, 1.0, true},
        // The typed word points to another word ("mais"): learned only through the late re-read gate.
        {"maisn", "maison", "", "", "correction_confirmee", 0.9, 0.9, false},
        // A participle against its present-tense form is an accent fix between two lexicon words.
        {"parle", "parlé", "", "", "correction_confirmee", 0.95, 0.95, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.replacement);
        const auto toxic = guard_.toxic_pair_reason(c.source, c.replacement);
        EXPECT_EQ(toxic.value_or(""), c.toxic);
        const auto deep = guard_.toxic_pair_reason(c.source, c.replacement, {.deep = true});
        EXPECT_EQ(deep.value_or(""), c.deep_toxic);
        const ReplacementClassification got = guard_.classify_replacement_pair(c.source, c.replacement, 0, config_);
        EXPECT_EQ(got.classification, c.classification);
        EXPECT_DOUBLE_EQ(got.weight, c.weight);
        EXPECT_DOUBLE_EQ(got.confidence, c.confidence);
        EXPECT_EQ(guard_.allow_manual_correction_learning(c.source, c.replacement, 0, config_), c.manual);
    }
}

TEST_F(LearningGuardTest, StoredCountsLimitTheWeakReasons) {
    struct Case {
        const char* source;
        const char* replacement;
        double count;
        bool deep;
        const char* toxic;
    };
    const std::vector<Case> cases{
        {"mai", "maison", 2.0, true, "fragment_growth"},
        {"mai", "maison", 3.0, true, ""},
        {"ete", "tête", 2.0, true, "target_mismatch"},
        {"ete", "tête", 3.0, true, ""},
        {"xxxchatyy", "chat", 2.0, false, "artifact_subword"},
        {"xxxchatyy", "chat", 3.0, false, ""},
        {"xyzabcdefg", "maison", 1.0, false, "artifact_far"},
        {"xyzabcdefg", "maison", 2.0, false, ""},
        // Strong reasons hold whatever the count.
        {"faut", "faux", 50.0, false, "grammar_confusion"},
        {"maison", "mais", 50.0, true, "fragment_truncation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.replacement + " x" + std::to_string(c.count));
        const LearnedCandidate item = record(c.source, c.replacement, c.count);
        EXPECT_EQ(guard_.toxic_pair_reason(c.source, c.replacement, {&item, c.deep}).value_or(""), c.toxic);
    }
}

TEST_F(LearningGuardTest, DetectorTable) {
    enum Test { PrefixDrop, Morphology, FragmentBackoff, Apostrophe, SafeSurface, Explicit, Growth };
    struct Case {
        Test test;
        const char* source;
        const char* replacement;
        bool expected;
    };
    const std::vector<Case> cases{
        {PrefixDrop, "lavion", "avion", true},      // fused elided stem
        {PrefixDrop, "l'avion", "avion", true},     // elided stem with its apostrophe
        {PrefixDrop, "l'avion", "l'avions", false},  // the replacement keeps the stem
        {PrefixDrop, "lesamis", "amis", true},      // "le" leaves "samis", "les" leaves "amis"
        {PrefixDrop, "lavion", "lavions", false},
        {PrefixDrop, "lesamis", "lesami", false},
        {PrefixDrop, "apartir", "partir", true},    // a leading "a"
        {PrefixDrop, "avion", "vion", true},
        {PrefixDrop, "avion", "vian", false},      // the rest after "a" must be much closer than the whole
        {Morphology, "chien", "chiens", true},
        {Morphology, "parle", "parlez", true},
        {Morphology, "parlez", "parler", true},
        {Morphology, "parlons", "parlez", false},    // similarity below 0.74
        {Morphology, "mis", "mise", false},          // a 3-letter key
        {Morphology, "l'ami", "l'amie", false},      // an apostrophe
        {Morphology, "rendez-vous", "rendez-vou", false},  // a hyphen
        {Morphology, "chien", "chat", false},        // too far apart
        {Morphology, "chien", "chien", false},
        {FragmentBackoff, "maison", "mais", true},
        {FragmentBackoff, "maisons", "maison", true},
        {FragmentBackoff, "mais", "mai", false},     // a 4-letter word is never truncated
        {Apostrophe, "lami", "l'ami", true},
        {Apostrophe, "cest", "c'est", false},        // a fixed replacement
        {Apostrophe, "chat", "chat", false},
        {SafeSurface, "ete", "été", true},
        {SafeSurface, "cest", "c'est", true},
        {SafeSurface, "peutetre", "peut-être", true},
        {SafeSurface, "Paris", "paris", false},
        {SafeSurface, "a", "à", false},              // under 2 characters
        {SafeSurface, "chat", "chats", false},
        {Explicit, "cest", "c'est", true},
        {Explicit, "c'est", "cest", true},
        {Explicit, "ca", "ça", true},
        {Explicit, "lami", "l'ami", false},
        {Growth, "cha", "chat", true},
        {Growth, "ch", "chat", false},
        {Growth, "chat", "chaton", true},
        {Growth, "cha", "chatons", true},            // 4 more characters at most
        {Growth, "cha", "chatonss", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.replacement);
        bool got = false;
        switch (c.test) {
            case PrefixDrop: got = guard_.is_forbidden_prefix_drop_variant(c.source, c.replacement); break;
            case Morphology: got = LearningGuardSteps::_looks_like_morphological_variant(c.source, c.replacement); break;
            case FragmentBackoff: got = guard_.is_forbidden_fragment_backoff_variant(c.source, c.replacement); break;
            case Apostrophe: got = guard_.is_forbidden_apostrophe_variant(c.source, c.replacement); break;
            case SafeSurface: got = guard_.is_safe_surface_variant(c.source, c.replacement); break;
            case Explicit: got = guard_.is_explicit_replacement_pair(c.source, c.replacement); break;
            case Growth: got = LearningGuardSteps::_looks_like_fragment_growth(c.source, c.replacement); break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

// ---- Gates -----------------------------------------------------------------------------------------------------------

TEST_F(LearningGuardTest, CompletionTable) {
    const std::vector<std::tuple<const char*, const char*, bool>> cases{
        {"bon", "bonjour", true},
        {"bon", "bons", false},     // needs 5 characters and 2 more than the source
        {"bo", "bonjour", false},   // a 2-letter source never is
        {"bonj", "bonjour", true},
        {"bonjour", "bonjour", false},
        {"peut", "peut-être", true},  // compact keys drop the hyphen
        {"bpnj", "bonjour", true},    // the head is close to the source, the whole word is not
        {"chat", "maison", false},
    };
    for (const auto& [source, replacement, expected] : cases) {
        SCOPED_TRACE(std::string(source) + " -> " + replacement);
        EXPECT_EQ(LearningGuard::looks_like_completion_pair(source, replacement), expected);
    }
}

// The bounds by which a rare lexicon word gives way to a common one, on word scores of real Zipf values (hundredths).
// The two readings of the lead part where the lead is the bound itself: no road may trade one for the other.
TEST(GiveWayRule, BoundsAndTheTwoReadingsOfTheLead) {
    using namespace guard_thresholds;
    struct Case {
        const char* name;
        const GiveWayBounds& bounds;
        double typed_zipf;
        double word_zipf;
        double similarity;
        bool by_difference;
        bool by_sum;
    };
    const std::vector<Case> cases{
        {"short: very rare to very common", SHORT_WORD_GIVES_WAY, 2.4, 5.4, 0.66, true, true},
        {"short: the word not common enough", SHORT_WORD_GIVES_WAY, 2.4, 5.3, 0.9, false, false},
        {"short: the typed word not rare enough", SHORT_WORD_GIVES_WAY, 2.5, 5.4, 0.9, false, false},
        {"word: fairly rare to fairly common", WORD_GIVES_WAY, 2.9, 4.5, 0.7, true, true},
        {"word: letters too far", WORD_GIVES_WAY, 2.9, 4.5, 0.69, false, false},
        {"word: a lead of exactly the bound", WORD_GIVES_WAY, 2.95, 4.16, 0.7, false, true},
        {"rarer: the same pair refused", RARER_WORD_GIVES_WAY_IN_FEW_EDITS, 2.9, 4.5, 0.7, false, false},
        {"rarer: a rarer typed word", RARER_WORD_GIVES_WAY_IN_FEW_EDITS, 2.8, 4.5, 0.7, true, true},
        {"any: a common typed word", ANY_WORD_GIVES_WAY_BY_A_SMALLER_LEAD, 5.0, 6.0, 0.66, true, true},
        {"word: the same common typed word refused", WORD_GIVES_WAY, 5.0, 6.0, 0.66, false, false},
        {"any: a lead of exactly the bound", ANY_WORD_GIVES_WAY_BY_A_SMALLER_LEAD, 3.31, 4.3, 0.7, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double typed = bounded_zipf(c.typed_zipf);
        const double word = bounded_zipf(c.word_zipf);
        EXPECT_EQ(gives_way_by_difference(c.bounds, typed, word, c.similarity), c.by_difference);
        EXPECT_EQ(gives_way_by_sum(c.bounds, typed, word, c.similarity), c.by_sum);
    }
}

TEST_F(LearningGuardTest, SelectionReplaceLimitsAndCloseness) {
    const std::vector<std::pair<std::int64_t, SelectionReplaceLimits>> bands{
        {1, {1, 1, 0.76}},  {4, {1, 1, 0.76}},  {5, {2, 1, 0.7}},   {8, {2, 1, 0.7}},   {9, {3, 2, 0.64}},
        {13, {3, 2, 0.64}}, {14, {4, 3, 0.6}},  {18, {4, 3, 0.6}},  {19, {5, 5, 0.56}}, {40, {5, 5, 0.56}},
    };
    for (const auto& [length, limits] : bands) {
        SCOPED_TRACE(length);
        EXPECT_EQ(LearningGuardSteps::_selection_replace_similarity_limits(length), limits);
    }
    const std::vector<std::tuple<const char*, const char*, bool>> close{
        {"chat", "chut", false},           // one edit in four characters: 0.75 < 0.76
        {"maisn", "maison", true},
        {"mison", "maisonn", false},       // a gap of 2 in the 5..8 band
        {"developement", "développement", true},
        {"", "chat", false},
    };
    for (const auto& [source, replacement, expected] : close) {
        SCOPED_TRACE(std::string(source) + " -> " + replacement);
        EXPECT_EQ(LearningGuardSteps::_selection_replace_is_close_enough(source, replacement), expected);
    }
    // The short-growth bridge takes one letter more inside the word, never at its end.
    EXPECT_TRUE(LearningGuardSteps::_selection_replace_allows_short_growth_bridge(guard_, "cht", "chat", 0, config_));
    EXPECT_FALSE(LearningGuardSteps::_selection_replace_allows_short_growth_bridge(guard_, "cha", "chat", 0, config_));
    EXPECT_FALSE(LearningGuardSteps::_selection_replace_allows_short_growth_bridge(guard_, "chat", "chats", 0, config_));
}

TEST_F(LearningGuardTest, EditClosureByReason) {
    struct Case {
        const char* source;
        const char* replacement;
        const char* reason;
        bool selection_mode;
        bool late;
        bool expected;
    };
    const std::vector<Case> cases{
        // A pair the manual gate admits passes every close reason.
        {"chein", "chien", "idle_same_word", false, false, true},
        {"chein", "chien", "delimiter_commit", false, false, true},
        {"chein", "chien", "leave_word_arrow", false, false, true},
        {"chein", "chien", "leave_word_click", false, false, true},
        {"chein", "chien", "selection_replace", false, false, true},
        {"chein", "chien", "explicit_tab", false, false, true},
        {"chein", "chien", "something_else", false, false, true},
        // Refused by the manual gate: only a late re-read of an idle or delimiter close admits it.
        {"maisn", "maison", "idle_same_word", false, false, false},
        {"maisn", "maison", "idle_same_word", false, true, true},
        {"maisn", "maison", "delimiter_commit", false, true, true},
        {"maisn", "maison", "leave_word_click", false, true, false},
        {"maisn", "maison", "explicit_tab", false, true, false},
        {"maisn", "maison", "something_else", false, true, false},
        // A selection replace whose typed word points elsewhere.
        {"maisn", "maison", "selection_replace", true, false, false},
        {"maisn", "maison", "selection_replace", false, true, false},
        // Partial words, inflections and cleared tokens are never learned.
        {"cha", "chat", "selection_replace", true, false, false},
        {"chien", "chiens", "selection_replace", true, true, false},
        {"Paris", "paris", "idle_same_word", false, true, false},
        {"chat", "  ", "idle_same_word", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.replacement + " / " + c.reason);
        EditClosureOptions options;
        options.close_reason = c.reason;
        options.selection_mode = c.selection_mode;
        options.late_re_read_edit = c.late;
        EXPECT_EQ(guard_.allow_edit_closure_learning(c.source, c.replacement, 0, config_, options), c.expected);
    }
}

TEST_F(LearningGuardTest, UnlearnChoiceNamesTheStoredReversePair) {
    // The engine wrote "chien" for a typed "chein"; the user puts "chein" back.
    EXPECT_EQ(guard_.negative_feedback_unlearn_pair("chien", "chein", 0, config_), std::nullopt);  // not stored
    store_->observe("chein", "chien", 1.0, 1000);
    EXPECT_EQ(guard_.negative_feedback_unlearn_pair("chien", "chein", 0, config_), (TokenPair{"chein", "chien"}));
    EXPECT_EQ(guard_.negative_feedback_unlearn_pair("chien", "chein", 0, config_, "correction_confirmee"),
              (TokenPair{"chein", "chien"}));
    EXPECT_EQ(guard_.negative_feedback_unlearn_pair("chien", "chein", 0, config_, "backspace_abandonne"),
              std::nullopt);
    EXPECT_EQ(guard_.negative_feedback_unlearn_pair("chien", " ", 0, config_), std::nullopt);
    EXPECT_EQ(guard_.negative_feedback_unlearn_pair("chien", "chien", 0, config_), std::nullopt);
}

// ---- Scans and prunes --------------------------------------------------------------------------------------------------

TEST_F(LearningGuardTest, FullPruneReportAndSave) {
    seed({
        record("nes", "n'est"),
        record("paris", "paris"),
        record("chein", "chez", 1.0, 0.0),
        record("chein", "chien", 3.0, 3.0),
        record("cht", "chat"),
        record("cht", "chut"),
        record("maison", "mais"),
    });
    EXPECT_TRUE(guard_.needs_deep_prune());
    EXPECT_EQ(guard_.toxic_pair_count(), 3);
    EXPECT_EQ(guard_.collect_toxic_pairs(),
              (std::vector<ToxicPair>{{"nes", "n'est", "grammar_confusion"},
                                      {"paris", "paris", "identity_pair"},
                                      {"maison", "mais", "fragment_truncation"}}));

    const PruneReport report = guard_.prune_invalid_pairs_report();
    EXPECT_EQ(dump_json_compact(to_json(report)),
              R"({"changed":true,"removed_total":4,"removed_details":[)"
              R"({"typed":"nes","corrected":"n'est","reason":"grammar_confusion"},)"
              R"({"typed":"paris","corrected":"paris","reason":"identity_pair"},)"
              R"({"typed":"chein","corrected":"chez","reason":"superseded"},)"
              R"({"typed":"maison","corrected":"mais","reason":"fragment_truncation"}],)"
              R"("surface_updates":[],"dedup_removed":1})");
    // A typed key of 3 characters keeps all its corrections.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"chein", {"chien"}}, {"cht", {"chat", "chut"}}};
    EXPECT_EQ(contents(*store_), expected);
    EXPECT_EQ(store_->total_pairs(), 3);
    // Saved: a fresh store on the same files reads the pruned pairs.
    LearnedCorrectionStore reread(snapshot());
    EXPECT_EQ(contents(reread), expected);
    // Nothing left to do.
    EXPECT_FALSE(guard_.prune_invalid_pairs());
    EXPECT_EQ(guard_.toxic_pair_count(), 0);
}

TEST_F(LearningGuardTest, DeepPruneRewritesSurfacesUnderTheirKey) {
    seed({record("ecloe", "ecole"), record("mai", "maison")});
    const PruneReport report = guard_.prune_invalid_pairs_report({.deep = true});
    EXPECT_EQ(dump_json_compact(to_json(report)),
              R"({"changed":true,"removed_total":1,"removed_details":[)"
              R"({"typed":"mai","corrected":"maison","reason":"fragment_growth"}],)"
              R"("surface_updates":[{"typed":"ecloe","from":"ecole","to":"école"}],"dedup_removed":0})");
    const LearnedPairs pairs = store_->snapshot_entries();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs.at("ecloe").at("ecole").corrected_seq, "école");
}

TEST_F(LearningGuardTest, ReportListsAreCappedButCountEverything) {
    std::vector<LearnedCandidate> items;
    for (int i = 0; i < 30; ++i) items.push_back(record("xyzabcdefg" + std::string(1, char('a' + i % 26)) +
                                                            std::to_string(i), "maison"));
    seed(items);
    EXPECT_EQ(guard_.collect_toxic_pairs().size(), 8u);
    EXPECT_EQ(guard_.collect_toxic_pairs(50).size(), 30u);
    EXPECT_EQ(guard_.toxic_pair_count(), 30);
    const PruneReport report = guard_.prune_invalid_pairs_report();
    EXPECT_TRUE(report.changed);
    EXPECT_EQ(report.removed_total, 30);
    EXPECT_EQ(report.removed_details.size(), 24u);
    EXPECT_EQ(report.removed_details.front().reason, "artifact_far");
    EXPECT_EQ(store_->total_pairs(), 0);
}

TEST_F(LearningGuardTest, SelectedPruneTouchesOnlyTheGivenPairsAndDoesNotSave) {
    seed({record("nes", "n'est"), record("faut", "faux"), record("ecloe", "ecole"), record("chein", "chien")});
    const std::string snapshot_before = test_support::read_test_file(snapshot());

    const PruneReport none = guard_.prune_selected_pairs_report({});
    EXPECT_EQ(dump_json_compact(to_json(none)),
              R"({"changed":false,"checked_pairs":0,"removed_total":0,"removed_details":[],)"
              R"("surface_updates":[],"dedup_removed":0})");

    const PruneReport report = guard_.prune_selected_pairs_report(
        {{"NES", "n’est"}, {"ecloe", "école"}, {"chein", "chien"}, {"absent", "pair"}, {"nes", "n'est"}});
    EXPECT_EQ(dump_json_compact(to_json(report)),
              R"({"changed":true,"checked_pairs":3,"removed_total":1,"removed_details":[)"
              R"({"typed":"nes","corrected":"n'est","reason":"grammar_confusion"}],)"
              R"("surface_updates":[{"typed":"ecloe","from":"ecole","to":"école"}],"dedup_removed":0})");
    // "faut" -> "faux" was not given: it stays.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
        {"faut", {"faux"}}, {"ecloe", {"école"}}, {"chein", {"chien"}}};
    EXPECT_EQ(contents(*store_), expected);
    EXPECT_EQ(test_support::read_test_file(snapshot()), snapshot_before);
}

TEST_F(LearningGuardTest, FailedSaveIsReportedAndTheFilesKeepTheirContent) {
    seed({record("nes", "n'est"), record("chein", "chien")});
    const std::string snapshot_before = test_support::read_test_file(snapshot());
    ops_->fail_at = ops_->steps;  // the save's first writing step fails
    const PruneReport report = guard_.prune_invalid_pairs_report();
    EXPECT_TRUE(report.changed);
    EXPECT_EQ(report.removed_total, 1);
    EXPECT_FALSE(report.error.empty());
    const Json json = to_json(report);
    ASSERT_NE(json_find(json, "error"), nullptr);
    EXPECT_EQ(json_find(json, "error")->get<std::string>(), report.error);
    // Removed in memory, still on disk until the next checkpoint.
    EXPECT_EQ(store_->total_pairs(), 1);
    EXPECT_EQ(test_support::read_test_file(snapshot()), snapshot_before);
    store_->checkpoint();
    EXPECT_EQ(contents(LearnedCorrectionStore(snapshot())),
              (std::vector<std::pair<std::string, std::vector<std::string>>>{{"chein", {"chien"}}}));
}

TEST_F(LearningGuardTest, ScansOfACleanStore) {
    EXPECT_FALSE(guard_.needs_deep_prune());
    EXPECT_EQ(guard_.toxic_pair_count(), 0);
    EXPECT_TRUE(guard_.collect_toxic_pairs().empty());
    EXPECT_FALSE(guard_.prune_invalid_pairs(true));
    seed({record("chein", "chien", 5.0, 5.0)});
    EXPECT_FALSE(guard_.needs_deep_prune());
    // A rarely seen correction outside the lexicon asks for a deep prune.
    seed({record("bonjoru", "bonjour")});
    EXPECT_TRUE(guard_.needs_deep_prune());
}

// The scans copy the stored pairs a step of typed words at a time, so a key waits for one step at most, never for
// a copy of the whole store.
TEST_F(LearningGuardTest, ScansCopyThePairsInShortHolds) {
    std::vector<LearnedCandidate> fillers;
    for (std::size_t i = 0; i < 2 * LEARNED_COPY_STEP + 1; ++i) {
        fillers.push_back(record("wqv" + std::to_string(i), "wqz"));
    }
    seed(fillers);
    const std::vector<std::function<void()>> scans{[&] { (void)guard_.toxic_pair_count(); },
                                                   [&] { (void)guard_.collect_toxic_pairs(6); },
                                                   [&] { (void)guard_.needs_deep_prune(); }};
    for (std::size_t i = 0; i < scans.size(); ++i) {
        SCOPED_TRACE(i);
        scans[i]();
        EXPECT_EQ(guard_.last_lock_timing().sections, 3);
    }
}

// ---- Prune racing with the typing thread -----------------------------------------------------------------------------

TEST_F(LearningGuardTest, PruneRacesWithLookupsAndObservations) {
    const std::vector<std::pair<std::string, std::string>> toxic{
        {"nes", "n'est"}, {"faut", "faux"}, {"maison", "mais"}, {"chat", "chien"}, {"lesamis", "amis"}};
    const std::vector<std::pair<std::string, std::string>> good{
        {"chein", "chien"}, {"tabel", "table"}, {"petti", "petit"}, {"mainteant", "maintenant"}, {"chta", "chat"},
        {"nes", "les"}};  // shares its typed word with a toxic pair: every prune rewrites that bucket
    // Typos of the fixture's longer words: enough stored pairs that each prune analyses for a while, on several
    // threads.
    std::vector<LearnedCandidate> fillers;
    for (const FrequencyEntry& entry : test_support::fixture_word_entries()) {
        const std::u32string word = utf8_decode(entry.word);
        if (word.size() < 5 || !is_wordish(entry.word)) continue;
        for (std::size_t at = 1; at + 1 < word.size() && at <= 3; ++at) {
            std::u32string typo = word;
            std::swap(typo[at], typo[at + 1]);
            if (typo != word) fillers.push_back(record(utf8_encode(typo), entry.word, 5.0, 5.0));
        }
    }
    seed(fillers);
    const LearnedPairs seeded = store_->snapshot_entries();
    ASSERT_GT(seeded.size(), 400u);
    auto seeded_count = [&](const std::string& typed, const std::string& corrected) {
        const auto bucket = seeded.find(typed);
        if (bucket == seeded.end() || !bucket->second.contains(normalized_token(corrected))) return 0.0;
        return bucket->second.at(normalized_token(corrected)).count;
    };

    std::atomic<bool> done{false};
    std::atomic<bool> pruning{true};
    std::atomic<std::int64_t> reads{0};
    std::int64_t rounds = 0;

    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& [typed, corrected] : good) {
                if (auto best = store_->best_for(typed)) {
                    EXPECT_FALSE(best->corrected_seq.empty());
                }
                EXPECT_GE(store_->correction_score(typed, corrected, 2000), 0.0);
                (void)store_->nearby_items(typed);
                (void)store_->total_pairs();
                reads.fetch_add(1);
            }
        }
    });
    std::thread observer([&] {
        while (pruning.load()) {
            for (const auto& [typed, corrected] : toxic) store_->observe(typed, corrected, 1.0, 1000 + rounds);
            for (const auto& [typed, corrected] : good) store_->observe(typed, corrected, 1.0, 1000 + rounds);
            ++rounds;
        }
    });
    for (int round = 0; round < 6; ++round) {
        (void)guard_.prune_invalid_pairs_report({.deep = (round % 2) == 1});
        (void)guard_.prune_selected_pairs_report({{"nes", "n'est"}, {"chein", "chien"}});
        (void)guard_.toxic_pair_count();
    }
    pruning.store(false);
    observer.join();
    // Once the typing stops, a prune leaves exactly the good pairs.
    (void)guard_.prune_invalid_pairs_report();
    done.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(guard_.toxic_pair_count(), 0);
    // No observation made while a prune was analysing its copy was lost to it.
    const LearnedPairs pairs = store_->snapshot_entries();
    for (const auto& [typed, corrected] : good) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(pairs.contains(typed));
        ASSERT_TRUE(pairs.at(typed).contains(normalized_token(corrected)));
        EXPECT_EQ(pairs.at(typed).at(normalized_token(corrected)).count,
                  seeded_count(typed, corrected) + static_cast<double>(rounds));
    }
    // The last prune held the lock once per LEARNED_COPY_STEP typed words to copy the pairs, and once to apply.
    const std::size_t typed_words = seeded.size() + toxic.size() + good.size();
    const auto copy_steps = static_cast<std::int64_t>((typed_words + LEARNED_COPY_STEP - 1) / LEARNED_COPY_STEP);
    EXPECT_GE(copy_steps, 2);
    EXPECT_LE(guard_.last_lock_timing().sections, copy_steps + 1);
}

}  // namespace
}  // namespace morlisse
