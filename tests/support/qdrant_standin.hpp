// An in-memory vector server for tests that answers the REST calls the program makes, in the real server's wire
// format, on 127.0.0.1 and a port the system picks (never a fixed one). It holds collections with one unnamed vector
// or with named vectors (cosine distance only), payload indexes and points with ids as unsigned 64-bit numbers or
// UUID texts, and it searches every point of a collection (no index) with the filters callers send ("must",
// "must_not", "should", nested filters; "match" on a value, "any" or "except"; "has_id").
//
//   QdrantStandIn server;                                   // the line with "points/search"
//   QdrantStandIn current(QdrantFlavour::query_only);       // "points/search" answers 404, "points/query" serves
//   server.create_collection("lexique_valide", 256);
//   server.inject("POST /collections/{name}/points/search", {.status = 500, .on_call = 2});
//   ... point the client at server.url() ...
//   server.count("PUT /collections/{name}/points")          // requests received on that route
//
// Routes are named by method and path template, as in ROUTE_* below. Every request is logged when it arrives, with
// the stand-in's answer once it is sent (see requests()). Faults replace or delay the answer of one route: a status
// with the real server's error body, a delay before the answer (cut short when the stand-in stops), or a 200 answer
// whose body is not JSON; a fault may hit every call or only the n-th one counted from the moment it is injected.
//
// Differences from the real server that tests may meet: scores are exact cosine similarities rounded to single
// precision like the server's; fused queries ("fusion": "rrf") score 1 / (60 + rank), rank counted from 1; points
// are stored normalised, as the server stores cosine vectors. Anything the stand-in does not know (another
// distance, another query kind, another condition) is answered 400 with a message that says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"

namespace morlisse::test_support {

enum class QdrantFlavour {
    search_and_query,  // the 1.16 line: "points/search" and "points/query"
    query_only,        // the 1.19 line and later: "points/search" is gone (404)
};

inline constexpr std::string_view ROUTE_LIST = "GET /collections";
inline constexpr std::string_view ROUTE_INFO = "GET /collections/{name}";
inline constexpr std::string_view ROUTE_CREATE = "PUT /collections/{name}";
inline constexpr std::string_view ROUTE_DROP = "DELETE /collections/{name}";
inline constexpr std::string_view ROUTE_INDEX = "PUT /collections/{name}/index";
inline constexpr std::string_view ROUTE_UPSERT = "PUT /collections/{name}/points";
inline constexpr std::string_view ROUTE_DELETE_POINTS = "POST /collections/{name}/points/delete";
inline constexpr std::string_view ROUTE_SEARCH = "POST /collections/{name}/points/search";
inline constexpr std::string_view ROUTE_QUERY = "POST /collections/{name}/points/query";

struct StandInFault {
    int status = 0;                      // answer this status with an error body; 0: no status fault
    std::chrono::milliseconds delay{0};  // wait before answering
    bool not_json = false;               // answer 200 with a body that is not JSON
    int on_call = 0;                     // only the n-th call from now (1-based); 0: every call
};

struct StandInRequest {
    std::string method;
    std::string route;       // one of ROUTE_*, or "<method> <path>" for a path the server does not know
    std::string collection;  // the collection named in the path (decoded), empty for the list
    std::string target;      // path and query as sent
    std::string body;
    int status = 0;       // the answer's status; 0 while the answer is not sent yet
    std::string answer;   // the answer's body
    int client_port = 0;  // the caller's port: one port for the requests of one kept-alive connection
};

// Kept-alive connections cost the stand-in's stop up to a second (its idle connections close on their own time),
// so by default it closes each connection after one answer, which the clients handle as they would any closed
// connection. Tests of connection reuse and the benchmarks turn keep-alive on.
struct StandInOptions {
    bool keep_alive = false;
};

class QdrantStandIn {
public:
    explicit QdrantStandIn(QdrantFlavour flavour = QdrantFlavour::search_and_query, StandInOptions options = {});
    ~QdrantStandIn();
    QdrantStandIn(const QdrantStandIn&) = delete;
    QdrantStandIn& operator=(const QdrantStandIn&) = delete;

    // "http://127.0.0.1:<port>", no trailing slash.
    const std::string& url() const;
    QdrantFlavour flavour() const;
    // Stops listening and ends every delayed answer; later connections are refused. Idempotent.
    void stop();

    // ---- State, set up and read without HTTP ----
    // A collection with one unnamed vector, or with these named vectors, all with the cosine distance.
    void create_collection(const std::string& name, std::int64_t size);
    void create_collection(const std::string& name,
                           const std::vector<std::pair<std::string, std::int64_t>>& named_sizes);
    // Stores one point {"id", "vector", "payload"} as an upsert would (replacing the same id); throws
    // std::invalid_argument when the server would refuse it.
    void upsert(const std::string& name, const Json& point);
    // Collection names in creation order.
    std::vector<std::string> collections() const;
    bool has_collection(const std::string& name) const;
    // The "vectors" member of the collection's configuration: {"size", "distance"} or one such object per name.
    Json vectors_config(const std::string& name) const;
    // field name -> schema as the index request gave it, in creation order.
    Json payload_indexes(const std::string& name) const;
    std::size_t point_count(const std::string& name) const;
    // {"id", "vector", "payload"} as stored (vectors normalised); nothing when absent.
    std::optional<Json> point(const std::string& name, const Json& id) const;
    // Every point in storage order (an upsert keeps a replaced point's place).
    std::vector<Json> points(const std::string& name) const;

    // ---- Faults ----
    void inject(std::string_view route, StandInFault fault);
    void clear_faults();

    // ---- Request log ----
    std::vector<StandInRequest> requests() const;
    std::vector<StandInRequest> requests(std::string_view route) const;
    std::size_t count(std::string_view route) const;
    void clear_requests();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// An address where nothing listens: a loopback port bound and released at once, so connections are refused.
std::string refused_url();

}  // namespace morlisse::test_support
