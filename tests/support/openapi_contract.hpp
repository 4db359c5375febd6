// Checks JSON bodies against the schemas of an OpenAPI 3.0 document: the request body of a route and its answers
// by status. It reads the subset of the schema language that the vector server's documents use ($ref, type,
// format, enum, properties, required, additionalProperties, items, anyOf, oneOf, nullable, minimum, maximum,
// minItems, minLength). A schema that holds only "nullable": true admits null alone, as the documents mean it.
//
//   const OpenApiContract& api = OpenApiContract::qdrant("openapi-v1.19.json");
//   api.request_problems("PUT", "/collections/demo/points?wait=true", body)   // {} when the body conforms
//   api.answer_problems("GET", "/collections", 200, answer)
//   qdrant_contract_problems(server)   // every request a Qdrant stand-in logged, with its answers
//   expect_qdrant_contract(server)     // the same, as test failures
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"

namespace morlisse::test_support {

class OpenApiContract {
public:
    explicit OpenApiContract(Json document);
    // One of the vector server's documents in the shared reference folder, loaded once per process.
    static const OpenApiContract& qdrant(std::string_view file_name);

    // Whether the document has this method on a path template that the path (query ignored) fits.
    bool has_route(std::string_view method, std::string_view path) const;
    // What is wrong with the body, one line each ("$.points[0].id: ..."); empty when it conforms. A route that the
    // document lacks, or a body where the route takes none, is a problem too.
    std::vector<std::string> request_problems(std::string_view method, std::string_view path, const Json& body) const;
    // The same for an answer: the schema of its status, else of its status class ("4XX"), else "default".
    std::vector<std::string> answer_problems(std::string_view method, std::string_view path, int status,
                                             const Json& answer) const;

    // The problems of a value against a schema of the document.
    std::vector<std::string> problems(const Json& schema, const Json& value) const;

private:
    const Json* operation(std::string_view method, std::string_view path) const;
    bool valid(const Json& schema, const Json& value) const;
    void check(const Json& schema, const Json& value, const std::string& where, std::vector<std::string>& out) const;
    const Json& resolve(const Json& schema) const;

    Json document_;
};

class QdrantStandIn;

// Every request a stand-in logged, checked with its answer against the vector server's document of the stand-in's
// line (1.16 with "points/search", 1.19 without); a request on a route that line lacks (the search that a current
// server refuses) is checked against the other line, and a bare 404 of an unknown route is not checked. A body that
// is not JSON is a problem. One line per problem, naming the request. Tests that send malformed requests on purpose
// check the answers only.
enum class ContractScope { requests_and_answers, answers };
std::vector<std::string> qdrant_contract_problems(const QdrantStandIn& server,
                                                  ContractScope scope = ContractScope::requests_and_answers);
// Fails the running test once for each of those problems.
void expect_qdrant_contract(const QdrantStandIn& server);

}  // namespace morlisse::test_support
