// The steps of a semantic search between the collection's answers and the hits: the candidates merged per chunk
// over the search routes, the query terms, the six score components with their weights per mode, and the ranking.
// Used by LocalSemanticEngine; not part of the public interface.
//
//   SearchCandidates candidates;
//   candidates.merge(answer, TEXT_ROUTE, 1.0);                      // {"score": 0.7, "payload": {...}}
//   candidates.merge(requery_answer, POOL_ROUTE, 0.92, "projets");  // the same chunk keeps its best score
//   std::vector<SearchHit> hits = rank_hits(candidates.all(), "rapport annuel", hints, 8);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/semantic_local_core/models.hpp"

namespace morlisse::search_detail {

inline constexpr std::string_view TEXT_ROUTE = "text_route";
inline constexpr std::string_view CONTEXT_ROUTE = "context_route";
inline constexpr std::string_view POOL_ROUTE = "pool_route";
inline constexpr std::string_view TRANSVERSAL_ROUTE = "transversal_route";

// The multipliers of the answers found again through a penseur pool and through a hashtag pool.
inline constexpr double POOL_ROUTE_MULTIPLIER = 0.92;
inline constexpr double TRANSVERSAL_ROUTE_MULTIPLIER = 0.89;

inline constexpr std::array<std::string_view, 6> SCORE_COMPONENTS{
    "qdrant_score", "lexical_overlap", "path_match", "filename_match", "extension_match", "penseur_match"};

struct ModeWeights {
    std::string_view mode;
    std::array<double, 6> weights;  // in the order of SCORE_COMPONENTS; they sum to 1
};

inline constexpr std::array<ModeWeights, 5> SCORE_WEIGHTS{{
    {"strict", {0.38, 0.2, 0.18, 0.14, 0.06, 0.04}},
    {"hashtag", {0.34, 0.18, 0.08, 0.12, 0.22, 0.06}},
    {"penseur", {0.34, 0.18, 0.08, 0.1, 0.06, 0.24}},
    {"mixte", {0.34, 0.18, 0.1, 0.1, 0.14, 0.14}},
    {"explorateur", {0.42, 0.22, 0.08, 0.12, 0.08, 0.08}},
}};

// The weights of a dominant mode; those of "explorateur" for a mode without its own.
const std::array<double, 6>& mode_weights(std::string_view mode);

// One chunk found by the routes of a search.
struct SearchCandidate {
    double score = 0.0;  // the best route score
    Json payload;        // from the first answer that gave the chunk
    std::vector<std::string> semantic_routes{};  // in the order of their first contribution
    std::vector<std::string> matched_penseur_pools{};
    std::vector<std::string> matched_hashtag_pools{};
};

// The candidates of one search, one per chunk (its stripped path and its chunk index), in creation order.
class SearchCandidates {
public:
    // Merges one scored point of the collection under `route`: its score (0 when absent) times `multiplier` is
    // the route score; a point without a path in its payload is ignored. An empty matched penseur or hashtag is
    // none.
    void merge(const Json& answer, std::string_view route, double multiplier, std::string_view matched_penseur = {},
               std::string_view matched_hashtag = {});

    const std::vector<SearchCandidate>& all() const { return candidates_; }
    bool empty() const { return candidates_.empty(); }

private:
    std::vector<SearchCandidate> candidates_;
    std::unordered_map<std::string, std::size_t> positions_;
};

// A payload member as text (empty when absent or not a text) and as a whole number (0 when absent or not a number).
std::string payload_text(const Json& payload, std::string_view key);
std::int64_t payload_integer(const Json& payload, std::string_view key);

// A piece of the query reduced to its letters, its digits and "-", ".", "/", "_", lower-cased.
std::string normalize_token(std::string_view piece);
// The query's pieces between white space, normalised, empty ones dropped, repeats kept. Stopwords and accents stay.
std::vector<std::string> query_terms(std::string_view query);

// The six components, in the order of SCORE_COMPONENTS, of a candidate's payload and score.
std::vector<std::pair<std::string, double>> score_components(const Json& payload, double score,
                                                             const std::vector<std::string>& terms,
                                                             const ClarifierHints& hints);

// The candidates as hits weighted by the query's dominant mode, best first (final score, then score, then path in
// code-point order, then chunk index), the first max(1, limit) of them.
std::vector<SearchHit> rank_hits(const std::vector<SearchCandidate>& candidates, std::string_view query,
                                 const ClarifierHints& hints, std::int64_t limit);

}  // namespace morlisse::search_detail
