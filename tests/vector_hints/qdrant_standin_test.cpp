// The vector-server stand-in that the hint client's tests (and the semantic search's) rely on: it must answer as the
// real server does, and its answers must fit the real server's API documents.
#include "support/qdrant_standin.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/http/http_client.hpp"
#include "support/openapi_contract.hpp"

namespace morlisse {
namespace {

using namespace std::chrono_literals;
using test_support::qdrant_contract_problems;
using test_support::QdrantFlavour;
using test_support::QdrantStandIn;

// Exercises a small vector server over real HTTP and checks both its stored state and the form of
// its answers. Most tests start a server of their own, send requests through call(), and compare
// the parsed reply with what the server object reports directly. ids_of() and search_body() keep
// the search cases short. Several tests end by passing the server to the contract check, so the
// traffic of the whole test is judged last. The final test uses no server and checks the contract
// checker itself, on which those endings depend.
struct Answer {
    long status = 0;
    Json body;
};

// Sends one request with a fresh client and parses the reply. An absent body sends none, while an
// empty object is sent as a body. A reply that has a body but is not JSON makes parse_json throw,
// so a test expecting such a reply must use HttpClient directly.
Answer call(const QdrantStandIn& server, const std::string& method, const std::string& target,
            const std::optional<Json>& body = std::nullopt) {
    HttpRequest request{.method = method, .url = server.url() + target, .timeout = 5s};
    if (body) request.body = dump_json_compact(*body);
    const HttpResponse response = HttpClient().send(request);
    // GoogleTest's fatal ASSERT macros need a function returning void, so this only records the
    // failure and the test goes on with whatever the response holds.
    EXPECT_TRUE(response.answered()) << response.describe();
    // An empty reply stays a JSON null, which lets a test tell a bare 404 from one with an error
    // object.
    Answer answer{response.status, Json(nullptr)};
    if (!response.body.empty()) answer.body = parse_json(response.body);
    return answer;
}

// Keeps the order of the hits, so comparing the result checks the ranking as well as the set. The
// ids stay JSON values because a point id may be a number or a UUID string.
std::vector<Json> ids_of(const Json& hits) {
    std::vector<Json> ids;
    for (const Json& hit : hits) ids.push_back(hit["id"]);
    return ids;
}

// A null filter is left out of the body instead of being sent as null, so a table row can pass
// nullptr to mean no filter.
Json search_body(std::vector<double> vector, int limit, Json filter = nullptr) {
    Json body = {{"vector", vector}, {"limit", limit}, {"with_payload", true}, {"with_vector", false}};
    if (!filter.is_null()) body["filter"] = std::move(filter);
    return body;
}

TEST(QdrantStandIn, CollectionsLifeCycle) {
    QdrantStandIn server;
    EXPECT_EQ(call(server, "GET", "/collections").body["result"]["collections"], Json::array());

    EXPECT_EQ(call(server, "GET", "/collections/mots").status, 404);
    const Answer created =
        call(server, "PUT", "/collections/mots", Json{{"vectors", {{"size", 3}, {"distance", "Cosine"}}}});
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.body["result"], true);
    // Creating an existing collection is a conflict even when the settings are identical, so
    // creation is not idempotent.
    EXPECT_EQ(call(server, "PUT", "/collections/mots", Json{{"vectors", {{"size", 3}, {"distance", "Cosine"}}}}).status,
              409);

    const Answer info = call(server, "GET", "/collections/mots");
    EXPECT_EQ(info.body["result"]["config"]["params"]["vectors"], (Json{{"size", 3}, {"distance", "Cosine"}}));
    EXPECT_EQ(call(server, "GET", "/collections").body["result"]["collections"], (Json::array({{{"name", "mots"}}})));

    const Answer indexed =
        call(server, "PUT", "/collections/mots/index", Json{{"field_name", "type"}, {"field_schema", "keyword"}});
    EXPECT_EQ(indexed.status, 200);
    EXPECT_EQ(server.payload_indexes("mots"), (Json{{"type", "keyword"}}));
    EXPECT_EQ(call(server, "GET", "/collections/mots").body["result"]["payload_schema"]["type"]["data_type"],
              "keyword");

    // The query string must not become part of the collection name. The second delete finds
    // nothing, which shows that the first one took effect.
    EXPECT_EQ(call(server, "DELETE", "/collections/mots?timeout=8").status, 200);
    EXPECT_EQ(call(server, "DELETE", "/collections/mots?timeout=8").status, 404);
    // Every route on a missing collection is a 404 with the server's error body.
    for (const auto& [method, target] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/collections/mots"},
                                                          {"PUT", "/collections/mots/index"},
                                                          {"PUT", "/collections/mots/points?wait=true"},
                                                          {"POST", "/collections/mots/points/delete?wait=true"},
                                                          {"POST", "/collections/mots/points/search"},
                                                          {"POST", "/collections/mots/points/query"}}) {
        // The empty object is not a valid body for several of these routes; a search, for one,
        // needs a vector and a limit. Getting 404 and not 400 shows that the missing collection is
        // reported ahead of any fault in the body.
        const Answer missing = call(server, method, target, Json::object());
        EXPECT_EQ(missing.status, 404) << method << " " << target;
        EXPECT_EQ(missing.body["status"]["error"], "Not found: Collection `mots` doesn't exist!") << target;
    }
    // Limited to the answers because the loop above sends empty bodies on purpose, and those
    // requests do not fit the API.
    for (const auto& problem : qdrant_contract_problems(server, test_support::ContractScope::answers)) {
        ADD_FAILURE() << problem;
    }
}

TEST(QdrantStandIn, UpsertReplacesTheSameIdAndKeepsIdsAsSent) {
    QdrantStandIn server;
    server.create_collection("mots", 2);
    // Needs an unsigned 64-bit integer from end to end. A signed one would turn negative, and a
    // double, whose steps are 2048 wide at this size, would round it, since the number is not even
    // a multiple of 64.
    const Json big_id = 14993755918895452896ULL;  // above 2^63
    // The three points cover a large integer id, an upper-case UUID and a point without payload.
    // The vector (3, 4) has length 5, so it is stored as (3/5, 4/5) = (0.6, 0.8).
    const Json points = Json::array({
        {{"id", big_id}, {"vector", {1.0, 0.0}}, {"payload", {{"n", 1}}}},
        {{"id", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}, {"vector", {0.0, 2.0}}, {"payload", {{"n", 2}}}},
        {{"id", 7}, {"vector", {3.0, 4.0}}},
    });
    EXPECT_EQ(
        call(server, "PUT", "/collections/mots/points?wait=true", Json{{"points", points}}).body["result"]["status"],
        "completed");
    EXPECT_EQ(server.point_count("mots"), 3U);
    // Cosine vectors are stored normalised; UUIDs in their lower-case hyphenated form.
    EXPECT_EQ(server.point("mots", 7)->at("vector"), Json({0.6, 0.8}));
    EXPECT_TRUE(server.point("mots", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));

    // The same id again replaces the point in place.
    call(server, "PUT", "/collections/mots/points?wait=true",
         Json{{"points", Json::array({{{"id", big_id}, {"vector", {0.0, 1.0}}, {"payload", {{"n", 9}}}}})}});
    // Still three points: the repeated id added none. The checks below find it at the first
    // position with the new payload and its exact id.
    EXPECT_EQ(server.point_count("mots"), 3U);
    EXPECT_EQ(server.points("mots")[0]["payload"], (Json{{"n", 9}}));
    EXPECT_EQ(server.points("mots")[0]["id"].get<std::uint64_t>(), 14993755918895452896ULL);

    // Refused batches store nothing.
    const struct {
        const char* label;
        Json point;
    } refused[] = {
        {"wrong dimension", {{"id", 1}, {"vector", {1.0, 2.0, 3.0}}}},
        {"negative id", {{"id", -1}, {"vector", {1.0, 2.0}}}},
        {"id not a UUID", {{"id", "maison"}, {"vector", {1.0, 2.0}}}},
        {"no vector", {{"id", 1}}},
        {"named vector in an unnamed collection", {{"id", 1}, {"vector", {{"texte", {1.0, 2.0}}}}}},
    };
    // Each batch puts a valid point, id 2, ahead of the bad one. A server that stored points while
    // still validating would keep id 2 and the count would rise to 4, so the whole batch has to be
    // checked before anything is written.
    for (const auto& c : refused) {
        const Answer answer = call(server, "PUT", "/collections/mots/points?wait=true",
                                   Json{{"points", Json::array({{{"id", 2}, {"vector", {1.0, 1.0}}}, c.point})}});
        EXPECT_EQ(answer.status, 400) << c.label;
        EXPECT_TRUE(answer.body["status"]["error"].is_string()) << c.label;
        EXPECT_EQ(server.point_count("mots"), 3U) << c.label;
    }
    // Only the answers are judged, since the refused batches break the API deliberately, for
    // example with a negative id.
    for (const auto& problem : qdrant_contract_problems(server, test_support::ContractScope::answers)) {
        ADD_FAILURE() << problem;
    }
}

TEST(QdrantStandIn, CosineSearchWithFilters) {
    QdrantStandIn server;
    server.create_collection("mots", 2);
    const struct {
        int id;
        std::vector<double> vector;
        Json payload;
    } points[] = {
        {1, {1.0, 0.0}, {{"type", "word"}, {"lang", "fr"}}},
        {2, {1.0, 1.0}, {{"type", "prefix"}, {"lang", "fr"}}},
        {3, {0.0, 1.0}, {{"type", "word"}, {"lang", "en"}}},
        {4, {-1.0, 0.0}, {{"type", "word"}, {"lang", "fr"}, {"tags", {"a", "b"}}}},
    };
    for (const auto& p : points) server.upsert("mots", {{"id", p.id}, {"vector", p.vector}, {"payload", p.payload}});

    const auto word = Json{{"key", "type"}, {"match", {{"value", "word"}}}};
    const auto english = Json{{"key", "lang"}, {"match", {{"value", "en"}}}};
    // Expected ids are in descending score for the query (1, 0.2): about 0.98 for point 1, 0.83
    // for point 2, 0.20 for point 3 and -0.98 for point 4. That is why has_id {4, 3} comes back as
    // 3, 4: the order asked for does not count.
    const struct {
        const char* label;
        Json filter;
        std::vector<Json> ids;
    } cases[] = {
        {"no filter", nullptr, {1, 2, 3}},
        {"must", {{"must", {word}}}, {1, 3, 4}},
        {"must as one condition", {{"must", word}}, {1, 3, 4}},
        {"must and must_not", {{"must", {word}}, {"must_not", {english}}}, {1, 4}},
        {"match any", {{"must", {{{"key", "lang"}, {"match", {{"any", {"en", "de"}}}}}}}}, {3}},
        {"match except", {{"must", {{{"key", "lang"}, {"match", {{"except", {"fr"}}}}}}}}, {3}},
        {"value inside a list", {{"must", {{{"key", "tags"}, {"match", {{"value", "b"}}}}}}}, {4}},
        {"should", {{"should", {english, {{"key", "type"}, {"match", {{"value", "prefix"}}}}}}}, {2, 3}},
        {"nested filter", {{"must_not", {{{"must", {word}}}}}}, {2}},
        {"has_id", {{"must", {{{"has_id", {4, 3}}}}}}, {3, 4}},
    };
    for (const auto& c : cases) {
        // The limit of 3 is smaller than the number of points, so the order of filtering and
        // cutting shows. With "must" on word, filtering first gives 1, 3, 4; cutting to the best
        // three first would lose point 4 and leave 1, 3.
        const Answer answer =
            call(server, "POST", "/collections/mots/points/search", search_body({1.0, 0.2}, 3, c.filter));
        // Fatal, because a refused search has no list of hits for the next line to read.
        ASSERT_EQ(answer.status, 200) << c.label << " " << answer.body;
        EXPECT_EQ(ids_of(answer.body["result"]), c.ids) << c.label;
    }

    // The query has length 2 yet the best score is 1.0, so the query is normalised too. The four
    // scores are 1, about 0.7071, 0 and -1; the limit of 4 lets even the opposite vector through.
    const Json hits =
        call(server, "POST", "/collections/mots/points/search", search_body({2.0, 0.0}, 4)).body["result"];
    ASSERT_EQ(hits.size(), 4U);
    EXPECT_EQ(hits[0]["score"], 1.0);
    // Scores have single precision, so the expected value is rounded to float before the
    // comparison; the plain double 1/sqrt(2) would differ.
    EXPECT_DOUBLE_EQ(hits[1]["score"].get<double>(), static_cast<float>(1.0 / std::sqrt(2.0)));
    EXPECT_EQ(hits[3]["score"], -1.0);
    EXPECT_EQ(hits[0]["payload"], points[0].payload);
    EXPECT_TRUE(hits[0]["vector"].is_null());

    // Delete by filter removes exactly the matching points.
    EXPECT_EQ(call(server, "POST", "/collections/mots/points/delete?wait=true",
                   Json{{"filter", {{"must", {word}}, {"must_not", {english}}}}})
                  .status,
              200);
    // Points 1 and 4 are words and not English, so they go. Point 2 fails the "must" and point 3
    // is held back by the "must_not".
    EXPECT_EQ(server.point_count("mots"), 2U);
    EXPECT_FALSE(server.point("mots", 1));
    EXPECT_TRUE(server.point("mots", 3));
    for (const auto& problem : qdrant_contract_problems(server)) ADD_FAILURE() << problem;
}

TEST(QdrantStandIn, NamedVectorsAndQueries) {
    QdrantStandIn server(QdrantFlavour::query_only);
    // Each named vector has its own size, and a point may carry just some of them: the pool point
    // below has only vector_pool.
    server.create_collection(
        "semantique", {{"vector_text", 2}, {"vector_context", 2}, {"vector_pool", 3}, {"vector_transversal", 3}});
    EXPECT_EQ(server.vectors_config("semantique")["vector_pool"], (Json{{"size", 3}, {"distance", "Cosine"}}));
    const std::string a = "00000000-0000-5000-8000-00000000000a";
    const std::string b = "00000000-0000-5000-8000-00000000000b";
    const std::string pool = "00000000-0000-5000-8000-00000000000c";
    call(server, "PUT", "/collections/semantique/points?wait=true",
         Json{{"points", Json::array({
                             {{"id", a},
                              {"vector", {{"vector_text", {1.0, 0.0}}, {"vector_context", {0.0, 1.0}}}},
                              {"payload", {{"kind", "content"}}}},
                             {{"id", b},
                              {"vector", {{"vector_text", {0.0, 1.0}}, {"vector_context", {1.0, 0.0}}}},
                              {"payload", {{"kind", "content"}}}},
                             {{"id", pool},
                              {"vector", {{"vector_pool", {1.0, 0.0, 0.0}}}},
                              {"payload", {{"kind", "penseur_pool"}}}},
                         })}});
    EXPECT_EQ(server.point_count("semantique"), 3U);

    // The current line has no search route: a bare 404.
    const Answer search = call(server, "POST", "/collections/semantique/points/search",
                               Json{{"vector", {{"name", "vector_text"}, {"vector", {1.0, 0.0}}}}, {"limit", 2}});
    // The collection exists here, so this 404 concerns the route. It has no body, unlike the 404
    // for a missing collection, which carries an error message.
    EXPECT_EQ(search.status, 404);
    EXPECT_TRUE(search.body.is_null());

    const Json kind_content = {{"must", {{{"key", "kind"}, {"match", {{"value", "content"}}}}}}};
    // Points a and b hold swapped vectors under the two names. On vector_context, (0, 1) scores 1
    // for a and 0 for b; on vector_text the order would be b, a, so the result proves that "using"
    // is obeyed.
    const Answer nearest = call(server, "POST", "/collections/semantique/points/query",
                                Json{{"query", {0.0, 1.0}},
                                     {"using", "vector_context"},
                                     {"limit", 5},
                                     {"with_payload", true},
                                     {"with_vector", false},
                                     {"filter", kind_content}});
    ASSERT_EQ(nearest.status, 200) << nearest.body;
    EXPECT_EQ(ids_of(nearest.body["result"]["points"]), (std::vector<Json>{a, b}));

    // One prefetch fused by reciprocal rank: rank 1 scores 1/61, rank 2 1/62.
    const Answer fused = call(
        server, "POST", "/collections/semantique/points/query",
        Json{{"prefetch",
              Json::array({{{"query", {1.0, 0.1}}, {"using", "vector_text"}, {"limit", 5}, {"filter", kind_content}}})},
             {"query", {{"fusion", "rrf"}}},
             {"limit", 5},
             {"with_payload", true},
             {"with_vector", false}});
    ASSERT_EQ(fused.status, 200) << fused.body;
    const Json fused_points = fused.body["result"]["points"];
    EXPECT_EQ(ids_of(fused_points), (std::vector<Json>{a, b}));
    // The fused score comes from the rank alone: about 0.0164 for a, although its cosine with (1,
    // 0.1) is about 0.995.
    EXPECT_DOUBLE_EQ(fused_points[0]["score"].get<double>(), static_cast<float>(1.0 / 61.0));

    // A point without the asked vector is not a hit; a vector name the collection lacks is refused.
    const Answer pools = call(server, "POST", "/collections/semantique/points/query",
                              Json{{"query", {1.0, 0.0, 0.0}}, {"using", "vector_pool"}, {"limit", 5}});
    EXPECT_EQ(ids_of(pools.body["result"]["points"]), (std::vector<Json>{pool}));
    EXPECT_EQ(call(server, "POST", "/collections/semantique/points/query",
                   Json{{"query", {1.0, 0.0}}, {"using", "vector_autre"}, {"limit", 5}})
                  .status,
              400);
    EXPECT_EQ(
        call(server, "POST", "/collections/semantique/points/query", Json{{"query", {1.0, 0.0}}, {"limit", 5}}).status,
        400);  // no unnamed vector here
    for (const auto& problem : qdrant_contract_problems(server)) ADD_FAILURE() << problem;
}

TEST(QdrantStandIn, FaultsAndRequestLog) {
    QdrantStandIn server;
    server.create_collection("mots", 2);
    // With on_call = 2 the fault hits the second info request alone; the first and third must
    // succeed.
    server.inject(test_support::ROUTE_INFO, {.status = 500, .on_call = 2});
    server.inject(test_support::ROUTE_LIST, {.not_json = true});

    EXPECT_EQ(call(server, "GET", "/collections/mots").status, 200);
    const Answer second = call(server, "GET", "/collections/mots");
    EXPECT_EQ(second.status, 500);
    EXPECT_TRUE(second.body["status"]["error"].is_string());
    EXPECT_EQ(call(server, "GET", "/collections/mots").status, 200);

    // Sent without call(), whose parsing would throw on this body. The status is still 200, so a
    // client cannot detect this fault from the status.
    const HttpResponse not_json = HttpClient().send({.url = server.url() + "/collections", .timeout = 5s});
    EXPECT_EQ(not_json.status, 200);
    EXPECT_THROW(parse_json(not_json.body), JsonParseError);

    // The not-JSON fault has to go first, as the next list request passes through call() and must
    // parse. The request log is untouched: the list count below still includes the earlier
    // request.
    server.clear_faults();
    server.inject(test_support::ROUTE_LIST, {.delay = 100ms});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call(server, "GET", "/collections").status, 200);
    // Only a lower bound is checked, so a slow machine cannot fail the test. The delay stays far
    // below the 5 s timeout in call().
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

    EXPECT_EQ(server.count(test_support::ROUTE_INFO), 3U);
    EXPECT_EQ(server.count(test_support::ROUTE_LIST), 2U);
    // The log is in order of arrival and counts from 0, so entry 1 is the second request, and it
    // records the injected 500 as its status.
    const auto logged = server.requests(test_support::ROUTE_INFO);
    EXPECT_EQ(logged[1].collection, "mots");
    EXPECT_EQ(logged[1].target, "/collections/mots");
    EXPECT_EQ(logged[1].status, 500);
    server.clear_requests();
    EXPECT_TRUE(server.requests().empty());

    // A stopped stand-in refuses connections.
    const std::string url = server.url();
    server.stop();
    // No answer is expected at all, so call() would not do: it records a failure for any request
    // left unanswered.
    EXPECT_EQ(HttpClient().send({.url = url + "/collections", .timeout = 5s}).failure, HttpFailure::unreachable);
}

// The other tests pass when the checker returns no problems, so a checker that never found any
// would make them pass for nothing. The cases here that must not conform guard against that.
TEST(QdrantContract, CheckerFindsRealFaults) {
    const auto& api = test_support::OpenApiContract::qdrant("openapi-v1.16.json");
    // Near misses sit beside valid bodies: 8.0 is refused where an integer is due, "cosine"
    // differs from "Cosine" only by case, and an unknown filter key counts as a problem instead of
    // being ignored.
    const struct {
        const char* label;
        const char* method;
        const char* target;
        Json body;
        bool conforms;
    } cases[] = {
        {"search", "POST", "/collections/x/points/search", search_body({0.5, 0.5}, 8), true},
        {"search without limit", "POST", "/collections/x/points/search", {{"vector", {0.5}}}, false},
        {"limit as a real", "POST", "/collections/x/points/search", {{"vector", {0.5}}, {"limit", 8.0}}, false},
        {"upsert",
         "PUT",
         "/collections/x/points?wait=true",
         {{"points", {{{"id", 14993755918895452896ULL}, {"vector", {0.5}}, {"payload", {{"a", 1}}}}}}},
         true},
        {"negative id", "PUT", "/collections/x/points", {{"points", {{{"id", -3}, {"vector", {0.5}}}}}}, false},
        {"id not a UUID", "PUT", "/collections/x/points", {{"points", {{{"id", "x"}, {"vector", {0.5}}}}}}, false},
        {"create", "PUT", "/collections/x", {{"vectors", {{"size", 256}, {"distance", "Cosine"}}}}, true},
        {"unknown distance", "PUT", "/collections/x", {{"vectors", {{"size", 256}, {"distance", "cosine"}}}}, false},
        {"filter with a typo",
         "POST",
         "/collections/x/points/delete",
         {{"filter", {{"mustnt", Json::array()}}}},
         false},
        {"index", "PUT", "/collections/x/index", {{"field_name", "type"}, {"field_schema", "keyword"}}, true},
        {"no such route", "POST", "/collections/x/points/nowhere", Json::object(), false},
    };
    for (const auto& c : cases) {
        const auto problems = api.request_problems(c.method, c.target, c.body);
        // Any problem is enough for a case that must not conform; which one is not checked. The
        // empty() test in the message also keeps front() from being called on an empty list.
        EXPECT_EQ(problems.empty(), c.conforms) << c.label << (problems.empty() ? "" : ": " + problems.front());
    }
    // The later API document has no search route, which matches the bare 404 of the query_only
    // flavour.
    EXPECT_FALSE(
        test_support::OpenApiContract::qdrant("openapi-v1.19.json").has_route("POST", "/collections/x/points/search"));
}

}  // namespace
}  // namespace morlisse
