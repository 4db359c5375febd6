// The hint client against a vector-server stand-in on a loopback port: the wire side of the readiness check, the
// searches, the learned sync and reset, and the collection auto-bootstrap.
#include "morlisse/vector_hints/qdrant_runtime.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/learning/learned_corrections.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "morlisse/text/text.hpp"
#include "support/learned_store_fixture.hpp"
#include "support/lexicon_fixture.hpp"
#include "support/openapi_contract.hpp"
#include "support/qdrant_standin.hpp"
#include "support/scoped_env.hpp"

namespace morlisse {
namespace {

using namespace std::chrono_literals;
using test_support::QdrantFlavour;
using test_support::QdrantStandIn;
using test_support::ROUTE_CREATE;
using test_support::ROUTE_DROP;
using test_support::ROUTE_INDEX;
using test_support::ROUTE_INFO;
using test_support::ROUTE_LIST;
using test_support::ROUTE_QUERY;
using test_support::ROUTE_SEARCH;
using test_support::ROUTE_UPSERT;

// Logical names without a prefix. The first two are the ones a server must have to count as
// available; the status does not report the third as missing.
const std::vector<std::string> HINT_COLLECTIONS = {"lexique_valide", "erreurs_probables", "correctifs_appris"};

QdrantSettings settings_for(const std::string& url) {
    QdrantSettings settings;
    settings.base_urls = {url};
    settings.timeout_s = 2.0;  // generous on a loaded machine; the slow-server tests set their own
    return settings;
}

// Stores the vector that HashedNgramVectorizer makes from the text, so a later search for the same
// text scores cosine 1. The size has to match the collection the point goes into.
Json point(std::uint64_t id, std::string_view text, Json payload, std::int64_t size = 256) {
    return {{"id", id}, {"vector", HashedNgramVectorizer(size).encode(text)}, {"payload", std::move(payload)}};
}

void create_hint_collections(QdrantStandIn& server, std::int64_t size = 256) {
    for (const std::string& name : HINT_COLLECTIONS) server.create_collection(name, size);
}

std::size_t points_in(const test_support::StandInRequest& request) { return parse_json(request.body)["points"].size(); }

class QdrantServerTest : public ::testing::Test {
protected:
    // The collection prefix and the bootstrap switch can come from the environment, so values set
    // on the machine that runs the tests are cleared first. The AppImage runtime sets the last two
    // variables.
    void SetUp() override {
        for (const char* name :
             {"CAMBORIN_QDRANT_COLLECTION_PREFIX", "CAMBORIN_QDRANT_AUTO_BOOTSTRAP", "APPIMAGE", "APPDIR"}) {
            env.unset(name);
        }
    }
    test_support::ScopedEnv env;
};

// ---- Readiness and hints --------------------------------------------------------------------------------------

TEST_F(QdrantServerTest, HintsFromAReadyServer) {
    // Follows one word through the whole path: list, collection info, one search per collection
    // asked, scoring, then the cache.
    QdrantStandIn server;
    create_hint_collections(server);
    // With count 2, one acceptance and cosine 1, this mapping gives maison 0.46 + 0.05 + 0.06 =
    // 0.57 as learned score and 0.28 + 0.03 = 0.31 as candidate score.
    server.upsert("correctifs_appris", point(1, "maisno",
                                             {{"type", "learned_mapping"},
                                              {"typed_form", "maisno"},
                                              {"correction", "maison"},
                                              {"count", 2.0},
                                              {"accept_count", 1.0}}));
    server.upsert("erreurs_probables", point(1, "maisno", {{"type", "generated_error"}, {"correction", "maisons"}}));
    QdrantRuntime qdrant(settings_for(server.url()));

    // A local error of 0.6 on a word not marked as known leads to the learned and probable-error
    // collections; the lexicon collection is not searched.
    const QdrantHints hints = qdrant.collect_hints("maisno", {.local_error = 0.6});
    ASSERT_TRUE(hints.enabled);
    EXPECT_EQ(hints.source_url, server.url());
    // The same vector on both sides: cosine 1.
    EXPECT_NEAR(hints.learned_score("maison"), 0.46 + 0.05 + 0.06, 1e-6);
    EXPECT_NEAR(hints.candidate_score("maison"), 0.28 + 0.03, 1e-6);
    EXPECT_NEAR(hints.candidate_score("maisons"), 0.78, 1e-6);
    EXPECT_NEAR(hints.error_score, 1.0, 1e-6);

    // One list, one collection info, then the learned collection (4 hits) and the probable errors (8 hits).
    EXPECT_EQ(server.count(ROUTE_LIST), 1U);
    EXPECT_EQ(server.requests(ROUTE_INFO).at(0).collection, "lexique_valide");
    const auto searches = server.requests(ROUTE_SEARCH);
    ASSERT_EQ(searches.size(), 2U);
    EXPECT_EQ(searches[0].collection, "correctifs_appris");
    EXPECT_EQ(searches[1].collection, "erreurs_probables");
    // The request body is part of the wire contract: exactly four members with the vector first,
    // sent dense with 256 values.
    const Json body = parse_json(searches[0].body);
    EXPECT_EQ(body.size(), 4U);
    EXPECT_EQ(body.begin().key(), "vector");
    EXPECT_EQ(body["vector"].size(), 256U);
    EXPECT_EQ(body["limit"], 4);
    EXPECT_EQ(body["with_payload"], true);
    EXPECT_EQ(body["with_vector"], false);
    EXPECT_EQ(parse_json(searches[1].body)["limit"], 8);
    EXPECT_EQ(server.count(ROUTE_QUERY), 0U);

    // Within the hint life the answer comes from the cache: no request at all.
    server.clear_requests();
    // The capital in Maisno changes nothing: the cached answer for maisno is found.
    EXPECT_NEAR(qdrant.collect_hints("Maisno", {.local_error = 0.6}).learned_score("maison"), 0.57, 1e-6);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QdrantServerTest, CurrentServersAnswerThroughTheQueryEndpoint) {
    // This server answers 404 on the search endpoint. The client then repeats the search on the
    // query endpoint, where the body opens with the key query instead of vector.
    QdrantStandIn server(QdrantFlavour::query_only);
    create_hint_collections(server);
    server.upsert("lexique_valide", point(1, "maison", {{"type", "word"}, {"surface", "maison"}}));
    QdrantRuntime qdrant(settings_for(server.url()));

    // A word marked as in the vocabulary causes one search, limited to 8 hits, instead of the two
    // made for a probable error. The stored word gives a valid score of 1 and 0.55 as a candidate.
    const QdrantHints hints = qdrant.collect_hints("maison", {.typed_in_vocab = true, .local_valid = 0.5});
    ASSERT_TRUE(hints.enabled);
    EXPECT_NEAR(hints.valid_score, 1.0, 1e-6);
    EXPECT_NEAR(hints.candidate_score("maison"), 0.55, 1e-6);
    const auto searches = server.requests(ROUTE_SEARCH);
    const auto queries = server.requests(ROUTE_QUERY);
    ASSERT_EQ(searches.size(), 1U);
    EXPECT_EQ(searches[0].status, 404);
    ASSERT_EQ(queries.size(), 1U);
    const Json body = parse_json(queries[0].body);
    EXPECT_EQ(body.begin().key(), "query");
    EXPECT_EQ(body["limit"], 8);
}

TEST_F(QdrantServerTest, SearchFailuresGiveEnabledEmptyHints) {
    // A refusal or an unreadable body loses the answer of a search but does not turn the server
    // off: hints stay enabled and empty. A time-out is treated differently, as the slow-server
    // test below shows.
    const struct {
        const char* label;
        test_support::StandInFault search;
        test_support::StandInFault query;
    } cases[] = {
        {"both refused", {.status = 500}, {.status = 500}},
        {"both not JSON", {.not_json = true}, {.not_json = true}},
        {"search refused, query not JSON", {.status = 404}, {.not_json = true}},
    };
    for (const auto& c : cases) {
        QdrantStandIn server;
        create_hint_collections(server);
        // A matching point is present, so the empty hints come from the injected faults and not
        // from an empty collection.
        server.upsert("erreurs_probables", point(1, "maisno", {{"type", "generated_error"}, {"correction", "maison"}}));
        server.inject(ROUTE_SEARCH, c.search);
        server.inject(ROUTE_QUERY, c.query);
        QdrantRuntime qdrant(settings_for(server.url()));
        const QdrantHints hints = qdrant.collect_hints("maisno", {.local_error = 0.6});
        EXPECT_TRUE(hints.enabled) << c.label;
        EXPECT_TRUE(hints.candidates().empty()) << c.label;
        EXPECT_EQ(hints.error_score, 0.0) << c.label;
        // Two collections are asked, and for each one the search endpoint and then the query
        // endpoint are tried: two requests on either route.
        EXPECT_EQ(server.count(ROUTE_SEARCH), 2U) << c.label;
        EXPECT_EQ(server.count(ROUTE_QUERY), 2U) << c.label;
    }
}

TEST_F(QdrantServerTest, StatusOfAnIncompleteServer) {
    QdrantStandIn server;
    // Size 64 differs from the 256 used elsewhere, so the status below shows that the size is read
    // from the server. With the probable errors missing, no search may be sent.
    server.create_collection("lexique_valide", 64);
    QdrantRuntime qdrant(settings_for(server.url()));
    EXPECT_FALSE(qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled);
    EXPECT_EQ(server.count(ROUTE_SEARCH), 0U);

    // Zero ends the standing readiness answer, so the next status asks the server again.
    qdrant.set_status_cache_until_ms(0);
    const Json status = qdrant.status();
    // The learned collection is absent too, yet erreurs_probables alone is reported missing.
    // Comparing the text fixes the key order as well.
    EXPECT_EQ(dump_json_compact(status), dump_json_compact(Json{{"enabled", true},
                                                                {"available", false},
                                                                {"active_url", server.url()},
                                                                {"vector_size", 64},
                                                                {"collections", {"lexique_valide"}},
                                                                {"reachable", true},
                                                                {"bootstrapping", false},
                                                                {"missing_collections", {"erreurs_probables"}},
                                                                {"bootstrap_error", ""},
                                                                {"bootstrap_progress", ""}}));
}

TEST_F(QdrantServerTest, ServerFailuresGiveTheFailureStatus) {
    const std::string refused = test_support::refused_url();
    // When the connection is refused, hints are simply disabled. The cause is found in the status,
    // as method, address and reason, next to a null active address.
    QdrantRuntime dead(settings_for(refused));
    EXPECT_FALSE(dead.collect_hints("maisno", {.local_error = 0.6}).enabled);
    const Json status = dead.status();
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["reachable"], false);
    EXPECT_TRUE(status["active_url"].is_null());
    EXPECT_TRUE(status["error"].get<std::string>().starts_with("GET " + refused + "/collections: unreachable"))
        << status["error"];

    const struct {
        const char* label;
        std::string_view route;
        test_support::StandInFault fault;
        const char* error_holds;
    } cases[] = {
        {"list refused", ROUTE_LIST, {.status = 503}, "HTTP 503"},
        {"list not JSON", ROUTE_LIST, {.not_json = true}, "not JSON"},
        {"info refused", ROUTE_INFO, {.status = 500}, "HTTP 500"},
    };
    for (const auto& c : cases) {
        QdrantStandIn server;
        create_hint_collections(server);
        // Each case breaks either the list or the collection info. Even a server that answers with
        // an HTTP error counts as not reachable, and a sync then answers unavailable.
        server.inject(c.route, c.fault);
        QdrantRuntime qdrant(settings_for(server.url()));
        const Json failed = qdrant.status();
        EXPECT_EQ(failed["available"], false) << c.label;
        EXPECT_EQ(failed["reachable"], false) << c.label;
        EXPECT_NE(failed["error"].get<std::string>().find(c.error_holds), std::string::npos) << failed["error"];
        EXPECT_EQ(qdrant.sync_learned_snapshot({}), (Json{{"ok", false}, {"reason", "unavailable"}})) << c.label;
    }
}

TEST_F(QdrantServerTest, ASlowServerCostsTheTypingThreadOneTimeOutPerRequest) {
    QdrantSettings settings;
    settings.timeout_s = 0.05;

    // A server that accepts and never answers the list: one time-out, then the failure stands for the retry delay.
    QdrantStandIn hung;
    create_hint_collections(hung);
    hung.inject(ROUTE_LIST, {.delay = 10s});
    settings.base_urls = {hung.url()};
    // (Each hung request would hold the caller 10 s: the bounds below only show that the time-outs cut them.)
    {
        QdrantRuntime qdrant(settings);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled);
        // Another word, so the hint cache cannot answer. The standing failure does: if each of the
        // 21 calls asked again, the list count would exceed the one request allowed below.
        for (int i = 0; i < 20; ++i) qdrant.collect_hints("maisnos", {.local_error = 0.6});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // At most one request (on a loaded machine the time-out may even come before the request is read).
        EXPECT_LE(hung.count(ROUTE_LIST), 1U);
        EXPECT_NE(qdrant.status()["error"].get<std::string>().find("timed out"), std::string::npos);
    }

    // Ready, but every search hangs: the first search ends at its time-out, and the server is then taken as not
    // ready until the next readiness check (no other endpoint, no other collection, no other word asks it).
    QdrantStandIn slow;
    create_hint_collections(slow);
    slow.inject(ROUTE_SEARCH, {.delay = 10s});
    slow.inject(ROUTE_QUERY, {.delay = 10s});
    settings.base_urls = {slow.url()};
    QdrantRuntime qdrant(settings);
    // The probe itself has 50 ms per request too: on a loaded machine it may need another try.
    for (int i = 0; i < 50 && qdrant.status()["available"] != true; ++i) qdrant.set_status_cache_until_ms(0);
    ASSERT_EQ(qdrant.status()["available"], true);
    const auto started = std::chrono::steady_clock::now();
    // Unlike a refused search, a time-out gives disabled hints. One request of 50 ms is spent to
    // learn this; the twenty further words, all different so that the cache cannot help, send
    // nothing.
    EXPECT_FALSE(qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(qdrant.collect_hints("chaisse" + std::to_string(i), {.local_error = 0.6}).enabled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(slow.count(ROUTE_SEARCH), 1U);
    EXPECT_EQ(slow.count(ROUTE_QUERY), 0U);
    // The vector-server pill still reads the readiness answer: the server lists its collections.
    EXPECT_EQ(qdrant.status()["available"], true);

    // The next readiness check takes the server back; a server that answers again gives hints.
    slow.clear_faults();
    for (int i = 0; i < 50; ++i) {
        // Clearing the readiness answer also ends the pause that followed the time-out, so a
        // search is allowed again.
        qdrant.set_status_cache_until_ms(0);
        if (qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled) break;
    }
    // Repeated outside the loop so that fifty failed tries do not pass unnoticed.
    EXPECT_TRUE(qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled);
}

// ---- Learned sync and reset -----------------------------------------------------------------------------------

LearnedSnapshotEntries snapshot_of(int pairs) {
    // Two corrections share a typed form: pairs 0 and 1 are mot0x to mot0a and mot0b, pair 2 is
    // mot1x to mot1a. An odd number leaves the last typed form with one correction.
    LearnedSnapshotEntries entries;
    for (int i = 0; i < pairs; ++i) {
        const std::string typed = "mot" + std::to_string(i / 2) + "x";
        const std::string corrected = "mot" + std::to_string(i / 2) + (i % 2 == 0 ? "a" : "b");
        entries[typed][corrected] = LearnedCandidate{
            {.count = 2.0, .accept_count = 1.0, .score = 0.75, .last_seen_ms = 1000 + i}, typed, corrected};
    }
    return entries;
}

TEST_F(QdrantServerTest, SyncUploadsEveryPairInBatches) {
    QdrantStandIn server;
    create_hint_collections(server);
    server.inject(ROUTE_DROP, {.status = 500});  // the sync never drops anything
    QdrantRuntime qdrant(settings_for(server.url()));

    // 299 generated pairs and the one added below make 300, which splits into batches of 128, 128
    // and 44.
    LearnedSnapshotEntries entries = snapshot_of(299);
    entries["maisno"]["maison"] = LearnedCandidate{
        {.count = 3.0, .accept_count = 2.0, .score = 0.5, .last_seen_ms = 1700000000123}, "maisno", "maison"};
    const Json answer = qdrant.sync_learned_snapshot(entries);
    EXPECT_EQ(dump_json_compact(answer),
              dump_json_compact(
                  Json{{"ok", true}, {"uploaded", 300}, {"collection", "correctifs_appris"}, {"url", server.url()}}));
    const auto uploads = server.requests(ROUTE_UPSERT);
    ASSERT_EQ(uploads.size(), 3U);
    EXPECT_EQ(points_in(uploads[0]), 128U);
    EXPECT_EQ(points_in(uploads[1]), 128U);
    EXPECT_EQ(points_in(uploads[2]), 44U);
    // With wait=true the server answers after the points are applied, so the count taken right
    // afterwards can be exact.
    EXPECT_EQ(uploads[0].target, "/collections/correctifs_appris/points?wait=true");
    EXPECT_EQ(server.point_count("correctifs_appris"), 300U);

    // The id does not depend on counts or vector size: the next test finds the same number for
    // this pair with other values for both. A repeated sync therefore overwrites points instead of
    // adding more. The number is above the signed 64-bit range, hence the unsigned suffix.
    const auto stored = server.point("correctifs_appris", 14993755918895452896ULL);
    ASSERT_TRUE(stored);
    EXPECT_EQ(dump_json_compact((*stored)["payload"]),
              R"({"collection_logical":"correctifs_appris","collection":"correctifs_appris","type":"learned_mapping",)"
              R"("typed_form":"maisno","normalized":"maisno","correction":"maison","count":3.0,"accept_count":2.0,)"
              R"("score":0.5,"last_seen_ms":1700000000123,"lang":"fr"})");
    const std::vector<double> expected = HashedNgramVectorizer().encode("maisno");
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR((*stored)["vector"][i].get<double>(), expected[i], 1e-7);

    // The same pairs again overwrite the same points.
    qdrant.sync_learned_snapshot(entries);
    EXPECT_EQ(server.point_count("correctifs_appris"), 300U);
}

TEST_F(QdrantServerTest, SyncCreatesAMissingLearnedCollectionAtTheServersSize) {
    QdrantStandIn server;
    server.create_collection("lexique_valide", 128);
    server.create_collection("erreurs_probables", 128);
    QdrantRuntime qdrant(settings_for(server.url()));

    // An empty snapshot uploads nothing and sends no upsert, but still creates the missing
    // collection, with its three keyword indexes and at the size 128 of the existing collections.
    EXPECT_EQ(qdrant.sync_learned_snapshot({})["uploaded"], 0);
    ASSERT_TRUE(server.has_collection("correctifs_appris"));
    EXPECT_EQ(server.vectors_config("correctifs_appris"), (Json{{"size", 128}, {"distance", "Cosine"}}));
    EXPECT_EQ(server.payload_indexes("correctifs_appris"),
              (Json{{"type", "keyword"}, {"normalized", "keyword"}, {"lang", "keyword"}}));
    EXPECT_EQ(server.count(ROUTE_UPSERT), 0U);

    // An existing learned collection is taken as it is; the points are made at the size the server uses.
    server.clear_requests();
    LearnedSnapshotEntries entries;
    entries["maisno"]["maison"] = LearnedCandidate{{.count = 1.0}, "maisno", "maison"};
    qdrant.sync_learned_snapshot(entries);
    EXPECT_EQ(server.count(ROUTE_CREATE), 0U);
    EXPECT_EQ(server.count(ROUTE_INDEX), 0U);
    EXPECT_EQ(server.point("correctifs_appris", 14993755918895452896ULL)->at("vector").size(), 128U);
}

TEST_F(QdrantServerTest, AFailedBatchKeepsTheBatchesBeforeIt) {
    QdrantStandIn server;
    create_hint_collections(server);
    server.upsert("erreurs_probables", point(1, "maisno", {{"type", "generated_error"}, {"correction", "maison"}}));
    QdrantRuntime qdrant(settings_for(server.url()));
    // Fills the hint cache and the readiness answer before the failure, so that both can be
    // compared afterwards.
    ASSERT_TRUE(qdrant.collect_hints("maisno", {.local_error = 0.6}).enabled);
    const std::int64_t standing = qdrant.status_cache_until_ms();

    // 300 pairs need three batches. The first stores 128 points, the second fails and the third is
    // not sent, which leaves two requests and 128 points. Nothing is rolled back.
    server.inject(ROUTE_UPSERT, {.status = 500, .on_call = 2});
    const Json answer = qdrant.sync_learned_snapshot(snapshot_of(300));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("HTTP 500"), std::string::npos) << answer["error"];
    EXPECT_EQ(answer["collection"], "correctifs_appris");
    EXPECT_EQ(answer["url"], server.url());
    EXPECT_EQ(server.count(ROUTE_UPSERT), 2U);
    EXPECT_EQ(server.point_count("correctifs_appris"), 128U);

    // Caches as they were: the readiness answer stands and the hint is served without a search.
    EXPECT_EQ(qdrant.status_cache_until_ms(), standing);
    server.clear_requests();
    EXPECT_NEAR(qdrant.collect_hints("maisno", {.local_error = 0.6}).candidate_score("maison"), 0.78, 1e-6);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QdrantServerTest, ResetDropsAndCreatesTheLearnedCollection) {
    QdrantStandIn server;
    create_hint_collections(server);
    QdrantRuntime qdrant(settings_for(server.url()));
    qdrant.sync_learned_snapshot(snapshot_of(10));
    ASSERT_EQ(server.point_count("correctifs_appris"), 10U);

    const Json reset = qdrant.reset_learned_collection();
    EXPECT_EQ(dump_json_compact(reset),
              dump_json_compact(Json{{"ok", true}, {"collection", "correctifs_appris"}, {"url", server.url()}}));
    EXPECT_EQ(server.point_count("correctifs_appris"), 0U);
    EXPECT_EQ(server.payload_indexes("correctifs_appris").size(), 3U);
    EXPECT_EQ(server.requests(ROUTE_DROP).at(0).target, "/collections/correctifs_appris?timeout=8");
    // A successful reset clears the readiness answer, so the next call probes the server instead
    // of relying on the old state. The failed sync above left that answer standing.
    EXPECT_EQ(qdrant.status_cache_until_ms(), 0);

    // Absent already (404 on the drop): still a success, and the collection exists afterwards.
    server.clear_requests();
    HttpClient().send({.method = "DELETE", .url = server.url() + "/collections/correctifs_appris", .timeout = 5s});
    EXPECT_EQ(qdrant.reset_learned_collection()["ok"], true);
    EXPECT_EQ(server.requests(ROUTE_DROP).back().status, 404);
    EXPECT_TRUE(server.has_collection("correctifs_appris"));

    // A 404 on the drop is accepted, a 500 is not: the reset then reports the failed DELETE.
    server.inject(ROUTE_DROP, {.status = 500});
    const Json failed = qdrant.reset_learned_collection();
    EXPECT_EQ(failed["ok"], false);
    EXPECT_NE(failed["error"].get<std::string>().find("DELETE"), std::string::npos);
}

TEST_F(QdrantServerTest, PrefixedNamesAreEncodedInPaths) {
    // Set before the client is made, so that the client picks it up. The prefix already ends in an
    // underscore and gets no second one; its blank becomes %20 in request paths, while the
    // collection keeps the plain name.
    env.set("CAMBORIN_QDRANT_COLLECTION_PREFIX", "mes essais_");
    QdrantStandIn server;
    for (const std::string& name : HINT_COLLECTIONS) server.create_collection("mes essais_" + name, 256);
    QdrantRuntime qdrant(settings_for(server.url()));
    EXPECT_EQ(qdrant.status()["available"], true);
    EXPECT_EQ(qdrant.sync_learned_snapshot(snapshot_of(2))["uploaded"], 2);
    EXPECT_EQ(server.requests(ROUTE_UPSERT).at(0).target,
              "/collections/mes%20essais_correctifs_appris/points?wait=true");
    EXPECT_EQ(server.point_count("mes essais_correctifs_appris"), 2U);
}

// ---- Auto-bootstrap -------------------------------------------------------------------------------------------

// A data folder with a learned store whose journal holds two pairs not yet folded into the snapshot.
class BootstrapTest : public QdrantServerTest {
protected:
    // The base step clears the environment first; otherwise a prefix or switch from outside could
    // alter the bootstrap.
    void SetUp() override {
        QdrantServerTest::SetUp();
        learned_path = folder.path() / "learned_corrections.json";
        {
            // The inner block destroys the store before the tests read its files, and the journal
            // path is taken while it still exists.
            LearnedCorrectionStore store(learned_path);
            store.observe("maisno", "maison", 1.0, 1000);
            store.observe("merssi", "merci", 1.0, 2000);
            journal_path = store.journal_path();
        }
        // A few words: a few hundred points to build and upload (the fixture's 400 words give some 8000).
        lexicon = LexiconStore::build(test_support::fixture_config(folder.path()),
                                      WordFrequencyList::from_entries({{"maison", 5.5},
                                                                       {"merci", 5.4},
                                                                       {"bonjour", 5.0},
                                                                       {"l'école", 4.8},
                                                                       {"ordinateur", 4.5},
                                                                       {"été", 6.0},
                                                                       {"chapeau", 4.2},
                                                                       {"aujourd'hui", 5.6}}));
    }

    QdrantSettings bootstrap_settings(const std::string& url) {
        QdrantSettings settings = settings_for(url);
        settings.auto_bootstrap = true;
        settings.retry_after_ms = 0;  // every status call probes
        settings.bootstrap_batch_size = 10;
        return settings;
    }

    // Sets the source before the caller's first status, since that call may start the task. The
    // lambda reads fixture members when it runs, so the fixture must outlive the client. The
    // client is handed out by pointer, which lets a test destroy it early.
    std::unique_ptr<QdrantRuntime> client(const std::string& url) {
        auto qdrant = std::make_unique<QdrantRuntime>(bootstrap_settings(url));
        qdrant->set_bootstrap_source([this] { return DictionarySource{lexicon, learned_path}; });
        return qdrant;
    }

    // The status once the task has ended (started by this first probe when it was not).
    static Json wait_for_the_task(QdrantRuntime& qdrant) {
        qdrant.status();
        // The deadline keeps a stuck task from holding the test forever; the caller's checks then
        // judge the status returned.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Polls the flag rather than the status, which would send requests to the server at each
        // turn.
        while (qdrant.bootstrap_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return qdrant.status();
    }

    // Declared first and therefore destroyed last, after the lexicon that was built on it.
    test_support::TempFolder folder;
    std::filesystem::path learned_path;
    std::filesystem::path journal_path;
    std::shared_ptr<LexiconStore> lexicon;
};

TEST_F(BootstrapTest, FillsABareServerOnceAndWritesNoLearningFile) {
    QdrantStandIn server;
    const std::string snapshot = *read_file_bytes(learned_path);
    const std::string journal = *read_file_bytes(journal_path);
    // With an empty journal, the comparison at the end would prove nothing about folding.
    ASSERT_FALSE(journal.empty());
    auto qdrant = client(server.url());

    // The first status starts the task and returns without waiting for it. The learned collection
    // is absent too, but the missing list names just the two that readiness needs.
    const Json started = qdrant->status();
    EXPECT_EQ(started["reachable"], true);
    EXPECT_EQ(started["available"], false);
    EXPECT_EQ(started["bootstrapping"], true);
    EXPECT_EQ(started["bootstrap_progress"], "bootstrap démarré");
    EXPECT_EQ(started["missing_collections"], Json({"lexique_valide", "erreurs_probables"}));

    const Json done = wait_for_the_task(*qdrant);
    EXPECT_EQ(done["available"], true) << done;
    EXPECT_EQ(done["bootstrapping"], false);
    // The learned collection gets the same size, distance and indexes as the other two, although
    // readiness does not ask for it.
    for (const std::string& name : HINT_COLLECTIONS) {
        EXPECT_EQ(server.payload_indexes(name),
                  (Json{{"type", "keyword"}, {"normalized", "keyword"}, {"lang", "keyword"}}));
        EXPECT_EQ(server.vectors_config(name), (Json{{"size", 256}, {"distance", "Cosine"}})) << name;
        EXPECT_GT(server.point_count(name), 0U) << name;
    }
    // The learned pairs come from the files as they are, journal included, numbered from 1.
    EXPECT_EQ(server.point_count("correctifs_appris"), 2U);
    EXPECT_EQ(server.point("correctifs_appris", 1)->at("payload")["typed_form"], "maisno");
    EXPECT_EQ(server.point("correctifs_appris", 2)->at("payload")["correction"], "merci");
    // Batches of 10.
    for (const auto& upload : server.requests(ROUTE_UPSERT)) EXPECT_LE(points_in(upload), 10U);
    // Nothing of the learning files changed: the journal was not folded into the snapshot.
    EXPECT_EQ(*read_file_bytes(learned_path), snapshot);
    EXPECT_EQ(*read_file_bytes(journal_path), journal);

    // The client now serves hints from the collections it filled.
    EXPECT_TRUE(qdrant->collect_hints("maisno", {.local_error = 0.6}).enabled);

    // A server that loses a collection later is not filled again: at most one task in the client's life.
    HttpClient().send({.method = "DELETE", .url = server.url() + "/collections/erreurs_probables", .timeout = 5s});
    // With a retry delay of zero this call probes the server and meets the loss, yet starts
    // nothing; progress and error still describe the first task.
    const Json later = qdrant->status();
    EXPECT_EQ(later["bootstrapping"], false);
    EXPECT_EQ(later["bootstrap_progress"], "bootstrap terminé");
    EXPECT_EQ(later["bootstrap_error"], "");
    EXPECT_FALSE(server.has_collection("erreurs_probables"));
}

TEST_F(BootstrapTest, ExistingCollectionsKeepTheirConfigurationAndGetOverwritten) {
    QdrantStandIn server;
    // The probable errors are missing, so the task runs although this collection exists. Point
    // numbers start at 1, so the stale point 1 is replaced by the first word.
    server.create_collection("lexique_valide", 256);
    server.upsert("lexique_valide", point(1, "zzzz", {{"type", "stale"}}));
    auto qdrant = client(server.url());
    wait_for_the_task(*qdrant);
    EXPECT_EQ(server.count(ROUTE_CREATE), 2U);  // the two missing ones only
    EXPECT_EQ(server.point("lexique_valide", 1)->at("payload")["type"], "word");
}

TEST_F(BootstrapTest, SwitchedOffNoTaskStarts) {
    QdrantStandIn server;
    QdrantSettings settings = bootstrap_settings(server.url());
    settings.auto_bootstrap = false;
    QdrantRuntime qdrant(settings);
    const Json status = qdrant.status();
    EXPECT_EQ(status["reachable"], true);
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["bootstrapping"], false);
    // A second probe of the incomplete server must not start a task either.
    qdrant.status();
    EXPECT_EQ(server.count(ROUTE_CREATE), 0U);
}

TEST_F(BootstrapTest, AFailedTaskIsNotRepeated) {
    QdrantStandIn server;
    // Batches hold 10 points and lexique_valide is filled first, so a failure on the third upload
    // leaves 20 points there.
    server.inject(ROUTE_UPSERT, {.status = 500, .on_call = 3});
    auto qdrant = client(server.url());
    const Json failed = wait_for_the_task(*qdrant);
    EXPECT_EQ(failed["bootstrapping"], false);
    EXPECT_EQ(failed["bootstrap_progress"], "bootstrap échoué");
    EXPECT_NE(failed["bootstrap_error"].get<std::string>().find("HTTP 500"), std::string::npos) << failed;
    // What was uploaded before stays.
    EXPECT_EQ(server.point_count("lexique_valide"), 20U);

    // Remembers the number of creations, so that the status calls below, each a new probe, can be
    // shown to start no second task.
    const std::size_t creates = server.count(ROUTE_CREATE);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qdrant->status()["bootstrapping"], false);
    EXPECT_EQ(server.count(ROUTE_CREATE), creates);
    EXPECT_EQ(qdrant->status()["bootstrap_progress"], "bootstrap échoué");
}

TEST_F(BootstrapTest, DestroyingTheClientStopsATaskInAHungRequest) {
    QdrantStandIn server;
    // The collection info hangs while the list still answers, so the first status can find the
    // server reachable and start the task.
    server.inject(ROUTE_INFO, {.delay = 60s});
    auto qdrant = client(server.url());
    EXPECT_EQ(qdrant->status()["bootstrapping"], true);
    // Wait until the task hangs in its first collection request.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server.count(ROUTE_INFO) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    const auto started = std::chrono::steady_clock::now();
    // The destructor has to end the running task. The bound of 5 s lies far below the delay of 60
    // s, so waiting for the answer would fail the test.
    qdrant.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// ---- Threads ----------------------------------------------------------------------------------------------------

TEST_F(BootstrapTest, TypingStatusSyncAndBootstrapShareTheClient) {
    // Four threads share one client while its background task uploads. The overlap of the calls is
    // what is exercised; the closing checks ask that the client is ready and serves hints
    // afterwards.
    QdrantStandIn server(QdrantFlavour::search_and_query, {.keep_alive = true});
    auto qdrant = client(server.url());
    std::atomic<bool> stop{false};
    std::atomic<int> hints_served{0};

    std::thread typing([&] {
        // Seven words recur in turn, so cached answers and fresh searches can both meet the work
        // of the other threads.
        for (int i = 0; !stop; ++i) {
            if (qdrant->collect_hints("maisno" + std::to_string(i % 7), {.local_error = 0.6}).enabled) ++hints_served;
        }
    });
    std::thread poll([&] {
        while (!stop) {
            qdrant->status();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread sync([&] {
        // Each round also clears the readiness answer, which forces new probes while the bootstrap
        // may still be running.
        for (int i = 0; i < 5 && !stop; ++i) {
            qdrant->sync_learned_snapshot(snapshot_of(20));
            qdrant->set_status_cache_until_ms(0);
        }
    });
    wait_for_the_task(*qdrant);
    // The order matters: the sync thread ends by itself after at most five rounds, while typing
    // and poll end once stop is set. Joining those two before setting it would block for good.
    sync.join();
    stop = true;
    typing.join();
    poll.join();
    EXPECT_EQ(qdrant->status()["available"], true);
    // A word outside maisno0 to maisno6, so the typing thread cannot have left an answer for it in
    // the cache.
    EXPECT_TRUE(qdrant->collect_hints("maisnoz", {.local_error = 0.6}).enabled);
}

// ---- Wire format ------------------------------------------------------------------------------------------------

TEST_F(BootstrapTest, EveryRequestAndAnswerFitsTheServersDocuments) {
    // Both flavours are run because the client's request differs between the search and the query
    // endpoint.
    for (const QdrantFlavour flavour : {QdrantFlavour::search_and_query, QdrantFlavour::query_only}) {
        QdrantStandIn server(flavour);
        auto qdrant = client(server.url());
        wait_for_the_task(*qdrant);
        // After the bootstrap has created and filled the collections, these calls add the other
        // kinds of traffic: a known word, a probable error, a sync and a reset.
        qdrant->collect_hints("maison", {.typed_in_vocab = true, .local_valid = 0.1});
        qdrant->collect_hints("maisno", {.local_error = 0.6});
        qdrant->sync_learned_snapshot(snapshot_of(3));
        qdrant->reset_learned_collection();
        // Guards against a nearly empty request log, on which the contract check would have little
        // to examine.
        EXPECT_GT(server.requests().size(), 10U);
        // ADD_FAILURE does not stop the loop, so one run lists each problem found.
        for (const std::string& problem : test_support::qdrant_contract_problems(server)) ADD_FAILURE() << problem;
    }
}

}  // namespace
}  // namespace morlisse
