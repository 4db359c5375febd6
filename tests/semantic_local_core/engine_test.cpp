#include "morlisse/semantic_local_core/engine.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/data_dir_sandbox.hpp"
#include "support/ollama_standin.hpp"
#include "support/openapi_contract.hpp"
#include "support/pdf_writer.hpp"
#include "support/qdrant_standin.hpp"
#include "support/without_privileges.hpp"

namespace morlisse {
namespace {

namespace fs = std::filesystem;
using test_support::DataDirSandbox;
using test_support::QdrantFlavour;
using test_support::QdrantStandIn;
using test_support::WithoutPrivileges;
using test_support::write_test_file;
using Strings = std::vector<std::string>;
using Filters = std::vector<std::pair<std::string, Strings>>;

// Must equal the default collection name, since the settings built below do not name one.
constexpr const char* COLLECTION = "ostrane_local_semantic_v1";

Strings filenames(const SearchResponse& response) {
    Strings names;
    for (const SearchHit& hit : response.hits) names.push_back(hit.filename);
    return names;
}

// The request bodies of the collection searches, in order.
std::vector<Json> search_bodies(const QdrantStandIn& server) {
    std::vector<Json> bodies;
    for (const auto& request : server.requests(test_support::ROUTE_SEARCH)) bodies.push_back(parse_json(request.body));
    return bodies;
}

// The keys of the extra conditions of a search body (after kind, profile and version).
Strings extra_condition_keys(const Json& body) {
    Strings keys;
    // A search body starts with three fixed conditions, so what remains tells which filter the
    // clarifier added. With three or fewer the loop does not run and the result is empty.
    const Json& must = body["filter"]["must"];
    for (std::size_t i = 3; i < must.size(); ++i) keys.push_back(must[i]["key"]);
    return keys;
}

// Gives each test its own folder, file tree and server. An engine is built by the tests
// themselves, after they have prepared the files or settings it needs.
class LocalSemanticEngineTest : public ::testing::Test {
protected:
    explicit LocalSemanticEngineTest(QdrantFlavour flavour = QdrantFlavour::search_and_query) : server_(flavour) {}

    std::shared_ptr<LocalSemanticConfig> settings(const std::string& backend = "hashed",
                                                  const Strings& ollama_urls = {}) {
        // Each call makes a separate record, but all of them share the same server, settings file
        // and state file. Two engines built from two calls therefore see each other's work through
        // the disk.
        return std::make_shared<LocalSemanticConfig>(LocalSemanticConfig::make(
            {.roots = Strings{root_.string()}, .embedding_backend = backend, .hashed_vector_size = 64,
             .qdrant_urls = Strings{server_.url()}, .ollama_urls = ollama_urls,
             .settings_path = (sandbox_.root() / "settings.json").string(),
             .state_path = (sandbox_.root() / "state.json").string()}));
    }

    // Also used to overwrite: writing an existing path with new content is how the tests make a
    // file count as modified.
    void file(const std::string& rel, const std::string& content) { write_test_file(root_ / rel, content); }

    // A small French tree: two recipes, a travel diary and a PDF guide in two folders, a budget at the top.
    void french_tree() {
        file("recettes/tarte_aux_pommes.md",
             "# Tarte aux pommes\nÉplucher les pommes, étaler la pâte brisée et cuire quarante minutes au four.\n");
        file("recettes/soupe_potiron.txt",
             "Soupe de potiron : faire revenir l'oignon, ajouter le potiron coupé en dés et le bouillon.\n");
        file("voyages/carnet_bretagne.txt",
             "Carnet de voyage en Bretagne : le phare, les falaises et les crêpes au beurre salé.\n");
        file("voyages/guide_lisbonne.pdf",
             test_support::make_text_pdf({{"Guide de Lisbonne", "Les tramways jaunes montent vers l'Alfama."},
                                     {"Le fado se chante le soir dans les tavernes du quartier."}}));
        file("budget.txt", "Budget du mois : loyer, électricité, courses et assurance.\n");
    }

    std::size_t content_points() const {
        std::size_t count = 0;
        // Folder and hashtag pools live in the same collection, so counting every point would give
        // more than the number of chunks.
        for (const Json& point : server_.points(COLLECTION)) count += point["payload"]["kind"] == "content" ? 1 : 0;
        return count;
    }

    // Has to be declared before the root path, whose initialiser uses it; members are initialised
    // in declaration order.
    DataDirSandbox sandbox_;
    fs::path root_ = sandbox_.root() / "racine";
    QdrantStandIn server_;
};

TEST_F(LocalSemanticEngineTest, IndexesAFrenchTreeAndAnswersFrenchQueries) {
    french_tree();
    LocalSemanticEngine engine(settings());

    // Nothing indexed yet: no hit, and the status says what waits.
    const SearchResponse early = engine.search("tarte aux pommes");
    // The early search already scans the files, so it can tell an index that is behind from a
    // corpus that is empty.
    EXPECT_EQ(early.status, "indexing");
    EXPECT_EQ(early.clarification_note, "Indexation en cours: 5 lot(s) restant(s) sur 5 fichier(s) detecte(s).");
    EXPECT_EQ(early.total_hits, 0);
    EXPECT_FALSE(early.primary_hit.has_value());
    // The query is analysed even when no hit can be returned.
    EXPECT_TRUE(early.clarifier.has_value());

    const Json plan = engine.plan_indexing();
    EXPECT_EQ(plan["discovered_files"], 5);
    EXPECT_EQ(plan["pending_upserts"], 5);
    EXPECT_EQ(plan["pending_deletes"], 0);
    EXPECT_EQ(plan["pending_total"], 5);
    // With nothing indexed, each discovered byte is also a pending one, so the ratio below is 0.
    EXPECT_EQ(plan["pending_bytes"], plan["discovered_bytes"]);
    EXPECT_EQ(plan["indexed_ratio"], 0.0);

    // Batches of two over five files give turns of 2, 2 and 1. The leading 0 does not stop the run
    // before the work is finished.
    const Json totals = engine.run_full_index(0, 2);
    EXPECT_EQ(totals["turns"], 3);
    EXPECT_EQ(totals["upserted"], 5);
    EXPECT_EQ(totals["remaining"], 0);
    EXPECT_EQ(engine.plan_indexing()["indexed_ratio"], 1.0);
    EXPECT_EQ(content_points(), 6u);  // one chunk per text file, one per PDF page

    const SearchResponse tarte = engine.search("tarte aux pommes");
    EXPECT_EQ(tarte.status, "ready");
    EXPECT_EQ(tarte.query, "tarte aux pommes");
    ASSERT_TRUE(tarte.primary_hit.has_value());
    // The primary hit repeats the first entry of the list, so a caller can use either.
    EXPECT_EQ(*tarte.primary_hit, tarte.hits.front());
    EXPECT_EQ(tarte.total_hits, static_cast<std::int64_t>(tarte.hits.size()));
    // Without an explicit limit, a search returns at most eight hits.
    EXPECT_LE(tarte.hits.size(), 8u);
    const SearchHit& best = tarte.hits.front();
    EXPECT_EQ(best.path, (root_ / "recettes/tarte_aux_pommes.md").string());
    EXPECT_EQ(best.penseur, "recettes");
    EXPECT_EQ(best.extension, ".md");
    EXPECT_EQ(best.start_line, 1);
    EXPECT_EQ(best.end_line, 2);
    EXPECT_NE(best.text.find("pâte brisée"), std::string::npos);
    EXPECT_EQ(best.semantic_routes.front(), "text_route");
    EXPECT_EQ(best.matched_penseur_pools, Strings{"recettes"});
    // The components form an ordered list, so the position is part of what is checked: the
    // filename match comes fourth. It reaches 1.0 here because the query's words are in the file
    // name.
    EXPECT_EQ(best.score_components[3], (std::pair<std::string, double>{"filename_match", 1.0}));
    for (std::size_t i = 1; i < tarte.hits.size(); ++i) {
        EXPECT_GE(tarte.hits[i - 1].final_score, tarte.hits[i].final_score);
    }
    // Both kinds of filter are reported even when empty, so a reader of the response need not test
    // whether the key exists.
    EXPECT_EQ(tarte.filters_applied, (Filters{{"extensions", {}}, {"penseurs", {}}}));

    // A PDF page answers with its page number.
    const SearchResponse fado = engine.search("le fado chanté le soir dans les tavernes");
    ASSERT_TRUE(fado.primary_hit.has_value());
    EXPECT_EQ(fado.primary_hit->filename, "guide_lisbonne.pdf");
    // The second page of the PDF became its own chunk, which lets the hit point at page 2 instead
    // of the whole document.
    EXPECT_EQ(fado.primary_hit->page_start, 2);
    EXPECT_EQ(fado.primary_hit->page_end, 2);

    EXPECT_EQ(engine.search("crêpes de Bretagne", 3).primary_hit->filename, "carnet_bretagne.txt");

    // A known folder named in the query: searched within it first, and said so.
    server_.clear_requests();
    // The requests were cleared just before, so the first recorded body below belongs to this
    // query.
    const SearchResponse recettes = engine.search("les recettes au four");
    EXPECT_EQ(recettes.clarifier->dominant_mode, "penseur");
    EXPECT_EQ(recettes.filters_applied, (Filters{{"extensions", {}}, {"penseurs", {"recettes"}}}));
    EXPECT_EQ(recettes.clarification_note, "dossier priorise: recettes");
    EXPECT_EQ(recettes.primary_hit->filename, "tarte_aux_pommes.md");
    // The folder filter is part of the request itself; the server narrows the search, and the hits
    // are not merely sorted afterwards.
    EXPECT_EQ(extra_condition_keys(search_bodies(server_).front()), Strings{"penseur"});

    // An extension asked by name.
    const SearchResponse markdown = engine.search("la recette en markdown", 20);
    EXPECT_EQ(markdown.clarifier->dominant_mode, "hashtag");
    EXPECT_EQ(markdown.clarification_note, "extension priorisee: .md");
    EXPECT_EQ(markdown.primary_hit->extension, ".md");
}

TEST_F(LocalSemanticEngineTest, StatusesWithoutHits) {
    // A blank query asks nothing of anyone.
    LocalSemanticEngine engine(settings());
    // The second text is made of blanks alone and gives the same response as the empty one, with
    // the query emptied as well.
    for (const std::string query : {"", "  \t\n "}) {
        const SearchResponse blank = engine.search(query);
        EXPECT_EQ(blank, (SearchResponse{.query = "", .status = "empty_query", .total_hits = 0}));
    }
    // This also shows that building an engine contacts no server; the connection waits for the
    // first real need.
    EXPECT_TRUE(server_.requests().empty());

    // No file under the roots.
    fs::create_directories(root_);
    // The root exists but holds nothing, which is a different answer from files that wait to be
    // indexed.
    const SearchResponse empty = engine.search("facture d'électricité");
    EXPECT_EQ(empty.status, "empty_corpus");
    EXPECT_EQ(empty.clarification_note, "Aucun fichier indexable detecte dans les dossiers configures.");

    // Files found, none pending, none with text: ready, no hit.
    file("notes/vide.txt", "\n \n");
    file("notes/blanc.md", "   ");
    // Files without text produce no chunk, yet they are recorded as done. If they were not, they
    // would stay pending and the status below would remain "indexing".
    engine.run_full_index();
    const SearchResponse ready = engine.search("facture d'électricité");
    EXPECT_EQ(ready.status, "ready");
    EXPECT_EQ(ready.total_hits, 0);
    EXPECT_EQ(ready.clarification_note, "");
    EXPECT_EQ(ready.filters_applied, (Filters{{"extensions", {}}, {"penseurs", {}}}));
}

TEST_F(LocalSemanticEngineTest, RouteLimitsFiltersAndTheUnfilteredRetry) {
    french_tree();
    file("code/outil.py", "def compter_les_pommes(panier):\n    return len(panier)\n");
    LocalSemanticEngine engine(settings());
    engine.run_full_index();

    struct Case {
        std::int64_t limit;
        std::vector<std::int64_t> route_limits;  // chunk text, chunk context, the two pools, then the re-queries
    };
    // The first four searches have a limit each, and the fifth number applies to all later ones. A
    // limit of 8 asks for 20 per route and 10 per re-query; a limit of 50 asks for 50 chunks, 24
    // pools and 25 per re-query. A limit of 0 is treated as a small one.
    for (const Case& c : {Case{8, {20, 20, 20, 20, 10}}, Case{50, {50, 50, 24, 24, 25}}, Case{0, {20, 20, 20, 20, 10}}}) {
        server_.clear_requests();
        const SearchResponse response = engine.search("pommes", c.limit);
        const std::vector<Json> bodies = search_bodies(server_);
        // Fatal on failure, because the checks below index the third and fourth bodies directly.
        // More than four also means that at least one pool led to a re-query.
        ASSERT_GT(bodies.size(), 4u);
        EXPECT_LE(bodies.size(), 10u);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // The index is capped at 4 so that each re-query is compared with the last limit of
            // the row.
            EXPECT_EQ(bodies[i]["limit"], c.route_limits[std::min<std::size_t>(i, 4)]) << c.limit << " " << i;
        }
        EXPECT_EQ(bodies[2]["vector"]["name"], "vector_pool");
        EXPECT_EQ(bodies[3]["vector"]["name"], "vector_transversal");
        // A limit of 0 is raised to 1: the best hit is still returned.
        if (c.limit == 0) {
            EXPECT_EQ(response.hits.size(), 1u);
        }
    }

    // Two extensions: no condition of that kind, yet both are reported.
    server_.clear_requests();
    const SearchResponse two = engine.search("pommes markdown python");
    EXPECT_EQ(two.filters_applied, (Filters{{"extensions", {".md", ".py"}}, {"penseurs", {}}}));
    // A filter on one of the two extensions would hide the files of the other, so the words act as
    // hints for the report and not as a condition.
    EXPECT_TRUE(extra_condition_keys(search_bodies(server_).front()).empty());
}

// Gives every text and every query one fixed vector, so that the collection's scores are set by the points.
class FixedEmbedding : public EmbeddingService {
public:
    explicit FixedEmbedding(Vector vector) : vector_(std::move(vector)) {}
    std::string model() const override { return "fixe"; }
    std::vector<Vector> embed_texts(const std::vector<std::string>& texts) override {
        // One copy for each text, so the number of vectors matches the number of inputs as callers
        // expect.
        return std::vector<Vector>(texts.size(), vector_);
    }
    Vector embed_query(std::string_view) override { return vector_; }
    Json runtime_info() const override { return Json::object(); }

private:
    Vector vector_;
};

// The server of the 1.16 line answers "points/search"; a current one answers only "points/query".
class LocalSemanticEngineServerLineTest : public LocalSemanticEngineTest,
                                          public ::testing::WithParamInterface<QdrantFlavour> {
protected:
    // Hands the test parameter to the common fixture, so the server speaks the chosen dialect
    // before the test body starts.
    LocalSemanticEngineServerLineTest() : LocalSemanticEngineTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(BothLines, LocalSemanticEngineServerLineTest,
                         ::testing::Values(QdrantFlavour::search_and_query, QdrantFlavour::query_only),
                         [](const ::testing::TestParamInfo<QdrantFlavour>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and needs them to be distinct, so the two lines are spelled out.
                             return info.param == QdrantFlavour::query_only ? "QueryOnly" : "SearchAndQuery";
                         });

TEST_P(LocalSemanticEngineServerLineTest, WorkedScoresThroughTheCollection) {
    fs::create_directories(root_);
    // The query lies on the first axis and the stored vectors have length 1, so a cosine score is
    // simply the first coordinate. For the report's text, 0.7² + 0.51 = 1 and the score is 0.7.
    LocalSemanticEngine engine(settings(), {.embedding_service = std::make_shared<FixedEmbedding>(Vector{1, 0, 0, 0})});
    LocalSemanticQdrantStore& store = engine.qdrant_store();
    // Nothing is indexed from disk in this test, so the collection has to be created by hand, with
    // the injected vector's size of 4, before points are written.
    store.ensure_collection(4);
    const auto chunk = [](const std::string& penseur, const std::string& filename, const std::string& text) {
        // The names passed in must contain a dot: without one, the search returns npos and taking
        // the substring throws std::out_of_range.
        const std::string extension = filename.substr(filename.rfind('.'));
        return FileChunk{.file_id = local_file_id("/donnees/" + penseur + "/" + filename),
                         .path = "/donnees/" + penseur + "/" + filename, .filename = filename,
                         .extension = extension, .folder = penseur, .penseur = penseur, .hashtag = extension,
                         .start_line = 1, .end_line = 1, .text = text};
    };
    // Against the query (1, 0, 0, 0): the report's text 0.7 and its context 0.8; the budget's context 0.8 and
    // its text 0.1; the budget's folder has a pool, the report's has none.
    store.upsert_points({
        store.build_chunk_point(chunk("archives", "rapport.md", "bilan annuel"), {0.7, std::sqrt(0.51), 0, 0},
                                {0.8, 0.6, 0, 0}),
        store.build_chunk_point(chunk("projets", "budget.txt", "depenses prevues"), {0.1, 0, 0, std::sqrt(0.99)},
                                {0.8, 0, 0.6, 0}),
    });

    // One extension that no chunk has, and no pool yet: the routes run again without the filter.
    server_.clear_requests();
    const SearchResponse retried = engine.search("rapport typescript");
    EXPECT_EQ(retried.filters_applied,
              (Filters{{"extensions", {".ts"}}, {"penseurs", {}}, {"fallback_unfiltered", {"true"}}}));
    // The report comes first because its file name contains a word of the query, although both
    // chunks have 0.8 as their best vector score.
    EXPECT_EQ(filenames(retried), (Strings{"rapport.md", "budget.txt"}));
    const std::vector<Json> bodies = search_bodies(server_);
    // Four filtered searches, then the same four without the filter. No pool exists yet, so
    // neither pass adds a re-query.
    ASSERT_EQ(bodies.size(), 8u);
    EXPECT_EQ(extra_condition_keys(bodies[0]), Strings{"extension"});
    EXPECT_TRUE(extra_condition_keys(bodies[4]).empty());

    // Added after the first search on purpose: from here on, the "projets" folder can also be
    // reached through its pool, while "archives" still cannot.
    store.upsert_points({store.build_penseur_pool_point("projets", {".txt"}, 1, 1, 0.0, {0.5, 0.5, 0.5, 0.5})});

    // The stand-in's scores are single-precision, like the server's.
    const SearchResponse explorer = engine.search("rapport zebre");
    EXPECT_EQ(explorer.clarifier->dominant_mode, "explorateur");
    ASSERT_EQ(filenames(explorer), (Strings{"rapport.md", "budget.txt"}));
    const SearchHit& report = explorer.hits[0];
    EXPECT_NEAR(report.score, 0.8, 1e-7);  // the best of both routes
    // The text and context routes both found the same chunk, and it is listed once with both
    // routes; the higher of 0.7 and 0.8 is kept as its score.
    EXPECT_EQ(report.semantic_routes, (Strings{"text_route", "context_route"}));
    // The half is one query word out of two: "rapport" is found and "zebre" is not. The sum is
    // 0.336 + 0.11 + 0.12.
    EXPECT_EQ(report.final_score, 0.566);  // 0.42 × 0.8 + 0.22 × 1/2 + 0.12 × 1
    EXPECT_EQ(explorer.hits[1].semantic_routes, (Strings{"text_route", "context_route", "pool_route"}));
    EXPECT_NEAR(explorer.hits[1].score, 0.8, 1e-7);  // the pool's 0.736 does not lower it
    // No query word occurs in the budget, so just 0.42 × 0.8 is left. Exact comparison works
    // despite single-precision scores because the final score is rounded.
    EXPECT_EQ(explorer.hits[1].final_score, 0.336);

    // Markdown asked: the budget comes only through its folder's pool.
    const SearchResponse markdown = engine.search("rapport markdown");
    ASSERT_EQ(filenames(markdown), (Strings{"rapport.md", "budget.txt"}));
    // The report passes the markdown filter on its own routes, so no unfiltered retry is needed
    // this time.
    EXPECT_EQ(markdown.hits[0].semantic_routes, (Strings{"text_route", "context_route"}));
    const SearchHit& budget = markdown.hits[1];
    EXPECT_NEAR(budget.score, 0.736, 1e-7);  // 0.8 × 0.92
    // The pool's re-query carries no extension condition that would exclude a text file; this is
    // how a related file outside the filter can still appear, behind the direct hits.
    EXPECT_EQ(budget.semantic_routes, Strings{"pool_route"});
    EXPECT_EQ(budget.matched_penseur_pools, Strings{"projets"});
    // One folder pool was stored and no hashtag pool, so there is nothing of that kind to match.
    EXPECT_TRUE(budget.matched_hashtag_pools.empty());
    // Checks the requests recorded during the test against the server's published interface, in
    // addition to the results they gave.
    test_support::expect_qdrant_contract(server_);
}

TEST_F(LocalSemanticEngineTest, BothServerLinesAnswerTheSameHitsAndScores) {
    french_tree();
    file("code/outil.py", "def compter_les_pommes(panier):\n    return len(panier)\n");
    QdrantStandIn current(QdrantFlavour::query_only);
    auto current_settings = settings();
    current_settings->qdrant_urls = {current.url()};
    // A separate state file is essential: with a shared one, the second engine would find all
    // files already recorded and would leave its own server empty.
    current_settings->state_path = (sandbox_.root() / "state-current.json").string();
    LocalSemanticEngine older(settings());
    LocalSemanticEngine newer(current_settings);
    older.run_full_index();
    newer.run_full_index();

    // The queries cover plain text, a PDF page, a named folder and named file types, so the
    // filtered routes are compared as well as the open ones.
    for (const std::string query : {"tarte aux pommes", "le fado chanté le soir", "les recettes au four",
                                    "la recette en markdown", "compter les pommes en python", "budget électricité"}) {
        SCOPED_TRACE(query);
        const SearchResponse a = older.search(query, 20);
        const SearchResponse b = newer.search(query, 20);
        // Without this, two empty answers would count as agreement and the loop below would check
        // nothing.
        ASSERT_FALSE(a.hits.empty());
        // Fatal on a mismatch, because the loop reads both lists with the same index.
        ASSERT_EQ(a.hits.size(), b.hits.size());
        for (std::size_t i = 0; i < a.hits.size(); ++i) {
            EXPECT_EQ(a.hits[i].path, b.hits[i].path) << i;
            EXPECT_EQ(a.hits[i].chunk_index, b.hits[i].chunk_index) << i;
            // Scores may differ in the last digits between two servers, so a small tolerance is
            // allowed; paths, routes and pools must be identical.
            EXPECT_NEAR(a.hits[i].score, b.hits[i].score, 1e-6) << i;
            EXPECT_NEAR(a.hits[i].final_score, b.hits[i].final_score, 1e-6) << i;
            EXPECT_EQ(a.hits[i].semantic_routes, b.hits[i].semantic_routes) << i;
            EXPECT_EQ(a.hits[i].matched_penseur_pools, b.hits[i].matched_penseur_pools) << i;
            EXPECT_EQ(a.hits[i].matched_hashtag_pools, b.hits[i].matched_hashtag_pools) << i;
        }
    }
    // The current server was asked every search through the query, after its refusal of "points/search".
    EXPECT_EQ(current.count(test_support::ROUTE_QUERY), current.count(test_support::ROUTE_SEARCH));
    // The older server accepted the first form of each search, so the second was never tried on
    // it.
    EXPECT_EQ(server_.count(test_support::ROUTE_QUERY), 0u);
    test_support::expect_qdrant_contract(server_);
    test_support::expect_qdrant_contract(current);
}

TEST_F(LocalSemanticEngineTest, ServerOutageInTheMiddleOfIndexing) {
    // Six files in one folder make three batches of two, which leaves one complete batch before
    // the failure and one untouched after it.
    for (int i = 0; i < 6; ++i) {
        file("journal/jour" + std::to_string(i) + ".txt", "Journal du jour " + std::to_string(i) + " : pluie et vent.");
    }
    LocalSemanticEngine engine(settings());
    // The second batch's content upsert fails (the first batch wrote its chunks, then its pools).
    server_.inject(test_support::ROUTE_UPSERT, {.status = 503, .on_call = 3});
    // The error leaves the run instead of being counted in the totals, so a caller knows that
    // indexing stopped.
    EXPECT_THROW(engine.run_full_index(0, 2), HttpStatusError);
    // A new store reads the state from disk, which shows what would survive a restart and not just
    // what the engine holds in memory.
    IndexedStateStore saved(std::make_shared<LocalSemanticConfig>(engine.config()));
    EXPECT_EQ(saved.all_records().size(), 2u);  // the failed batch wrote no state
    // Six files less the two recorded: the failed batch is pending again along with the one that
    // was never started.
    EXPECT_EQ(engine.plan_indexing()["pending_total"], 4);

    server_.clear_faults();
    const Json totals = engine.run_full_index(0, 2);
    // The two files of the first batch are not repeated.
    EXPECT_EQ(totals["upserted"], 4);
    EXPECT_EQ(content_points(), 6u);  // done again, the same points: nothing twice
    // Each of the six journal entries comes back once, including those of the batch that failed
    // and was repeated.
    EXPECT_EQ(engine.search("pluie et vent jour 3").total_hits, 6);

    // The chosen server stops answering: the search fails rather than saying there is nothing.
    const std::string url = server_.url();
    server_.stop();
    // An engine that has already chosen its server lets the transport error through. The new
    // engine below, which has yet to find one, turns the same outage into a status.
    EXPECT_THROW(engine.search("pluie"), HttpTransportError);
    // A new engine finds no server at all.
    LocalSemanticEngine later(settings());
    const SearchResponse unavailable = later.search("pluie");
    EXPECT_EQ(unavailable.status, "backend_unavailable");
    EXPECT_EQ(unavailable.clarification_note,
              "Qdrant indisponible: Qdrant service unreachable for candidates=['" + url + "']");
    EXPECT_TRUE(unavailable.clarifier.has_value());
    // No route was searched, so not even the two empty filter lists appear, unlike in an answer
    // that is ready without hits.
    EXPECT_TRUE(unavailable.filters_applied.empty());
    EXPECT_EQ(unavailable.total_hits, 0);
    // Gives the batch something to write, so that it needs the server.
    file("journal/jour6.txt", "Journal du jour 6 : soleil.");
    EXPECT_THROW(later.run_index_batch(), LocalSemanticQdrantError);
    // The new file was not recorded as indexed, so a later batch will pick it up.
    EXPECT_EQ(IndexedStateStore(std::make_shared<LocalSemanticConfig>(later.config())).all_records().size(), 6u);
}

TEST_F(LocalSemanticEngineTest, AFileUnreadableForAMomentKeepsItsRecordAndItsPoints) {
    file("notes/jardin.txt", "Une note toujours lisible sur le jardin et ses rosiers.");
    file("notes/verrou.txt", "Une note verrouillée un moment sur la rivière et ses moulins.");
    // The second batch runs under an unprivileged identity: it must be able to walk the tree and to save the state.
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // Each folder on the way needs the execute bit for others; a closed parent would make the
    // whole tree unreachable and not just the one file.
    for (const fs::path& folder : {sandbox_.root(), root_, root_ / "notes"}) fs::permissions(folder, readable);
    fs::create_directories(sandbox_.root() / "etat");
    // The state gets its own open folder, so the unprivileged identity can create and replace
    // files there without write access to the tree.
    fs::permissions(sandbox_.root() / "etat", fs::perms::all);
    auto state_settings = settings();
    state_settings->state_path = (sandbox_.root() / "etat" / "state.json").string();
    LocalSemanticEngine engine(state_settings);
    engine.run_full_index();
    // Taken before the change, so the later counts can be read as differences from it.
    const std::size_t points = content_points();
    const fs::path locked = root_ / "notes/verrou.txt";
    const std::string locked_path = locked.string();

    fs::permissions(locked, fs::perms::none);
    file("notes/foret.txt", "Une nouvelle note sur la forêt.");  // so that the batch does something and saves
    // Readable by everyone, so that the locked file is the one exception in the scan.
    fs::permissions(root_ / "notes/foret.txt", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
    {
        // Needed because a process running as root can read a file whatever its mode, and the
        // locked file would not be refused. The reduced rights last until the end of this block.
        const WithoutPrivileges unprivileged;
        // Where rights cannot be dropped, the situation cannot be produced, so the test is skipped
        // instead of failing.
        if (!unprivileged.effective()) GTEST_SKIP() << "cannot drop the file-system privileges here";
        const Json skipped = Json::array(
            {{{"path", locked_path}, {"reason", "unreadable"}, {"detail", std::strerror(EACCES)}}});
        const Json plan = engine.plan_indexing();
        EXPECT_EQ(plan["scan_skipped"], skipped);
        // The central rule: a file that is present but cannot be read is not a deleted file.
        // Treating it as missing would remove its points over a passing permission problem.
        EXPECT_EQ(plan["pending_deletes"], 0);
        EXPECT_EQ(plan["pending_upserts"], 1);
        const Json preview = engine.preview_indexing_queue();
        EXPECT_EQ(preview["scan_skipped"], skipped);
        // The locked file is reported apart from the queue; the single item is the new note.
        EXPECT_EQ(preview["items"].size(), 1u);

        const Json batch = engine.run_index_batch();
        EXPECT_EQ(batch["scan_skipped"], skipped);
        EXPECT_EQ(batch["deleted"], 0);
        EXPECT_EQ(batch["upserted"], 1);
        // A skipped file does not count as remaining, or a run that repeats until nothing remains
        // would have no end.
        EXPECT_EQ(batch["remaining"], 0);
        // Still found, and nothing is left pending for the status of an answer without hits.
        EXPECT_EQ(engine.search("la rivière et ses moulins").primary_hit->filename, "verrou.txt");
        EXPECT_EQ(engine.plan_indexing()["pending_total"], 0);
        // The skipped file is reported even when the run has nothing to do.
        EXPECT_EQ(engine.run_full_index()["scan_skipped"], skipped);
    }
    // One more point for the new note; the locked file's point was neither removed nor doubled.
    EXPECT_EQ(content_points(), points + 1);
    const IndexedStateStore saved(state_settings);
    // Fatal when the record is missing, since the next line dereferences the pointer.
    ASSERT_NE(saved.get(locked_path), nullptr);
    EXPECT_EQ(saved.get(locked_path)->status, "indexed");

    // Readable again and unchanged: nothing to index again.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    server_.clear_requests();
    const Json again = engine.run_index_batch();
    // The kept record still matches the file, so changing the permissions back causes no new
    // embedding and no upsert.
    EXPECT_EQ(again["processed"], 0);
    EXPECT_TRUE(again["scan_skipped"].empty());
    EXPECT_EQ(server_.count(test_support::ROUTE_UPSERT), 0u);

    // Gone from its folder: removed as any other file.
    fs::remove(locked);
    EXPECT_EQ(engine.run_index_batch()["deleted"], 1);
    // Back to the first count: the new note added one point and the removed file took one away.
    EXPECT_EQ(content_points(), points);
    EXPECT_EQ(engine.state_store().get(locked_path), nullptr);
}

TEST_F(LocalSemanticEngineTest, OllamaFallsBackToHashedEmbeddings) {
    french_tree();
    {
        // No Ollama server: the first embedding switches for good, and the settings file says so.
        LocalSemanticEngine engine(settings("ollama", {test_support::refused_url()}));
        const Json totals = engine.run_full_index();
        // The totals carry the embedding state, so a caller learns about the switch without asking
        // the service.
        EXPECT_EQ(totals["embedding"]["backend"], "hashed");
        EXPECT_EQ(totals["embedding"]["fallback_active"], true);
        EXPECT_TRUE(totals["embedding"]["fallback_reason"].get<std::string>().starts_with(
            "Ollama embedding service unreachable for candidates="));
        // The collection was created with the size of the vectors that were really produced.
        EXPECT_EQ(server_.vectors_config(COLLECTION)["vector_text"]["size"], 64);
        EXPECT_EQ(LocalSemanticConfig::load(engine.config().settings_path).embedding_backend, "hashed");
        EXPECT_EQ(engine.search("crêpes de Bretagne").primary_hit->filename, "carnet_bretagne.txt");
    }
    server_.clear_requests();
    fs::remove(sandbox_.root() / "settings.json");
    // Without its records, the next engine sees the five files as new; with them, its batch would
    // find nothing to do.
    fs::remove(sandbox_.root() / "state.json");
    {
        // Ollama fails in the middle of a batch: the files embedded before are embedded again, one vector size.
        test_support::OllamaStandIn ollama(16);
        LocalSemanticEngine engine(settings("ollama", {ollama.url()}));
        // Starts the collection at Ollama's size, so the switch in the middle of the batch has to
        // deal with a collection that no longer fits.
        engine.qdrant_store().ensure_collection(16);
        // The first two embedding requests succeed, so vectors of 16 numbers already exist when
        // the third fails.
        ollama.inject(test_support::OLLAMA_EMBED, {.status = 500, .on_call = 3});
        const Json batch = engine.run_index_batch(3);
        EXPECT_EQ(batch["upserted"], 3);
        EXPECT_EQ(batch["embedding"]["fallback_active"], true);
        // The size went from 16 to 64, so the collection was rebuilt for the hashed vectors before
        // anything was written.
        EXPECT_EQ(server_.vectors_config(COLLECTION)["vector_text"]["size"], 64);
        const auto upserts = server_.requests(test_support::ROUTE_UPSERT);
        ASSERT_FALSE(upserts.empty());
        EXPECT_EQ(upserts.front().status, 200);
        const Json first_upsert = parse_json(upserts.front().body);
        // No vector of the earlier size may reach the server: a collection has one fixed size for
        // each named vector, and a mixed batch would be rejected.
        for (const Json& point : first_upsert["points"]) {
            EXPECT_EQ(point["vector"]["vector_text"].size(), 64u);
        }
        engine.run_full_index();
        // The other files follow in later batches, and the chunk count is the same as for a tree
        // indexed without any failure.
        EXPECT_EQ(content_points(), 6u);
        EXPECT_EQ(engine.search("le fado chanté le soir").primary_hit->filename, "guide_lisbonne.pdf");
    }
}

TEST_F(LocalSemanticEngineTest, PreviewOfTheIndexingQueue) {
    for (int i = 0; i < 9; ++i) file("photos/liste" + std::to_string(i) + ".txt", "liste " + std::to_string(i));
    file("photos/2024/ete/album.md", "album de l'été");
    file("seul.txt", "à la racine");
    LocalSemanticEngine engine(settings());
    LocalSemanticEngine other(settings());  // built before the indexing: the preview reads the state file again
    engine.run_full_index();
    // So does a search, for the folders it knows: the state changed since the other engine read it.
    EXPECT_EQ(other.search("la liste des photos").clarifier->penseurs, Strings{"photos"});
    // This and the next two changes give one case of each kind: a modified file, a deleted one and
    // a new one.
    file("seul.txt", "modifié à la racine");
    fs::remove(root_ / "photos/liste0.txt");
    file("notes/nouveau.md", "nouvelle note");

    // The second engine has indexed nothing itself; the same preview from both shows that the
    // answer comes from the disk.
    for (LocalSemanticEngine* each : {&engine, &other}) {
        const Json preview = each->preview_indexing_queue();
        EXPECT_EQ(preview["pending_total"], 3);
        EXPECT_EQ(preview["pending_upserts"], 2);
        EXPECT_EQ(preview["pending_deletes"], 1);
        // Deleted files add no bytes, since nothing of them has to be read.
        EXPECT_EQ(preview["pending_bytes"], fs::file_size(root_ / "seul.txt") + fs::file_size(root_ / "notes/nouveau.md"));
        const Json& items = preview["items"];
        ASSERT_EQ(items.size(), 3u);
        // Deletions come first, then modified files, then new ones. The order is not that of the
        // paths, where "notes" would come before "seul.txt".
        EXPECT_EQ(items[0]["reason"], "suppression");
        EXPECT_EQ(items[0]["filename"], "liste0.txt");
        // The pattern proposed for excluding similar files is the file's folder; a file directly
        // under the root gets none, as the next item shows.
        EXPECT_EQ(items[0]["exclude_pattern"], "photos");
        EXPECT_EQ(items[1]["reason"], "modifie");
        EXPECT_EQ(items[1]["rel_path"], "seul.txt");
        EXPECT_EQ(items[1]["exclude_pattern"], "");
        EXPECT_EQ(items[2]["reason"], "nouveau");
        EXPECT_EQ(items[2]["path"], (root_ / "notes/nouveau.md").string());
        // The size is in bytes: "nouvelle note" is 13 plain characters.
        EXPECT_EQ(items[2]["size"], 13);
        EXPECT_EQ(items[2].size(), 9u);
    }

    // Every file renamed: eleven deletes and eleven new files, a limit of four items, counts over all of them.
    fs::rename(root_, sandbox_.root() / "ailleurs");
    // The engine's own settings are edited in place, and the next preview scans the new root
    // without the engine being rebuilt.
    engine.config().roots = {(sandbox_.root() / "ailleurs").string()};
    const Json preview = engine.preview_indexing_queue(4);
    // Eleven recorded files have lost their path and eleven exist under the new one: eight lists,
    // the album, the note at the top and the new note.
    EXPECT_EQ(preview["pending_total"], 22);
    EXPECT_EQ(preview["items"].size(), 4u);
    // Both sides of the rename are counted: ten recorded and nine new text files make 19. The
    // limit of four items does not affect these totals.
    EXPECT_EQ(preview["top_extensions"], Json::parse(R"([[".txt", 19], [".md", 3]])"));
    // Files directly under a root are counted under the root's own name, so the old and the new
    // name each appear once. Equal counts are listed in alphabetical order.
    EXPECT_EQ(preview["top_folders"], Json::parse(R"([["photos", 19], ["ailleurs", 1], ["notes", 1], ["racine", 1]])"));
    // Here 0 really means no items, unlike the limit of a search, where it still gives one hit.
    EXPECT_EQ(engine.preview_indexing_queue(0)["items"].size(), 0u);
}

TEST_F(LocalSemanticEngineTest, BuiltFromTheSettingsFileOfTheDataFolder) {
    LocalSemanticConfig defaults = LocalSemanticConfig::load();
    defaults.roots = {root_.string()};
    defaults.embedding_backend = "hashed";
    defaults.qdrant_urls = {server_.url()};
    // Without a target, the record is saved to its own settings path, which is where an engine
    // built without arguments looks.
    defaults.save();
    file("a.txt", "un texte");
    LocalSemanticEngine engine;
    // The default engine takes its settings, its state and its embedding backend from the data
    // folder, so these checks fail if one of the three is found elsewhere.
    EXPECT_EQ(engine.config().settings_path, default_settings_path().string());
    EXPECT_EQ(engine.state_store().path(), default_state_path());
    EXPECT_EQ(engine.embedding_service().model(), "hashed-ngram-local");
    engine.run_full_index();
    EXPECT_TRUE(fs::exists(default_state_path()));

    // The configuration is handed out for editing, but the change stays in memory until it is
    // saved.
    engine.config().index_batch_size = 3;
    EXPECT_EQ(engine.save_config(), default_settings_path());
    EXPECT_EQ(LocalSemanticConfig::load().index_batch_size, 3);

    // A damaged state file stops the engine from being built.
    write_test_file(default_state_path(), "{\"files\": ");
    // Starting with an empty state instead would hide the damage and make each file look new.
    EXPECT_THROW(LocalSemanticEngine{}, JsonParseError);
}

}  // namespace
}  // namespace morlisse
