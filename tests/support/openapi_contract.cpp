#include "support/openapi_contract.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/qdrant_standin.hpp"

namespace morlisse::test_support {

namespace {

// Cuts a path at its slashes without the query and without empty parts:
// "/collections//a?wait=true" gives "collections" and "a". The pieces are views into the caller's
// text, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
    path = path.substr(0, path.find('?'));
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '/') {
            ++start;
            continue;
        }
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        out.push_back(path.substr(start, end - start));
        start = end;
    }
    return out;
}

// How well a path fits a template: -1 when it does not, else the number of literal segments matched (the more
// literal, the better: "/collections/aliases" is its own route, not a collection named "aliases").
int fit(std::string_view path_template, std::string_view path) {
    const auto wanted = segments(path_template);
    const auto given = segments(path);
    if (wanted.size() != given.size()) return -1;
    int literal = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // A placeholder accepts whatever stands there and adds nothing:
        // "/collections/{name}/points" scores 2 for "/collections/a/points".
        if (wanted[i].starts_with('{')) continue;
        if (wanted[i] != given[i]) return -1;
        ++literal;
    }
    return literal;
}

// The document is searched with method names in lower case, so "GET" becomes "get". The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Checks the form only: 36 characters, hyphens at the four fixed places (groups of 8, 4, 4, 4 and
// 12) and hexadecimal digits of either case elsewhere.
bool is_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::string type_of(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "boolean";
    // Integers are tested first because is_number() holds for them too: 1 is "integer", 1.5 is
    // "number".
    if (value.is_number_integer()) return "integer";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    if (value.is_array()) return "array";
    return "object";
}

// Keys that describe a schema without constraining anything.
bool annotation(const std::string& key) {
    return key == "description" || key == "default" || key == "example" || key == "deprecated" || key == "title";
}

}  // namespace

OpenApiContract::OpenApiContract(Json document) : document_(std::move(document)) {}

// The lock is held while a document is read and parsed, so two threads do not load the same one
// twice. Entries are never removed, which keeps the returned references valid. A failed load
// throws before anything is stored, so the next call tries again.
const OpenApiContract& OpenApiContract::qdrant(std::string_view file_name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<OpenApiContract>, std::less<>> loaded;
    std::lock_guard lock(mutex);
    if (auto found = loaded.find(file_name); found != loaded.end()) return *found->second;
    const std::filesystem::path path = std::filesystem::path(OSTRANE_QDRANT_REFERENCE_DIR) / file_name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the OpenAPI document " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    auto contract = std::make_unique<OpenApiContract>(parse_json(text.str()));
    return *loaded.emplace(std::string(file_name), std::move(contract)).first->second;
}

const Json* OpenApiContract::operation(std::string_view method, std::string_view path) const {
    const Json* best = nullptr;
    int best_fit = -1;
    for (const auto& [path_template, operations] : document_["paths"].items()) {
        const int score = fit(path_template, path);
        // best_fit starts at -1, so this also drops templates that do not fit. On a tie the first
        // one found stays.
        if (score <= best_fit) continue;
        // A template counts only if it has the method, so a more literal path without it does not
        // hide a looser path that has it.
        if (const Json* op = json_find(operations, lower(method))) {
            best = op;
            best_fit = score;
        }
    }
    return best;
}

bool OpenApiContract::has_route(std::string_view method, std::string_view path) const {
    return operation(method, path) != nullptr;
}

std::vector<std::string> OpenApiContract::request_problems(std::string_view method, std::string_view path,
                                                           const Json& body) const {
    const Json* op = operation(method, path);
    const std::string route = std::string(method) + " " + std::string(path);
    if (op == nullptr) return {route + ": no such route"};
    const Json* request_body = json_find(*op, "requestBody");
    if (request_body == nullptr) {
        // A null value stands for "no body was sent".
        if (body.is_null()) return {};
        return {route + ": the route takes no body"};
    }
    const Json& schema = (*request_body)["content"]["application/json"]["schema"];
    std::vector<std::string> out;
    // A null body reaches this check too, so a missing body is judged by whether the schema
    // accepts null.
    check(schema, body, "$", out);
    return out;
}

std::vector<std::string> OpenApiContract::answer_problems(std::string_view method, std::string_view path, int status,
                                                          const Json& answer) const {
    const Json* op = operation(method, path);
    const std::string route = std::string(method) + " " + std::string(path);
    if (op == nullptr) return {route + ": no such route"};
    const Json& responses = (*op)["responses"];
    const std::string code = std::to_string(status);
    // From the most exact entry to the least: status 404 looks for "404", then "4XX", then
    // "default".
    const Json* response = json_find(responses, code);
    if (response == nullptr) response = json_find(responses, code.substr(0, 1) + "XX");
    if (response == nullptr) response = json_find(responses, "default");
    if (response == nullptr) return {route + ": no answer documented for status " + code};
    const Json* content = json_find(*response, "content");
    // A response documented without content sets no rule for the body, so whatever was answered
    // passes.
    if (content == nullptr) return {};
    std::vector<std::string> out;
    check((*content)["application/json"]["schema"], answer, "$", out);
    return out;
}

std::vector<std::string> OpenApiContract::problems(const Json& schema, const Json& value) const {
    std::vector<std::string> out;
    check(schema, value, "$", out);
    return out;
}

// Follows a chain of "$ref" entries to the schema that holds the rules; members beside a "$ref"
// are not looked at. The result refers to the document or to the argument itself, so it lives no
// longer than they do.
const Json& OpenApiContract::resolve(const Json& schema) const {
    const Json* current = &schema;
    // The limit turns references that point at each other into an exception instead of an endless
    // loop.
    for (int depth = 0; depth < 32; ++depth) {
        const Json* ref = json_find(*current, "$ref");
        if (ref == nullptr) return *current;
        const std::string pointer = ref->get<std::string>();
        if (!pointer.starts_with("#/")) throw std::runtime_error("unsupported reference " + pointer);
        // The pointer without its "#" is a JSON pointer into the document:
        // "#/components/schemas/Filter" becomes "/components/schemas/Filter".
        current = &document_.at(Json::json_pointer(pointer.substr(1)));
    }
    throw std::runtime_error("reference loop");
}

// Collects into a list of its own, so that trying an alternative leaves no problems in the
// caller's report.
bool OpenApiContract::valid(const Json& schema, const Json& value) const {
    std::vector<std::string> out;
    check(schema, value, "$", out);
    return out.empty();
}

// Appends the problems of one value, then calls itself for members and items with a longer place
// text. The order is null handling, alternatives, listed values, then the rules of the type. A
// wrong type ends the check of that value, as its other rules would make no sense, while missing
// or unexpected members are all reported. Keywords that are not read here have no effect.
void OpenApiContract::check(const Json& raw_schema, const Json& value, const std::string& where,
                            std::vector<std::string>& out) const {
    const Json& schema = resolve(raw_schema);
    // A schema that is not an object, such as a plain true, sets no rule here.
    if (!schema.is_object()) return;
    // Returns nothing, so "return fail(...)" below reports and leaves in one statement.
    const auto fail = [&](const std::string& message) { out.push_back(where + ": " + message); };

    const Json* nullable = json_find(schema, "nullable");
    const bool null_allowed = nullable != nullptr && nullable->is_boolean() && nullable->get<bool>();
    // Null needs no further check here; without this return the type rules below would reject it.
    if (value.is_null() && null_allowed) return;
    bool constrains = false;
    for (const auto& [key, member] : schema.items()) {
        if (key != "nullable" && !annotation(key)) constrains = true;
    }
    // A schema with only "nullable" and descriptive keys stands for null itself, and null has
    // already returned above. Without this test, such an entry in an "anyOf" would accept every
    // value and hide the failures of the other entries.
    if (null_allowed && !constrains) {
        fail("expected null, got " + type_of(value));
        return;
    }

    if (const Json* any_of = json_find(schema, "anyOf")) {
        bool one = false;
        for (const Json& option : *any_of) one = one || valid(option, value);
        if (!one) {
            // Say why against the alternative that comes nearest, which is usually the one meant.
            std::vector<std::string> nearest;
            for (const Json& option : *any_of) {
                std::vector<std::string> detail;
                check(option, value, where, detail);
                // The fewest problems wins and the earlier alternative stays on a tie. Each list
                // has at least one entry, since no alternative matched, so an empty "nearest"
                // means that none has been tried yet.
                if (nearest.empty() || detail.size() < nearest.size()) nearest = std::move(detail);
            }
            // Only the first problem of the nearest alternative is quoted, to keep the message to
            // one line.
            fail("matches none of the alternatives" + (nearest.empty() ? std::string() : " (" + nearest.front() + ")"));
        }
    }
    if (const Json* one_of = json_find(schema, "oneOf")) {
        int matched = 0;
        // Every alternative is tried, because a second match is a failure just like none.
        for (const Json& option : *one_of) matched += valid(option, value) ? 1 : 0;
        if (matched != 1) fail("matches " + std::to_string(matched) + " alternatives where exactly one must");
    }
    if (const Json* options = json_find(schema, "enum")) {
        bool listed = false;
        for (const Json& option : *options) listed = listed || option == value;
        if (!listed) fail("not one of " + dump_json_compact(*options) + ": " + dump_json_compact(value));
    }

    const Json* type = json_find(schema, "type");
    // Alternatives and listed values have been checked by now; the ranges, items and members below
    // are looked at only for a schema that names its type.
    if (type == nullptr) return;
    const std::string wanted = type->get<std::string>();
    const std::string format = json_find(schema, "format") ? schema["format"].get<std::string>() : std::string();

    if (wanted == "integer") {
        // Goes by how the number is stored, so 3.0 is refused where 3 passes.
        if (!value.is_number_integer()) return fail("expected an integer, got " + dump_json_compact(value));
        const bool is_unsigned_format = format.starts_with("uint");
        // A number can be held as signed and still be positive, so only a signed value below 0 is
        // refused.
        if (is_unsigned_format && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
            return fail("expected an unsigned integer, got " + dump_json_compact(value));
        }
        // Negative values have already left, so the conversion cannot wrap: 4294967295 passes and
        // 4294967296 fails.
        if (format == "uint32" && value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return fail("out of the 32-bit range");
        }
        // Only a number held as unsigned can exceed the limit, 9223372036854775807. The comparison
        // is made unsigned, since a cast of the value to signed could turn it negative and let it
        // through.
        if (format == "int64" && value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail("out of the signed 64-bit range");
        }
    } else if (wanted == "number") {
        if (!value.is_number()) return fail("expected a number, got " + type_of(value));
    } else if (wanted == "string") {
        if (!value.is_string()) return fail("expected a string, got " + type_of(value));
        // Among string formats only "uuid" is checked; others pass as plain strings.
        if (format == "uuid" && !is_uuid(value.get<std::string>()))
            return fail("not a UUID: " + value.get<std::string>());
        if (const Json* min = json_find(schema, "minLength");
            min && value.get<std::string>().size() < min->get<std::size_t>()) {
            return fail("shorter than " + dump_json_compact(*min));
        }
    } else if (wanted == "boolean") {
        if (!value.is_boolean()) return fail("expected a boolean, got " + type_of(value));
    } else if (wanted == "array") {
        if (!value.is_array()) return fail("expected an array, got " + type_of(value));
        // A list that is too short is reported once and its items are not looked at.
        if (const Json* min = json_find(schema, "minItems"); min && value.size() < min->get<std::size_t>()) {
            return fail("fewer than " + dump_json_compact(*min) + " items");
        }
        if (const Json* items = json_find(schema, "items")) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                // The index goes into the place text: the second item of "$.points" is reported as
                // "$.points[1]".
                check(*items, value[i], where + "[" + std::to_string(i) + "]", out);
            }
        }
        return;
    } else if (wanted == "object") {
        if (!value.is_object()) return fail("expected an object, got " + type_of(value));
        const Json* properties = json_find(schema, "properties");
        if (const Json* required = json_find(schema, "required")) {
            for (const Json& name : *required) {
                // Does not return, so each missing member gets its own line and the members that
                // are present are still checked.
                if (!value.contains(name.get<std::string>())) fail("missing member " + name.get<std::string>());
            }
        }
        const Json* additional = json_find(schema, "additionalProperties");
        for (const auto& [key, member] : value.items()) {
            // A member is judged by its own schema if it has one, otherwise by
            // "additionalProperties": false refuses it, a schema checks it. When that key is
            // absent or true, the extra member passes unchecked.
            const Json* property = properties != nullptr ? json_find(*properties, key) : nullptr;
            if (property != nullptr) {
                check(*property, member, where + "." + key, out);
            } else if (additional != nullptr && additional->is_boolean() && !additional->get<bool>()) {
                fail("unexpected member " + key);
            } else if (additional != nullptr && additional->is_object()) {
                check(*additional, member, where + "." + key, out);
            }
        }
        return;
    }

    // Reached by integers and other numbers that passed their type rules. Both bounds are
    // inclusive: with a minimum of 1, 1 passes and 0 fails. The comparison uses doubles, which are
    // exact for integers up to 2^53.
    if (value.is_number()) {
        const double number = value.get<double>();
        if (const Json* min = json_find(schema, "minimum"); min && number < min->get<double>()) {
            fail("below the minimum " + dump_json_compact(*min));
        }
        if (const Json* max = json_find(schema, "maximum"); max && number > max->get<double>()) {
            fail("above the maximum " + dump_json_compact(*max));
        }
    }
}

std::vector<std::string> qdrant_contract_problems(const QdrantStandIn& server, ContractScope scope) {
    // The flavour decides which document is the server's own; the other one serves requests for
    // routes that its own lacks.
    const bool current = server.flavour() == QdrantFlavour::query_only;
    const OpenApiContract& own = OpenApiContract::qdrant(current ? "openapi-v1.19.json" : "openapi-v1.16.json");
    const OpenApiContract& other = OpenApiContract::qdrant(current ? "openapi-v1.16.json" : "openapi-v1.19.json");
    std::vector<std::string> out;
    for (const StandInRequest& request : server.requests()) {
        const std::string name = request.method + " " + request.target;
        const bool own_route = own.has_route(request.method, request.target);
        // A request for a route of the other version is still checked for its form, against the
        // document that knows it. If neither knows it, the report says that there is no such
        // route.
        const OpenApiContract& api = own_route ? own : other;
        const auto report = [&](const std::string& what, const std::vector<std::string>& problems) {
            for (const std::string& problem : problems) out.push_back(name + " (" + what + "): " + problem);
        };
        // Stays null for an empty body, which request_problems takes as "no body".
        Json body(nullptr);
        // In this scope the request body is not even parsed, so a test may send a malformed one on
        // purpose and still have the answers checked.
        if (scope == ContractScope::answers) {
            // The answer is checked below.
        } else if (!request.body.empty()) {
            try {
                body = parse_json(request.body);
            } catch (const JsonParseError& error) {
                out.push_back(name + " (request): not JSON: " + error.what());
                // Without a parsed body there is nothing to compare, and the answer to this
                // request is skipped as well.
                continue;
            }
        }
        if (scope == ContractScope::requests_and_answers) {
            report("request", api.request_problems(request.method, request.target, body));
        }
        // An answer is held only against the server's own document, so a route it does not list
        // has no documented answer to compare. Empty answers are skipped too.
        if (!own_route || request.answer.empty()) continue;
        try {
            report("answer " + std::to_string(request.status),
                   own.answer_problems(request.method, request.target, request.status, parse_json(request.answer)));
        } catch (const JsonParseError& error) {
            out.push_back(name + " (answer): not JSON: " + error.what());
        }
    }
    return out;
}

void expect_qdrant_contract(const QdrantStandIn& server) {
    // ADD_FAILURE does not end the test, so every problem shows up as a failure of its own.
    for (const std::string& problem : qdrant_contract_problems(server)) ADD_FAILURE() << problem;
}

}  // namespace morlisse::test_support
