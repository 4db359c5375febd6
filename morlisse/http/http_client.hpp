// Requests to the HTTP servers the program talks to on this machine or the network (the vector server, the
// embedding server), over libcurl. A transport failure comes back as a value, never as an exception: "timed out"
// (the server is there but slow), "unreachable" (nothing answers at that address) and the other failures are told
// apart, and an answer of any status is an answer.
//
//   HttpClient http;
//   HttpResponse answer = http.send({.method = "POST",
//                                    .url = base + "/collections/" + http_path_segment(name) + "/points/search",
//                                    .body = R"({"vector": [0.5, 0.5], "limit": 8})",
//                                    .timeout = timeout_from_seconds(0.08)});
//   if (answer.succeeded()) { ... parse_json(answer.body) ... } else { log(answer.describe()); }
//
// Each thread keeps one libcurl handle for its whole life, so the connections it opened stay alive from one request
// to the next (no handshake per key typed). Every client on a thread shares that handle; nothing is shared between
// threads, so a client may be used from any number of threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace morlisse {

enum class HttpFailure {
    none,         // an answer arrived (whatever its status)
    timed_out,    // the time-out ran out before the whole answer arrived
    unreachable,  // no connection: refused, unknown host, no route
    cancelled,    // the caller's cancel flag stopped the exchange
    failed,       // anything else: a malformed address, a connection cut mid-answer, ...
};

std::string_view to_string(HttpFailure failure);

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE, ...
    std::string url;
    // Sent with the content type below when present (even empty); no body at all when absent.
    std::optional<std::string> body = std::nullopt;
    std::string content_type = "application/json";
    // Bounds the whole exchange, from the connection to the last byte of the answer.
    std::chrono::milliseconds timeout{30'000};
    // Bounds the connection alone; absent: the whole time-out.
    std::optional<std::chrono::milliseconds> connect_timeout = std::nullopt;
    // When given, setting it to true stops an exchange in flight within about a second (libcurl looks at it while it
    // waits), and the answer is HttpFailure::cancelled. Checked before the request is sent, too.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    HttpFailure failure = HttpFailure::none;
    long status = 0;    // the answer's status; 0 without an answer
    std::string body;   // the answer's body (possibly partial after a failure)
    std::string error;  // what went wrong in the transport, empty when an answer arrived

    bool answered() const noexcept { return failure == HttpFailure::none; }
    // An answer with a 2xx status.
    bool succeeded() const noexcept { return answered() && status >= 200 && status < 300; }
    // One line for messages and status maps: "HTTP 404: <start of the body>" or "<failure>: <transport error>".
    std::string describe() const;
};

// A time-out in seconds as the clients' settings hold it, rounded up to whole milliseconds and at least one
// (libcurl reads 0 as "no time-out"). Not finite or not positive: std::invalid_argument.
std::chrono::milliseconds timeout_from_seconds(double seconds);

// One path segment of a URL (a collection name, say) with every byte outside the unreserved set
// (letters, digits, "-", ".", "_", "~") percent-encoded: "mes notes/é" -> "mes%20notes%2F%C3%A9".
std::string http_path_segment(std::string_view segment);

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Never throws: every failure, including running out of memory inside libcurl, is in the answer. Tests may put
    // a fake in place of a client by overriding this.
    virtual HttpResponse send(const HttpRequest& request) const noexcept;
};

}  // namespace morlisse
