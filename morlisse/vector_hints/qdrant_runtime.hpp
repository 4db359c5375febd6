// The client of the vector server that the correction engine owns: once per analysed token it answers
// `QdrantHints` (a valid score, an error score and supports for candidate corrections) read from the three
// collections by a nearest-neighbour search on the token's hashed vector, and it keeps the learned-corrections
// collection in step with the learned store (sync and reset). Hints are an extra: whenever the server is off,
// slow, incomplete or wrong, the client answers disabled hints and the engine corrects without them. Nothing here
// throws for a server failure; only the constructor throws, for a malformed setting.
//
//   QdrantRuntime qdrant;                                   // settings from the environment, no request yet
//   QdrantHints hints = qdrant.collect_hints("maisno", {.typed_in_vocab = false, .local_error = 0.4});
//   for (const std::string& key : hints.candidates()) { ... hints.candidate_score(key) ... }
//
// The client speaks the server's REST interface over HTTP (see http_client.hpp): every request of the typing path
// is bounded by QDRANT_TIMEOUT_S (80 ms). When a reachable server lacks the lexicon collections and the
// auto-bootstrap is on (CAMBORIN_QDRANT_AUTO_BOOTSTRAP, or running from an AppImage), the readiness check starts,
// once in the client's life, a background task that builds and uploads all three collections.
//
// Threads: every operation may be called from any thread. The readiness answer, the hint cache, the active URL and
// the vector size are guarded by one lock, the auto-bootstrap state by another, and neither is held across a
// request. The destructor stops a running auto-bootstrap between two requests (or within about a second of an
// upload in flight) and waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/base/ordered_map.hpp"
#include "morlisse/http/http_client.hpp"
#include "morlisse/records/models.hpp"
#include "morlisse/vector_hints/dictionary_builder.hpp"
#include "morlisse/vector_hints/vectorizer.hpp"

namespace morlisse {

// Typed key -> (corrected key -> record), as the learned-corrections store's snapshot_entries gives it.
using LearnedSnapshotEntries = OrderedMap<std::string, OrderedMap<std::string, LearnedCandidate>>;

// One hint answer. Support maps are keyed by normalized_token (lower case, accents stripped).
struct QdrantHints {
    bool enabled = false;
    double valid_score = 0.0;
    double error_score = 0.0;
    OrderedMap<std::string, double> candidate_support;
    OrderedMap<std::string, double> learned_support;
    std::optional<std::string> source_url;

    // Every key of both maps once, by the larger of its two supports, highest first (equal supports keep the
    // maps' order, candidate keys before learned-only keys; callers must not rely on it).
    std::vector<std::string> candidates() const;
    // The candidate (learned) support of normalized_token(candidate); 0.0 when absent.
    double candidate_score(std::string_view candidate) const;
    double learned_score(std::string_view candidate) const;
};

// What the engine knows locally about the token, which decides whether the server is asked at all.
struct HintEvidence {
    bool typed_in_vocab = false;      // the lexicon contains the token
    double local_valid = 0.0;         // the lexicon's sequence validity, 0..1
    double local_error = 0.0;         // the error patterns' improbability, 0..1
    double continuation_score = 0.0;  // how much the token reads as the start of longer lexicon words
};

// The client's settings, read once from the environment.
struct QdrantSettings {
    bool enabled = true;                 // CAMBORIN_QDRANT_RUNTIME
    bool auto_bootstrap = false;         // CAMBORIN_QDRANT_AUTO_BOOTSTRAP (default: running from an AppImage)
    double timeout_s = 0.08;             // QDRANT_TIMEOUT_S: each probe and search request
    std::int64_t query_limit = 8;        // QDRANT_QUERY_LIMIT: hits asked per search
    std::int64_t retry_after_ms = 5000;  // QDRANT_RETRY_AFTER_MS: life of a readiness answer
    std::int64_t cache_ttl_ms = 15000;   // QDRANT_HINT_CACHE_MS: life of a cached hint answer
    std::int64_t min_token_len = 5;      // QDRANT_MIN_TOKEN_LEN: shortest normalized token ever queried
    double sync_timeout_s = 8.0;         // QDRANT_SYNC_TIMEOUT_S: each sync or reset request
    std::int64_t sync_batch_size = 128;  // QDRANT_SYNC_BATCH_SIZE: points per sync request
    double bootstrap_timeout_s = 30.0;   // QDRANT_BOOTSTRAP_TIMEOUT_S: each auto-bootstrap request
    std::int64_t bootstrap_batch_size = 128;  // QDRANT_BOOTSTRAP_BATCH_SIZE (default: the sync batch size)
    // QDRANT_URL then QDRANT_FALLBACK_URL (none unless set), tried in this order.
    std::vector<std::string> base_urls = {"http://127.0.0.1:6333"};
};

inline constexpr std::string_view DEFAULT_QDRANT_URL = "http://127.0.0.1:6333";

// A search the server did not answer within the time-out (request_hits throws it): the server is taken as not ready
// until the next readiness check, so a server that lists its collections but hangs on searches costs the typing
// thread one time-out per readiness answer, not one per search.
class QdrantSearchTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads every setting from the environment. A numeric value that does not parse (or a time-out that is not a
// positive finite number of seconds, or a batch size below 1) throws std::invalid_argument naming the variable.
QdrantSettings qdrant_settings_from_environment();
// The base URLs in order, trailing slashes cut, empty values and repeats dropped.
std::vector<std::string> normalize_base_urls(const std::vector<std::string>& values);

// ---- Hit scoring ----------------------------------------------------------------------------------------------------
// Each function raises the hints by a list of search hits ({"score": number, "payload": {...}}) of one collection;
// every update keeps the larger value, so the order of the hits does not matter. Malformed hits are skipped.

// A score within 0..1 stays; any other s becomes (s + 1) / 2 limited to 0..1 (cosine scores below 0 map below 0.5).
double score_01(double score);
// "word" hits raise valid_score to s and their surface's candidate support to 0.55 s; "prefix" raises valid_score
// to 0.9 s, "syllable" to 0.75 s.
void apply_valid_lexicon_hits(QdrantHints& hints, const Json& hits);
// "generated_error" hits raise error_score to s and their correction's candidate support to 0.78 s;
// "invalid_fragment" raises error_score to 0.86 s.
void apply_probable_error_hits(QdrantHints& hints, const Json& hits);
// "learned_mapping" hits whose correction lies close enough to `token_key` (the normalized typed token) raise the
// correction's learned support (up to 0.72), its candidate support (up to 0.38) and error_score.
void apply_learned_hits(QdrantHints& hints, std::string_view token_key, const Json& hits);

// The vector size in a collection's configuration map: params.vectors.size, or the size of the first named vector
// that has one; absent otherwise (or when it is not a whole number of at least 1).
std::optional<std::int64_t> extract_vector_size(const Json& config);

// Where the auto-bootstrap reads the lexicon and the learned corrections from. The default builds the lexicon of
// the default engine configuration (the standard word list) and names the default learned-corrections file.
using BootstrapSource = std::function<DictionarySource()>;
DictionarySource default_bootstrap_source();

class QdrantRuntime {
public:
    // Reads the settings from the environment (std::invalid_argument for a malformed number). Makes no request and
    // starts no thread.
    QdrantRuntime();
    // `http` carries every request; absent, a client of its own.
    explicit QdrantRuntime(QdrantSettings settings, std::shared_ptr<const HttpClient> http = nullptr);
    // Stops a running auto-bootstrap and waits for it.
    virtual ~QdrantRuntime();
    QdrantRuntime(const QdrantRuntime&) = delete;
    QdrantRuntime& operator=(const QdrantRuntime&) = delete;

    const QdrantSettings& settings() const noexcept { return settings_; }
    bool enabled() const noexcept { return settings_.enabled; }
    // Logical name -> actual name of the three collections, fixed for the client's life.
    const OrderedMap<std::string, std::string>& collection_names() const noexcept { return collection_names_; }

    // Runs the readiness check (which may probe the server) and returns a copy of the vector store status map:
    // enabled, available, active_url, vector_size, collections, reachable, bootstrapping, missing_collections,
    // bootstrap_error, bootstrap_progress, and error in its failure form.
    Json status();

    // Hints for one typed token; disabled hints whenever the server is not asked or cannot answer. Never throws
    // for a server failure. Runs on the caller's thread.
    QdrantHints collect_hints(std::string_view typed, const HintEvidence& evidence = {});

    // Upload of every learned pair into the learned collection. Never throws: {"ok": false, "reason": "disabled"},
    // {"ok": false, "reason": "unavailable"}, {"ok": true, "uploaded", "collection", "url"} or
    // {"ok": false, "error", "collection", "url"}.
    Json sync_learned_snapshot(const LearnedSnapshotEntries& entries);
    // Drop and fresh creation of the learned collection. Never throws; the same maps without "uploaded".
    Json reset_learned_collection();

    // Until when (wall-clock ms) the last readiness answer stands. Writing 0 makes the next check probe at once
    // (the editor does so after it restarted the server).
    std::int64_t status_cache_until_ms() const noexcept { return status_cache_until_ms_.load(); }
    void set_status_cache_until_ms(std::int64_t value) noexcept { status_cache_until_ms_.store(value); }

    std::optional<std::string> active_url() const;
    std::int64_t vector_size() const;

    // Whether an auto-bootstrap task is running. The status map says so only while a required collection is
    // missing: once the task has created both, a probe reports the server available while it still uploads.
    bool bootstrap_running() const;

    // Replaces where the auto-bootstrap reads its data (tests give a small lexicon). Takes effect for a task not
    // started yet.
    void set_bootstrap_source(BootstrapSource source);

protected:
    // ---- Transport: the requests to the server. Each throws on any failure (no connection, time-out, a status of
    // 400 or above, an answer that is not the expected JSON); the callers turn failures into the answers above.

    // GET {base}/collections: the non-empty listed names.
    virtual std::vector<std::string> fetch_collection_names(const std::string& base_url);
    // GET {base}/collections/{name}: the configuration map under result.config.
    virtual Json fetch_collection_config(const std::string& base_url, const std::string& name);
    // The hits of one nearest-neighbour search on the active server (a JSON list).
    virtual Json request_hits(const std::string& base_url, const std::string& collection,
                              const std::vector<double>& vector, std::int64_t limit);
    // Learned-collection maintenance on the active server: the collection ensured then every pair uploaded in
    // batches (the count sent), and the drop then fresh creation of the collection.
    virtual std::int64_t upload_learned_snapshot(const std::string& base_url, const LearnedSnapshotEntries& entries);
    virtual void recreate_learned_collection(const std::string& base_url);

    // Wall-clock milliseconds; the readiness answers and the hint cache are timed by it.
    virtual std::int64_t clock_ms() const;

private:
    struct CachedHints {
        std::int64_t stored_ms = 0;
        QdrantHints hints;
    };
    class PointBatches;

    // The id of a learned pair's point: the first 8 bytes of SHA-1("{typed}->{corrected}"), big-endian. The same pair
    // always gets the same id, so a later sync overwrites its point.
    static std::uint64_t stable_point_id(std::string_view typed_key, std::string_view corrected_key);
    const std::string& actual_name(std::string_view logical_name) const;
    bool ensure_ready();
    Json search(const std::string& collection, const std::vector<double>& vector, std::int64_t limit);
    void refresh_vector_size_from_existing_collection(const std::string& base_url,
                                                      const std::vector<std::string>& listed);
    bool maybe_start_bootstrap(const std::string& base_url, const std::vector<std::string>& missing);
    void bootstrap_missing_collections(const std::string& base_url) noexcept;
    void set_bootstrap_progress(std::string progress);

    // ---- Requests; each throws std::runtime_error naming the request for a transport failure or a refused status.
    HttpResponse exchange(const std::string& method, const std::string& url, std::optional<std::string> body,
                          std::chrono::milliseconds timeout, const std::atomic<bool>* cancel = nullptr) const;
    HttpResponse expect_success(const std::string& method, const std::string& url, std::optional<std::string> body,
                                std::chrono::milliseconds timeout, const std::atomic<bool>* cancel = nullptr) const;
    std::string collection_url(const std::string& base_url, const std::string& name) const;
    void ensure_learned_collection(const std::string& base_url);
    // GET the collection; on 404 create it with the cosine distance. Answers whether it was created.
    bool ensure_collection(const std::string& base_url, const std::string& name, std::int64_t size,
                           std::chrono::milliseconds timeout, const std::atomic<bool>* cancel);
    void ensure_payload_indexes(const std::string& base_url, const std::string& name,
                                const std::vector<std::string>& fields, std::chrono::milliseconds timeout,
                                const std::atomic<bool>* cancel);
    void upload_points(const std::string& base_url, const std::string& name,
                       const std::vector<CollectionPoint>& points);

    void set_vector_size(std::int64_t size);
    void clear_hint_cache();
    Json status_form(bool available, const std::optional<std::string>& url, const std::vector<std::string>& listed,
                     bool reachable, bool bootstrapping, const std::vector<std::string>& missing) const;
    Json failure_map(const std::string& error, const std::string& url) const;

    const QdrantSettings settings_;
    const OrderedMap<std::string, std::string> collection_names_;
    const std::shared_ptr<const HttpClient> http_;  // shared by every request of the client, from any thread
    const std::chrono::milliseconds timeout_;            // probes and searches
    const std::chrono::milliseconds sync_timeout_;       // sync and reset requests
    const std::chrono::milliseconds bootstrap_timeout_;  // auto-bootstrap requests

    // Shared by the engine's thread, the editor's workers and the auto-bootstrap task: taken only for short
    // reads and writes, never across a request.
    mutable std::mutex state_mutex_;
    std::optional<std::string> active_url_;
    std::int64_t vector_size_ = 256;
    HashedNgramVectorizer vectorizer_{256};
    std::unordered_map<std::string, CachedHints> hint_cache_;
    Json last_status_;
    std::atomic<std::int64_t> status_cache_until_ms_{0};
    // A search timed out since the last probe: not ready until the next one.
    std::atomic<bool> search_timed_out_{false};

    // Auto-bootstrap state, all of it under bootstrap_mutex_ (the texts are read by the status forms).
    mutable std::mutex bootstrap_mutex_;
    bool bootstrap_started_ = false;
    bool bootstrap_in_progress_ = false;
    std::string bootstrap_error_;
    std::string bootstrap_progress_;
    BootstrapSource bootstrap_source_;
    std::thread bootstrap_thread_;
    // Set by the destructor: the task stops before its next request and cuts an upload in flight.
    std::atomic<bool> bootstrap_cancel_{false};
};

}  // namespace morlisse
