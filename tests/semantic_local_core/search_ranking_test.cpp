/*
 * Tests the ranking half of a search without a server. Answers from several routes are merged into
 * one candidate per chunk, keeping the best weighted score and the routes and pools that found it.
 * The query is cut into terms, and rank_hits combines six components with weights that depend on
 * the dominant mode of the hints, then sorts and cuts the list. Scores are compared to full
 * precision, so a change to a weight, to the rounding or to the tie order shows up here.
 */
#include "morlisse/semantic_local_core/detail/search_ranking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morlisse {
namespace {

using namespace search_detail;
using Strings = std::vector<std::string>;

// An answer in the shape the merge reads: a score, and a payload whose path and chunk index
// identify the chunk.
Json answer(double score, const std::string& path, std::int64_t chunk_index = 0) {
    return Json{{"id", "x"}, {"score", score}, {"payload", {{"path", path}, {"chunk_index", chunk_index}}}};
}

TEST(SearchCandidatesTest, OneCandidatePerChunkWithItsBestScoreAndRoutes) {
    SearchCandidates candidates;
    candidates.merge(answer(0.7, "/d/a.txt"), TEXT_ROUTE, 1.0);
    candidates.merge(answer(0.8, " /d/a.txt "), CONTEXT_ROUTE, 1.0);  // the same chunk: the path is stripped
    candidates.merge(answer(0.8, "/d/b.txt"), POOL_ROUTE, POOL_ROUTE_MULTIPLIER, "projets");
    // The higher of the two weighted scores wins, 0.9 × 0.92 = 0.828 over 0.8 × 0.92 = 0.736, and
    // the repeated route and pool are listed once.
    candidates.merge(answer(0.9, "/d/b.txt"), POOL_ROUTE, POOL_ROUTE_MULTIPLIER, "projets");
    candidates.merge(answer(0.5, "/d/a.txt", 1), TRANSVERSAL_ROUTE, TRANSVERSAL_ROUTE_MULTIPLIER, "", ".txt");
    candidates.merge(Json{{"score", 0.99}, {"payload", {{"path", "  "}}}}, TEXT_ROUTE, 1.0);  // no path: ignored
    candidates.merge(Json{{"score", 0.99}}, TEXT_ROUTE, 1.0);                                 // no payload: ignored
    candidates.merge(Json{{"payload", {{"path", "/d/c.txt"}}}}, TEXT_ROUTE, 1.0);             // no score: 0

    const auto& all = candidates.all();
    // Candidates keep the order in which their chunks first came: a.txt chunk 0, b.txt, a.txt
    // chunk 1, c.txt.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_DOUBLE_EQ(all[0].score, 0.8);
    EXPECT_EQ(all[0].semantic_routes, (Strings{"text_route", "context_route"}));
    EXPECT_EQ(all[0].payload["path"], "/d/a.txt");  // the first answer's payload stays
    EXPECT_DOUBLE_EQ(all[1].score, 0.9 * 0.92);
    EXPECT_EQ(all[1].semantic_routes, (Strings{"pool_route"}));
    EXPECT_EQ(all[1].matched_penseur_pools, (Strings{"projets"}));
    EXPECT_TRUE(all[1].matched_hashtag_pools.empty());
    EXPECT_DOUBLE_EQ(all[2].score, 0.5 * 0.89);  // chunk 1 of a.txt is a chunk of its own
    EXPECT_EQ(all[2].matched_hashtag_pools, (Strings{".txt"}));
    EXPECT_DOUBLE_EQ(all[3].score, 0.0);
}

TEST(SearchRankingTest, QueryTermsKeepStopwordsAccentsAndRepeats) {
    // Letters are lowered beyond ASCII, the apostrophe vanishes without splitting the word, and
    // "#" goes while "/", "." and "_" stay.
    EXPECT_EQ(query_terms("  Notes NOTES de l'Été, src/main.js #tag_2 (2024) — ¿ "),
              (Strings{"notes", "notes", "de", "lété", "src/main.js", "tag_2", "2024"}));
    EXPECT_EQ(query_terms("Ελληνικά ١٢٣"), (Strings{"ελληνικά", "١٢٣"}));
    // Dots belong to a term, so a run of them is one; the exclamation marks leave nothing.
    EXPECT_EQ(query_terms("!!! ..."), (Strings{"..."}));
    EXPECT_TRUE(query_terms(" ? ! ").empty());
}

TEST(SearchRankingTest, FinalScoresWeighTheComponentsByMode) {
    struct Case {
        std::string label;
        std::string query;
        ClarifierHints hints;
        Json payload;
        double score;
        std::vector<double> components;
        double final_score;
    };
    const Json rapport = {{"path", "/d/archives/rapport.md"}, {"filename", "rapport.md"}, {"extension", ".md"},
                          {"penseur", "archives"},           {"hashtag", ".md"},          {"text", "bilan annuel"}};
    // The components stand for score, share of terms found, path, file name, extension and
    // penseur. Comparing neighbouring cases gives a weight: the path match in strict mode is worth
    // 0.57 - 0.39 = 0.18, the penseur match in penseur mode 0.624 - 0.384 = 0.24. An unknown mode
    // is weighed like the default one.
    const std::vector<Case> cases = {
        // Half of the terms found, a file-name match, nothing else.
        {"explorateur", "rapport zebre", {}, rapport, 0.8, {0.8, 0.5, 0, 1, 0, 0}, 0.566},
        {"unknown mode", "rapport zebre", {.dominant_mode = "autre"}, rapport, 0.8, {0.8, 0.5, 0, 1, 0, 0}, 0.566},
        {"hashtag",
         "bilan markdown",
         {.extensions = {".md"}, .dominant_mode = "hashtag", .technical_intent = true},
         rapport,
         0.5,
         {0.5, 0.5, 0, 0, 1, 0},
         0.48},
        // The path counts only with a path intent; the file name does not hold the whole term.
        {"strict",
         "archives/rapport.md",
         {.dominant_mode = "strict", .technical_intent = true, .path_intent = true},
         rapport,
         0.5,
         {0.5, 1, 1, 0, 0, 0},
         0.57},
        {"strict without path intent",
         "archives/rapport.md",
         {.dominant_mode = "strict", .technical_intent = true},
         rapport,
         0.5,
         {0.5, 1, 0, 0, 0, 0},
         0.39},
        {"penseur",
         "Archives annuel",
         {.penseurs = {"archives"}, .dominant_mode = "penseur"},
         rapport,
         0.6,
         {0.6, 1, 0, 0, 0, 1},
         0.624},
        {"penseur compared as stored",
         "Archives annuel",
         {.penseurs = {"Archives"}, .dominant_mode = "penseur"},
         rapport,
         0.6,
         {0.6, 1, 0, 0, 0, 0},
         0.384},
        {"mixte",
         "rapport markdown archives",
         {.extensions = {".md"}, .penseurs = {"archives"}, .dominant_mode = "mixte", .technical_intent = true},
         rapport,
         1.0,
         {1.0, 2.0 / 3.0, 0, 1, 1, 1},
         0.84},
        {"no terms", "? !", {}, Json{{"path", "/d/x.txt"}}, 0.3, {0.3, 0, 0, 0, 0, 0}, 0.126},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<SearchHit> hits =
            rank_hits({SearchCandidate{.score = c.score, .payload = c.payload}}, c.query, c.hints, 8);
        ASSERT_EQ(hits.size(), 1u);
        // The loop reads six entries, so the count is checked first.
        ASSERT_EQ(hits[0].score_components.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(hits[0].score_components[i].first, SCORE_COMPONENTS[i]);
            EXPECT_DOUBLE_EQ(hits[0].score_components[i].second, c.components[i]) << SCORE_COMPONENTS[i];
        }
        EXPECT_DOUBLE_EQ(hits[0].final_score, c.final_score);
    }
}

TEST(SearchRankingTest, TiesGoByScoreThenPathThenChunkAndTheLimitKeepsOne) {
    const auto candidate = [](const std::string& path, std::int64_t chunk, double score) {
        return SearchCandidate{.score = score,
                               .payload = {{"path", path}, {"chunk_index", chunk}, {"start_line", 3}, {"text", "t"}}};
    };
    // No query term: the final score is 0.42 × score, and 0.8000001 rounds to the same final score as 0.8.
    const std::vector<SearchCandidate> candidates = {candidate("/b.txt", 0, 0.8), candidate("/a.txt", 2, 0.8),
                                                     candidate("/é.txt", 0, 0.8), candidate("/a.txt", 1, 0.8),
                                                     candidate("/z.txt", 0, 0.8000001), candidate("/y.txt", 0, 0.9)};
    const std::vector<SearchHit> hits = rank_hits(candidates, "?", {}, 10);
    std::vector<std::string> order;
    for (const SearchHit& hit : hits) order.push_back(hit.path + "#" + std::to_string(hit.chunk_index));
    // /y.txt leads with 0.42 × 0.9 = 0.378. /z.txt comes second because the unrounded score breaks
    // the tie before the path does; then paths go in order, chunk 1 before chunk 2, with "é" after
    // the ASCII letters.
    EXPECT_EQ(order, (Strings{"/y.txt#0", "/z.txt#0", "/a.txt#1", "/a.txt#2", "/b.txt#0", "/é.txt#0"}));
    EXPECT_DOUBLE_EQ(hits[1].final_score, 0.336);
    EXPECT_EQ(hits[2].start_line, 3);
    EXPECT_EQ(hits[2].page_start, 0);  // absent: 0

    // A limit below 1 is raised to 1, so 0 and -3 both give one hit.
    for (const auto& [limit, expected] : std::vector<std::pair<std::int64_t, std::size_t>>{{0, 1}, {-3, 1}, {2, 2}}) {
        EXPECT_EQ(rank_hits(candidates, "?", {}, limit).size(), expected) << limit;
    }
    // That floor adds nothing when there are no candidates.
    EXPECT_TRUE(rank_hits({}, "?", {}, 0).empty());
}

}  // namespace
}  // namespace morlisse
