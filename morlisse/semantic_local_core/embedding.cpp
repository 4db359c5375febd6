/*
 * Turns texts and queries into vectors, through an Ollama server over HTTP or by local hashing,
 * and moves from the first to the second when Ollama fails. build_embedding_service returns the
 * hashed service alone when the settings name it, and otherwise a resilient service that wraps
 * both. All of them share one configuration record. A switch to the fallback rewrites and saves
 * that record, and the resilient service does not go back afterwards. Texts are cut to
 * max_doc_chars and queries to max_query_chars before they are embedded.
 */
#include "morlisse/semantic_local_core/embedding.hpp"

#include <chrono>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/semantic_local_core/vector_builders.hpp"

namespace morlisse {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds OLLAMA_CONNECT_TIMEOUT = 2000ms;
constexpr std::chrono::milliseconds OLLAMA_READ_TIMEOUT = 180000ms;
constexpr std::size_t BODY_EXCERPT_CHARS = 260;

// Both outcomes use the same four members, so a reader of runtime_info need not test which service
// answered. The reason is empty while no fallback is active.
Json info(std::string_view backend, const std::string& model, bool fallback_active, const std::string& reason) {
    Json object = Json::object();
    json_append_member(object, "backend", std::string(backend));
    json_append_member(object, "model", model);
    json_append_member(object, "fallback_active", fallback_active);
    json_append_member(object, "fallback_reason", reason);
    return object;
}

// "['http://a', 'http://b']", as the candidates are listed in the messages.
std::string candidate_list(const std::vector<std::string>& candidates) {
    std::string text = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) text += ", ";
        text += "'" + candidates[i] + "'";
    }
    return text + "]";
}

// The body as one line, cut: "n/a" when nothing is left.
std::string body_excerpt(std::string_view body) {
    std::string line;
    // The body may be any bytes, so it is made valid UTF-8 before it is split. The excerpt goes
    // into an error message, which can end up as the fallback reason in runtime_info.
    for (const std::string& piece : split_ws(utf8_sanitize(body))) {
        if (!line.empty()) line += ' ';
        line += piece;
    }
    line = utf8_substr(line, 0, BODY_EXCERPT_CHARS);
    return line.empty() ? "n/a" : line;
}

HttpRequest ollama_request(std::string method, std::string url, std::optional<std::string> body = std::nullopt) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(body);
    // The overall limit is the sum, 182 seconds, so that time spent connecting does not eat into
    // the 180 seconds meant for the answer.
    request.timeout = OLLAMA_CONNECT_TIMEOUT + OLLAMA_READ_TIMEOUT;
    request.connect_timeout = OLLAMA_CONNECT_TIMEOUT;
    return request;
}

// Checks every element itself, so that a malformed embedding raises LocalSemanticEmbeddingError,
// the type on which ResilientEmbeddingService switches, and not an error of the JSON library.
Vector numbers_of(const Json& vector) {
    if (!vector.is_array()) throw LocalSemanticEmbeddingError("Ollama returned an embedding that is not a list.");
    Vector out;
    out.reserve(vector.size());
    for (const Json& value : vector) {
        if (!value.is_number()) throw LocalSemanticEmbeddingError("Ollama returned an embedding that is not numeric.");
        out.push_back(value.get<double>());
    }
    return out;
}

}  // namespace

// ---- Ollama ----------------------------------------------------------------------------------------------------------

OllamaEmbeddingService::OllamaEmbeddingService(std::shared_ptr<LocalSemanticConfig> config,
                                               std::shared_ptr<const HttpClient> http)
    : config_(std::move(config)), http_(http ? std::move(http) : std::make_shared<const HttpClient>()) {
    // Normalising comes first because the model and the URLs are copied here. A later change of
    // the shared record, such as the one a fallback makes, does not alter the model or the servers
    // this service asks.
    config_->normalize();
    model_ = config_->embedding_model;
    candidates_ = config_->ollama_urls;
}

// Probes the candidates in order and remembers the first that answers with success, so later calls
// send no probe. A failed round is not remembered: the next call tries the whole list again. A
// chosen server is kept even if it stops answering later.
const std::string& OllamaEmbeddingService::base_url() {
    if (chosen_) return *chosen_;
    for (const std::string& candidate : candidates_) {
        const HttpResponse answer = http_->send(ollama_request("GET", candidate + "/api/tags"));
        if (answer.succeeded()) {
            chosen_ = candidate;
            return *chosen_;
        }
    }
    throw LocalSemanticEmbeddingError("Ollama embedding service unreachable for candidates=" +
                                      candidate_list(candidates_));
}

std::vector<Vector> OllamaEmbeddingService::embed_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> cleaned;
    cleaned.reserve(texts.size());
    for (const std::string& text : texts) cleaned.push_back(normalize_embedding_text(text, config_->max_doc_chars));
    // Returning before base_url means that an empty list costs no request and succeeds even when
    // no server is reachable.
    if (cleaned.empty()) return {};
    const std::string url = base_url() + "/api/embed";
    Json body = Json::object();
    json_append_member(body, "model", model_);
    json_append_member(body, "input", cleaned);
    const HttpResponse answer = http_->send(ollama_request("POST", url, dump_json_compact(body)));
    // No answer at all and a refused request are reported with different exception types; only the
    // second has a status and a body to quote.
    if (!answer.answered()) throw HttpTransportError("Ollama embed request failed: " + answer.describe());
    if (!answer.succeeded()) {
        throw LocalSemanticEmbeddingError("Ollama embed rejected input: status=" + std::to_string(answer.status) +
                                          " body=" + body_excerpt(answer.body));
    }
    const Json document = parse_json(answer.body);
    const Json* embeddings = json_find(document, "embeddings");
    // Vectors are matched to texts by position, so a short or long list cannot be used. An absent
    // or non-array member counts as 0, and since at least one text was sent, passing the check
    // also proves that the pointer dereferenced below is not null.
    const std::size_t count = embeddings != nullptr && embeddings->is_array() ? embeddings->size() : 0;
    if (count != cleaned.size()) {
        throw LocalSemanticEmbeddingError("Ollama returned " + std::to_string(count) + " embeddings for " +
                                          std::to_string(cleaned.size()) + " inputs.");
    }
    std::vector<Vector> vectors;
    vectors.reserve(count);
    for (const Json& vector : *embeddings) vectors.push_back(numbers_of(vector));
    return vectors;
}

Vector OllamaEmbeddingService::embed_query(std::string_view text) {
    // The query takes the path of a one-element list, so it is also normalised and cut to
    // max_doc_chars. With the defaults, 500 and 4000, the query limit is the one that decides.
    std::vector<Vector> vectors = embed_texts({truncate_text(text, config_->max_query_chars)});
    if (vectors.empty()) throw LocalSemanticEmbeddingError("Unable to vectorize query.");
    return std::move(vectors.front());
}

Json OllamaEmbeddingService::runtime_info() const { return info("ollama", config_->embedding_model, false, ""); }

// ---- Hashed ----------------------------------------------------------------------------------------------------------

HashedEmbeddingService::HashedEmbeddingService(std::shared_ptr<LocalSemanticConfig> config)
    : config_(std::move(config)), vectorizer_(config_->normalize().hashed_vector_size) {}

std::vector<Vector> HashedEmbeddingService::embed_texts(const std::vector<std::string>& texts) {
    std::vector<Vector> vectors;
    vectors.reserve(texts.size());
    for (const std::string& text : texts) {
        vectors.push_back(vectorizer_.encode(normalize_embedding_text(text, config_->max_doc_chars)));
    }
    return vectors;
}

// Here the query is only cut; it does not pass through normalize_embedding_text as the texts do.
Vector HashedEmbeddingService::embed_query(std::string_view text) {
    return vectorizer_.encode(truncate_text(text, config_->max_query_chars));
}

Json HashedEmbeddingService::runtime_info() const { return info("hashed", model(), false, ""); }

// ---- Resilient -------------------------------------------------------------------------------------------------------

ResilientEmbeddingService::ResilientEmbeddingService(std::shared_ptr<LocalSemanticConfig> config,
                                                     std::unique_ptr<EmbeddingService> primary,
                                                     std::unique_ptr<EmbeddingService> fallback)
    : config_(std::move(config)), primary_(std::move(primary)), fallback_(std::move(fallback)) {
    config_->normalize();
    model_ = primary_->model();
}

// One call never mixes the two services: when the primary fails, the fallback embeds the whole
// list again. Only LocalSemanticEmbeddingError, or a type derived from it, causes the switch; any
// other exception reaches the caller and leaves the primary active.
std::vector<Vector> ResilientEmbeddingService::embed_texts(const std::vector<std::string>& texts) {
    if (!switched_) {
        try {
            return primary_->embed_texts(texts);
        } catch (const LocalSemanticEmbeddingError& error) {
            activate_fallback(error);
        }
    }
    return fallback_->embed_texts(texts);
}

// Shares the switch with embed_texts, so a failed query also sends all later texts to the
// fallback, and the reverse.
Vector ResilientEmbeddingService::embed_query(std::string_view text) {
    if (!switched_) {
        try {
            return primary_->embed_query(text);
        } catch (const LocalSemanticEmbeddingError& error) {
            activate_fallback(error);
        }
    }
    return fallback_->embed_query(text);
}

Json ResilientEmbeddingService::runtime_info() const {
    if (switched_) return info("hashed", fallback_->model(), true, fallback_reason_);
    return info("ollama", primary_->model(), false, "");
}

// Changes the state in memory before saving, so the file receives the new backend and a failed
// save cannot undo the switch. The message is copied because the exception ends with its handler.
// Once saved, "hashed" makes build_embedding_service skip Ollama for a record loaded from that
// file, until the setting is changed.
void ResilientEmbeddingService::activate_fallback(const LocalSemanticEmbeddingError& error) {
    switched_ = true;
    fallback_reason_ = error.what();
    model_ = fallback_->model();
    config_->embedding_backend = "hashed";
    config_->embedding_model = fallback_->model();
    try {
        config_->save();
    } catch (const std::exception&) {
        // The switch holds for this service either way; only later engines would not know of it.
    }
}

std::unique_ptr<EmbeddingService> build_embedding_service(std::shared_ptr<LocalSemanticConfig> config,
                                                          std::shared_ptr<const HttpClient> http) {
    // Any backend name other than "hashed" leads to the resilient service. Building sends no
    // request; the server is first contacted when something is embedded.
    config->normalize();
    if (config->embedding_backend == "hashed") return std::make_unique<HashedEmbeddingService>(config);
    auto primary = std::make_unique<OllamaEmbeddingService>(config, std::move(http));
    auto fallback = std::make_unique<HashedEmbeddingService>(config);
    return std::make_unique<ResilientEmbeddingService>(config, std::move(primary), std::move(fallback));
}

}  // namespace morlisse
