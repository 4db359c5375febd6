/*
 * Asks a Qdrant server for spelling hints about a typed token and keeps the server's collections
 * filled. A hint request passes the readiness probe, whose answer is kept for a while, then the
 * hint cache, then one or two vector searches whose hits are folded into scores by taking maxima.
 * A probe that finds the lexicon or error collection absent may start a single background thread
 * that builds and uploads the data. state_mutex_ guards the active URL, vectorizer, last status
 * and hint cache; bootstrap_mutex_ guards the thread and its progress; neither is held during a
 * request.
 */
#include "morlisse/vector_hints/qdrant_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <pthread.h>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/digest.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/vector_hints/qdrant_names.hpp"

namespace morlisse {

namespace {

// The keyword payload indexes of every collection, in this order.
const std::vector<std::string> PAYLOAD_INDEX_FIELDS = {"type", "normalized", "lang"};

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string quoted(const std::string& value) { return "'" + value + "'"; }

// An unset variable gives the fallback, while a set one that does not parse throws, so a mistyped
// setting stops the building of the settings instead of being passed over.
std::int64_t env_integer(const char* name, std::int64_t fallback) {
    const auto raw = env_value(name);
    if (!raw) return fallback;
    const auto parsed = parse_integer(*raw);
    if (!parsed) throw std::invalid_argument(std::string(name) + " is not a whole number: " + quoted(*raw));
    return *parsed;
}

double env_real(const char* name, double fallback) {
    const auto raw = env_value(name);
    if (!raw) return fallback;
    const auto parsed = parse_real(*raw);
    if (!parsed) throw std::invalid_argument(std::string(name) + " is not a number: " + quoted(*raw));
    return *parsed;
}

// A time-out bounds a request on the typing thread: nan, infinity, 0 or a negative value would leave it unbounded.
double env_timeout(const char* name, double fallback) {
    const double value = env_real(name, fallback);
    if (!std::isfinite(value) || value <= 0.0) {
        throw std::invalid_argument(std::string(name) + " must be a positive number of seconds: " +
                                    quoted(*env_value(name)));
    }
    return value;
}

// Uploads are cut into batches of this many points; fewer than one cannot cut anything.
std::int64_t env_batch_size(const char* name, std::int64_t fallback) {
    const std::int64_t value = env_integer(name, fallback);
    if (value < 1) throw std::invalid_argument(std::string(name) + " must be at least 1: " + quoted(*env_value(name)));
    return value;
}

// Off only for "0", "no" and "false" in any case, nothing trimmed.
bool runtime_switch() {
    // Unset reads as "1", hence on. A blank value leaves the client on too, unlike the bootstrap
    // switch below.
    const std::string value = to_lower(env_value("CAMBORIN_QDRANT_RUNTIME").value_or("1"));
    return value != "0" && value != "no" && value != "false";
}

// Unset: on when running from an AppImage. Set: off for a blank value and for 0, no, off and false.
bool auto_bootstrap_switch() {
    const auto raw = env_value("CAMBORIN_QDRANT_AUTO_BOOTSTRAP");
    if (!raw) {
        // An AppImage's launcher sets these for the program it runs. A variable that is set but
        // empty counts as unset here.
        return !env_value("APPIMAGE").value_or("").empty() || !env_value("APPDIR").value_or("").empty();
    }
    const std::string value = to_lower(trim_ws(*raw));
    return !(value.empty() || value == "0" || value == "no" || value == "off" || value == "false");
}

double raise_to(double current, double value) { return std::max(current, value); }

void raise_support(OrderedMap<std::string, double>& support, const std::string& key, double value) {
    if (key.empty()) return;
    auto found = support.find(key);
    if (found == support.end()) {
        support.emplace(key, value);
    } else if (value > found->second) {
        found.value() = value;
    }
}

// The payload of a hit, or nullptr when the hit is not an object with an object payload.
const Json* hit_payload(const Json& hit) {
    const Json* payload = json_find(hit, "payload");
    return payload != nullptr && payload->is_object() ? payload : nullptr;
}

// The hit's score mapped into 0..1; a missing or non-numeric score counts as 0.
double hit_score(const Json& hit) {
    const Json* score = json_find(hit, "score");
    if (score == nullptr || !score->is_number()) return 0.0;
    const double value = score->get<double>();
    return std::isfinite(value) ? score_01(value) : 0.0;
}

std::string payload_text(const Json& payload, std::string_view key) {
    const Json* value = json_find(payload, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A payload number as a real: numbers as they are, numeric texts parsed; anything else (missing, null, nonsense,
// not finite) counts as 0.
double payload_real(const Json& payload, std::string_view key) {
    const Json* value = json_find(payload, key);
    if (value == nullptr) return 0.0;
    double result = 0.0;
    if (value->is_number()) {
        result = value->get<double>();
    } else if (value->is_string()) {
        result = parse_real(value->get<std::string>()).value_or(0.0);
    }
    return std::isfinite(result) ? result : 0.0;
}

// Hands each usable hit to the visitor as score, payload and type. Malformed hits are skipped one
// by one, so a bad entry does not cost the others; a missing type arrives as an empty text, which
// matches none of the visitors' cases.
template <class Visit>
void for_each_hit(const Json& hits, Visit visit) {
    if (!hits.is_array()) return;
    for (const Json& hit : hits) {
        const Json* payload = hit_payload(hit);
        if (payload == nullptr) continue;
        visit(hit_score(hit), *payload, payload_text(*payload, "type"));
    }
}

Json string_list(const std::vector<std::string>& values) {
    Json list = Json::array();
    for (const std::string& value : values) list.push_back(value);
    return list;
}

// The answer for a call turned down before its own work starts; failure_map is the counterpart for
// a request that was tried and failed, and carries "error" instead of "reason".
Json reason_map(std::string_view reason) {
    Json map = Json::object();
    map["ok"] = false;
    map["reason"] = reason;
    return map;
}

}  // namespace

// ---- Hints ----------------------------------------------------------------------------------------------------------

std::vector<std::string> QdrantHints::candidates() const {
    // Each key is listed once with the larger of its two supports. With candidates a 0.4 and b
    // 0.5, and learned a 0.6 and c 0.5, the result is a, b, c.
    std::vector<std::pair<std::string, double>> ranked;
    ranked.reserve(candidate_support.size() + learned_support.size());
    for (const auto& [key, support] : candidate_support) {
        const auto learned = learned_support.find(key);
        ranked.emplace_back(key, learned == learned_support.end() ? support : std::max(support, learned->second));
    }
    for (const auto& [key, support] : learned_support) {
        if (!candidate_support.contains(key)) ranked.emplace_back(key, support);
    }
    // The sort must be stable: keys of equal support keep the order in which they were gathered,
    // with the keys known only from learned mappings last, so the ranking does not vary between
    // runs.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& left, const auto& right) { return left.second > right.second; });
    std::vector<std::string> keys;
    keys.reserve(ranked.size());
    for (auto& entry : ranked) keys.push_back(std::move(entry.first));
    return keys;
}

// The maps are keyed by normalized tokens, so the candidate has to go through the same
// normalization before the lookup. An unknown candidate scores 0.
double QdrantHints::candidate_score(std::string_view candidate) const {
    const auto found = candidate_support.find(normalized_token(candidate));
    return found == candidate_support.end() ? 0.0 : found->second;
}

double QdrantHints::learned_score(std::string_view candidate) const {
    const auto found = learned_support.find(normalized_token(candidate));
    return found == learned_support.end() ? 0.0 : found->second;
}

// ---- Settings -------------------------------------------------------------------------------------------------------

std::vector<std::string> normalize_base_urls(const std::vector<std::string>& values) {
    // The order of first appearance is kept because it is the order in which ensure_ready probes
    // the servers. Empty entries vanish, so the result can be an empty list.
    std::vector<std::string> urls;
    for (const std::string& value : values) {
        std::string url = value;
        while (!url.empty() && url.back() == '/') url.pop_back();
        // Compared once the slashes are cut: "http://host/" and "http://host" are one server, probed once.
        if (url.empty() || std::find(urls.begin(), urls.end(), url) != urls.end()) continue;
        urls.push_back(std::move(url));
    }
    return urls;
}

// Any malformed number, time-out or batch size throws std::invalid_argument from here, and so from
// the default constructor of the client.
QdrantSettings qdrant_settings_from_environment() {
    QdrantSettings settings;
    settings.enabled = runtime_switch();
    settings.auto_bootstrap = auto_bootstrap_switch();
    settings.timeout_s = env_timeout("QDRANT_TIMEOUT_S", 0.08);
    settings.query_limit = env_integer("QDRANT_QUERY_LIMIT", 8);
    settings.retry_after_ms = env_integer("QDRANT_RETRY_AFTER_MS", 5000);
    settings.cache_ttl_ms = env_integer("QDRANT_HINT_CACHE_MS", 15000);
    settings.min_token_len = env_integer("QDRANT_MIN_TOKEN_LEN", 5);
    settings.sync_timeout_s = env_timeout("QDRANT_SYNC_TIMEOUT_S", 8.0);
    settings.sync_batch_size = env_batch_size("QDRANT_SYNC_BATCH_SIZE", 128);
    settings.bootstrap_timeout_s = env_timeout("QDRANT_BOOTSTRAP_TIMEOUT_S", 30.0);
    // Falls back to the sync batch size read two lines above, so that one must be set first:
    // QDRANT_SYNC_BATCH_SIZE=64 alone gives 64 for both.
    settings.bootstrap_batch_size = env_batch_size("QDRANT_BOOTSTRAP_BATCH_SIZE", settings.sync_batch_size);
    settings.base_urls =
        normalize_base_urls({env_value("QDRANT_URL").value_or(std::string(DEFAULT_QDRANT_URL)),
                             env_value("QDRANT_FALLBACK_URL").value_or(std::string())});
    return settings;
}

// ---- Hit scoring ----------------------------------------------------------------------------------------------------

double score_01(double score) {
    // Values already in 0..1 pass unchanged. The rest are shifted from the cosine range and
    // clamped: 1.2 becomes (1.2 + 1) / 2 = 1.1 and then 1, and -1 becomes 0.
    if (score >= 0.0 && score <= 1.0) return score;
    return clamp((score + 1.0) / 2.0, 0.0, 1.0);
}

// Only whole words name a candidate; prefixes and syllables merely speak for the token being
// valid, with less weight. At a score of 0.8 a word gives support 0.44 and validity 0.8, a prefix
// validity 0.72, a syllable 0.6.
void apply_valid_lexicon_hits(QdrantHints& hints, const Json& hits) {
    for_each_hit(hits, [&](double s, const Json& payload, const std::string& type) {
        if (type == "word") {
            const std::string surface = safe_token_clean(payload_text(payload, "surface"));
            if (!surface.empty()) raise_support(hints.candidate_support, normalized_token(surface), 0.55 * s);
            hints.valid_score = raise_to(hints.valid_score, s);
        } else if (type == "prefix") {
            hints.valid_score = raise_to(hints.valid_score, 0.9 * s);
        } else if (type == "syllable") {
            hints.valid_score = raise_to(hints.valid_score, 0.75 * s);
        }
    });
}

// A generated error names its correction, which gets more support than a similar lexicon word does
// (0.78 against 0.55 of the score). A fragment has no correction to offer and only raises the
// error score: at 0.8 it gives 0.688.
void apply_probable_error_hits(QdrantHints& hints, const Json& hits) {
    for_each_hit(hits, [&](double s, const Json& payload, const std::string& type) {
        if (type == "generated_error") {
            const std::string correction = safe_token_clean(payload_text(payload, "correction"));
            if (!correction.empty()) raise_support(hints.candidate_support, normalized_token(correction), 0.78 * s);
            hints.error_score = raise_to(hints.error_score, s);
        } else if (type == "invalid_fragment") {
            hints.error_score = raise_to(hints.error_score, 0.86 * s);
        }
    });
}

// Vector closeness alone is not enough for a learned mapping: the correction and the stored typed
// form are compared with the token as texts as well, and a weight p between 0 and 1 scales down
// what passes narrowly. `token_key` must already be normalized, because it is compared with
// normalized texts.
void apply_learned_hits(QdrantHints& hints, std::string_view token_key, const Json& hits) {
    for_each_hit(hits, [&](double s, const Json& payload, const std::string& type) {
        if (type != "learned_mapping") return;
        const std::string correction = safe_token_clean(payload_text(payload, "correction"));
        if (correction.empty()) return;
        const std::string c = normalized_token(correction);
        if (c.empty()) return;
        const std::string f = normalized_token(safe_token_clean(payload_text(payload, "typed_form")));

        // cs compares the token with the correction, ts with the typed form the mapping was
        // learned from. Without a typed form ts copies cs, and the checks on f below are skipped.
        // Under 0.5 the correction is too unlike the token to be proposed.
        const double cs = similarity_ratio(token_key, c);
        const double ts = f.empty() ? cs : similarity_ratio(token_key, f);
        if (cs < 0.5) return;
        // The stored typed form resembles the token much more than the correction does: another word's mapping.
        if (!f.empty() && ts - cs > 0.12 && cs < 0.72) return;

        // Two ramps replace hard cuts. A cs of 0.59 gives (0.59 - 0.5) / 0.18 = 0.5; a ts of 0.55
        // multiplies that by (0.55 - 0.48) / 0.14 = 0.5, leaving 0.25. A ts of 0.48 or less brings
        // p to 0 and discards the hit.
        double p = 1.0;
        if (cs < 0.68) p = clamp((cs - 0.5) / 0.18, 0.0, 1.0);
        if (!f.empty() && ts < 0.62) p = p * clamp((ts - 0.48) / 0.14, 0.0, 1.0);
        if (p <= 0.0) return;

        const double count = payload_real(payload, "count");
        const double accept_count = payload_real(payload, "accept_count");
        // The counters are capped so that an often used mapping cannot outweigh similarity without
        // limit. For s 0.9, accept_count 5 and count 10 this is 0.414 + 0.15 + 0.09 = 0.654, and a
        // p of 0.5 halves it to 0.327. The lower clamp guards against negative counters in a
        // payload.
        double learned = clamp(0.46 * s + 0.05 * std::min(accept_count, 3.0) + 0.03 * std::min(count, 3.0), 0.0, 0.72);
        learned = clamp(learned * p, 0.0, 0.72);
        // The same hit gives a smaller general support: 0.252 + 0.06 = 0.312, halved to 0.156 for
        // a p of 0.5. candidates() later takes the larger of the two supports.
        double candidate = clamp(0.28 * s + 0.03 * std::min(accept_count, 2.0), 0.0, 0.38);
        candidate = clamp(candidate * p, 0.0, 0.38);

        raise_support(hints.learned_support, c, learned);
        raise_support(hints.candidate_support, c, candidate);
        // The weight has a floor of 0.35 here, so even a narrowly accepted mapping says something
        // about the token being an error: s 0.9 and p 0.2 give 0.58 * 0.9 * 0.35, about 0.18.
        hints.error_score = raise_to(hints.error_score, 0.58 * s * std::max(0.35, p));
    });
}

// Reads the vector size from a collection's config, where "vectors" is either one unnamed
// description or a map of named ones. No usable size gives nullopt, and callers then keep the size
// they have.
std::optional<std::int64_t> extract_vector_size(const Json& config) {
    const auto whole_size = [](const Json& object) -> std::optional<std::int64_t> {
        const Json* size = json_find(object, "size");
        if (size == nullptr || !size->is_number()) return std::nullopt;
        // A size the vectorizer cannot hash into (below 1, fractional, absurd) is no size at all.
        const double value = size->get<double>();
        // The range test is written as a negation so that a value that compares false with
        // everything is refused as well. It also has to come before the cast, which is undefined
        // for a real outside the integer's range.
        if (!(value >= 1.0 && value <= 1'000'000.0) || value != std::floor(value)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    };
    const Json* params = json_find(config, "params");
    if (params == nullptr) return std::nullopt;
    const Json* vectors = json_find(*params, "vectors");
    if (vectors == nullptr || !vectors->is_object()) return std::nullopt;
    // A "size" directly under "vectors" marks the unnamed form. Otherwise the first named vector
    // that has a size decides, and if that size is unusable the later ones are not tried.
    if (json_find(*vectors, "size") != nullptr) return whole_size(*vectors);
    for (const auto& [name, named] : vectors->items()) {
        if (named.is_object() && json_find(named, "size") != nullptr) return whole_size(named);
    }
    return std::nullopt;
}

// ---- Client ---------------------------------------------------------------------------------------------------------

QdrantRuntime::QdrantRuntime() : QdrantRuntime(qdrant_settings_from_environment()) {}

// The collection names are taken from the environment once, here. The time-outs are computed from
// settings_ and not from the parameter, which has been moved from by then, so settings_ must stay
// declared ahead of them.
QdrantRuntime::QdrantRuntime(QdrantSettings settings, std::shared_ptr<const HttpClient> http)
    : settings_(std::move(settings)),
      collection_names_(collection_map()),
      http_(http ? std::move(http) : std::make_shared<const HttpClient>()),
      timeout_(timeout_from_seconds(settings_.timeout_s)),
      sync_timeout_(timeout_from_seconds(settings_.sync_timeout_s)),
      bootstrap_timeout_(timeout_from_seconds(settings_.bootstrap_timeout_s)) {
    // Gives status readers a complete form before the first probe. status_form writes "enabled" as
    // true, hence the correction on the next line.
    last_status_ = status_form(false, std::nullopt, {}, false, false, {});
    last_status_["enabled"] = settings_.enabled;
}

// Raises the cancel flag first, so that a running bootstrap gives up at its next check, then waits
// for the thread, which uses this object until it ends.
QdrantRuntime::~QdrantRuntime() {
    bootstrap_cancel_.store(true);
    std::thread task;
    {
        std::lock_guard lock(bootstrap_mutex_);
        // The thread is moved out under the lock but joined after it is released: the bootstrap
        // thread takes this same mutex to report its progress and its end, so joining while
        // holding it would deadlock.
        task = std::move(bootstrap_thread_);
    }
    if (task.joinable()) task.join();
}

bool QdrantRuntime::bootstrap_running() const {
    std::lock_guard lock(bootstrap_mutex_);
    return bootstrap_in_progress_;
}

// The bootstrap thread copies the source when it starts, so this has to be called before the probe
// that starts it; a later call no longer affects that run.
void QdrantRuntime::set_bootstrap_source(BootstrapSource source) {
    std::lock_guard lock(bootstrap_mutex_);
    bootstrap_source_ = std::move(source);
}

// The first 8 bytes of the SHA-1 of "typed->corrected", most significant first. The same pair
// gives the same id in each run, so uploading a snapshot again overwrites its points on the server
// instead of adding copies.
std::uint64_t QdrantRuntime::stable_point_id(std::string_view typed_key, std::string_view corrected_key) {
    std::string name;
    name.reserve(typed_key.size() + corrected_key.size() + 2);
    name.append(typed_key).append("->").append(corrected_key);
    const Sha1Digest digest = sha1_digest(name);
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = (id << 8) | digest[static_cast<std::size_t>(i)];
    return id;
}

// Builds a lexicon of its own from the default configuration; used when no source has been set.
DictionarySource default_bootstrap_source() {
    const EngineConfig config = EngineConfig::make();
    return {LexiconStore::build(config), config.learned_store_path};
}

// Returns a reference into the client's own map, so it must not outlive the client. The argument
// has to be one of the logical names.
const std::string& QdrantRuntime::actual_name(std::string_view logical_name) const {
    return collection_names_.at(std::string(logical_name));
}

// Returns a copy, because the probe and the bootstrap thread may replace the URL as soon as the
// lock is released.
std::optional<std::string> QdrantRuntime::active_url() const {
    std::lock_guard lock(state_mutex_);
    return active_url_;
}

std::int64_t QdrantRuntime::vector_size() const {
    std::lock_guard lock(state_mutex_);
    return vector_size_;
}

// ---- Requests ------------------------------------------------------------------------------------------------

HttpResponse QdrantRuntime::exchange(const std::string& method, const std::string& url,
                                     std::optional<std::string> body, std::chrono::milliseconds timeout,
                                     const std::atomic<bool>* cancel) const {
    HttpRequest request{.method = method, .url = url, .body = std::move(body), .timeout = timeout, .cancel = cancel};
    HttpResponse response = http_->send(request);
    if (!response.answered()) throw std::runtime_error(method + " " + url + ": " + response.describe());
    return response;
}

HttpResponse QdrantRuntime::expect_success(const std::string& method, const std::string& url,
                                           std::optional<std::string> body, std::chrono::milliseconds timeout,
                                           const std::atomic<bool>* cancel) const {
    HttpResponse response = exchange(method, url, std::move(body), timeout, cancel);
    if (response.status >= 400) throw std::runtime_error(method + " " + url + ": " + response.describe());
    return response;
}

// The name goes through http_path_segment because its prefix is free text from the environment and
// may hold blanks or other characters that do not belong in a path.
std::string QdrantRuntime::collection_url(const std::string& base_url, const std::string& name) const {
    return base_url + "/collections/" + http_path_segment(name);
}

namespace {

// The answer's JSON; a body that is not JSON is a failure of the request.
Json answer_json(const HttpResponse& response, const std::string& what) {
    try {
        return parse_json(response.body);
    } catch (const JsonParseError& error) {
        throw std::runtime_error(what + ": the answer is not JSON: " + error.what());
    }
}

// The returned reference points into `object`, which must therefore be kept in a variable while it
// is used.
const Json& member_or_fail(const Json& object, std::string_view key, const std::string& what) {
    const Json* member = json_find(object, key);
    if (member == nullptr) throw std::runtime_error(what + ": the answer has no " + std::string(key));
    return *member;
}

// Python-like emptiness of an answer's result: null, false, 0, "", [] and {}.
bool empty_result(const Json& value) {
    if (value.is_null()) return true;
    if (value.is_boolean()) return !value.get<bool>();
    if (value.is_number()) return value.get<double>() == 0.0;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    return value.empty();
}

// The hits of a search or query answer: the result list, or the points of a result object; nothing for any other
// shape.
std::optional<Json> hits_of(const Json& answer) {
    const Json* result = json_find(answer, "result");
    if (result == nullptr || empty_result(*result)) return Json::array();
    if (result->is_object()) {
        if (const Json* points = json_find(*result, "points")) {
            if (points->is_null()) return Json::array();
            if (points->is_array()) return *points;
            return std::nullopt;
        }
    }
    if (result->is_array()) return *result;
    return std::nullopt;
}

void append_dense_json(std::string& out, const std::vector<double>& vector) {
    out.push_back('[');
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += format_real(vector[i]);
    }
    out.push_back(']');
}

// `vector_member` is "vector" for the search endpoint and "query" for the query endpoint; the rest
// of the body is the same for both. The stored vectors are not asked for, as scoring reads only
// the payload and the score.
std::string vector_body(std::string_view vector_member, const std::vector<double>& vector, std::int64_t limit) {
    std::string body = "{\"";
    body += vector_member;
    body += "\":";
    append_dense_json(body, vector);
    body += ",\"limit\":" + std::to_string(limit) + ",\"with_payload\":true,\"with_vector\":false}";
    return body;
}

// Cosine distance makes the server's scores fall in -1..1, which is the range score_01 maps from.
std::string create_body(std::int64_t size) {
    return "{\"vectors\":{\"size\":" + std::to_string(size) + ",\"distance\":\"Cosine\"}}";
}

std::string keyword_index_body(const std::string& field) {
    Json body = Json::object();
    json_append_member(body, "field_name", field);
    json_append_member(body, "field_schema", "keyword");
    return dump_json_compact(body);
}

void name_this_thread(const char* name) {
    // Shown by the system's thread lists; at most 15 characters.
    pthread_setname_np(pthread_self(), name);
}

}  // namespace

// Points written into request bodies and sent as soon as a batch is full; every request waits for the server.
class QdrantRuntime::PointBatches {
public:
    // The client and the cancel flag are held by reference and pointer, so both must outlive this
    // object. A null `cancel` means that the upload cannot be cancelled.
    PointBatches(const QdrantRuntime& client, std::string url, std::int64_t batch_size,
                 std::chrono::milliseconds timeout, const std::atomic<bool>* cancel)
        : client_(client), url_(std::move(url)), batch_size_(batch_size), timeout_(timeout), cancel_(cancel) {}

    // The body is opened by the first point of a batch and closed in send(). With a batch size of
    // 128, 300 points go out as 128 and 128 from here and 44 from finish().
    void add(std::uint64_t id, const SparseVector& vector, const Json& payload) {
        body_ += pending_ == 0 ? "{\"points\":[" : ",";
        append_point_json(body_, id, vector, payload, false);
        if (++pending_ >= batch_size_) send();
    }
    // Sends what is left; the number of points the server accepted.
    std::int64_t finish() {
        if (pending_ > 0) send();
        return sent_;
    }

private:
    void send() {
        // Checked before each batch, so cancelling takes effect between requests as well as inside
        // one. The text ends up as the bootstrap error.
        if (cancel_ != nullptr && cancel_->load()) throw std::runtime_error("cancelled");
        body_ += "]}";
        client_.expect_success("PUT", url_, std::move(body_), timeout_, cancel_);
        // Counted after the request, which throws on failure, so refused points do not appear in
        // the total. The body was moved from and is cleared to give it a known state for the next
        // batch.
        sent_ += pending_;
        pending_ = 0;
        body_.clear();
    }

    const QdrantRuntime& client_;
    const std::string url_;
    const std::int64_t batch_size_;
    const std::chrono::milliseconds timeout_;
    const std::atomic<bool>* cancel_;
    std::string body_;
    std::int64_t pending_ = 0;
    std::int64_t sent_ = 0;
};

// Failures and answers of the wrong shape throw, which lets ensure_ready record the server as
// failing. A single entry without a usable name is skipped.
std::vector<std::string> QdrantRuntime::fetch_collection_names(const std::string& base_url) {
    const std::string url = base_url + "/collections";
    const Json answer = answer_json(expect_success("GET", url, std::nullopt, timeout_), "GET " + url);
    const Json& listed = member_or_fail(member_or_fail(answer, "result", "GET " + url), "collections", "GET " + url);
    if (!listed.is_array()) throw std::runtime_error("GET " + url + ": the collections are not a list");
    std::vector<std::string> names;
    for (const Json& collection : listed) {
        const Json* name = json_find(collection, "name");
        if (name != nullptr && name->is_string() && !name->get_ref<const std::string&>().empty()) {
            names.push_back(name->get<std::string>());
        }
    }
    return names;
}

Json QdrantRuntime::fetch_collection_config(const std::string& base_url, const std::string& name) {
    const std::string url = collection_url(base_url, name);
    const Json answer = answer_json(expect_success("GET", url, std::nullopt, timeout_), "GET " + url);
    const Json* result = json_find(answer, "result");
    const Json* config = result != nullptr ? json_find(*result, "config") : nullptr;
    // A missing config yields an empty object rather than an error; extract_vector_size finds no
    // size in it and the current one stays.
    return config != nullptr ? *config : Json::object();
}

// Tries the two endpoints in turn and returns the first list of hits. Any failure other than a
// time-out moves on to the second endpoint, and if both fail the last reason is thrown.
Json QdrantRuntime::request_hits(const std::string& base_url, const std::string& collection,
                                 const std::vector<double>& vector, std::int64_t limit) {
    const std::string url = collection_url(base_url, collection);
    std::string failure;
    // Servers of the current line have no "points/search" (404): the query endpoint answers the same question.
    for (const auto& [path, member] : {std::pair{"/points/search", "vector"}, std::pair{"/points/query", "query"}}) {
        const HttpResponse response =
            http_->send({.method = "POST", .url = url + path, .body = vector_body(member, vector, limit),
                         .timeout = timeout_});
        // Has its own exception type so that search() can tell a hung server, which must be left
        // alone for a while, from an ordinary failure.
        if (response.failure == HttpFailure::timed_out) {
            // A hung server would hang on the other endpoint too.
            throw QdrantSearchTimeout("POST " + url + path + ": " + response.describe());
        }
        if (!response.answered() || response.status >= 400) {
            failure = "POST " + url + path + ": " + response.describe();
            continue;
        }
        try {
            if (auto hits = hits_of(parse_json(response.body))) return std::move(*hits);
            failure = "POST " + url + path + ": the answer holds no list of hits";
        } catch (const JsonParseError& error) {
            failure = "POST " + url + path + ": the answer is not JSON: " + error.what();
        }
    }
    throw std::runtime_error(failure);
}

// Returns true only when the collection was created by this call, which tells the caller that it
// has no payload indexes yet. An existing collection is left untouched, even if its size differs
// from `size`.
bool QdrantRuntime::ensure_collection(const std::string& base_url, const std::string& name, std::int64_t size,
                                      std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
    const std::string url = collection_url(base_url, name);
    // Sent through exchange() because 404 is an expected answer here, the one that leads to
    // creation; other error statuses throw.
    const HttpResponse info = exchange("GET", url, std::nullopt, timeout, cancel);
    if (info.status != 404) {
        if (info.status >= 400) throw std::runtime_error("GET " + url + ": " + info.describe());
        return false;
    }
    expect_success("PUT", url, create_body(size), timeout, cancel);
    return true;
}

// One request per field, in order. The first failure throws and leaves the remaining fields
// without an index.
void QdrantRuntime::ensure_payload_indexes(const std::string& base_url, const std::string& name,
                                           const std::vector<std::string>& fields, std::chrono::milliseconds timeout,
                                           const std::atomic<bool>* cancel) {
    for (const std::string& field : fields) {
        expect_success("PUT", collection_url(base_url, name) + "/index", keyword_index_body(field), timeout, cancel);
    }
}

void QdrantRuntime::ensure_learned_collection(const std::string& base_url) {
    if (base_url.empty()) throw std::runtime_error("Qdrant URL unavailable");
    const std::string& name = actual_name(LEARNED_CORRECTIONS_COLLECTION);
    // An existing collection is taken as it is, whatever its size and indexes.
    if (ensure_collection(base_url, name, vector_size(), sync_timeout_, nullptr)) {
        ensure_payload_indexes(base_url, name, PAYLOAD_INDEX_FIELDS, sync_timeout_, nullptr);
    }
}

// Creates the collection if needed, then sends one point per learned pair and returns how many
// were accepted. A failure midway throws, and the batches accepted before it stay on the server.
std::int64_t QdrantRuntime::upload_learned_snapshot(const std::string& base_url,
                                                    const LearnedSnapshotEntries& entries) {
    ensure_learned_collection(base_url);
    const std::string& name = actual_name(LEARNED_CORRECTIONS_COLLECTION);
    // The size of 1 only serves to construct the object; it is replaced at once by a copy of the
    // shared vectorizer. Working on a copy keeps the lock out of the encoding and the requests.
    HashedNgramVectorizer vectorizer{1};
    {
        std::lock_guard lock(state_mutex_);
        vectorizer = vectorizer_;
    }
    // wait=true makes the server answer once the points have been applied, so a search after this
    // call can find them.
    PointBatches batches(*this, collection_url(base_url, name) + "/points?wait=true", settings_.sync_batch_size,
                         sync_timeout_, nullptr);
    for (const auto& [typed_key, bucket] : entries) {
        // The vector depends on the typed key alone, so it is computed once and shared by the
        // corrections in its bucket.
        const SparseVector vector = vectorizer.encode_sparse(typed_key);
        for (const auto& [corrected_key, record] : bucket) {
            batches.add(stable_point_id(typed_key, corrected_key), vector,
                        learned_mapping_payload(name, typed_key, record));
        }
    }
    return batches.finish();
}

void QdrantRuntime::recreate_learned_collection(const std::string& base_url) {
    // The server takes its time-out in whole seconds, so the fraction is cut off: 8.0 is sent as
    // 8.
    const std::string url = collection_url(base_url, actual_name(LEARNED_CORRECTIONS_COLLECTION)) +
                            "?timeout=" + std::to_string(static_cast<std::int64_t>(settings_.sync_timeout_s));
    const HttpResponse dropped = exchange("DELETE", url, std::nullopt, sync_timeout_);
    // Dropped, accepted for dropping, or absent already.
    if (dropped.status >= 400 && dropped.status != 404) {
        throw std::runtime_error("DELETE " + url + ": " + dropped.describe());
    }
    // With the old collection gone this finds a 404 and creates an empty one with the current
    // vector size and the payload indexes.
    ensure_learned_collection(base_url);
}

// Ids come from the builder and each point is written as given. Cancelling the bootstrap
// interrupts this through an exception.
void QdrantRuntime::upload_points(const std::string& base_url, const std::string& name,
                                  const std::vector<CollectionPoint>& points) {
    PointBatches batches(*this, collection_url(base_url, name) + "/points?wait=true", settings_.bootstrap_batch_size,
                         bootstrap_timeout_, &bootstrap_cancel_);
    for (const CollectionPoint& point : points) batches.add(point.id, point.vector, point.payload);
    batches.finish();
}

// The time source for the status window and the age of cached hints; both must use the same one
// for their comparisons to hold.
std::int64_t QdrantRuntime::clock_ms() const { return now_ms(); }

// The size and the vectorizer change under one lock, so no reader can pair a new size with the old
// vectorizer. An unchanged size keeps the existing vectorizer.
void QdrantRuntime::set_vector_size(std::int64_t size) {
    std::lock_guard lock(state_mutex_);
    if (size == vector_size_) return;
    vector_size_ = size;
    vectorizer_ = HashedNgramVectorizer(size);
}

void QdrantRuntime::clear_hint_cache() {
    std::lock_guard lock(state_mutex_);
    hint_cache_.clear();
}

// Takes bootstrap_mutex_ and then, through vector_size(), state_mutex_, one after the other. It
// must be called with neither held, since these mutexes cannot be locked twice by one thread.
Json QdrantRuntime::status_form(bool available, const std::optional<std::string>& url,
                                const std::vector<std::string>& listed, bool reachable, bool bootstrapping,
                                const std::vector<std::string>& missing) const {
    std::string bootstrap_error;
    std::string bootstrap_progress;
    // The bootstrap texts stay empty for an available server, so an old failure does not show
    // beside a working state.
    if (!available) {
        std::lock_guard lock(bootstrap_mutex_);
        bootstrap_error = bootstrap_error_;
        bootstrap_progress = bootstrap_progress_;
    }
    Json status = Json::object();
    status["enabled"] = true;
    status["available"] = available;
    status["active_url"] = url ? Json(*url) : Json(nullptr);
    status["vector_size"] = vector_size();
    status["collections"] = string_list(listed);
    status["reachable"] = reachable;
    status["bootstrapping"] = bootstrapping;
    status["missing_collections"] = string_list(missing);
    status["bootstrap_error"] = bootstrap_error;
    status["bootstrap_progress"] = bootstrap_progress;
    return status;
}

// Returns whether a bootstrap is running after the call, which the status reports as
// "bootstrapping"; a call during a run therefore also returns true.
bool QdrantRuntime::maybe_start_bootstrap(const std::string& base_url, const std::vector<std::string>& missing) {
    if (!settings_.auto_bootstrap || missing.empty()) return false;
    std::lock_guard lock(bootstrap_mutex_);
    if (bootstrap_in_progress_) return true;
    // At most once in the client's life, even after a failure.
    if (bootstrap_started_) return false;
    // Both flags are set before the thread exists, under the lock, so a second caller cannot start
    // another one.
    bootstrap_started_ = true;
    bootstrap_in_progress_ = true;
    bootstrap_error_.clear();
    bootstrap_progress_ = "bootstrap démarré";
    try {
        // The URL is copied into the thread, as the caller's string may be gone by the time it is
        // used. The thread object is stored under the lock, where the destructor looks for it.
        bootstrap_thread_ = std::thread([this, base_url] { bootstrap_missing_collections(base_url); });
    } catch (const std::exception& error) {
        // Only the running flag is taken back. bootstrap_started_ stays set, so a thread that
        // could not be created is not tried again.
        bootstrap_in_progress_ = false;
        bootstrap_error_ = error.what();
        bootstrap_progress_ = "bootstrap échoué";
        return false;
    }
    return true;
}

void QdrantRuntime::set_bootstrap_progress(std::string progress) {
    std::lock_guard lock(bootstrap_mutex_);
    bootstrap_progress_ = std::move(progress);
}

// Runs on the bootstrap thread. It fills the three collections in turn, whichever of them were
// missing; collections that exist are kept and receive the points too. An exception leaving a
// thread ends the program, so failures are caught here and turned into the status texts.
void QdrantRuntime::bootstrap_missing_collections(const std::string& base_url) noexcept {
    // Exactly 15 characters; a longer name would be refused by the system call and the thread
    // would keep its former one.
    name_this_thread("camborin-qdrant");
    const auto stop_if_cancelled = [&] {
        if (bootstrap_cancel_.load()) throw std::runtime_error("cancelled");
    };
    try {
        DictionaryBuildConfig config;
        // Read once for the whole run, so that the vectors built and the collections created for
        // them agree on the size.
        config.vector_size = vector_size();
        const char* prefix = std::getenv("CAMBORIN_QDRANT_COLLECTION_PREFIX");
        config.collection_prefix = prefix != nullptr ? prefix : "";
        BootstrapSource source_of;
        {
            std::lock_guard lock(bootstrap_mutex_);
            // Copied under the lock and called after it is released: building a lexicon with the
            // mutex held would block status calls meanwhile.
            source_of = bootstrap_source_;
        }
        // Only what the builder reads of an engine, built without writing any learning file: the editor's engine
        // owns them and is running.
        const DictionarySource source = source_of ? source_of() : default_bootstrap_source();

        using Builder = std::vector<CollectionPoint> (*)(const DictionarySource&, const DictionaryBuildConfig&);
        // Each logical name is paired with the builder for its points. The entries must match, or
        // points of one kind would land in another kind's collection.
        const std::pair<std::string_view, Builder> steps[] = {
            {VALID_LEXICON_COLLECTION, build_lexicon_points},
            {PROBABLE_ERRORS_COLLECTION, build_error_points},
            {LEARNED_CORRECTIONS_COLLECTION, build_learned_points},
        };
        for (const auto& [logical, build] : steps) {
            stop_if_cancelled();
            const std::string name = collection_name(logical, config.collection_prefix);
            set_bootstrap_progress("préparation " + name);
            const std::vector<CollectionPoint> points = build(source, config);
            // Checked again because building the points may take long and the builder does not
            // receive the cancel flag.
            stop_if_cancelled();
            // The collection and its indexes must exist before the upload, which addresses the
            // collection by name.
            ensure_collection(base_url, name, config.vector_size, bootstrap_timeout_, &bootstrap_cancel_);
            ensure_payload_indexes(base_url, name, PAYLOAD_INDEX_FIELDS, bootstrap_timeout_, &bootstrap_cancel_);
            set_bootstrap_progress("chargement " + name);
            upload_points(base_url, name, points);
        }
        {
            std::lock_guard lock(state_mutex_);
            active_url_ = base_url;
            // Hints gathered before the upload no longer reflect what the server holds.
            hint_cache_.clear();
        }
        std::lock_guard lock(bootstrap_mutex_);
        bootstrap_error_.clear();
        bootstrap_progress_ = "bootstrap terminé";
    } catch (const std::exception& error) {
        std::lock_guard lock(bootstrap_mutex_);
        bootstrap_error_ = error.what();
        bootstrap_progress_ = "bootstrap échoué";
    } catch (...) {
        std::lock_guard lock(bootstrap_mutex_);
        bootstrap_error_ = "unknown error";
        bootstrap_progress_ = "bootstrap échoué";
    }
    {
        // Cleared last for success and failure alike, after the final texts are written, so a
        // caller who sees the bootstrap ended also sees its outcome.
        std::lock_guard lock(bootstrap_mutex_);
        bootstrap_in_progress_ = false;
    }
    // Ends the current status window, so that the next ensure_ready probes the server at once and
    // can find the new collections instead of repeating the earlier "not available".
    status_cache_until_ms_.store(0);
}

// Takes the size from the first listed collection that has a usable one, so that a bootstrap
// building the absent collections uses vectors of the size already on the server.
void QdrantRuntime::refresh_vector_size_from_existing_collection(const std::string& base_url,
                                                                 const std::vector<std::string>& listed) {
    for (const auto& [logical, name] : collection_names_) {
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
        try {
            if (const auto size = extract_vector_size(fetch_collection_config(base_url, name))) {
                set_vector_size(*size);
                return;
            }
        } catch (const std::exception&) {
            // One unreadable collection only moves on to the next.
        }
    }
}

// Tells whether a server holding the lexicon and error collections can be used. A probe's outcome
// is reused until its window ends; with a retry_after_ms of 5000, a probe begun at 1000 is valid
// until 6000. The learned collection is not required: while it is absent, searching it just yields
// no hits.
bool QdrantRuntime::ensure_ready() {
    const std::int64_t now = clock_ms();
    if (now < status_cache_until_ms_.load()) {
        // A search that timed out overrides the stored status, which may still say available,
        // until the window ends. This spares the typing thread further waits on a hung server.
        if (search_timed_out_.load()) return false;
        std::lock_guard lock(state_mutex_);
        const Json* available = json_find(last_status_, "available");
        return available != nullptr && available->is_boolean() && available->get<bool>();
    }
    if (!settings_.enabled) {
        // Built outside the lock, because status_form takes state_mutex_ itself.
        Json disabled = status_form(false, std::nullopt, {}, false, false, {});
        disabled["enabled"] = false;
        {
            std::lock_guard lock(state_mutex_);
            last_status_ = std::move(disabled);
        }
        status_cache_until_ms_.store(now + settings_.retry_after_ms);
        return false;
    }

    // A new probe gives the server another chance after a search time-out. Without this reset the
    // flag would keep the client out of use for good.
    search_timed_out_.store(false);
    const std::string& valid_name = actual_name(VALID_LEXICON_COLLECTION);
    const std::string& errors_name = actual_name(PROBABLE_ERRORS_COLLECTION);
    std::optional<Json> reachable_status;
    std::optional<std::string> reachable_url;
    std::optional<Json> failure_status;
    // The servers are tried in order and the first complete one ends the loop. One that answers
    // but lacks a collection is remembered while the others are still tried; one that fails only
    // leaves an error status.
    for (const std::string& base_url : settings_.base_urls) {
        try {
            const std::vector<std::string> listed = fetch_collection_names(base_url);
            std::vector<std::string> missing;
            for (const std::string* required : {&valid_name, &errors_name}) {
                if (std::find(listed.begin(), listed.end(), *required) == listed.end()) missing.push_back(*required);
            }
            if (!missing.empty()) {
                // Has to come before the bootstrap starts, since the bootstrap thread reads the
                // vector size at its beginning.
                refresh_vector_size_from_existing_collection(base_url, listed);
                const bool bootstrapping = maybe_start_bootstrap(base_url, missing);
                reachable_status = status_form(false, base_url, listed, true, bootstrapping, missing);
                reachable_url = base_url;
                continue;
            }
            // Queries must be hashed into vectors of the size the collection was made with, or the
            // server would refuse them.
            if (const auto size = extract_vector_size(fetch_collection_config(base_url, valid_name))) {
                set_vector_size(*size);
            }
            Json available = status_form(true, base_url, listed, true, false, {});
            {
                std::lock_guard lock(state_mutex_);
                // The URL and the status change under one lock, so a reader does not see an
                // available status with the previous server's URL.
                active_url_ = base_url;
                last_status_ = std::move(available);
            }
            // The window counts from the start of the probe, so the time spent waiting for servers
            // is part of it.
            status_cache_until_ms_.store(now + settings_.retry_after_ms);
            return true;
        } catch (const std::exception& error) {
            Json failed = status_form(false, std::nullopt, {}, false, false, {});
            failed["error"] = std::string(error.what());
            // Each failing server replaces the previous entry, so when several fail the status
            // shows the last error.
            failure_status = std::move(failed);
        }
    }

    {
        std::lock_guard lock(state_mutex_);
        // A reachable server wins over a failing one, whatever their order.
        if (reachable_status) {
            last_status_ = std::move(*reachable_status);
            active_url_ = reachable_url;
        } else if (failure_status) {
            last_status_ = std::move(*failure_status);
        }
    }
    // An unsuccessful probe opens a window as well, which keeps an unreachable server from being
    // probed again for each token.
    status_cache_until_ms_.store(now + settings_.retry_after_ms);
    return false;
}

// May send requests, since it probes first when the window has ended. It returns a copy, so the
// caller is not affected by later probes.
Json QdrantRuntime::status() {
    ensure_ready();
    std::lock_guard lock(state_mutex_);
    return last_status_;
}

// Failures do not reach the caller, who gets an empty list; a time-out additionally raises the
// flag that collect_hints and ensure_ready look at.
Json QdrantRuntime::search(const std::string& collection, const std::vector<double>& vector, std::int64_t limit) {
    const auto url = active_url();
    if (!url) return Json::array();
    try {
        Json hits = request_hits(*url, collection, vector, limit);
        return hits.is_array() ? hits : Json::array();
    } catch (const QdrantSearchTimeout&) {
        search_timed_out_.store(true);
        return Json::array();
    } catch (const std::exception&) {
        // A failed search counts as no hits: the hints are an extra.
        return Json::array();
    }
}

// Returns default hints when the token is not worth a search or the server is not ready. The cheap
// local tests follow the readiness check, which costs no request inside its window.
QdrantHints QdrantRuntime::collect_hints(std::string_view typed, const HintEvidence& evidence) {
    const std::string clean = safe_token_clean(typed);
    if (clean.empty() || !settings_.enabled || !ensure_ready()) return {};

    const std::string key = normalized_token(clean);
    // Measured on the normalized key in characters and not in bytes, so an accented letter does
    // not count twice. With the default of 5, a four-letter token gets no hints.
    if (static_cast<std::int64_t>(utf8_length(key)) < settings_.min_token_len) return {};
    // The local evidence already holds the token for valid.
    if (evidence.typed_in_vocab && evidence.local_valid >= 0.72 && evidence.local_error <= 0.28) return {};
    // The token reads as the start of longer lexicon words and hardly as an error.
    if (!evidence.typed_in_vocab && evidence.continuation_score >= 0.58 && evidence.local_error <= 0.18) return {};

    // Taken once and used both for the age of a cached entry and as the stored time of a new one,
    // so an entry's age includes the time its searches took.
    const std::int64_t now = clock_ms();
    HashedNgramVectorizer vectorizer{1};
    QdrantHints hints;
    {
        std::lock_guard lock(state_mutex_);
        // An entry exactly cache_ttl_ms old is still used; an older one is ignored here and
        // overwritten at the end.
        if (const auto cached = hint_cache_.find(key);
            cached != hint_cache_.end() && now - cached->second.stored_ms <= settings_.cache_ttl_ms) {
            return cached->second.hints;
        }
        // Copied in the same locked block as the URL, so the encoding and the requests run without
        // the mutex.
        vectorizer = vectorizer_;
        hints.source_url = active_url_;
    }
    hints.enabled = true;

    const std::vector<double> vector = vectorizer.encode(clean);
    // A word of the vocabulary is only checked against similar valid words. An unknown token is
    // compared with learned mappings and then with probable errors, both of which can name a
    // correction.
    if (evidence.typed_in_vocab) {
        apply_valid_lexicon_hits(hints, search(actual_name(VALID_LEXICON_COLLECTION), vector,
                                               settings_.query_limit));
    } else {
        apply_learned_hits(hints, key,
                           search(actual_name(LEARNED_CORRECTIONS_COLLECTION), vector,
                                  std::min<std::int64_t>(4, settings_.query_limit)));
        // After a time-out the second search would only make the typing thread wait again, and its
        // result would be thrown away below.
        if (!search_timed_out_.load()) {
            apply_probable_error_hits(hints,
                                      search(actual_name(PROBABLE_ERRORS_COLLECTION), vector, settings_.query_limit));
        }
    }
    // A search that timed out leaves the server not ready: no hints, and nothing cached for the key.
    if (search_timed_out_.load()) return {};

    std::lock_guard lock(state_mutex_);
    // Replaces an expired entry for the key. Hints without any support are cached too, so a token
    // the server knows nothing about is not searched again until the entry expires.
    hint_cache_.insert_or_assign(key, CachedHints{now, hints});
    return hints;
}

// ---- Learned collection -------------------------------------------------------------------------------------------

Json QdrantRuntime::failure_map(const std::string& error, const std::string& url) const {
    Json map = Json::object();
    map["ok"] = false;
    map["error"] = error;
    map["collection"] = actual_name(LEARNED_CORRECTIONS_COLLECTION);
    map["url"] = url;
    return map;
}

// Does not throw for a failed request: the returned map has "ok", and then either the number of
// points uploaded, a "reason" for not starting, or an "error".
Json QdrantRuntime::sync_learned_snapshot(const LearnedSnapshotEntries& entries) {
    if (!settings_.enabled) return reason_map("disabled");
    if (!ensure_ready()) return reason_map("unavailable");
    const auto url = active_url();
    if (!url) return reason_map("unavailable");
    try {
        const std::int64_t uploaded = upload_learned_snapshot(*url, entries);
        // The caches are dropped only after a successful upload: cached hints predate the new
        // mappings, and the zeroed window makes the next call probe the server again.
        clear_hint_cache();
        status_cache_until_ms_.store(0);
        Json map = Json::object();
        map["ok"] = true;
        map["uploaded"] = uploaded;
        map["collection"] = actual_name(LEARNED_CORRECTIONS_COLLECTION);
        map["url"] = *url;
        return map;
    } catch (const std::exception& error) {
        return failure_map(error.what(), *url);
    }
}

// Drops the learned mappings on the server and leaves an empty collection behind; the learned file
// on disk is not touched here. It answers with the same kinds of map as sync_learned_snapshot,
// without a count.
Json QdrantRuntime::reset_learned_collection() {
    if (!settings_.enabled) return reason_map("disabled");
    if (!ensure_ready()) return reason_map("unavailable");
    const auto url = active_url();
    if (!url) return reason_map("unavailable");
    try {
        recreate_learned_collection(*url);
        // Cached hints may still carry support from the mappings that were just removed.
        clear_hint_cache();
        status_cache_until_ms_.store(0);
        Json map = Json::object();
        map["ok"] = true;
        map["collection"] = actual_name(LEARNED_CORRECTIONS_COLLECTION);
        map["url"] = *url;
        return map;
    } catch (const std::exception& error) {
        return failure_map(error.what(), *url);
    }
}

}  // namespace morlisse
