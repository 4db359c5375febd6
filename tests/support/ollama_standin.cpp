/*
 * Runs a small HTTP server on a loopback port that answers two model-server routes and can be told
 * to misbehave. Each GET or POST passes through State::handle, which picks the injected fault if
 * one applies, builds the answer and logs the request with its final status. The test thread and
 * the server's threads share the faults, the log and the stop flag under one mutex. Stopping first
 * wakes delayed answers, then ends the server and joins its listener thread.
 */
#include "support/ollama_standin.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "morlisse/base/json_io.hpp"
#include "morlisse/vector_hints/vectorizer.hpp"

namespace morlisse::test_support {

struct OllamaStandIn::State {
    std::int64_t dimensions = 16;
    std::string url;
    httplib::Server server;
    std::thread listener;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    struct Injected {
        OllamaFault fault;
        int calls = 0;  // calls of the route since the fault was injected
    };
    // Keyed by "<method> <path>", with one fault at most for a route.
    std::map<std::string, Injected, std::less<>> faults;
    std::vector<OllamaRequest> log;

    void handle(const httplib::Request& request, httplib::Response& response) {
        const std::string route = request.method + " " + request.path;
        std::unique_lock lock(mutex);
        // A copy, because the delay below releases the lock and the test may then replace or clear
        // the injected fault.
        OllamaFault fault;
        if (auto found = faults.find(route); found != faults.end()) {
            Injected& injected = found->second;
            ++injected.calls;
            // With on_call = 3, calls 1 and 2 are answered normally, call 3 gets the fault, and
            // call 4 is normal again.
            if (injected.fault.on_call == 0 || injected.fault.on_call == injected.calls) fault = injected.fault;
        }
        // The wait gives up the mutex, so other requests and the test's own calls go on during the
        // delay.
        if (fault.delay.count() > 0) wake.wait_for(lock, fault.delay, [&] { return stopping; });

        int status = 200;
        std::string body;
        // A status fault wins over not_json and leaves the body empty, unlike the 404 for an
        // unknown route, which has a text body.
        if (fault.status != 0) {
            status = fault.status;
        } else if (fault.not_json) {
            body = "<html>not a model server</html>";
        } else if (route == OLLAMA_TAGS) {
            body = R"({"models":[{"name":"nomic-embed-text:latest","model":"nomic-embed-text:latest"}]})";
        } else if (route == OLLAMA_EMBED) {
            try {
                const Json input = parse_json(request.body);
                const Json* texts = json_find(input, "input");
                const Json* model = json_find(input, "model");
                if (texts == nullptr || !texts->is_array() || model == nullptr || !model->is_string()) {
                    throw std::invalid_argument("missing model or input");
                }
                const HashedNgramVectorizer vectorizer(dimensions);
                Json embeddings = Json::array();
                // An input that is not a string throws here and ends as a 400, like a body that
                // does not parse.
                for (const Json& text : *texts) embeddings.push_back(vectorizer.encode(text.get<std::string>()));
                if (fault.drop_one && !embeddings.empty()) embeddings.erase(embeddings.size() - 1);
                Json answer = Json::object();
                json_append_member(answer, "model", *model);
                json_append_member(answer, "embeddings", std::move(embeddings));
                body = dump_json_compact(answer);
            } catch (const std::exception& error) {
                status = 400;
                body = R"({"error":"invalid request"})";
            }
        } else {
            status = 404;
            body = "404 page not found";
        }
        // Logged after the delay, so a delayed request is not counted until its answer is settled.
        log.push_back({route, request.body, status});
        lock.unlock();
        response.status = status;
        if (!body.empty()) response.set_content(body, "application/json; charset=utf-8");
    }
};

OllamaStandIn::OllamaStandIn(std::int64_t dimensions) : state_(std::make_unique<State>()) {
    state_->dimensions = dimensions;
    httplib::Server& server = state_->server;
    // One request per connection, so that no idle kept-alive connection holds up the shutdown.
    server.set_keep_alive_max_count(1);
    State* state = state_.get();
    const auto handler = [state](const httplib::Request& request, httplib::Response& response) {
        state->handle(request, response);
    };
    // Catch-all patterns let handle() answer and log unknown paths too.
    server.Get(".*", handler);
    server.Post(".*", handler);
    // Binding before the thread starts makes the port known for url() and reports a failure in the
    // constructor.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("the Ollama stand-in could not bind a loopback port");
    state_->url = "http://127.0.0.1:" + std::to_string(port);
    // The constructor returns only once the server runs, so a test can connect, or stop it,
    // straight away.
    state_->listener = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

OllamaStandIn::~OllamaStandIn() { stop(); }

const std::string& OllamaStandIn::url() const { return state_->url; }

void OllamaStandIn::stop() {
    {
        // Set under the mutex so that a handler about to wait cannot miss the wake-up. A second
        // stop(), as from the destructor, finds no thread to join.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server.stop();
    if (state_->listener.joinable()) state_->listener.join();
}

void OllamaStandIn::inject(std::string_view route, OllamaFault fault) {
    std::lock_guard lock(state_->mutex);
    // Replaces an earlier fault of the route and starts its call count again at 0.
    state_->faults.insert_or_assign(std::string(route), State::Injected{fault});
}

void OllamaStandIn::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

std::vector<OllamaRequest> OllamaStandIn::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::size_t OllamaStandIn::count(std::string_view route) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    // Compares the whole route text and counts faulted answers too.
    for (const OllamaRequest& request : state_->log) n += request.route == route ? 1 : 0;
    return n;
}

}  // namespace morlisse::test_support
