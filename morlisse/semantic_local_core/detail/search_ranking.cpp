/*
 * Turns the scored points of a vector search into a ranked list of hits. Each call of
 * SearchCandidates::merge takes one point and folds the points of one chunk into a single
 * candidate. rank_hits then splits the query into terms, gives every candidate six components,
 * weighs them by the hints' dominant mode, sorts and cuts. Merging has to be finished first,
 * because rank_hits copies the candidates as they stand. Payloads are read through payload_text
 * and payload_integer, so an absent or wrongly typed member becomes an empty text or 0.
 */
#include "morlisse/semantic_local_core/detail/search_ranking.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::search_detail {

namespace {

bool contains(const std::vector<std::string>& values, std::string_view value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// A substring test, not a word test: "port" is found in "rapport.pdf". Case counts, so callers
// pass a haystack lower-cased like the terms.
bool any_term_in(const std::vector<std::string>& terms, std::string_view haystack) {
    return std::any_of(terms.begin(), terms.end(),
                       [&](const std::string& term) { return haystack.find(term) != std::string_view::npos; });
}

}  // namespace

const std::array<double, 6>& mode_weights(std::string_view mode) {
    for (const ModeWeights& entry : SCORE_WEIGHTS) {
        if (entry.mode == mode) return entry.weights;
    }
    // The fallback is whichever row stands last in SCORE_WEIGHTS, so "explorateur" has to stay
    // there when a mode is added.
    return SCORE_WEIGHTS.back().weights;
}

std::string payload_text(const Json& payload, std::string_view key) {
    const Json* value = json_find(payload, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::int64_t payload_integer(const Json& payload, std::string_view key) {
    const Json* value = json_find(payload, key);
    if (value == nullptr || !value->is_number()) return 0;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // Casting a real outside the 64-bit range is undefined. The limit is about 9.22e18, so the
    // bound below stays inside it. 12.9 gives 12, -12.9 gives -12, and NaN or an infinity gives 0.
    const double real = value->get<double>();
    // A real loses its fraction; one beyond the whole numbers counts as absent.
    return std::isfinite(real) && std::fabs(real) < 9.0e18 ? static_cast<std::int64_t>(real) : 0;
}

void SearchCandidates::merge(const Json& answer, std::string_view route, double multiplier,
                             std::string_view matched_penseur, std::string_view matched_hashtag) {
    static const Json NO_PAYLOAD = Json::object();
    const Json* found = json_find(answer, "payload");
    const Json& payload = found != nullptr && found->is_object() ? *found : NO_PAYLOAD;
    const std::string path = trim_ws(payload_text(payload, "path"));
    if (path.empty()) return;
    const std::int64_t chunk_index = payload_integer(payload, "chunk_index");
    const Json* score = json_find(answer, "score");
    const double route_score = (score != nullptr && score->is_number() ? score->get<double>() : 0.0) * multiplier;

    // The NUL byte keeps path and index apart. Without it, chunk 12 of "a" and chunk 2 of "a1"
    // would share the key "a12".
    std::string key = path;
    key += '\0';
    key += std::to_string(chunk_index);
    // The stored value is the index the new candidate is about to take, so the push_back must
    // follow directly. An index stays valid when the vector reallocates, where a pointer would
    // not. For a known key, try_emplace leaves the old index alone.
    const auto [position, created] = positions_.try_emplace(std::move(key), candidates_.size());
    if (created) {
        candidates_.push_back({.score = route_score, .payload = payload, .semantic_routes = {std::string(route)}});
    }
    SearchCandidate& candidate = candidates_[position->second];
    if (!created) {
        // The best route wins and nothing is added up: 0.7 under multiplier 1.0, then 0.8 under
        // 0.92 (0.736), leaves 0.736. Being found by several routes therefore gives no bonus.
        candidate.score = std::max(candidate.score, route_score);
        if (!contains(candidate.semantic_routes, route)) candidate.semantic_routes.emplace_back(route);
    }
    if (!matched_penseur.empty() && !contains(candidate.matched_penseur_pools, matched_penseur)) {
        candidate.matched_penseur_pools.emplace_back(matched_penseur);
    }
    if (!matched_hashtag.empty() && !contains(candidate.matched_hashtag_pools, matched_hashtag)) {
        candidate.matched_hashtag_pools.emplace_back(matched_hashtag);
    }
}

// Works on code points, so a multi-byte letter is kept or dropped whole. "(Budget_2024.pdf),"
// becomes "budget_2024.pdf", and a piece made only of other signs becomes empty.
std::string normalize_token(std::string_view piece) {
    std::string kept;
    for (const char32_t c : utf8_decode(piece)) {
        if (is_letter(c) || u_isdigit(static_cast<UChar32>(c)) || c == U'-' || c == U'.' || c == U'/' || c == U'_') {
            utf8_append(kept, c);
        }
    }
    return to_lower(kept);
}

std::vector<std::string> query_terms(std::string_view query) {
    std::vector<std::string> terms;
    for (const std::string& piece : split_ws(query)) {
        std::string term = normalize_token(piece);
        // An empty term would be found in every haystack and would raise the overlap of every
        // candidate.
        if (!term.empty()) terms.push_back(std::move(term));
    }
    return terms;
}

std::vector<std::pair<std::string, double>> score_components(const Json& payload, double score,
                                                             const std::vector<std::string>& terms,
                                                             const ClarifierHints& hints) {
    const std::string filename = payload_text(payload, "filename");
    const std::string path = payload_text(payload, "path");
    const std::string haystack = to_lower(filename + " " + path + " " + payload_text(payload, "penseur") + " " +
                                          payload_text(payload, "hashtag") + " " + payload_text(payload, "text"));
    // The share of terms found in the payload texts: 2 of 3 terms give about 0.667, and a repeated
    // term counts each time. Without terms it stays 0, which also avoids dividing by zero.
    double overlap = 0.0;
    if (!terms.empty()) {
        const auto found = std::count_if(terms.begin(), terms.end(), [&](const std::string& term) {
            return haystack.find(term) != std::string::npos;
        });
        overlap = static_cast<double>(found) / static_cast<double>(terms.size());
    }
    // The path counts only when the hints carry a path intent, while the filename counts for any
    // query. Extension and penseur are compared whole and case-sensitively with the hinted values.
    const bool path_match = hints.path_intent && any_term_in(terms, to_lower(path));
    const bool filename_match = any_term_in(terms, to_lower(filename));
    const bool extension_match = !hints.extensions.empty() && contains(hints.extensions, payload_text(payload, "extension"));
    const bool penseur_match = !hints.penseurs.empty() && contains(hints.penseurs, payload_text(payload, "penseur"));
    // Names, values and weights are paired by index alone, so this order must match
    // SCORE_COMPONENTS and the rows of SCORE_WEIGHTS.
    const std::array<double, 6> values{score,
                                       overlap,
                                       path_match ? 1.0 : 0.0,
                                       filename_match ? 1.0 : 0.0,
                                       extension_match ? 1.0 : 0.0,
                                       penseur_match ? 1.0 : 0.0};
    std::vector<std::pair<std::string, double>> components;
    for (std::size_t i = 0; i < SCORE_COMPONENTS.size(); ++i) components.emplace_back(SCORE_COMPONENTS[i], values[i]);
    return components;
}

std::vector<SearchHit> rank_hits(const std::vector<SearchCandidate>& candidates, std::string_view query,
                                 const ClarifierHints& hints, std::int64_t limit) {
    const std::vector<std::string> terms = query_terms(query);
    const std::array<double, 6>& weights = mode_weights(hints.dominant_mode);
    std::vector<SearchHit> hits;
    hits.reserve(candidates.size());
    for (const SearchCandidate& candidate : candidates) {
        const Json& payload = candidate.payload;
        SearchHit hit{.path = payload_text(payload, "path"),
                      .filename = payload_text(payload, "filename"),
                      .extension = payload_text(payload, "extension"),
                      .folder = payload_text(payload, "folder"),
                      .penseur = payload_text(payload, "penseur"),
                      .hashtag = payload_text(payload, "hashtag"),
                      .chunk_index = payload_integer(payload, "chunk_index"),
                      .start_line = payload_integer(payload, "start_line"),
                      .end_line = payload_integer(payload, "end_line"),
                      .text = payload_text(payload, "text"),
                      .score = candidate.score,
                      .semantic_routes = candidate.semantic_routes,
                      .matched_penseur_pools = candidate.matched_penseur_pools,
                      .matched_hashtag_pools = candidate.matched_hashtag_pools,
                      .score_components = score_components(payload, candidate.score, terms, hints),
                      .page_start = payload_integer(payload, "page_start"),
                      .page_end = payload_integer(payload, "page_end")};
        // In mode "strict", a score of 0.7, an overlap of 0.5 and a filename match give 0.38 * 0.7
        // + 0.2 * 0.5 + 0.14 = 0.506.
        double total = 0.0;
        for (std::size_t i = 0; i < weights.size(); ++i) total += weights[i] * hit.score_components[i].second;
        // Rounding comes before sorting, so totals that differ only by floating-point noise
        // usually tie and the later sort keys decide.
        hit.final_score = round_half_even(total, 6);
        hits.push_back(std::move(hit));
    }
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
        if (a.final_score != b.final_score) return a.final_score > b.final_score;
        if (a.score != b.score) return a.score > b.score;
        if (a.path != b.path) return a.path < b.path;
        return a.chunk_index < b.chunk_index;
    });
    // The floor is applied before the cast, since a negative limit would otherwise become a huge
    // unsigned size.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(1, limit));
    if (hits.size() > kept) hits.resize(kept);
    return hits;
}

}  // namespace morlisse::search_detail
