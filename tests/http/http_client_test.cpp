#include "morlisse/http/http_client.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "morlisse/base/json_io.hpp"
#include "support/qdrant_standin.hpp"

namespace morlisse {
namespace {

using namespace std::chrono_literals;
using test_support::QdrantStandIn;
using test_support::ROUTE_CREATE;
using test_support::ROUTE_INFO;
using test_support::ROUTE_LIST;
using test_support::StandInFault;

// Encoding works byte by byte: "é" is C3 A9 in UTF-8 and becomes "%C3%A9". A slash is encoded too,
// so a name that contains one remains a single segment.
TEST(HttpPathSegment, EncodesEverythingOutsideTheUnreservedSet) {
    const struct {
        const char* segment;
        const char* encoded;
    } cases[] = {
        {"lexique_valide", "lexique_valide"},
        {"A-z.0_9~", "A-z.0_9~"},
        {"demo _x", "demo%20_x"},
        {"a/b", "a%2Fb"},
        {"..", ".."},
        {"?#%&+=", "%3F%23%25%26%2B%3D"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(http_path_segment(c.segment), c.encoded) << c.segment;
}

// Rounding is upwards: 0.0801 s is 80.1 ms and gives 81. Rounding down would turn 0.0001 s into 0,
// which libcurl takes as no time limit at all.
TEST(HttpTimeout, SecondsBecomeWholeMillisecondsRoundedUp) {
    const struct {
        double seconds;
        long long millis;
    } cases[] = {
        {0.08, 80}, {8.0, 8000}, {30.0, 30000}, {0.0801, 81}, {0.0001, 1}, {1e-9, 1}, {1.5, 1500},
    };
    for (const auto& c : cases) EXPECT_EQ(timeout_from_seconds(c.seconds).count(), c.millis) << c.seconds;
    // Infinity and NaN have no whole number of milliseconds, so they are refused along with zero
    // and negative values.
    for (const double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(timeout_from_seconds(bad), std::invalid_argument) << bad;
    }
}

TEST(HttpClient, AnswersOfEveryStatusAreAnswers) {
    QdrantStandIn server;
    server.create_collection("mots", 4);
    const HttpClient http;

    const HttpResponse listed = http.send({.url = server.url() + "/collections", .timeout = 2s});
    EXPECT_TRUE(listed.succeeded()) << listed.describe();
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(parse_json(listed.body)["result"]["collections"][0]["name"], "mots");
    EXPECT_TRUE(listed.error.empty());

    const HttpResponse missing = http.send({.url = server.url() + "/collections/absente", .timeout = 2s});
    // A 404 is answered but not succeeded, so callers can tell a collection that does not exist
    // from a server that cannot be reached.
    EXPECT_TRUE(missing.answered());
    EXPECT_FALSE(missing.succeeded());
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.describe().starts_with("HTTP 404: {")) << missing.describe();

    server.inject(ROUTE_LIST, {.status = 503});
    const HttpResponse refused = http.send({.url = server.url() + "/collections", .timeout = 2s});
    EXPECT_EQ(refused.status, 503);
    EXPECT_FALSE(refused.succeeded());
}

TEST(HttpClient, SendsTheMethodTheBodyAndEncodedNames) {
    QdrantStandIn server;
    const HttpClient http;
    // A body well over 1 KiB: libcurl must not hold it back waiting for "100 Continue" (it would wait a second).
    std::string padding(64 * 1024, 'x');
    // The raw literal ends just after the quote that opens the padding; the last piece closes that
    // quote and the two objects.
    const std::string body =
        R"({"vectors": {"size": 3, "distance": "Cosine"}, "metadata": {"padding": ")" + padding + "\"}}";
    // The limit of 900 ms is below the one second libcurl would wait, so a body held back fails
    // the test by its timeout.
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse created = http.send({.method = "PUT",
                                            .url = server.url() + "/collections/" + http_path_segment("mes notes"),
                                            .body = body,
                                            .timeout = 900ms});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
    ASSERT_TRUE(created.succeeded()) << created.describe();
    EXPECT_TRUE(server.has_collection("mes notes"));

    const auto logged = server.requests(ROUTE_CREATE);
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(logged[0].method, "PUT");
    // The log keeps the target as it was sent, with "%20", while the collection itself is found
    // under the decoded name.
    EXPECT_EQ(logged[0].target, "/collections/mes%20notes");
    EXPECT_EQ(logged[0].body, body);

    // The query after the path must not become part of the name, or the collection would still be
    // there below.
    const HttpResponse dropped =
        http.send({.method = "DELETE", .url = server.url() + "/collections/mes%20notes?timeout=8", .timeout = 2s});
    EXPECT_TRUE(dropped.succeeded()) << dropped.describe();
    EXPECT_FALSE(server.has_collection("mes notes"));
}

TEST(HttpClient, TransportFailuresAreToldApart) {
    const HttpClient http;

    const HttpResponse refused = http.send({.url = test_support::refused_url() + "/collections", .timeout = 2s});
    EXPECT_EQ(refused.failure, HttpFailure::unreachable);
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_TRUE(refused.describe().starts_with("unreachable: ")) << refused.describe();

    // The delay is far longer than the timeout. The lower bound shows that the client did not give
    // up early, the upper one that it did not sit out the 10 seconds.
    QdrantStandIn slow;
    slow.inject(ROUTE_LIST, {.delay = 10s});
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse late = http.send({.url = slow.url() + "/collections", .timeout = 50ms});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(late.failure, HttpFailure::timed_out);
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);

    // A scheme the client cannot handle is neither unreachable nor late, so it falls under the
    // general failure.
    const HttpResponse malformed = http.send({.url = "notascheme://x", .timeout = 1s});
    EXPECT_EQ(malformed.failure, HttpFailure::failed);
}

TEST(HttpClient, CancelStopsAnExchangeInFlight) {
    QdrantStandIn hung;
    hung.inject(ROUTE_LIST, {.delay = 30s});
    std::atomic<bool> cancel{false};
    const HttpClient http;

    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    // The delay and the timeout are both 30 s, so only the flag can end this exchange within 5 s.
    // The client gets a pointer to the flag, which must outlive the call.
    const HttpResponse cancelled = http.send({.url = hung.url() + "/collections", .timeout = 30s, .cancel = &cancel});
    canceller.join();
    EXPECT_EQ(cancelled.failure, HttpFailure::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // A flag already set sends nothing.
    const std::size_t before = hung.requests().size();
    EXPECT_EQ(http.send({.url = hung.url() + "/collections", .timeout = 1s, .cancel = &cancel}).failure,
              HttpFailure::cancelled);
    EXPECT_EQ(hung.requests().size(), before);
}

// A connection is recognised by its client port: the same port in two log entries means that both
// requests used one connection.
TEST(HttpClient, EachThreadKeepsItsConnectionAlive) {
    QdrantStandIn server(test_support::QdrantFlavour::search_and_query, {.keep_alive = true});
    const HttpClient http;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(http.send({.url = server.url() + "/collections", .timeout = 2s}).succeeded());
    // Another client on the same thread shares the connection too.
    ASSERT_TRUE(HttpClient().send({.url = server.url() + "/collections/x", .timeout = 2s}).answered());
    std::thread other([&] { http.send({.url = server.url() + "/collections", .timeout = 2s}); });
    // Joined before the log is read, so that the other thread's request is the fifth entry.
    other.join();

    const auto logged = server.requests();
    ASSERT_EQ(logged.size(), 5U);
    // Entries 0 to 2 come from the loop and entry 3 from the second client, all on this thread.
    // Entry 4 comes from the other thread and must have a port of its own.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(logged[i].client_port, logged[0].client_port) << i;
    EXPECT_NE(logged[4].client_port, logged[0].client_port);
}

}  // namespace
}  // namespace morlisse
