// An Ollama model server for tests: "GET /api/tags" and "POST /api/embed" as the real server answers them, on
// 127.0.0.1 and a port the system picks. Its embeddings are deterministic: the signed hashed n-gram vector of each
// input (so texts that share words are close), of the size given.
//
//   OllamaStandIn ollama(16);
//   ollama.inject(OLLAMA_EMBED, {.status = 404});            // 404 with an empty body
//   ollama.inject(OLLAMA_EMBED, {.drop_one = true});         // one embedding fewer than inputs
//   ollama.inject(OLLAMA_EMBED, {.status = 503, .on_call = 3});  // the third embed request from now only
//   ... point the service at ollama.url() ...
//   ollama.count(OLLAMA_EMBED)
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morlisse::test_support {

inline constexpr std::string_view OLLAMA_TAGS = "GET /api/tags";
inline constexpr std::string_view OLLAMA_EMBED = "POST /api/embed";

struct OllamaFault {
    int status = 0;                      // answer this status with an empty body; 0: no status fault
    std::chrono::milliseconds delay{0};  // wait before answering (cut short when the stand-in stops)
    bool not_json = false;               // answer 200 with a body that is not JSON
    bool drop_one = false;               // answer one embedding fewer than there were inputs
    int on_call = 0;                     // only the n-th call from now (1-based); 0: every call
};

struct OllamaRequest {
    std::string route;  // OLLAMA_TAGS, OLLAMA_EMBED or "<method> <path>"
    std::string body;
    int status = 0;
};

class OllamaStandIn {
public:
    explicit OllamaStandIn(std::int64_t dimensions = 16);
    ~OllamaStandIn();
    OllamaStandIn(const OllamaStandIn&) = delete;
    OllamaStandIn& operator=(const OllamaStandIn&) = delete;

    const std::string& url() const;
    void stop();

    // Faults apply to every later call of the route until cleared.
    void inject(std::string_view route, OllamaFault fault);
    void clear_faults();

    std::vector<OllamaRequest> requests() const;
    std::size_t count(std::string_view route) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace morlisse::test_support
