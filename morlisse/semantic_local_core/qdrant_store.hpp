// LocalSemanticQdrantStore: the client of the semantic search's collection in a Qdrant server, over its REST
// interface. It finds a reachable server among the configured base URLs, creates the collection with four named
// vectors and thirteen payload indexes (again when the vector size changes), builds the content and pool points,
// writes and deletes points and runs filtered searches on one named vector.
//
//   LocalSemanticQdrantStore store(config);
//   store.ensure_collection(256);
//   store.upsert_points({store.build_chunk_point(chunk, text_vector, context_vector)});
//   std::vector<Json> hits = store.search("content", "vector_text", query, 20, {match_condition("extension", ".md")});
//
// Failures: LocalSemanticQdrantError when no base URL answers; once one is chosen, HttpTransportError for an
// exchange that got no answer and HttpStatusError for a status the operation does not accept. Nothing is retried.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/http/http_client.hpp"
#include "morlisse/semantic_local_core/config.hpp"
#include "morlisse/semantic_local_core/models.hpp"
#include "morlisse/semantic_local_core/semantic_errors.hpp"

namespace morlisse {

inline constexpr std::array<std::string_view, 4> QDRANT_NAMED_VECTORS{"vector_text", "vector_context", "vector_pool",
                                                                      "vector_transversal"};

struct PayloadIndex {
    std::string_view field;
    std::string_view schema;
};

inline constexpr std::array<PayloadIndex, 13> PAYLOAD_INDEXES{{
    {"kind", "keyword"},
    {"profile_name", "keyword"},
    {"file_id", "keyword"},
    {"path", "keyword"},
    {"filename", "keyword"},
    {"extension", "keyword"},
    {"folder", "keyword"},
    {"penseur", "keyword"},
    {"hashtag", "keyword"},
    {"semantic_version", "keyword"},
    {"chunk_index", "integer"},
    {"mtime", "float"},
    {"size", "integer"},
}};

// {"key": key, "match": {"value": value}}.
Json match_condition(std::string_view key, const Json& value);

class LocalSemanticQdrantStore {
public:
    explicit LocalSemanticQdrantStore(std::shared_ptr<LocalSemanticConfig> config,
                                      std::shared_ptr<const HttpClient> http = nullptr);

    // The first candidate whose "/collections" answers 2xx, probed once for the store's life.
    const std::string& base_url();
    // base_url() + "/collections/" + the collection name.
    std::string collection_url();

    // Creates the collection when missing, recreates it when its named vectors are missing or of another size
    // (every point is lost then), and makes sure of the payload indexes. Returns true when it (re)created it.
    bool ensure_collection(std::int64_t vector_size);
    void ensure_payload_indexes();
    // One waiting request for all points; none for an empty list.
    void upsert_points(const std::vector<Json>& points);
    // One waiting delete; a missing collection is not an error.
    void delete_points_by_filter(const Json& filter);
    // The scored points ({"id", "score", "payload", ...}) of a filtered search on one named vector: "kind",
    // "profile_name" and "semantic_version" match, then the extra conditions.
    std::vector<Json> search(std::string_view kind, std::string_view vector_name, const std::vector<double>& query_vector,
                             std::int64_t limit, const std::vector<Json>& extra_filter = {});

    Json build_chunk_point(const FileChunk& chunk, const std::vector<double>& vector_text,
                           const std::vector<double>& vector_context) const;
    Json build_penseur_pool_point(std::string_view penseur, const std::vector<std::string>& hashtags,
                                  std::int64_t file_count, std::int64_t content_count, double updated_at,
                                  const std::vector<double>& vector_pool) const;
    Json build_hashtag_pool_point(std::string_view hashtag, const std::vector<std::string>& penseurs,
                                  std::int64_t file_count, std::int64_t content_count, double updated_at,
                                  const std::vector<double>& vector_transversal) const;

    void delete_file_points(std::string_view file_id);
    // Deletes the pool points of the profile whose penseur, then hashtag, is not among the active ones.
    void sync_pool_tombstones(const std::vector<std::string>& active_penseurs,
                              const std::vector<std::string>& active_hashtags);

private:
    enum class Timeouts { read, write };
    HttpResponse call(std::string method, const std::string& path, std::optional<Json> body, Timeouts timeouts);
    // The answer, or the status error when its status is not 2xx and not among `accepted`.
    HttpResponse checked(HttpResponse answer, std::initializer_list<long> accepted = {});
    void create_collection(std::int64_t vector_size);
    std::optional<std::vector<Json>> read_points(const HttpResponse& answer) const;

    std::shared_ptr<LocalSemanticConfig> config_;
    std::shared_ptr<const HttpClient> http_;
    std::string collection_;
    std::vector<std::string> candidates_;
    std::optional<std::string> chosen_;
};

}  // namespace morlisse
