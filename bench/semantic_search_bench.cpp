// The local semantic search over the generated tree of the scan benchmark (2000 French text files, 20 PDF
// documents; see semantic_tree.hpp), with hashed embeddings and the in-memory vector server on loopback.
//
// BM_IndexTree indexes the whole tree into an empty collection with a fresh index state, batch after batch (the
// argument is the batch size; 8 is the default): files_per_s, and the chunks and batches it took. Each batch scans
// the tree twice and rebuilds every pool, as indexing does.
//
// BM_Search answers 50 French queries against the indexed tree, each timed on its own: median_ms, p99_ms and
// max_ms over every query of every iteration. A query is embedded once and costs the collection four searches and
// up to six more for the best pools; each search goes over every point of the collection in the stand-in.
//
// BM_SearchClient times the client's own work for the same queries, without the server's: the index state, the
// query's hashed embedding, the request bodies, reading the answers, the merge and the ranking. Each query is first
// answered by the stand-in through a client that records the answers; the timed runs get them back from memory.
// state_read_ms is the cost of reading the index state file, which a search pays only after it changed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "morlisse/http/http_client.hpp"
#include "morlisse/semantic_local_core/engine.hpp"
#include "semantic_tree.hpp"
#include "support/qdrant_standin.hpp"

namespace {

using namespace morlisse;
using bench_semantic::SemanticTree;
using bench_semantic::TemporaryFolder;
using morlisse::test_support::QdrantFlavour;
using morlisse::test_support::QdrantStandIn;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> QUERIES = {
    "compte rendu de la réunion",
    "la sécurité de la maison",
    "une lettre écrite après l'école",
    "le chemin de la forêt en hiver",
    "lumière à la fenêtre du jardin",
    "qualité des données du projet",
    "développement de la société française",
    "réponse à la question de l'élève",
    "le garçon naïf et son cœur",
    "une œuvre déjà très connue",
    "la rivière en été",
    "recherche dans le dossier du projet",
    "fichier de données",
    "première réunion du projet",
    "rapport sur la qualité",
    "rapport sur la sécurité des données",
    "notes markdown sur le jardin",
    "penseur3 compte rendu",
    "penseur12 lettre",
    "sujet4 école",
    "note42.md",
    "note1337.txt",
    "rapports pdf société",
    "écrire une lettre",
    "voilà la réponse",
    "ça se passe à la maison",
    "où est le chemin",
    "l'hiver à la rivière",
    "la forêt après l'été",
    "question de sécurité",
    "élève de première",
    "le développement du projet",
    "données en markdown",
    "texte sur la lumière",
    "compte rendu en texte",
    "dossier penseur7",
    "les fenêtres de la maison",
    "réunions et comptes rendus",
    "qualite securite",
    "eleve ecole garcon",
    "coeur oeuvre",
    "recherche de fichiers",
    "société et qualité",
    "rendu du projet de l'école",
    "une question très naïve",
    "le jardin en hiver",
    "lettres et réponses",
    "rapport 12",
    "penseur19 sujet2",
    "la première lumière du jour",
};

// Indexes the tree with the given batch size into `server`; the index state goes into `state_folder`.
LocalSemanticConfig settings(const SemanticTree& files, const QdrantStandIn& server,
                             const TemporaryFolder& state_folder, std::int64_t batch_size) {
    return files.config(state_folder.path(), {.index_batch_size = batch_size,
                                              .embedding_backend = "hashed",
                                              .qdrant_urls = std::vector<std::string>{server.url()}});
}

void BM_IndexTree(benchmark::State& state) {
    const SemanticTree& files = bench_semantic::semantic_tree();
    double seconds = 0.0;
    Json totals;
    for (auto _ : state) {
        QdrantStandIn server(QdrantFlavour::search_and_query, {.keep_alive = true});
        TemporaryFolder state_folder;
        LocalSemanticEngine engine(settings(files, server, state_folder, state.range(0)));
        const auto start = Clock::now();
        totals = engine.run_full_index();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (totals["upserted"] != SemanticTree::files()) state.SkipWithError("not every file was indexed");
    }
    state.counters["files_per_s"] = static_cast<double>(state.iterations()) * SemanticTree::files() / seconds;
    state.counters["batches"] = totals.value("turns", 0.0);
    state.counters["pools"] = totals.value("rebuilt_pools", 0.0);
    state.SetBytesProcessed(state.iterations() * files.bytes());
}
BENCHMARK(BM_IndexTree)->Arg(8)->Arg(64)->ArgName("batch")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The tree indexed once, for the searches.
struct IndexedTree {
    QdrantStandIn server{QdrantFlavour::search_and_query, {.keep_alive = true}};
    TemporaryFolder state_folder;
    LocalSemanticEngine engine{settings(bench_semantic::semantic_tree(), server, state_folder, 64)};
    std::size_t points = 0;

    IndexedTree() {
        engine.run_full_index();
        points = server.point_count(engine.config().collection_name);
    }
};

IndexedTree& indexed_tree() {
    static IndexedTree indexed;
    return indexed;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void BM_Search(benchmark::State& state) {
    IndexedTree& indexed = indexed_tree();
    std::vector<double> millis;
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const std::string& query : QUERIES) {
            const auto start = Clock::now();
            const SearchResponse response = indexed.engine.search(query);
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            hits += response.total_hits;
            if (response.status != "ready" || response.total_hits == 0) state.SkipWithError("a query found nothing");
        }
    }
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["p99_ms"] = percentile(millis, 0.99);
    state.counters["max_ms"] = percentile(millis, 1.0);
    state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(millis.size());
    state.counters["points"] = static_cast<double>(indexed.points);
}
BENCHMARK(BM_Search)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sends each request once to the server and keeps its answer; once replaying, answers every request it kept from
// memory, and a request it never saw with a transport failure.
class RecordingHttp : public HttpClient {
public:
    HttpResponse send(const HttpRequest& request) const noexcept override {
        std::string key = request.method + " " + request.url + "\n" + request.body.value_or("");
        if (replaying) {
            const auto found = answers_.find(key);
            if (found != answers_.end()) return found->second;
            ++misses;
            HttpResponse missing;
            missing.failure = HttpFailure::failed;
            missing.error = "not recorded";
            return missing;
        }
        HttpResponse answer = HttpClient::send(request);
        answers_.insert_or_assign(std::move(key), answer);
        return answer;
    }
    bool replaying = false;
    mutable std::int64_t misses = 0;

private:
    mutable std::unordered_map<std::string, HttpResponse> answers_;
};

void BM_SearchClient(benchmark::State& state) {
    IndexedTree& indexed = indexed_tree();
    auto http = std::make_shared<RecordingHttp>();
    auto config = std::make_shared<LocalSemanticConfig>(indexed.engine.config());
    LocalSemanticEngine engine(config, {.qdrant_store = std::make_shared<LocalSemanticQdrantStore>(config, http)});
    std::int64_t hits = 0;
    for (const std::string& query : QUERIES) hits += engine.search(query).total_hits;
    http->replaying = true;
    std::vector<double> millis;
    for (auto _ : state) {
        for (const std::string& query : QUERIES) {
            const auto start = Clock::now();
            const SearchResponse response = engine.search(query);
            millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            benchmark::DoNotOptimize(response.total_hits);
        }
    }
    if (http->misses > 0 || hits == 0) state.SkipWithError("a request was not recorded, or nothing was found");
    state.counters["median_ms"] = percentile(millis, 0.5);
    state.counters["p99_ms"] = percentile(millis, 0.99);
    state.counters["max_ms"] = percentile(millis, 1.0);
    state.counters["mean_ms"] = [&] {
        double sum = 0.0;
        for (const double value : millis) sum += value;
        return sum / static_cast<double>(millis.size());
    }();
    // What reading the index state file costs, which a search pays only when the file changed.
    constexpr int READS = 5;
    const auto start = Clock::now();
    for (int i = 0; i < READS; ++i) engine.state_store().load();
    state.counters["state_read_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / READS;
}
BENCHMARK(BM_SearchClient)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
