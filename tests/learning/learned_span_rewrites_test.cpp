/*
 * Exercises the learned span rewrites from text normalisation up to concurrent use of one store.
 * Source text is folded to a loose key that selects a bucket, and the corrected text is kept as a
 * stricter key inside it; observations, feedback and imports then move the counters of that pair.
 * The scores, the metrics and the choice of best rewrite are all computed from those counters.
 * Changes are written to a JSON file, which other store objects pick up through maybe_reload. The
 * store tests share a fixture that gives each test its own sandboxed file path.
 */
#include "morlisse/learning/learned_span_rewrites.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/learning/detail/span_rewrite_scores.hpp"
#include "support/data_dir_sandbox.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::read_test_file;
using test_support::write_test_file;

// Store times are in milliseconds, so a day is 24 * 60 * 60 * 1000.
constexpr std::int64_t DAY_MS = 86400000;

TEST(SpanKeysTest, SurfacesAndKeys) {
    struct Case {
        std::string text;
        std::string surface;
        std::string source_key;
    };
    // The surface lowercases, unifies apostrophes, collapses whitespace and trims outer quotes,
    // but keeps accents and inner marks. The source key also strips accents and turns apostrophes
    // and hyphens into single spaces, so "L'Ami", "l ami" and "l-ami" share one bucket. Text
    // without letters, such as "12 -- '", has a surface but an empty source key.
    const std::vector<Case> cases = {
        {"L'Ami", "l'ami", "l ami"},
        {"l ami", "l ami", "l ami"},
        {"l-ami", "l-ami", "l ami"},
        {"  L\u2019Ami\t\u00A0de ", "l'ami de", "l ami de"},
        {"peut-être", "peut-être", "peut etre"},
        {"\"À Côté\"", "à côté", "a cote"},
        {"qu'--'il", "qu'--'il", "qu il"},
        {"12 -- '", "12 -- '", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalized_span_surface(c.text), c.surface) << c.text;
        // The target key equals the surface, which keeps "l'ami" and "l-ami" apart as corrections
        // of the same source.
        EXPECT_EQ(normalized_span_target_key(c.text), c.surface) << c.text;
        EXPECT_EQ(normalized_span_source_key(c.text), c.source_key) << c.text;
    }
}

TEST(SpanKeysTest, KindIsInferredOnTheSurfaces) {
    struct Case {
        std::string source;
        std::string corrected;
        std::string kind;
    };
    // Both fusion kinds need the two texts to match once separators and accents are ignored. A
    // gained apostrophe decides first: "de la" to "de l'a" is an apostrophe_merge although a space
    // remains. Without one, the corrected text must have no space left to be a space_fusion.
    // Everything else, including an empty side, falls back to short_locution.
    const std::vector<Case> cases = {
        {"l ami", "l'ami", "apostrophe_merge"},
        {"L Ami", "l’ami", "apostrophe_merge"},
        {"pa rce", "parce", "space_fusion"},
        {"peut etre", "peut-être", "space_fusion"},
        {"a cote", "à côté", "short_locution"},  // same compact key, but a space remains
        {"tout a fait", "tout à fait", "short_locution"},
        {"", "l'ami", "short_locution"},
        {"l ami", "  ", "short_locution"},
        {"de la", "de l'a", "apostrophe_merge"},
    };
    for (const Case& c : cases) EXPECT_EQ(infer_short_span_kind(c.source, c.corrected), c.kind) << c.source;
}

// Members are initialised in declaration order, so sandbox must stay first: folder and file are
// built from its root. GoogleTest constructs a new fixture for each test, so no learned file
// carries over between them.
class LearnedSpanRewriteStoreTest : public ::testing::Test {
protected:
    DataDirSandbox sandbox;
    fs::path folder = sandbox.root() / "data";
    fs::path file = folder / "learned_span_rewrites.json";
};

TEST_F(LearnedSpanRewriteStoreTest, AnObservationIsWrittenWithAllTwelveFields) {
    LearnedSpanRewriteStore store(file.string());
    store.observe("L Ami", "l’ami", 1.0, 1000, {.manual_accept_delta = 1.0});
    // A weight of 0.0 still adds one to count but nothing to the accepts. The decision delta of
    // 2.0 is taken as given, and the negative auto accept delta leaves that counter at 0.0.
    store.observe("pa rce", "parce", 0.0, 2000, {.decision_delta = 2.0, .auto_accept_delta = -1.0});

    // The whole text is compared, which fixes the field order, the two-space indent, counters
    // written as decimals, the time written as an integer and the absence of a final newline.
    // Renaming or reordering a field changes the stored format and fails here.
    EXPECT_EQ(read_test_file(file),
              "{\n"
              "  \"l ami\": {\n"
              "    \"l'ami\": {\n"
              "      \"source_seq\": \"l ami\",\n"
              "      \"corrected_seq\": \"l'ami\",\n"
              "      \"count\": 1.0,\n"
              "      \"accept_count\": 1.0,\n"
              "      \"score\": 1.0,\n"
              "      \"last_seen_ms\": 1000,\n"
              "      \"decision_count\": 1.0,\n"
              "      \"decision_accept_count\": 1.0,\n"
              "      \"manual_accept_count\": 1.0,\n"
              "      \"auto_accept_count\": 0.0,\n"
              "      \"auto_reject_count\": 0.0,\n"
              "      \"kind\": \"apostrophe_merge\"\n"
              "    }\n"
              "  },\n"
              "  \"pa rce\": {\n"
              "    \"parce\": {\n"
              "      \"source_seq\": \"pa rce\",\n"
              "      \"corrected_seq\": \"parce\",\n"
              "      \"count\": 1.0,\n"
              "      \"accept_count\": 0.0,\n"
              "      \"score\": 0.0,\n"
              "      \"last_seen_ms\": 2000,\n"
              "      \"decision_count\": 2.0,\n"
              "      \"decision_accept_count\": 0.0,\n"
              "      \"manual_accept_count\": 0.0,\n"
              "      \"auto_accept_count\": 0.0,\n"
              "      \"auto_reject_count\": 0.0,\n"
              "      \"kind\": \"space_fusion\"\n"
              "    }\n"
              "  }\n"
              "}");
    // The store's own write must not look like an outside change, or each observation would be
    // followed by a needless reload.
    EXPECT_FALSE(store.maybe_reload());
    store.clear();
    EXPECT_EQ(read_test_file(file), "{}");
}

TEST_F(LearnedSpanRewriteStoreTest, ObservationsWithEqualOrEmptyKeysChangeNothing) {
    LearnedSpanRewriteStore store(file.string());
    // Each pair below is refused because its source and target keys are equal or one of them is
    // empty. Feedback differs: its keys are valid, but it only updates a pair already stored, so
    // it returns false and creates nothing. No file may appear either, since nothing changed.
    store.observe("l ami", "l ami", 1.0, 1);
    store.observe("", "l'ami", 1.0, 1);
    store.observe("l ami", " ", 1.0, 1);
    store.import_candidate("l ami", "l ami", 1.0, 1.0, 1.0, 1);
    EXPECT_FALSE(store.observe_feedback("l ami", "l'ami", 1));
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LearnedSpanRewriteStoreTest, KindFollowsTheGivenThenTheStoredThenTheInferredOne) {
    LearnedSpanRewriteStore store(file.string());
    store.observe("a cote", "à côté", 1.0, 1);
    EXPECT_EQ(store.best_for("a cote")->kind, "short_locution");
    store.observe("a cote", "à côté", 1.0, 2, {.kind = "space_fusion"});
    EXPECT_EQ(store.best_for("a cote")->kind, "space_fusion");
    // An empty kind counts as not given, so it neither erases the stored kind nor triggers a new
    // inference, which would have brought back short_locution.
    store.observe("a cote", "à côté", 1.0, 3, {.kind = ""});
    EXPECT_EQ(store.best_for("a cote")->kind, "space_fusion");
    store.import_candidate("pa rce", "parce", 1.0, 1.0, 1.0, 1, {.kind = "short_locution"});
    EXPECT_EQ(store.best_for("pa rce")->kind, "short_locution");
}

TEST_F(LearnedSpanRewriteStoreTest, StrengthAndTrustOfAFreshRewriteAndAfterARejection) {
    LearnedSpanRewriteStore store(file.string());
    const std::int64_t t0 = 1700000000000;
    store.observe("l ami", "l'ami", 1.0, t0, {.manual_accept_delta = 1.0});

    // The strength has three parts: 0.5 for a full accept rate, 0.075 for the volume of a single
    // observation and 0.2 for recency at age 0, giving 0.775.
    EXPECT_DOUBLE_EQ(store.rewrite_score("l ami", t0), 0.5 + 0.075 + 0.2);
    // Only the recency part fades, by a factor of e every ten days: 0.575 + 0.2 * 0.3679 is about
    // 0.649. The apostrophe in the query does not matter because the lookup uses the source key.
    EXPECT_DOUBLE_EQ(store.rewrite_score("L'Ami", t0 + 10 * DAY_MS), 0.5 + 0.075 + 0.2 * std::exp(-1.0));
    EXPECT_DOUBLE_EQ(store.rewrite_score("l ami", t0 - DAY_MS), 0.775);  // a time before the last use: age 0
    EXPECT_EQ(store.rewrite_score("un autre", t0), 0.0);

    Json metrics = store.pair_decision_metrics("l ami", "l'ami");
    // The decision accept rate of 1/1 gives 0.74 and the one manual accept adds 0.06.
    EXPECT_NEAR(metrics["trust_score"].get<double>(), 0.8, 1e-12);

    // Feedback with default deltas adds one decision and one automatic rejection, and leaves count
    // and accept_count alone because the rewrite was not observed again.
    EXPECT_TRUE(store.observe_feedback("l-ami", "L'ami", t0 - 5));
    metrics = store.pair_decision_metrics("l ami", "l'ami");
    // With one accept in two decisions the rate part is 0.37, the manual accept still adds 0.06,
    // and one rejection in two decisions takes off 0.3 * 0.5, which leaves 0.28.
    EXPECT_NEAR(metrics["trust_score"].get<double>(), 0.28, 1e-12);
    const LearnedSpanCandidate item = *store.best_for("l ami");
    EXPECT_EQ(item.count, 1.0);
    EXPECT_EQ(item.accept_count, 1.0);
    EXPECT_EQ(item.decision_count, 2.0);
    EXPECT_EQ(item.decision_accept_count, 1.0);
    EXPECT_EQ(item.auto_reject_count, 1.0);
    EXPECT_EQ(item.last_seen_ms, t0);  // the later time stays
}

TEST_F(LearnedSpanRewriteStoreTest, TrustWithoutDecisionsAndTheScoresClamp) {
    struct Case {
        LearnedSpanCandidate item;
        double trust;
    };
    // The score field is not set and stays 0, so the expected trust values depend on the other
    // counters alone.
    auto make = [](double count, double accepts, double decisions, double decision_accepts, double manual,
                   double automatic, double rejects) {
        LearnedSpanCandidate item;
        item.count = count;
        item.accept_count = accepts;
        item.decision_count = decisions;
        item.decision_accept_count = decision_accepts;
        item.manual_accept_count = manual;
        item.auto_accept_count = automatic;
        item.auto_reject_count = rejects;
        return item;
    };
    // The first three cases have no positive decision count, so trust comes from count and
    // accept_count; the -3 takes this route too, and all zeros must give 0 rather than divide by
    // zero. The other three use the decision formula. Heavy accepts are capped at 1, eight
    // rejections in four decisions are held at 0, and the last case works out as 0.37 + 0.04 -
    // 0.075 = 0.335.
    const std::vector<Case> cases = {
        {make(2, 1, 0, 0, 0, 0, 0), 0.72 * 0.5 + 0.28 * 0.5},
        {make(8, 20, -3, 0, 0, 0, 0), 1.0},
        {make(0, 0, 0, 0, 0, 0, 0), 0.0},
        {make(4, 4, 4, 4, 9, 9, 0), 1.0},
        {make(4, 4, 4, 0, 0, 0, 8), 0.0},
        {make(4, 4, 4, 2, 0, 2, 1), 0.74 * 0.5 + 0.08 * 0.5 - 0.3 * 0.25},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(_item_trust_score(c.item), c.trust, 1e-12) << c.item.count;
    }
    // A negative count gives no volume part, and five accepts cannot push the accept part above
    // 0.5. With age 0 the recency part is 0.2, hence 0.7.
    LearnedSpanCandidate odd = make(-2, 5, 0, 0, 0, 0, 0);
    odd.last_seen_ms = 0;
    EXPECT_DOUBLE_EQ(_item_strength_score(odd, 0), 0.7);
}

TEST_F(LearnedSpanRewriteStoreTest, ObservationCountersFollowTheWeightAndTheDeltas) {
    LearnedSpanCandidate item;
    _apply_observation_counters(item, 0.5);
    _apply_observation_counters(item, 0.0, {.decision_delta = -1.0});
    // An explicit decision accept delta of 0.0 overrides the one derived from the weight. That is
    // why decision_accept_count stays at 1 from the first call although this weight is 1.0.
    _apply_observation_counters(
        item, 1.0, {.decision_accept_delta = 0.0, .manual_accept_delta = 2.0, .auto_reject_delta = 1.0});
    EXPECT_EQ(item.count, 3.0);
    EXPECT_EQ(item.accept_count, 1.5);
    EXPECT_EQ(item.score, 1.5);
    EXPECT_EQ(item.decision_count, 2.0);
    EXPECT_EQ(item.decision_accept_count, 1.0);
    EXPECT_EQ(item.manual_accept_count, 2.0);
    EXPECT_EQ(item.auto_reject_count, 1.0);
    EXPECT_EQ(_observation_progress_accept_delta(0.0), 0.0);
    // Progress is all or nothing: a small positive weight counts as a whole accepted decision,
    // while accept_count receives the weight itself.
    EXPECT_EQ(_observation_progress_accept_delta(0.1), 1.0);
}

TEST_F(LearnedSpanRewriteStoreTest, PairMetricsAndImports) {
    LearnedSpanRewriteStore store(file.string());
    // The three numbers after the texts are count, accept_count and score. Imports add to the
    // stored pair, negative amounts add nothing, and the later time wins, so the second call
    // leaves count and score at 0 and last_seen_ms at 50.
    store.import_candidate("pa rce", "parce", 0.0, 0.0, 0.0, 50, {.decision_count = 2.0, .auto_reject_count = 1.0});
    store.import_candidate("pa rce", "parce", -4.0, 2.0, -1.0, 20, {.decision_accept_count = 1.0});

    const Json metrics = store.pair_decision_metrics("pa rce", "parce");
    // The entries are listed in the order the metrics must have, because the loop below walks both
    // together. The trust works out as 0.37 - 0.15 = 0.22. available is 0.0 despite the recorded
    // decisions, as count is still zero.
    const std::vector<std::pair<std::string, double>> expected = {
        {"available", 0.0},         {"decision_count", 2.0},    {"decision_accept_count", 1.0},
        {"manual_accept_count", 0.0}, {"auto_accept_count", 0.0}, {"auto_reject_count", 1.0},
        {"progress_accept_rate", 0.5}, {"trust_score", 0.74 * 0.5 - 0.3 * 0.5},
    };
    ASSERT_EQ(metrics.size(), expected.size() + 1);
    auto member = metrics.items().begin();
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(member.key(), key);
        EXPECT_NEAR(member.value().get<double>(), value, 1e-12) << key;
        ++member;
    }
    EXPECT_EQ(member.key(), "kind");
    EXPECT_EQ(member.value(), "space_fusion");
    const LearnedSpanCandidate item = *store.best_for("pa rce");
    EXPECT_EQ(item.accept_count, 2.0);
    EXPECT_EQ(item.score, 0.0);
    EXPECT_EQ(item.last_seen_ms, 50);

    // An unknown pair yields the same members in the same order, with zeros and an empty kind, so
    // a caller can read them without checking for existence.
    EXPECT_EQ(dump_json_compact(store.pair_decision_metrics("pa rce", "parse")),
              "{\"available\":0.0,\"decision_count\":0.0,\"decision_accept_count\":0.0,\"manual_accept_count\":0.0,"
              "\"auto_accept_count\":0.0,\"auto_reject_count\":0.0,\"progress_accept_rate\":0.0,"
              "\"trust_score\":0.0,\"kind\":\"\"}");
    store.observe("pa rce", "parce", 1.0, 60, {.decision_delta = 0.0});
    EXPECT_EQ(store.pair_decision_metrics("pa rce", "parce")["available"], 1.0);
}

TEST_F(LearnedSpanRewriteStoreTest, BestRewriteRanksByScoreAcceptsDecisionAcceptsThenCount) {
    LearnedSpanRewriteStore store(file.string());
    store.import_candidate("a b", "ab", 1.0, 1.0, 1.0, 1);
    store.import_candidate("a b", "a-b", 1.0, 1.0, 1.0, 1);
    // Bucket order is not alphabetical here: "a-b" would sort before "ab", but "ab" was imported
    // first.
    EXPECT_EQ(store.best_for("a b")->corrected_seq, "ab");  // equal: the first in bucket order
    // Score, accepts and count stay tied at 1, so the single decision accept decides.
    store.import_candidate("a b", "a-b", 0.0, 0.0, 0.0, 1, {.decision_accept_count = 1.0});
    EXPECT_EQ(store.best_for("a b")->corrected_seq, "a-b");
    // Two accepts against one now outrank the decision accept of "a-b".
    store.import_candidate("a b", "ab", 0.0, 1.0, 0.0, 1);
    EXPECT_EQ(store.best_for("a b")->corrected_seq, "ab");
    // A score of 1.5 beats 1.0 although this candidate has no accepts and no count.
    store.import_candidate("a b", "a'b", 0.0, 0.0, 1.5, 1);
    EXPECT_EQ(store.best_for("A-B")->corrected_seq, "a'b");
    EXPECT_FALSE(store.best_for("c d").has_value());
    EXPECT_FALSE(store.best_for("").has_value());
}

TEST_F(LearnedSpanRewriteStoreTest, OlderWrappedFilesAndRecordsWithoutKindsLoad) {
    // Only the map inside the wrapper is read, so the sibling "ignored" is skipped. Inside it, the
    // metadata, the source whose key is empty and the values that are not maps are dropped one by
    // one without failing the load. Keys are normalised on the way in, so "L Ami" becomes "l ami".
    write_test_file(file, R"({
  "learned_span_corrections": {
    "__meta__": {"quarantined_token_pairs": {}},
    "L Ami": {
      "l'ami": {"count": 2.0, "accept_count": 2.0, "score": 2.0, "last_seen_ms": 5, "decision_count": 1},
      "L’Amie": {"source_seq": "L Ami", "corrected_seq": "L’Amie", "count": 1.0, "kind": ""},
      "lami": {"count": 1.0, "kind": null},
      "l ami": {"count": 1.0, "kind": "space_fusion"},
      "bad": [1]
    },
    "---": {"x": {"count": 1.0}},
    "pa rce": "parce"
  },
  "ignored": {"a b": {"count": 1.0}}
})");
    LearnedSpanRewriteStore store(file.string());
    EXPECT_EQ(store.last_load().state, LearningFileState::loaded);
    const SpanRewriteMap entries = store.entries();
    ASSERT_EQ(entries.size(), 1u);
    const SpanRewriteBucket& bucket = entries.at("l ami");
    ASSERT_EQ(bucket.size(), 4u);
    EXPECT_EQ(bucket.at("l'ami").kind, "apostrophe_merge");  // inferred from the keys
    EXPECT_EQ(bucket.at("l'ami").decision_count, 1.0);
    EXPECT_EQ(bucket.at("l'ami").source_seq, "l ami");
    EXPECT_EQ(bucket.at("l'amie").kind, "short_locution");
    EXPECT_EQ(bucket.at("l'amie").corrected_seq, "l'amie");
    // A null kind is not treated like a missing one: it reads as short_locution, whereas a missing
    // kind is inferred, as for "l'ami" above.
    EXPECT_EQ(bucket.at("lami").kind, "short_locution");
    EXPECT_EQ(bucket.at("l ami").kind, "space_fusion");  // equal keys are not refused when read

    store.observe("pa rce", "parce", 1.0, 9);
    const std::string written = read_test_file(file);
    // The first save replaces the old layout with the plain one. "l'ami" stays first as in the
    // loaded file, although "l ami" would sort before it.
    EXPECT_EQ(written.rfind("{\n  \"l ami\": {\n    \"l'ami\": {\n      \"source_seq\": \"l ami\",", 0), 0u);
    EXPECT_EQ(written.find("learned_span_corrections"), std::string::npos);
    EXPECT_EQ(written.find("__meta__"), std::string::npos);
    EXPECT_EQ(LearnedSpanRewriteStore(file.string()).entries(), store.entries());
}

TEST_F(LearnedSpanRewriteStoreTest, AWrapperThatIsNotAMapIsMovedAside) {
    const std::string content = R"({"learned_span_corrections": [1, 2]})";
    write_test_file(file, content);
    LearnedSpanRewriteStore store(file.string());
    // The report is copied first because it holds the path of the moved file, whose content must
    // be intact so that it can still be recovered.
    const LearningFileLoad report = store.last_load();
    EXPECT_EQ(report.state, LearningFileState::damaged);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(read_test_file(report.set_aside_path), content);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LearnedSpanRewriteStoreTest, ReloadByModificationTimeAndDamagedReloadsKeepTheStore) {
    LearnedSpanRewriteStore reader(file.string());
    LearnedSpanRewriteStore writer(file.string());
    writer.observe("pa rce", "parce", 1.0, 1);
    EXPECT_TRUE(reader.maybe_reload());
    EXPECT_EQ(reader.best_for("pa rce")->corrected_seq, "parce");
    EXPECT_FALSE(reader.maybe_reload());

    write_test_file(file, "{\"pa rce\": {\"parce\": {\"count\": 1.0,");
    // Reloading depends on the modification time, and two quick writes may get the same one on a
    // coarse file clock. Moving it ten seconds ahead makes the change certain to be seen.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
    // The result says that a changed file was handled, not that it was readable; last_load tells
    // the two apart.
    EXPECT_TRUE(reader.maybe_reload());
    EXPECT_EQ(reader.last_load().state, LearningFileState::damaged);
    EXPECT_EQ(reader.best_for("pa rce")->corrected_seq, "parce");
    EXPECT_FALSE(fs::exists(file));

    EXPECT_TRUE(writer.maybe_reload());  // the file went away: the writer empties
    EXPECT_FALSE(writer.best_for("pa rce").has_value());
    // The reader still holds "pa rce" from before the damage, so its save writes both pairs and
    // the writer gets two entries back.
    reader.observe("l ami", "l'ami", 1.0, 2);
    EXPECT_TRUE(writer.maybe_reload());
    EXPECT_EQ(writer.entries().size(), 2u);
}

TEST_F(LearnedSpanRewriteStoreTest, ConcurrentWritersAndReadersSeeConsistentCopies) {
    LearnedSpanRewriteStore store(file.string());
    constexpr int ROUNDS = 50;
    std::atomic<bool> done{false};
    std::thread observer([&store] {
        for (int i = 0; i < ROUNDS; ++i) store.observe("l ami", "l'ami", 1.0, i, {.manual_accept_delta = 1.0});
    });
    // A plain int is enough: only the rejecter thread changes it, and the main thread reads it
    // after the join.
    int refused = 0;
    std::thread rejecter([&store, &refused] {
        for (int i = 0; i < ROUNDS; ++i) {
            // Feedback is refused until the observer has stored the pair. Each refusal is mirrored
            // by an import of count 1, so the store itself records how many there were.
            if (!store.observe_feedback("l ami", "l'ami", i)) {
                ++refused;
                store.import_candidate("pa rce", "parce", 1, 1, 1, i);
            }
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&store, &done] {
            while (!done.load()) {
                if (const auto best = store.best_for("l ami")) {
                    EXPECT_EQ(best->corrected_seq, "l'ami");
                }
                const Json metrics = store.pair_decision_metrics("l ami", "l'ami");
                EXPECT_GE(metrics["trust_score"].get<double>(), 0.0);
                EXPECT_LE(store.rewrite_score("l ami", 100), 1.0);
                (void)store.entries();
                // Reloads run while the same store is being written, so the totals checked at the
                // end also show that no reload discards an update.
                store.maybe_reload();
            }
        });
    }
    observer.join();
    rejecter.join();
    // The flag has to be set before the readers are joined, since their loops end only when they
    // see it.
    done = true;
    for (std::thread& t : readers) t.join();

    const LearnedSpanCandidate item = *store.best_for("l ami");
    EXPECT_EQ(item.count, ROUNDS);
    EXPECT_EQ(item.manual_accept_count, ROUNDS);
    // Each observation adds one decision and so does each accepted feedback: with 3 refusals this
    // is 50 + 47 = 97, and "pa rce" has a count of 3.
    EXPECT_EQ(item.decision_count, 2.0 * ROUNDS - refused);
    EXPECT_EQ(store.entries().contains("pa rce") ? store.entries().at("pa rce").at("parce").count : 0.0, refused);
    EXPECT_EQ(LearnedSpanRewriteStore(file.string()).entries(), store.entries());
}

}  // namespace
}  // namespace morlisse
