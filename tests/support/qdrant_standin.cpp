/*
 * Runs an in-memory vector server on a loopback port, so that tests can send it real HTTP
 * requests. A request is matched to a route and logged, may then meet an injected fault, and
 * otherwise runs against the stored collections; the answer is also copied into the log. Handlers
 * signal an error by throwing a Refusal, which becomes an HTTP status there and an exception in
 * calls that tests make directly. Both ways in share one state under one mutex, which is given up
 * while a delayed answer waits. Stopping wakes those waits before it joins the listener thread.
 */
#include "support/qdrant_standin.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "morlisse/base/ordered_map.hpp"

namespace morlisse::test_support {

namespace {

// An answer other than 200, thrown from inside a handler.
struct Refusal {
    int status;
    // Empty for an answer without a body, as the router's bare 404 is.
    std::string message;
};

// The attribute on these helpers matters to their callers: functions that return a value may end
// in such a call, and code after a null check may use the pointer at once.
[[noreturn]] void wrong_input(const std::string& message) { throw Refusal{400, "Wrong input: " + message}; }
[[noreturn]] void format_error(const std::string& message) {
    throw Refusal{400, "Format error in JSON body: " + message};
}
// Input that this code does not evaluate gives a 400 instead of a ranking that quietly ignores it.
[[noreturn]] void unsupported(const std::string& what) {
    throw Refusal{400, "Wrong input: the test stand-in does not support " + what};
}
[[noreturn]] void missing_collection(const std::string& name) {
    throw Refusal{404, "Not found: Collection `" + name + "` doesn't exist!"};
}

// A stored vector: normalised (cosine), only its non-zero components kept, so that large collections of hashed
// vectors fit in memory and a scan costs the non-zeros only.
struct SparseVector {
    std::int64_t size = 0;
    std::vector<std::pair<std::uint32_t, double>> entries;

    // Gives back the normalised values, not those that were sent: a point written with [3, 4]
    // reads as [0.6, 0.8].
    Json dense() const {
        std::vector<double> values(static_cast<std::size_t>(size), 0.0);
        for (const auto& [index, value] : entries) values[index] = value;
        return Json(values);
    }
};

struct StoredPoint {
    Json id;
    std::vector<std::pair<std::string, SparseVector>> vectors;  // "" for the unnamed vector
    Json payload = Json::object();
    // The collection's operation number at the write that stored this point.
    std::uint64_t version = 0;

    // A linear search, with null for a point that was stored without this named vector; the
    // pointer lasts as long as the point is neither replaced nor removed.
    const SparseVector* vector(std::string_view name) const {
        for (const auto& [vector_name, vector] : vectors) {
            if (vector_name == name) return &vector;
        }
        return nullptr;
    }
};

struct Collection {
    bool named = false;
    std::vector<std::pair<std::string, std::int64_t>> sizes;  // one entry named "" for the unnamed vector
    OrderedMap<std::string, StoredPoint> points;              // by id key
    Json indexes = Json::object();
    // Raised by each index creation, upsert and deletion; it serves both as the answer's operation
    // id and as the version of the points written.
    std::uint64_t operations = 0;

    std::optional<std::int64_t> size_of(std::string_view name) const {
        for (const auto& [vector_name, size] : sizes) {
            if (vector_name == name) return size;
        }
        return std::nullopt;
    }
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A UUID in its hyphenated or simple form, as the lower-case hyphenated text; nothing otherwise.
std::optional<std::string> canonical_uuid(std::string_view text) {
    std::string hex;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // One comparison refuses both a missing hyphen at 8, 13, 18 or 23 and a stray one
            // elsewhere.
            if (hyphen_place != (text[i] == '-')) return std::nullopt;
            if (!hyphen_place) hex.push_back(text[i]);
        }
    } else if (text.size() == 32) {
        hex = text;
    } else {
        return std::nullopt;
    }
    // Checked before std::tolower, which is undefined for negative char values such as the bytes
    // of accented letters can have.
    if (!std::all_of(hex.begin(), hex.end(), is_hex)) return std::nullopt;
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // Both forms come out alike, cut 8-4-4-4-12, so a point written with one form is found by the
    // other.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// The point id as stored and answered (numbers unsigned, UUIDs canonical), with its key in the point map.
std::pair<Json, std::string> point_id(const Json& id) {
    // The prefix keeps numbers and UUIDs apart in one map: 7 becomes "n7", a UUID "s" and its
    // text.
    if (id.is_number_unsigned()) return {id, "n" + std::to_string(id.get<std::uint64_t>())};
    // Also true of unsigned numbers, but those returned above; what is left is signed, as a Json
    // made from a C++ int is. Storing it as unsigned gives 7 the same form whichever way it came.
    if (id.is_number_integer()) {
        if (id.get<std::int64_t>() < 0) format_error("a point id must be an unsigned integer or a UUID");
        return {Json(id.get<std::uint64_t>()), "n" + std::to_string(id.get<std::int64_t>())};
    }
    if (id.is_string()) {
        const auto uuid = canonical_uuid(id.get<std::string>());
        if (!uuid) format_error("unable to parse UUID: " + id.get<std::string>());
        return {Json(*uuid), "s" + *uuid};
    }
    format_error("a point id must be an unsigned integer or a UUID");
}

// Reads vectors and queries alike. An empty list passes here and fails later in check_dimension,
// since a collection's sizes are at least 1.
std::vector<double> numbers(const Json& value, const std::string& what) {
    if (!value.is_array()) format_error(what + " must be a list of numbers");
    std::vector<double> out;
    out.reserve(value.size());
    for (const Json& item : value) {
        if (!item.is_number()) format_error(what + " must be a list of numbers");
        out.push_back(item.get<double>());
    }
    return out;
}

// Scales to length 1 so that a plain dot product is the cosine: [3, 0, 4] has norm 5 and keeps (0,
// 0.6) and (2, 0.8), with size 3.
SparseVector normalised(const std::vector<double>& values) {
    double norm = 0.0;
    for (const double v : values) norm += v * v;
    norm = std::sqrt(norm);
    SparseVector out;
    out.size = static_cast<std::int64_t>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The test also avoids dividing by a zero norm: an all-zero vector has no entries and
        // scores 0 against any query.
        if (values[i] != 0.0) out.entries.emplace_back(static_cast<std::uint32_t>(i), values[i] / norm);
    }
    return out;
}

// Called before a vector is stored or searched for; nearest relies on it for its array indexes.
void check_dimension(const Collection& collection, const std::string& name, std::size_t got) {
    const auto size = collection.size_of(name);
    if (!size) wrong_input("Not existing vector name error: " + name);
    if (static_cast<std::int64_t>(got) != *size) {
        wrong_input("Vector dimension error: expected dim: " + std::to_string(*size) + ", got " + std::to_string(got));
    }
}

// Validates and converts without touching the collection, so callers can reject a whole batch
// before storing anything.
StoredPoint make_point(const Collection& collection, const Json& point) {
    if (!point.is_object()) format_error("a point must be an object");
    const Json* id = json_find(point, "id");
    const Json* vector = json_find(point, "vector");
    if (id == nullptr) format_error("missing field `id`");
    if (vector == nullptr) format_error("missing field `vector`");
    StoredPoint stored;
    stored.id = point_id(*id).first;
    if (vector->is_array()) {
        const std::vector<double> values = numbers(*vector, "a vector");
        check_dimension(collection, "", values.size());
        stored.vectors.emplace_back("", normalised(values));
    } else if (vector->is_object()) {
        // Names may be a subset of the collection's: a point need not have every vector, and
        // nearest skips it where the searched one is lacking.
        for (const auto& [name, values_json] : vector->items()) {
            const std::vector<double> values = numbers(values_json, "vector " + name);
            check_dimension(collection, name, values.size());
            stored.vectors.emplace_back(name, normalised(values));
        }
    } else {
        format_error("a vector must be a list of numbers or an object of named vectors");
    }
    // A null payload counts as absent and leaves the empty object.
    if (const Json* payload = json_find(point, "payload"); payload != nullptr && !payload->is_null()) {
        if (!payload->is_object()) format_error("a payload must be an object");
        stored.payload = *payload;
    }
    return stored;
}

// ---- Filters ----------------------------------------------------------------------------------------------------

// The payload values at a dotted key; a list contributes each of its items.
std::vector<const Json*> payload_values(const Json& payload, std::string_view key) {
    // Follows the key one part at a time. For {"a": {"b": [1, 2]}} and "a.b" the walk goes
    // payload, a, b and ends with 1 and 2. The pointers refer into the payload and must not
    // outlive it.
    std::vector<const Json*> current{&payload};
    std::size_t start = 0;
    while (start <= key.size()) {
        const std::size_t dot = key.find('.', start);
        const std::string_view part = key.substr(start, dot == std::string_view::npos ? key.npos : dot - start);
        std::vector<const Json*> next;
        for (const Json* value : current) {
            if (const Json* member = json_find(*value, part)) next.push_back(member);
        }
        current = std::move(next);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    std::vector<const Json*> flat;
    for (const Json* value : current) {
        if (value->is_array()) {
            // One level only: an item that is itself a list stays a list, and an empty list gives
            // no values.
            for (const Json& item : *value) flat.push_back(&item);
        } else {
            flat.push_back(value);
        }
    }
    return flat;
}

// Types must agree, without conversion: the text "3" and the number 3.0 both differ from the
// integer 3.
bool same_value(const Json& stored, const Json& wanted) {
    if (wanted.is_string()) return stored.is_string() && stored == wanted;
    if (wanted.is_boolean()) return stored.is_boolean() && stored == wanted;
    if (wanted.is_number_integer()) {
        if (!stored.is_number_integer()) return false;
        if (stored.is_number_unsigned() != wanted.is_number_unsigned()) {
            // Compared as unsigned, -1 would equal 18446744073709551615, so with mixed signedness
            // a negative side settles it first.
            const Json& signed_one = stored.is_number_unsigned() ? wanted : stored;
            if (signed_one.get<std::int64_t>() < 0) return false;
        }
        return stored.get<std::uint64_t>() == wanted.get<std::uint64_t>();
    }
    format_error("a match value must be a text, an integer or a boolean");
}

// Declared ahead because filters nest: a condition may be a filter of its own, whose clauses hold
// conditions.
bool matches(const Json& filter, const StoredPoint& point);

bool condition_holds(const Json& condition, const StoredPoint& point) {
    if (!condition.is_object()) format_error("a condition must be an object");
    // Any clause name marks a nested filter, which then goes through the full check in matches.
    if (json_find(condition, "must") || json_find(condition, "must_not") || json_find(condition, "should")) {
        return matches(condition, point);
    }
    if (const Json* ids = json_find(condition, "has_id")) {
        if (!ids->is_array()) format_error("has_id must be a list");
        // Both sides go through point_id, so an id in has_id may be written in upper case or
        // without hyphens.
        const std::string key = point_id(point.id).second;
        return std::any_of(ids->begin(), ids->end(), [&](const Json& id) { return point_id(id).second == key; });
    }
    const Json* key = json_find(condition, "key");
    const Json* match = json_find(condition, "match");
    if (key == nullptr || !key->is_string()) unsupported("this condition: " + dump_json_compact(condition));
    if (match == nullptr || !match->is_object()) unsupported("a field condition without match");
    const std::vector<const Json*> values = payload_values(point.payload, key->get<std::string>());
    // A list field holds as soon as one item is equal; a missing field has no values and so does
    // not hold.
    const auto any_equal = [&](const Json& wanted) {
        return std::any_of(values.begin(), values.end(), [&](const Json* value) { return same_value(*value, wanted); });
    };
    if (const Json* value = json_find(*match, "value")) return any_equal(*value);
    if (const Json* any = json_find(*match, "any")) {
        if (!any->is_array()) format_error("match any must be a list");
        return std::any_of(any->begin(), any->end(), any_equal);
    }
    if (const Json* except = json_find(*match, "except")) {
        if (!except->is_array()) format_error("match except must be a list");
        // Holds when at least one value lies outside the list: ["a", "b"] passes except ["a"]
        // thanks to "b", and a point without the field does not pass.
        return std::any_of(values.begin(), values.end(), [&](const Json* value) {
            return std::none_of(except->begin(), except->end(),
                                [&](const Json& wanted) { return same_value(*value, wanted); });
        });
    }
    unsupported("this match: " + dump_json_compact(*match));
}

// A clause holds one condition or a list of them; absent and null hold none.
std::vector<const Json*> clause(const Json& filter, std::string_view name) {
    const Json* value = json_find(filter, name);
    std::vector<const Json*> conditions;
    if (value == nullptr || value->is_null()) return conditions;
    if (value->is_array()) {
        for (const Json& item : *value) conditions.push_back(&item);
    } else {
        conditions.push_back(value);
    }
    return conditions;
}

bool matches(const Json& filter, const StoredPoint& point) {
    if (filter.is_null()) return true;
    if (!filter.is_object()) format_error("a filter must be an object");
    // Refused, not ignored: a misspelt clause would otherwise match every point, and a deletion by
    // filter would empty the collection.
    for (const auto& [member, value] : filter.items()) {
        if (member != "must" && member != "must_not" && member != "should") {
            format_error("unknown field `" + member + "` in a filter");
        }
    }
    for (const Json* condition : clause(filter, "must")) {
        if (!condition_holds(*condition, point)) return false;
    }
    for (const Json* condition : clause(filter, "must_not")) {
        if (condition_holds(*condition, point)) return false;
    }
    // Demanded only when it has conditions: none_of on an empty list is true and would reject the
    // point.
    const auto should = clause(filter, "should");
    if (!should.empty() && std::none_of(should.begin(), should.end(),
                                        [&](const Json* condition) { return condition_holds(*condition, point); })) {
        return false;
    }
    return true;
}

// ---- Searches ---------------------------------------------------------------------------------------------------

struct Hit {
    // Refers into the collection's map, so hits last only while the mutex is held and no point is
    // written or erased.
    const StoredPoint* point;
    double score;
};

struct NearestSearch {
    std::string using_name;  // "" for the unnamed vector
    std::vector<double> query;
    // Refers into the request body, which must outlive the search.
    const Json* filter = nullptr;
    std::size_t limit = 10;
    std::size_t offset = 0;
    std::optional<double> score_threshold;
};

std::size_t whole(const Json* value, std::size_t fallback, const std::string& what) {
    if (value == nullptr || value->is_null()) return fallback;
    // Accepts a signed number when it is not negative; 2.0 is refused although its value is whole.
    if (!value->is_number_integer() || (!value->is_number_unsigned() && value->get<std::int64_t>() < 0)) {
        format_error(what + " must be an unsigned integer");
    }
    return static_cast<std::size_t>(value->get<std::uint64_t>());
}

std::optional<double> real(const Json* value, const std::string& what) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_number()) format_error(what + " must be a number");
    return value->get<double>();
}

// Single-precision rounding, as the server's scores are.
double server_score(double score) { return static_cast<double>(static_cast<float>(score)); }

std::vector<Hit> nearest(const Collection& collection, const NearestSearch& search) {
    // Must come first: stored vectors have the collection's size, so an equal query length keeps
    // every index below within dense.
    check_dimension(collection, search.using_name, search.query.size());
    const SparseVector query = normalised(search.query);
    // The query is spread out so that each stored non-zero finds its partner by index; the cost of
    // a point follows its non-zeros, not the dimension.
    std::vector<double> dense(search.query.size(), 0.0);
    for (const auto& [index, value] : query.entries) dense[index] = value;

    std::vector<Hit> hits;
    for (const auto& [key, point] : collection.points) {
        const SparseVector* vector = point.vector(search.using_name);
        if (vector == nullptr) continue;
        if (search.filter != nullptr && !matches(*search.filter, point)) continue;
        // Both sides have length 1, so the sum is the cosine: stored [3, 4] against query [1, 0]
        // gives 0.6.
        double score = 0.0;
        for (const auto& [index, value] : vector->entries) score += value * dense[index];
        // Rounded before the threshold test and the sort, so that scores equal in single precision
        // count as ties.
        score = server_score(score);
        if (search.score_threshold && score < *search.score_threshold) continue;
        hits.push_back({&point, score});
    }
    // Stable, so ties keep the order of the collection's points and a test gets the same ranking
    // each time.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    // Offset first, then limit: of 5 hits, offset 3 and limit 10 leave the last 2. The minimum
    // makes an offset past the end give no hits.
    hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(std::min(search.offset, hits.size())));
    if (hits.size() > search.limit) hits.resize(search.limit);
    return hits;
}

Json selected_payload(const StoredPoint& point, const Json* with_payload) {
    if (with_payload == nullptr || with_payload->is_null()) return Json(nullptr);  // the server's default: none
    if (with_payload->is_boolean()) return with_payload->get<bool>() ? point.payload : Json(nullptr);
    // Compares whole top-level names; a dotted name is not followed into nested objects.
    const auto pick = [&](const Json& names, bool keep) {
        Json out = Json::object();
        for (const auto& [key, value] : point.payload.items()) {
            const bool listed = std::find(names.begin(), names.end(), Json(key)) != names.end();
            if (listed == keep) out[key] = value;
        }
        return out;
    };
    if (with_payload->is_array()) return pick(*with_payload, true);
    if (const Json* include = json_find(*with_payload, "include")) return pick(*include, true);
    if (const Json* exclude = json_find(*with_payload, "exclude")) return pick(*exclude, false);
    format_error("with_payload must be a boolean, a list of fields or a selector");
}

Json selected_vector(const Collection& collection, const StoredPoint& point, const Json* with_vector) {
    // Absent, null and false give null; past this point a boolean can only be true, which the loop
    // below relies on.
    if (with_vector == nullptr || with_vector->is_null() || (with_vector->is_boolean() && !with_vector->get<bool>())) {
        return Json(nullptr);
    }
    if (!collection.named) {
        // An unnamed vector is answered as a bare list, named ones as an object by name.
        const SparseVector* vector = point.vector("");
        return vector != nullptr ? vector->dense() : Json(nullptr);
    }
    Json out = Json::object();
    for (const auto& [name, vector] : point.vectors) {
        const bool wanted = with_vector->is_boolean() ||
                            std::find(with_vector->begin(), with_vector->end(), Json(name)) != with_vector->end();
        if (wanted) out[name] = vector.dense();
    }
    return out;
}

Json scored_points(const Collection& collection, const std::vector<Hit>& hits, const Json& body) {
    Json list = Json::array();
    for (const Hit& hit : hits) {
        Json scored = Json::object();
        scored["id"] = hit.point->id;
        scored["version"] = hit.point->version;
        scored["score"] = hit.score;
        scored["payload"] = selected_payload(*hit.point, json_find(body, "with_payload"));
        scored["vector"] = selected_vector(collection, *hit.point, json_find(body, "with_vector"));
        list.push_back(std::move(scored));
    }
    return list;
}

// A nearest-neighbour query: a list of numbers, or {"nearest": list}.
std::optional<std::vector<double>> nearest_query(const Json* query) {
    if (query == nullptr || query->is_null()) return std::nullopt;
    if (query->is_array()) return numbers(*query, "query");
    if (const Json* nearest_vector = json_find(*query, "nearest")) return numbers(*nearest_vector, "query");
    unsupported("this query: " + dump_json_compact(*query));
}

// Reads the members that a query, a prefetch and a search body share. The result points into body,
// so body must stay alive while it is used.
NearestSearch nearest_search(const Json& body, std::vector<double> query) {
    NearestSearch search;
    const Json* using_name = json_find(body, "using");
    if (using_name != nullptr && !using_name->is_null()) {
        if (!using_name->is_string()) format_error("using must be a text");
        search.using_name = using_name->get<std::string>();
    }
    search.query = std::move(query);
    search.filter = json_find(body, "filter");
    search.limit = whole(json_find(body, "limit"), 10, "limit");
    search.offset = whole(json_find(body, "offset"), 0, "offset");
    search.score_threshold = real(json_find(body, "score_threshold"), "score_threshold");
    return search;
}

// Without prefetch this is one plain search. With it, each prefetch is ranked on its own and the
// rankings are merged by position, not by score.
std::vector<Hit> run_query(const Collection& collection, const Json& body) {
    const Json* prefetch = json_find(body, "prefetch");
    const Json* query = json_find(body, "query");
    if (prefetch == nullptr || prefetch->is_null()) {
        const auto vector = nearest_query(query);
        if (!vector) unsupported("a query without a vector (a scroll)");
        return nearest(collection, nearest_search(body, *vector));
    }
    // Reciprocal rank fusion of the prefetches' rankings.
    double k = 60.0;
    // The member must be known to exist before the const operator[], which is undefined for a
    // missing key.
    const bool fusion = query != nullptr && json_find(*query, "fusion") != nullptr && (*query)["fusion"] == "rrf";
    const Json* rrf = query != nullptr ? json_find(*query, "rrf") : nullptr;
    if (rrf != nullptr) k = static_cast<double>(whole(json_find(*rrf, "k"), 60, "rrf k"));
    if (!fusion && rrf == nullptr) unsupported("prefetches without reciprocal rank fusion");

    std::vector<const Json*> stages;
    if (prefetch->is_array()) {
        for (const Json& item : *prefetch) stages.push_back(&item);
    } else {
        stages.push_back(prefetch);
    }
    // Kept in order of first appearance, which decides ties after the stable sort.
    std::vector<std::pair<const StoredPoint*, double>> fused;
    for (const Json* stage : stages) {
        if (json_find(*stage, "prefetch") != nullptr && !(*stage)["prefetch"].is_null()) {
            unsupported("nested prefetches");
        }
        const auto vector = nearest_query(json_find(*stage, "query"));
        if (!vector) unsupported("a prefetch without a vector");
        // Each stage applies its own filter, limit, offset and threshold, so a point cut off here
        // contributes nothing from this stage.
        const std::vector<Hit> ranked = nearest(collection, nearest_search(*stage, *vector));
        for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
            // Ranks count from 1. With k = 60, a point first in one ranking and third in another
            // gets 1/61 + 1/63, about 0.0323, and passes one that is first in a single ranking
            // with 0.0164.
            const double contribution = 1.0 / (k + static_cast<double>(rank + 1));
            // Points are told apart by address, which holds because the collection does not change
            // during the query.
            auto found = std::find_if(fused.begin(), fused.end(),
                                      [&](const auto& entry) { return entry.first == ranked[rank].point; });
            if (found == fused.end()) {
                fused.emplace_back(ranked[rank].point, contribution);
            } else {
                found->second += contribution;
            }
        }
    }
    // The outer filter works on the fused points, so it can leave fewer than the limit even if
    // more points in the collection match.
    const Json* filter = json_find(body, "filter");
    std::vector<Hit> hits;
    for (const auto& [point, score] : fused) {
        if (filter != nullptr && !matches(*filter, *point)) continue;
        hits.push_back({point, server_score(score)});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    const std::size_t offset = whole(json_find(body, "offset"), 0, "offset");
    hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(std::min(offset, hits.size())));
    const std::size_t limit = whole(json_find(body, "limit"), 10, "limit");
    if (hits.size() > limit) hits.resize(limit);
    return hits;
}

// ---- Answers ----------------------------------------------------------------------------------------------------

Json vectors_json(const Collection& collection) {
    const auto params = [](std::int64_t size) {
        Json vector = Json::object();
        vector["size"] = size;
        vector["distance"] = "Cosine";
        return vector;
    };
    if (!collection.named) return params(collection.sizes.front().second);
    Json named = Json::object();
    for (const auto& [name, size] : collection.sizes) named[name] = params(size);
    return named;
}

Json collection_info(const Collection& collection) {
    Json params = Json::object();
    params["vectors"] = vectors_json(collection);
    params["shard_number"] = 1;
    params["replication_factor"] = 1;
    params["write_consistency_factor"] = 1;
    params["on_disk_payload"] = true;
    Json hnsw = {{"m", 16},
                 {"ef_construct", 100},
                 {"full_scan_threshold", 10000},
                 {"max_indexing_threads", 0},
                 {"on_disk", false}};
    Json optimizer = {{"deleted_threshold", 0.2},    {"vacuum_min_vector_number", 1000},
                      {"default_segment_number", 0}, {"max_segment_size", nullptr},
                      {"memmap_threshold", nullptr}, {"indexing_threshold", 10000},
                      {"flush_interval_sec", 5},     {"max_optimization_threads", nullptr}};
    Json config = Json::object();
    config["params"] = std::move(params);
    config["hnsw_config"] = std::move(hnsw);
    config["optimizer_config"] = std::move(optimizer);
    config["wal_config"] = {{"wal_capacity_mb", 32}, {"wal_segments_ahead", 0}};
    config["quantization_config"] = nullptr;

    Json schema = Json::object();
    for (const auto& [field, field_schema] : collection.indexes.items()) {
        const Json& type = field_schema.is_object() ? field_schema["type"] : field_schema;
        std::size_t indexed = 0;
        const bool dotted = field.find('.') != std::string::npos;
        for (const auto& [key, point] : collection.points) {
            // Counted afresh for each request. A plain field counts when present, even as an empty
            // list; a dotted one needs at least one value.
            const bool present =
                dotted ? !payload_values(point.payload, field).empty() : json_find(point.payload, field) != nullptr;
            indexed += present ? 1 : 0;
        }
        schema[field] = {{"data_type", type}, {"points", indexed}};
    }
    Json info = Json::object();
    info["status"] = "green";
    info["optimizer_status"] = "ok";
    info["indexed_vectors_count"] = 0;
    info["points_count"] = collection.points.size();
    info["segments_count"] = 1;
    info["config"] = std::move(config);
    info["payload_schema"] = std::move(schema);
    return info;
}

Collection new_collection(const Json& vectors) {
    Collection collection;
    const auto size_of = [](const Json& params, const std::string& what) {
        if (!params.is_object()) format_error(what + " must be an object with size and distance");
        const Json* size = json_find(params, "size");
        const Json* distance = json_find(params, "distance");
        if (size == nullptr || !size->is_number_integer() || size->get<std::int64_t>() < 1) {
            format_error(what + ": size must be an integer of at least 1");
        }
        if (distance == nullptr || !distance->is_string()) format_error(what + ": missing field `distance`");
        // Scores are dot products of normalised vectors, so no other distance could be answered
        // correctly.
        if (*distance != "Cosine") unsupported("the distance " + dump_json_compact(*distance));
        return size->get<std::int64_t>();
    };
    if (!vectors.is_object()) format_error("vectors must be an object");
    // The member size marks the unnamed form; otherwise each member is taken as a named vector,
    // and an empty object makes a collection without vectors.
    if (json_find(vectors, "size") != nullptr) {
        collection.sizes.emplace_back("", size_of(vectors, "vectors"));
    } else {
        collection.named = true;
        for (const auto& [name, params] : vectors.items()) collection.sizes.emplace_back(name, size_of(params, name));
    }
    return collection;
}

std::string envelope(const Json& result, double seconds) {
    Json answer = Json::object();
    answer["result"] = result;
    answer["status"] = "ok";
    answer["time"] = seconds;
    return dump_json_compact(answer);
}

std::string error_envelope(const std::string& message, double seconds) {
    Json answer = Json::object();
    // A failure has an object under status and no result, where a success has the text "ok".
    answer["status"] = {{"error", message}};
    answer["time"] = seconds;
    return dump_json_compact(answer);
}

std::string status_reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// route_of gives unknown requests a text of their own, and this comparison tells those from served
// ones. A new route needs an entry here as well as a branch in answer.
bool known_route(std::string_view route) {
    for (const std::string_view known : {ROUTE_LIST, ROUTE_INFO, ROUTE_CREATE, ROUTE_DROP, ROUTE_INDEX, ROUTE_UPSERT,
                                         ROUTE_DELETE_POINTS, ROUTE_SEARCH, ROUTE_QUERY}) {
        if (route == known) return true;
    }
    return false;
}

struct ActiveFault {
    StandInFault fault;
    int calls = 0;
};

}  // namespace

// ---- The server -------------------------------------------------------------------------------------------------

struct QdrantStandIn::State {
    QdrantFlavour flavour;
    std::string url;
    httplib::Server server;
    std::thread listener;

    // Guards the members below it; flavour and url are set in the constructor before requests
    // arrive and are read without it.
    mutable std::mutex mutex;
    std::condition_variable wake;  // ends delayed answers when stopping
    bool stopping = false;
    OrderedMap<std::string, Collection> collections;
    std::multimap<std::string, ActiveFault, std::less<>> faults;
    std::vector<StandInRequest> log;
    std::uint64_t log_generation = 0;  // moves on at every clear of the log

    Collection& existing(const std::string& name) {
        auto found = collections.find(name);
        if (found == collections.end()) missing_collection(name);
        return found.value();
    }

    void store_point(Collection& collection, StoredPoint point, std::uint64_t version) {
        point.version = version;
        const std::string key = point_id(point.id).second;
        auto found = collection.points.find(key);
        if (found == collection.points.end()) {
            collection.points.emplace(key, std::move(point));
        } else {
            // Replaces the whole point: vectors and payload members that the new one lacks are
            // gone, with no merging.
            found.value() = std::move(point);
        }
    }

    // The route and collection of a path; the route is "<method> <path>" when the server does not know it.
    std::pair<std::string, std::string> route_of(const std::string& method, const std::string& path) const {
        std::vector<std::string> parts;
        // Skips the leading slash: "/collections/demo/points" splits into collections, demo,
        // points. A trailing slash adds an empty last part.
        std::size_t start = 1;
        while (start <= path.size()) {
            const std::size_t slash = path.find('/', start);
            parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        const auto known = [&](std::string_view route) {
            return std::make_pair(std::string(route), parts.size() > 1 ? parts[1] : std::string());
        };
        if (parts.empty() || parts[0] != "collections") return {method + " " + path, ""};
        if (parts.size() == 1 && method == "GET") return known(ROUTE_LIST);
        if (parts.size() == 2) {
            if (method == "GET") return known(ROUTE_INFO);
            if (method == "PUT") return known(ROUTE_CREATE);
            if (method == "DELETE") return known(ROUTE_DROP);
        }
        if (parts.size() == 3 && parts[2] == "index" && method == "PUT") return known(ROUTE_INDEX);
        if (parts.size() == 3 && parts[2] == "points" && method == "PUT") return known(ROUTE_UPSERT);
        if (parts.size() == 4 && parts[2] == "points" && method == "POST") {
            if (parts[3] == "delete") return known(ROUTE_DELETE_POINTS);
            if (parts[3] == "search") return known(ROUTE_SEARCH);  // the current line answers it 404
            if (parts[3] == "query") return known(ROUTE_QUERY);
        }
        // Also reached by a known path with a method it does not take.
        return {method + " " + path, ""};
    }

    // The result of a known route; throws Refusal for another answer. `mutex` is held.
    Json answer(const std::string& route, const std::string& name, const httplib::Request& request) {
        // Parsed on demand, so routes that take no body ignore one; a parse error becomes a 400.
        const auto body = [&] {
            try {
                return parse_json(request.body);
            } catch (const JsonParseError& error) {
                format_error(error.what());
            }
        };
        if (route == ROUTE_LIST) {
            Json list = Json::array();
            for (const auto& [collection_name, collection] : collections) list.push_back({{"name", collection_name}});
            return {{"collections", list}};
        }
        if (route == ROUTE_INFO) return collection_info(existing(name));
        if (route == ROUTE_CREATE) {
            // Read before the name is checked, so a malformed body gives 400 even for an existing
            // collection.
            const Json create = body();
            if (collections.contains(name))
                throw Refusal{409, "Wrong input: Collection `" + name + "` already exists!"};
            const Json* vectors = json_find(create, "vectors");
            if (vectors == nullptr) format_error("missing field `vectors`");
            collections.emplace(name, new_collection(*vectors));
            return true;
        }
        if (route == ROUTE_DROP) {
            if (!collections.contains(name)) missing_collection(name);
            collections.erase(name);
            return true;
        }
        // The routes from here on need an existing collection; a missing one gives 404 before the
        // body is read.
        Collection& collection = existing(name);
        const auto update_result = [&] {
            // wait changes the reported word alone: the change has already been made when this
            // runs. The id is read at the call, so operations must be raised before.
            const bool wait = request.has_param("wait") && request.get_param_value("wait") == "true";
            return Json{{"operation_id", collection.operations}, {"status", wait ? "completed" : "acknowledged"}};
        };
        if (route == ROUTE_INDEX) {
            const Json index = body();
            const Json* field = json_find(index, "field_name");
            if (field == nullptr || !field->is_string()) format_error("missing field `field_name`");
            const Json* schema = json_find(index, "field_schema");
            // Indexing a field again replaces its schema; without one the type is keyword.
            collection.indexes[field->get<std::string>()] = schema != nullptr ? *schema : Json("keyword");
            ++collection.operations;
            return update_result();
        }
        if (route == ROUTE_UPSERT) {
            const Json upsert = body();
            const Json* points = json_find(upsert, "points");
            if (points == nullptr || !points->is_array()) format_error("missing field `points`");
            std::vector<StoredPoint> made;
            for (const Json& point : *points) made.push_back(make_point(collection, point));  // all or nothing
            // One number for the whole batch: its points share a version, and an id that occurs
            // twice keeps the later point.
            const std::uint64_t version = ++collection.operations;
            for (StoredPoint& point : made) store_point(collection, std::move(point), version);
            return update_result();
        }
        if (route == ROUTE_DELETE_POINTS) {
            const Json selector = body();
            if (const Json* filter = json_find(selector, "filter")) {
                erase_if_ordered(collection.points,
                                 [&](const std::string&, const StoredPoint& point) { return matches(*filter, point); });
            } else if (const Json* ids = json_find(selector, "points"); ids != nullptr && ids->is_array()) {
                for (const Json& id : *ids) collection.points.erase(point_id(id).second);
            } else {
                format_error("expected a filter or a list of points");
            }
            ++collection.operations;
            return update_result();
        }
        if (route == ROUTE_SEARCH) {
            const Json search = body();
            const Json* vector = json_find(search, "vector");
            if (vector == nullptr) format_error("missing field `vector`");
            if (json_find(search, "limit") == nullptr) format_error("missing field `limit`");
            // The shared members are read first; this route has its vector, and possibly the
            // vector's name, under vector, so both are filled in afterwards.
            NearestSearch nearest_search_request = nearest_search(search, {});
            if (vector->is_object()) {
                const Json* vector_name = json_find(*vector, "name");
                const Json* values = json_find(*vector, "vector");
                if (vector_name == nullptr || !vector_name->is_string() || values == nullptr) {
                    format_error("a named vector needs name and vector");
                }
                nearest_search_request.using_name = vector_name->get<std::string>();
                nearest_search_request.query = numbers(*values, "vector");
            } else {
                nearest_search_request.query = numbers(*vector, "vector");
            }
            // A bare list, where the query route wraps the points in an object.
            return scored_points(collection, nearest(collection, nearest_search_request), search);
        }
        if (route == ROUTE_QUERY) {
            const Json query = body();
            return {{"points", scored_points(collection, run_query(collection, query), query)}};
        }
        // The empty message makes it a bare 404; reached if known_route lists a route without a
        // branch above.
        throw Refusal{404, ""};
    }

    // Waits out a delay, or until the stand-in stops. `lock` holds `mutex`.
    void delay(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration) {
        // wait_for releases the mutex while it sleeps, so other requests and the test's own calls
        // go on, and state read before the call may have changed after it. The condition covers
        // spurious wake-ups and a stop that came first.
        wake.wait_for(lock, duration, [&] { return stopping; });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        const auto [route, name] = route_of(request.method, request.path);
        const auto started = std::chrono::steady_clock::now();
        // The "time" of an answer: how long the request took to serve, in seconds.
        const auto seconds = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        };
        // Held to the end except during a delay, so requests are otherwise served one after
        // another.
        std::unique_lock lock(mutex);
        // Logged on arrival (a delayed request counts at once); its answer is filled in below.
        const std::size_t entry = log.size();
        // The test may clear the log during a delay; entry would then name another request or lie
        // past the end.
        const std::uint64_t generation = log_generation;
        log.push_back({request.method, route, name, request.target, request.body, 0, {}, request.remote_port});

        // Faults of this route, counted per injection.
        std::optional<StandInFault> fault;
        const auto [first, last] = faults.equal_range(route);
        for (auto it = first; it != last; ++it) {
            // Every fault of the route counts, even when another one is applied.
            ++it->second.calls;
            if (it->second.fault.on_call == 0 || it->second.fault.on_call == it->second.calls) {
                // The last match wins, and equal keys keep their order of injection, so the newest
                // applies. It is copied because clear_faults may erase the stored one during a
                // delay.
                fault = it->second.fault;
            }
        }

        int status = 200;
        std::string text;
        std::string content_type = "application/json";
        // Comes before the other effects and combines with them; a fault with a delay alone goes
        // on to the normal answer.
        if (fault && fault->delay.count() > 0) delay(lock, fault->delay);
        if (fault && fault->status != 0) {
            // answer is not called here, so a faulted write changes nothing.
            status = fault->status;
            text = error_envelope("Service internal error: fault injected by the test (" +
                                      std::to_string(fault->status) + " " + status_reason(fault->status) + ")",
                                  seconds());
        } else if (fault && fault->not_json) {
            // Sent with status 200, so a client has to notice that the body is not JSON.
            text = "<html><body>upstream is not a vector server</body></html>";
            content_type = "text/html";
        } else if (!known_route(route)) {
            status = 404;  // a path the server does not serve: the bare 404 of its router
        } else if (route == ROUTE_SEARCH && flavour == QdrantFlavour::query_only) {
            status = 404;
        } else {
            try {
                text = envelope(answer(route, name, request), seconds());
            } catch (const Refusal& refusal) {
                status = refusal.status;
                text = refusal.message.empty() ? std::string() : error_envelope(refusal.message, seconds());
            }
        }

        if (generation == log_generation) {
            log[entry].status = status;
            log[entry].answer = text;
        }
        lock.unlock();
        response.status = status;
        if (!text.empty()) response.set_content(text, content_type.c_str());
    }
};

QdrantStandIn::QdrantStandIn(QdrantFlavour flavour, StandInOptions options) : state_(std::make_unique<State>()) {
    state_->flavour = flavour;
    httplib::Server& server = state_->server;
    server.set_tcp_nodelay(true);
    // A maximum of 1 closes the connection after each request, which is how a test gets a server
    // without keep-alive.
    server.set_keep_alive_max_count(options.keep_alive ? 1'000'000 : 1);
    server.set_keep_alive_timeout(1);
    State* state = state_.get();
    // Captures the State, which stays at its heap address, not this object.
    const auto handler = [state](const httplib::Request& request, httplib::Response& response) {
        state->handle(request, response);
    };
    // The pattern takes every path, so that route_of decides and unknown requests are logged too.
    server.Get(".*", handler);
    server.Put(".*", handler);
    server.Post(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    // Binding before the thread starts fixes the port, so the url is complete before any request.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("the Qdrant stand-in could not bind a loopback port");
    state_->url = "http://127.0.0.1:" + std::to_string(port);
    // The loop below waits until the server runs, so that a test can connect as soon as the
    // constructor returns.
    state_->listener = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QdrantStandIn::~QdrantStandIn() { stop(); }

const std::string& QdrantStandIn::url() const { return state_->url; }
QdrantFlavour QdrantStandIn::flavour() const { return state_->flavour; }

void QdrantStandIn::stop() {
    {
        // Set under the mutex, or a handler that has just tested the flag could miss the wake-up
        // and sleep out its delay. The block ends before the join, because handlers need the mutex
        // to finish.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server.stop();
    // Not joinable the second time, so the destructor may follow an explicit stop.
    if (state_->listener.joinable()) state_->listener.join();
}

namespace {
// A refusal of a call made without HTTP becomes the exception a test sees.
template <class Call>
auto direct(Call call) {
    // Refusal is local to this file, so a test could not catch it by type; the status is dropped,
    // the message kept.
    try {
        return call();
    } catch (const Refusal& refusal) {
        throw std::invalid_argument(refusal.message);
    }
}
}  // namespace

void QdrantStandIn::create_collection(const std::string& name, std::int64_t size) {
    std::lock_guard lock(state_->mutex);
    direct([&] {
        // Replaces a collection of the same name with its points, where the HTTP route answers
        // 409.
        state_->collections.insert_or_assign(name, new_collection({{"size", size}, {"distance", "Cosine"}}));
    });
}

void QdrantStandIn::create_collection(const std::string& name,
                                      const std::vector<std::pair<std::string, std::int64_t>>& named_sizes) {
    Json vectors = Json::object();
    for (const auto& [vector_name, size] : named_sizes) vectors[vector_name] = {{"size", size}, {"distance", "Cosine"}};
    std::lock_guard lock(state_->mutex);
    direct([&] { state_->collections.insert_or_assign(name, new_collection(vectors)); });
}

void QdrantStandIn::upsert(const std::string& name, const Json& point) {
    std::lock_guard lock(state_->mutex);
    direct([&] {
        Collection& collection = state_->existing(name);
        // Same checks and storage as the HTTP route, but without a log entry or faults, and with
        // one operation per point.
        state_->store_point(collection, make_point(collection, point), ++collection.operations);
    });
}

std::vector<std::string> QdrantStandIn::collections() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    for (const auto& [name, collection] : state_->collections) names.push_back(name);
    return names;
}

bool QdrantStandIn::has_collection(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return state_->collections.contains(name);
}

Json QdrantStandIn::vectors_config(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return vectors_json(state_->collections.at(name));
}

Json QdrantStandIn::payload_indexes(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    return state_->collections.at(name).indexes;
}

std::size_t QdrantStandIn::point_count(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->collections.find(name);
    // A missing collection counts as 0 points, not as an error.
    return found == state_->collections.end() ? 0 : found->second.points.size();
}

namespace {
Json point_json(const Collection& collection, const StoredPoint& point) {
    Json out = Json::object();
    out["id"] = point.id;
    static const Json every_vector(true);
    out["vector"] = selected_vector(collection, point, &every_vector);
    out["payload"] = point.payload;
    return out;
}
}  // namespace

std::optional<Json> QdrantStandIn::point(const std::string& name, const Json& id) const {
    std::lock_guard lock(state_->mutex);
    const Collection& collection = state_->collections.at(name);
    // The id takes the same normal form as at storage, so any accepted spelling finds the point; a
    // malformed id throws.
    const auto found = collection.points.find(direct([&] { return point_id(id).second; }));
    if (found == collection.points.end()) return std::nullopt;
    return point_json(collection, found->second);
}

std::vector<Json> QdrantStandIn::points(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    const Collection& collection = state_->collections.at(name);
    std::vector<Json> out;
    for (const auto& [key, point] : collection.points) out.push_back(point_json(collection, point));
    return out;
}

void QdrantStandIn::inject(std::string_view route, StandInFault fault) {
    std::lock_guard lock(state_->mutex);
    // The count starts at 0 here, so on_call counts from the injection, not from the start of the
    // server.
    state_->faults.emplace(std::string(route), ActiveFault{fault, 0});
}

void QdrantStandIn::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

std::vector<StandInRequest> QdrantStandIn::requests() const {
    std::lock_guard lock(state_->mutex);
    // A copy, in which a request still under way has status 0 and no answer.
    return state_->log;
}

std::vector<StandInRequest> QdrantStandIn::requests(std::string_view route) const {
    std::lock_guard lock(state_->mutex);
    std::vector<StandInRequest> out;
    for (const StandInRequest& request : state_->log) {
        if (request.route == route) out.push_back(request);
    }
    return out;
}

// Takes no lock itself, since requests does and std::mutex cannot be locked twice by one thread.
std::size_t QdrantStandIn::count(std::string_view route) const { return requests(route).size(); }

void QdrantStandIn::clear_requests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
    // Tells a handler waiting in a delay that its entry is gone.
    ++state_->log_generation;
}

std::string refused_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket for a refused address");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no loopback port for a refused address");
    }
    ::close(fd);  // bound, never listened: nothing accepts on it
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace morlisse::test_support
