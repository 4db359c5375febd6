/*
 * Keeps one Qdrant collection in shape and moves points in and out of it over REST. Requests on
 * the collection go through call, which resolves the server lazily and throws when no answer came,
 * and then through checked, which decides whether the status is acceptable. The build functions
 * only assemble JSON and send nothing; their points reach the server when the caller hands them to
 * upsert_points. Run ensure_collection before writing, because an upsert into a missing collection
 * throws, while deletes and searches take a 404 as nothing there. The profile name and semantic
 * version stored in each point come from the shared config, and search filters on the same two
 * values.
 */
#include "morlisse/semantic_local_core/qdrant_store.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <utility>

#include "morlisse/base/digest.hpp"

namespace morlisse {

namespace {

using namespace std::chrono_literals;

// Each timeout pair bounds connecting and then answering. A request's overall limit is set to the
// sum of its pair: 1500 + 8000 = 9500 ms for a read, 2000 + 60000 = 62000 ms for a write, which
// waits until the server has done the work.
constexpr std::chrono::milliseconds READ_CONNECT = 1500ms;
constexpr std::chrono::milliseconds READ_ANSWER = 8000ms;
constexpr std::chrono::milliseconds WRITE_CONNECT = 2000ms;
constexpr std::chrono::milliseconds WRITE_ANSWER = 60000ms;

std::string candidate_list(const std::vector<std::string>& candidates) {
    std::string text = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) text += ", ";
        text += "'" + candidates[i] + "'";
    }
    return text + "]";
}

// A version 5 UUID is a hash of its name, so the same name gives the same id on every run.
// Upserting a rebuilt point therefore replaces the old one instead of adding a duplicate. Changing
// a name prefix would orphan the points already stored under the old ids.
std::string point_id(std::string_view name) { return uuid5(UUID_NAMESPACE_URL, name); }

// Passing through std::set drops duplicates and sorts, so {"b", "a", "b"} becomes ["a", "b"] and
// the payload does not depend on the caller's order.
Json sorted_unique(const std::vector<std::string>& values) {
    const std::set<std::string> unique(values.begin(), values.end());
    return Json(std::vector<std::string>(unique.begin(), unique.end()));
}

// The vector member is an object keyed by vector name. A point may carry just some of the
// collection's named vectors, which is how chunks and pools share one collection.
Json point(std::string id, Json vectors, Json payload) {
    Json object = Json::object();
    json_append_member(object, "id", std::move(id));
    json_append_member(object, "vector", std::move(vectors));
    json_append_member(object, "payload", std::move(payload));
    return object;
}

}  // namespace

Json match_condition(std::string_view key, const Json& value) {
    Json match = Json::object();
    json_append_member(match, "value", value);
    Json condition = Json::object();
    json_append_member(condition, "key", std::string(key));
    json_append_member(condition, "match", std::move(match));
    return condition;
}

// The config must not be null. It is shared and normalized in place, so its other holders see the
// normalized values too. No server is contacted here; the first request does that.
LocalSemanticQdrantStore::LocalSemanticQdrantStore(std::shared_ptr<LocalSemanticConfig> config,
                                                   std::shared_ptr<const HttpClient> http)
    : config_(std::move(config)), http_(http ? std::move(http) : std::make_shared<const HttpClient>()) {
    // Normalizing comes before the two copies below so that they take the normalized values. Later
    // edits to the config's collection name or URLs do not reach this store, whereas profile_name
    // and semantic_version are read from the config at each use.
    config_->normalize();
    collection_ = config_->collection_name;
    candidates_ = config_->qdrant_urls;
}

// Configuration order is the order of preference. Only a success is remembered: after a failure
// the next call probes all candidates again, but a chosen server is kept even if it stops
// answering later.
const std::string& LocalSemanticQdrantStore::base_url() {
    if (chosen_) return *chosen_;
    for (const std::string& candidate : candidates_) {
        HttpRequest probe;
        probe.url = candidate + "/collections";
        probe.timeout = READ_CONNECT + READ_ANSWER;
        probe.connect_timeout = READ_CONNECT;
        // A candidate that answers with an error status is passed over just like one that does not
        // answer.
        if (http_->send(probe).succeeded()) {
            chosen_ = candidate;
            return *chosen_;
        }
    }
    throw LocalSemanticQdrantError("Qdrant service unreachable for candidates=" + candidate_list(candidates_));
}

std::string LocalSemanticQdrantStore::collection_url() { return base_url() + "/collections/" + http_path_segment(collection_); }

// The path is appended to the collection's URL, so "" addresses the collection itself and
// "/points/search" one of its endpoints. Error statuses are returned, not thrown, which leaves the
// judgement to checked. The first call may also throw LocalSemanticQdrantError, because building
// the URL triggers the probing.
HttpResponse LocalSemanticQdrantStore::call(std::string method, const std::string& path, std::optional<Json> body,
                                            Timeouts timeouts) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = collection_url() + path;
    if (body) request.body = dump_json_compact(*body);
    const bool write = timeouts == Timeouts::write;
    request.connect_timeout = write ? WRITE_CONNECT : READ_CONNECT;
    request.timeout = write ? WRITE_CONNECT + WRITE_ANSWER : READ_CONNECT + READ_ANSWER;
    HttpResponse answer = http_->send(request);
    if (!answer.answered()) {
        throw HttpTransportError(request.method + " " + request.url + " failed: " + answer.describe());
    }
    return answer;
}

// A 2xx status passes whatever the list says; the list only adds further statuses. A caller that
// accepts 404 must test for it before reading the body as a normal result.
HttpResponse LocalSemanticQdrantStore::checked(HttpResponse answer, std::initializer_list<long> accepted) {
    if (answer.succeeded()) return answer;
    if (std::find(accepted.begin(), accepted.end(), answer.status) != accepted.end()) return answer;
    throw HttpStatusError(answer.status, "Qdrant answered " + answer.describe());
}

bool LocalSemanticQdrantStore::ensure_collection(std::int64_t vector_size) {
    // Only 404 is taken to mean that the collection is missing. Any other error status throws
    // here, before anything could be deleted on the strength of an unclear answer.
    const HttpResponse info = checked(call("GET", "", std::nullopt, Timeouts::read), {404});
    if (info.status == 404) {
        create_collection(vector_size);
        return true;
    }
    const Json document = parse_json(info.body);
    const Json* vectors = &document;
    // Walks down result.config.params.vectors. Once a level is missing the pointer stays null
    // through the remaining rounds, and the collection counts as not matching.
    for (const char* level : {"result", "config", "params", "vectors"}) {
        vectors = vectors != nullptr ? json_find(*vectors, level) : nullptr;
    }
    // A collection with a single unnamed vector holds its size and distance directly in this
    // object, so it has no vector_text member and fails the test.
    bool matches = vectors != nullptr && vectors->is_object() && json_find(*vectors, "vector_text") != nullptr;
    for (std::string_view name : QDRANT_NAMED_VECTORS) {
        // The break is needed because matches is overwritten in each round: without it, a later
        // vector of the right size would hide an earlier mismatch. With vector_size 256 and stored
        // sizes 256, 384, 256, 256, the second round sets it to false and the third stops.
        if (!matches) break;
        const Json* named = json_find(*vectors, name);
        const Json* size = named != nullptr ? json_find(*named, "size") : nullptr;
        // A missing or non-integer size is read as 0, which differs from any real vector size.
        const std::int64_t found = size != nullptr && size->is_number_integer() ? size->get<std::int64_t>() : 0;
        matches = found == vector_size;
    }
    if (!matches) {
        // The size of an existing vector cannot be changed in place, so the whole collection goes.
        // A 404 is fine here, since the collection may have vanished after the GET. The returned
        // true tells the caller that the points must be written again.
        checked(call("DELETE", "", std::nullopt, Timeouts::write), {404});
        create_collection(vector_size);
        return true;
    }
    // Runs for a matching collection too, so one that lacks some of the indexes gains them.
    ensure_payload_indexes();
    return false;
}

// Gives all the named vectors the same size and the cosine distance, which ensure_collection does
// not compare. No extra status is accepted, so a refusal to create the collection throws before
// any index is requested.
void LocalSemanticQdrantStore::create_collection(std::int64_t vector_size) {
    Json vectors = Json::object();
    for (std::string_view name : QDRANT_NAMED_VECTORS) {
        Json params = Json::object();
        json_append_member(params, "size", vector_size);
        json_append_member(params, "distance", "Cosine");
        json_append_member(vectors, std::string(name), std::move(params));
    }
    Json body = Json::object();
    json_append_member(body, "vectors", std::move(vectors));
    checked(call("PUT", "", body, Timeouts::write));
    ensure_payload_indexes();
}

// Sends one request per index and takes 409 as already present, so repeating the call does no
// harm. If one request fails, the indexes created before it stay and a later call completes the
// rest. The requests do not wait, so the server may still be building an index when this returns.
void LocalSemanticQdrantStore::ensure_payload_indexes() {
    for (const PayloadIndex& index : PAYLOAD_INDEXES) {
        Json body = Json::object();
        json_append_member(body, "field_name", std::string(index.field));
        json_append_member(body, "field_schema", std::string(index.schema));
        checked(call("PUT", "/index", body, Timeouts::write), {409});
    }
}

void LocalSemanticQdrantStore::upsert_points(const std::vector<Json>& points) {
    if (points.empty()) return;
    Json body = Json::object();
    json_append_member(body, "points", Json(points));
    // With wait=true the server answers after applying the points, so a search that follows can
    // find them. All points travel in one body, which leaves splitting large batches to the
    // caller.
    checked(call("PUT", "/points?wait=true", body, Timeouts::write));
}

// The filter is sent as given, and Qdrant matches every point with an empty one. The callers in
// this class always require a profile_name, which keeps other profiles' points out of reach.
void LocalSemanticQdrantStore::delete_points_by_filter(const Json& filter) {
    Json body = Json::object();
    json_append_member(body, "filter", filter);
    checked(call("POST", "/points/delete?wait=true", body, Timeouts::write), {404});
}

// Reads both answer shapes: /points/search puts the array directly in result, /points/query puts
// it in result.points. A missing result gives an empty list, while an unexpected shape gives
// nullopt, so that search can tell no hits from an answer it cannot use.
std::optional<std::vector<Json>> LocalSemanticQdrantStore::read_points(const HttpResponse& answer) const {
    Json document = parse_json(answer.body);
    if (json_find(document, "result") == nullptr) return std::vector<Json>{};
    Json& result = document["result"];
    Json* points = &result;
    if (result.is_object()) {
        const Json* listed = json_find(result, "points");
        if (listed == nullptr || !listed->is_array()) return std::nullopt;
        points = &result["points"];
    }
    if (!points->is_array()) return std::nullopt;
    // Moved out of the answer: a search reads up to some hundred payloads with their texts.
    auto& items = points->get_ref<Json::array_t&>();
    return std::vector<Json>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// Tries /points/search first and falls back to /points/query with the same filter and limit. An
// empty list from the first endpoint is a valid result and does not cause a second request. The
// kind and the vector must belong together: "content" points carry vector_text and vector_context,
// "penseur_pool" points vector_pool, "hashtag_pool" points vector_transversal.
std::vector<Json> LocalSemanticQdrantStore::search(std::string_view kind, std::string_view vector_name,
                                                   const std::vector<double>& query_vector, std::int64_t limit,
                                                   const std::vector<Json>& extra_filter) {
    Json must = Json::array();
    must.push_back(match_condition("kind", std::string(kind)));
    must.push_back(match_condition("profile_name", config_->profile_name));
    // Points written under another semantic version stay stored but are no longer found until they
    // are rebuilt under the current one.
    must.push_back(match_condition("semantic_version", config_->semantic_version));
    for (const Json& condition : extra_filter) must.push_back(condition);
    Json filter = Json::object();
    json_append_member(filter, "must", must);

    Json named = Json::object();
    json_append_member(named, "name", std::string(vector_name));
    json_append_member(named, "vector", query_vector);
    Json search_body = Json::object();
    json_append_member(search_body, "vector", std::move(named));
    json_append_member(search_body, "limit", limit);
    json_append_member(search_body, "with_payload", true);
    json_append_member(search_body, "with_vector", false);
    // The filter is copied here because the fallback below sends it again; only that last use
    // moves it.
    json_append_member(search_body, "filter", filter);
    // A 404 may mean a server without this endpoint or a missing collection. Accepting it lets the
    // second request settle which one it is.
    const HttpResponse searched = checked(call("POST", "/points/search", search_body, Timeouts::read), {404});
    if (searched.status != 404) {
        if (auto points = read_points(searched)) return *points;
    }

    // The same nearest-neighbour search through the universal query, which answers the same cosine scores. A
    // fused query would answer rank numbers instead, which the ranking cannot weigh against similarities.
    Json query_body = Json::object();
    json_append_member(query_body, "query", query_vector);
    json_append_member(query_body, "using", std::string(vector_name));
    json_append_member(query_body, "filter", std::move(filter));
    json_append_member(query_body, "limit", limit);
    json_append_member(query_body, "with_payload", true);
    json_append_member(query_body, "with_vector", false);
    const HttpResponse queried = checked(call("POST", "/points/query", query_body, Timeouts::read), {404});
    // When this endpoint answers 404 as well, the search yields no hits rather than an error, so
    // searching before the first indexing works.
    if (queried.status == 404) return {};
    return read_points(queried).value_or(std::vector<Json>{});
}

// Both vectors must have the size given to ensure_collection; nothing here checks it, and the
// server refuses others at the upsert.
Json LocalSemanticQdrantStore::build_chunk_point(const FileChunk& chunk, const std::vector<double>& vector_text,
                                                 const std::vector<double>& vector_context) const {
    Json vectors = Json::object();
    json_append_member(vectors, "vector_text", vector_text);
    json_append_member(vectors, "vector_context", vector_context);
    Json payload = Json::object();
    json_append_member(payload, "kind", "content");
    json_append_member(payload, "profile_name", config_->profile_name);
    json_append_member(payload, "file_id", chunk.file_id);
    json_append_member(payload, "path", chunk.path);
    json_append_member(payload, "filename", chunk.filename);
    json_append_member(payload, "extension", chunk.extension);
    json_append_member(payload, "folder", chunk.folder);
    json_append_member(payload, "root_name", chunk.root_name);
    json_append_member(payload, "root_path", chunk.root_path);
    json_append_member(payload, "rel_path", chunk.rel_path);
    json_append_member(payload, "penseur", chunk.penseur);
    json_append_member(payload, "hashtag", chunk.hashtag);
    json_append_member(payload, "chunk_index", chunk.chunk_index);
    json_append_member(payload, "start_line", chunk.start_line);
    json_append_member(payload, "end_line", chunk.end_line);
    json_append_member(payload, "page_start", chunk.page_start);
    json_append_member(payload, "page_end", chunk.page_end);
    json_append_member(payload, "sha256", chunk.sha256);
    json_append_member(payload, "mtime", chunk.mtime);
    json_append_member(payload, "size", chunk.size);
    json_append_member(payload, "source_type", chunk.source_type);
    json_append_member(payload, "semantic_version", config_->semantic_version);
    // Keeping the text in the payload lets a hit be shown without opening the file again.
    json_append_member(payload, "text", chunk.text);
    // File id "f1" with chunk index 3 gives the name "ostrane-local-chunk:f1:3". If the file
    // shrinks from 5 chunks to 3, upserting replaces chunks 0 to 2 but leaves 3 and 4 behind, so
    // call delete_file_points before writing the new chunks; calling it afterwards would remove
    // those too.
    return point(point_id("ostrane-local-chunk:" + chunk.file_id + ":" + std::to_string(chunk.chunk_index)),
                 std::move(vectors), std::move(payload));
}

// There is one such point per profile and penseur, since both are part of the id's name. It has no
// file_id, so delete_file_points leaves it alone and sync_pool_tombstones is what removes it.
Json LocalSemanticQdrantStore::build_penseur_pool_point(std::string_view penseur,
                                                        const std::vector<std::string>& hashtags,
                                                        std::int64_t file_count, std::int64_t content_count,
                                                        double updated_at, const std::vector<double>& vector_pool) const {
    Json vectors = Json::object();
    json_append_member(vectors, "vector_pool", vector_pool);
    Json payload = Json::object();
    json_append_member(payload, "kind", "penseur_pool");
    json_append_member(payload, "profile_name", config_->profile_name);
    json_append_member(payload, "penseur", std::string(penseur));
    json_append_member(payload, "hashtags", sorted_unique(hashtags));
    json_append_member(payload, "file_count", file_count);
    json_append_member(payload, "content_count", content_count);
    // For a pool, mtime holds the given update time, not a file's modification time.
    json_append_member(payload, "mtime", updated_at);
    json_append_member(payload, "semantic_version", config_->semantic_version);
    return point(point_id("ostrane-local-penseur-pool:" + config_->profile_name + ":" + std::string(penseur)),
                 std::move(vectors), std::move(payload));
}

// Mirrors the penseur pool with the roles swapped. The singular hashtag member is the one
// sync_pool_tombstones compares, so it must hold the same spelling as the active list.
Json LocalSemanticQdrantStore::build_hashtag_pool_point(std::string_view hashtag,
                                                        const std::vector<std::string>& penseurs,
                                                        std::int64_t file_count, std::int64_t content_count,
                                                        double updated_at,
                                                        const std::vector<double>& vector_transversal) const {
    Json vectors = Json::object();
    json_append_member(vectors, "vector_transversal", vector_transversal);
    Json payload = Json::object();
    json_append_member(payload, "kind", "hashtag_pool");
    json_append_member(payload, "profile_name", config_->profile_name);
    json_append_member(payload, "hashtag", std::string(hashtag));
    json_append_member(payload, "penseurs", sorted_unique(penseurs));
    json_append_member(payload, "file_count", file_count);
    json_append_member(payload, "content_count", content_count);
    json_append_member(payload, "mtime", updated_at);
    json_append_member(payload, "semantic_version", config_->semantic_version);
    return point(point_id("ostrane-local-hashtag-pool:" + config_->profile_name + ":" + std::string(hashtag)),
                 std::move(vectors), std::move(payload));
}

// The filter names no semantic version, so chunks of the file left from an earlier version are
// deleted as well.
void LocalSemanticQdrantStore::delete_file_points(std::string_view file_id) {
    Json filter = Json::object();
    json_append_member(filter, "must", Json::array({match_condition("profile_name", config_->profile_name),
                                                    match_condition("file_id", std::string(file_id))}));
    delete_points_by_filter(filter);
}

// Sends one delete per pool kind. With active penseurs "a" and "b", a pool point for "c" matches
// the filter and goes. If the second request fails the first stays done, and the call can simply
// be repeated.
void LocalSemanticQdrantStore::sync_pool_tombstones(const std::vector<std::string>& active_penseurs,
                                                    const std::vector<std::string>& active_hashtags) {
    const auto tombstones = [&](std::string_view kind, std::string_view field, const std::vector<std::string>& active) {
        Json filter = Json::object();
        json_append_member(filter, "must", Json::array({match_condition("profile_name", config_->profile_name),
                                                        match_condition("kind", std::string(kind))}));
        // With an empty active list there is no must_not, so all of the profile's pool points of
        // this kind are deleted. Pass complete lists, not just the values that changed.
        if (!active.empty()) {
            Json must_not = Json::array();
            for (const std::string& value : std::set<std::string>(active.begin(), active.end())) {
                must_not.push_back(match_condition(field, value));
            }
            json_append_member(filter, "must_not", std::move(must_not));
        }
        delete_points_by_filter(filter);
    };
    tombstones("penseur_pool", "penseur", active_penseurs);
    tombstones("hashtag_pool", "hashtag", active_hashtags);
}

}  // namespace morlisse
