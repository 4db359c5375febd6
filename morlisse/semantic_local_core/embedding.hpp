// The embedding services of the semantic search: every vector of its collection and every query vector comes from
// one of them. OllamaEmbeddingService asks an Ollama server; HashedEmbeddingService computes local signed hashed
// character n-gram vectors and needs no server; ResilientEmbeddingService starts with Ollama and, at the first
// embedding failure, switches for good to the hashed vectors and records the switch in the settings file.
//
//   auto config = std::make_shared<LocalSemanticConfig>(LocalSemanticConfig::load());
//   std::unique_ptr<EmbeddingService> service = build_embedding_service(config);
//   std::vector<std::vector<double>> vectors = service->embed_texts({"premier texte", "second texte"});
//   service->runtime_info();   // {"backend": "ollama", "model": ..., "fallback_active": false, "fallback_reason": ""}
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/http/http_client.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/semantic_errors.hpp"
#include "morlisse/vector_hints/vectorizer.hpp"

namespace morlisse {

using Vector = std::vector<double>;

class EmbeddingService {
public:
    virtual ~EmbeddingService() = default;
    virtual std::string model() const = 0;
    // One vector per text, in order; nothing for no text.
    virtual std::vector<Vector> embed_texts(const std::vector<std::string>& texts) = 0;
    virtual Vector embed_query(std::string_view text) = 0;
    // {"backend", "model", "fallback_active", "fallback_reason"}.
    virtual Json runtime_info() const = 0;
};

class OllamaEmbeddingService : public EmbeddingService {
public:
    explicit OllamaEmbeddingService(std::shared_ptr<LocalSemanticConfig> config,
                                    std::shared_ptr<const HttpClient> http = nullptr);

    std::string model() const override { return model_; }
    // Throws LocalSemanticEmbeddingError (no server, refused input, wrong count), HttpTransportError (the embed
    // request itself failed) and JsonParseError (an answer that is not JSON).
    std::vector<Vector> embed_texts(const std::vector<std::string>& texts) override;
    Vector embed_query(std::string_view text) override;
    Json runtime_info() const override;

    // The chosen server: the first candidate whose "/api/tags" answers 2xx, probed once for the service's life.
    const std::string& base_url();

private:
    std::shared_ptr<LocalSemanticConfig> config_;
    std::shared_ptr<const HttpClient> http_;
    std::string model_;
    std::vector<std::string> candidates_;
    std::optional<std::string> chosen_;
};

class HashedEmbeddingService : public EmbeddingService {
public:
    explicit HashedEmbeddingService(std::shared_ptr<LocalSemanticConfig> config);

    std::string model() const override { return "hashed-ngram-local"; }
    std::vector<Vector> embed_texts(const std::vector<std::string>& texts) override;
    Vector embed_query(std::string_view text) override;
    Json runtime_info() const override;

private:
    std::shared_ptr<LocalSemanticConfig> config_;
    HashedNgramVectorizer vectorizer_;
};

class ResilientEmbeddingService : public EmbeddingService {
public:
    ResilientEmbeddingService(std::shared_ptr<LocalSemanticConfig> config, std::unique_ptr<EmbeddingService> primary,
                              std::unique_ptr<EmbeddingService> fallback);

    std::string model() const override { return model_; }
    std::vector<Vector> embed_texts(const std::vector<std::string>& texts) override;
    Vector embed_query(std::string_view text) override;
    Json runtime_info() const override;

    bool switched() const { return switched_; }

private:
    void activate_fallback(const LocalSemanticEmbeddingError& error);

    std::shared_ptr<LocalSemanticConfig> config_;
    std::unique_ptr<EmbeddingService> primary_;
    std::unique_ptr<EmbeddingService> fallback_;
    bool switched_ = false;
    std::string fallback_reason_;
    std::string model_;
};

// HashedEmbeddingService when `embedding_backend` is "hashed"; otherwise Ollama with the hashed fallback.
std::unique_ptr<EmbeddingService> build_embedding_service(std::shared_ptr<LocalSemanticConfig> config,
                                                          std::shared_ptr<const HttpClient> http = nullptr);

}  // namespace morlisse
