// The hint client on the typing thread against the in-memory vector server on loopback: a cache miss (two searches,
// or four requests on a server without "points/search"), a cache hit, and what a server that is down or hung costs
// the typing thread; then the upload rate of collection points and a whole auto-bootstrap into the stand-in.
//
// Latencies are measured call by call; the counters p50_us and p99_us are the median and the 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/http/http_client.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/vector_hints/dictionary_builder.hpp"
#include "morlisse/vector_hints/qdrant_runtime.hpp"
#include "support/qdrant_standin.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morlisse::Json;
using morlisse::QdrantRuntime;
using morlisse::QdrantSettings;
using morlisse::test_support::QdrantFlavour;
using morlisse::test_support::QdrantStandIn;

constexpr int POINTS_PER_COLLECTION = 5000;

std::string word(std::mt19937& random) {
    static const char* const syllables[] = {"ba", "de", "me",  "ri",  "lo",  "pu",  "che", "ta",  "ge", "no",
                                            "sa", "vi", "con", "tre", "plu", "rou", "fan", "quo", "is", "on"};
    std::string out;
    const int count = 2 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) out += syllables[random() % std::size(syllables)];
    return out;
}

// Three collections of 5000 points each, with the payloads the hint search reads.
void fill(QdrantStandIn& server) {
    const morlisse::HashedNgramVectorizer vectorizer;
    std::mt19937 random(11);
    for (const char* name : {"lexique_valide", "erreurs_probables", "correctifs_appris"}) {
        server.create_collection(name, 256);
    }
    for (int i = 0; i < POINTS_PER_COLLECTION; ++i) {
        const std::string surface = word(random);
        const std::string typed = surface.substr(1) + surface.substr(0, 1);
        const auto add = [&](const char* collection, const std::string& text, Json payload) {
            server.upsert(collection, {{"id", i + 1}, {"vector", vectorizer.encode(text)}, {"payload", payload}});
        };
        add("lexique_valide", surface, {{"type", "word"}, {"surface", surface}});
        add("erreurs_probables", typed, {{"type", "generated_error"}, {"typed_form", typed}, {"correction", surface}});
        add("correctifs_appris", typed,
            {{"type", "learned_mapping"},
             {"typed_form", typed},
             {"correction", surface},
             {"count", 2.0},
             {"accept_count", 1.0}});
    }
}

QdrantSettings settings_for(std::vector<std::string> urls) {
    QdrantSettings settings;  // the defaults: 80 ms per request, readiness answers standing 5 s
    settings.base_urls = std::move(urls);
    return settings;
}

void report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    state.counters["p50_us"] = bench_support::percentile(micros, 0.5);
    state.counters["p99_us"] = bench_support::percentile(micros, 0.99);
}

template <class Call>
double timed_us(Call call) {
    const auto started = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
}

void BM_CollectHintsCacheMiss(benchmark::State& state) {
    const auto flavour = state.range(0) == 0 ? QdrantFlavour::search_and_query : QdrantFlavour::query_only;
    QdrantStandIn server(flavour, {.keep_alive = true});
    fill(server);
    QdrantRuntime qdrant(settings_for({server.url()}));
    qdrant.status();
    std::vector<double> micros;
    std::int64_t i = 0;
    for (auto _ : state) {
        // A token never asked before: the readiness answer stands, the hint cache misses.
        const std::string token = "maisno" + std::to_string(i++);
        micros.push_back(
            timed_us([&] { benchmark::DoNotOptimize(qdrant.collect_hints(token, {.local_error = 0.6})); }));
        if (qdrant.status_cache_until_ms() - morlisse::now_ms() < 1000) qdrant.status();  // keep it standing
    }
    report(state, micros);
    state.SetLabel(flavour == QdrantFlavour::search_and_query ? "two searches" : "search 404, then query, twice");
}
BENCHMARK(BM_CollectHintsCacheMiss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_CollectHintsCacheHit(benchmark::State& state) {
    QdrantStandIn server(QdrantFlavour::search_and_query, {.keep_alive = true});
    fill(server);
    QdrantRuntime qdrant(settings_for({server.url()}));
    qdrant.collect_hints("maisno", {.local_error = 0.6});
    std::vector<double> micros;
    for (auto _ : state) {
        micros.push_back(
            timed_us([&] { benchmark::DoNotOptimize(qdrant.collect_hints("maisno", {.local_error = 0.6})); }));
    }
    report(state, micros);
}
BENCHMARK(BM_CollectHintsCacheHit)->Unit(benchmark::kMicrosecond)->Iterations(100000);

// One probing call per readiness window (the window is forced to end before each call), with the default two base
// URLs: 0 both refused (nothing listens), 1 one hung server (accepts, never answers), 2 the same hung server under
// both URLs.
void BM_ProbeOfAServerDown(benchmark::State& state) {
    QdrantStandIn hung;
    hung.inject(morlisse::test_support::ROUTE_LIST, {.delay = 60s});
    const std::string refused = morlisse::test_support::refused_url();
    // The same hung server under its address and its host name, as the default URLs name the local server.
    std::string by_name = hung.url();
    by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");
    const std::vector<std::vector<std::string>> urls = {
        {refused, morlisse::test_support::refused_url()}, {hung.url(), refused}, {hung.url(), by_name}};
    QdrantRuntime qdrant(settings_for(urls[static_cast<std::size_t>(state.range(0))]));
    std::vector<double> micros;
    for (auto _ : state) {
        qdrant.set_status_cache_until_ms(0);
        micros.push_back(
            timed_us([&] { benchmark::DoNotOptimize(qdrant.collect_hints("maisno", {.local_error = 0.6})); }));
    }
    report(state, micros);
    // Within the window the failure stands: no request at all.
    std::vector<double> standing;
    for (int i = 0; i < 1000; ++i) {
        standing.push_back(timed_us([&] { benchmark::DoNotOptimize(qdrant.collect_hints("maisnos")); }));
    }
    state.counters["standing_p50_us"] = bench_support::percentile(standing, 0.5);
    state.SetLabel(state.range(0) == 0 ? "refused" : state.range(0) == 1 ? "one URL hung" : "both URLs hung");
}
BENCHMARK(BM_ProbeOfAServerDown)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Uploads ----------------------------------------------------------------------------------------------------

// Collection points of the standard lexicon with the default settings, built once, the data folder in a throw-away
// place.
struct Collections {
    fs::path data_dir;
    morlisse::DictionarySource source;
    std::vector<morlisse::CollectionPoint> lexicon_points;
    std::vector<morlisse::CollectionPoint> error_points;
};

const Collections& collections() {
    static const Collections built = [] {
        Collections c;
        c.data_dir = fs::temp_directory_path() / ("ostrane-qdrant-bench-" + std::to_string(::getpid()));
        fs::create_directories(c.data_dir);
        ::setenv("CAMBORIN_DATA_DIR", c.data_dir.c_str(), 1);
        c.source = morlisse::default_bootstrap_source();
        const morlisse::DictionaryBuildConfig config;
        c.lexicon_points = morlisse::build_lexicon_points(c.source, config);
        c.error_points = morlisse::build_error_points(c.source, config);
        return c;
    }();
    return built;
}

void BM_UploadRate(benchmark::State& state) {
    const Collections& c = collections();
    const morlisse::HttpClient http;
    std::size_t points = 0;
    for (auto _ : state) {
        QdrantStandIn server(QdrantFlavour::search_and_query, {.keep_alive = true});
        server.create_collection("lexique_valide", 256);
        const std::string url = server.url() + "/collections/lexique_valide/points?wait=true";
        std::string body;
        std::size_t pending = 0;
        const auto send = [&] {
            body += "]}";
            const auto answer = http.send({.method = "PUT", .url = url, .body = body, .timeout = 30s});
            if (!answer.succeeded()) throw std::runtime_error(answer.describe());
            body.clear();
            pending = 0;
        };
        for (const auto& point : c.lexicon_points) {
            body += pending == 0 ? "{\"points\":[" : ",";
            morlisse::append_point_json(body, point.id, point.vector, point.payload, false);
            if (++pending == 128) send();
        }
        if (pending > 0) send();
        points += c.lexicon_points.size();
        state.PauseTiming();
        server.stop();
        state.ResumeTiming();
    }
    state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(c.lexicon_points.size()) + " points in batches of 128");
}
BENCHMARK(BM_UploadRate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole auto-bootstrap of a bare stand-in: the three collections built from the standard lexicon (already
// loaded) and uploaded in batches of 128.
void BM_AutoBootstrap(benchmark::State& state) {
    const Collections& c = collections();
    std::size_t points = 0;
    for (auto _ : state) {
        QdrantStandIn server(QdrantFlavour::search_and_query, {.keep_alive = true});
        QdrantSettings settings = settings_for({server.url()});
        settings.auto_bootstrap = true;
        QdrantRuntime qdrant(settings);
        qdrant.set_bootstrap_source([&] { return c.source; });
        qdrant.status();
        while (qdrant.bootstrap_running()) std::this_thread::sleep_for(1ms);
        state.PauseTiming();
        qdrant.set_status_cache_until_ms(0);
        const Json status = qdrant.status();
        for (const char* name : {"lexique_valide", "erreurs_probables", "correctifs_appris"}) {
            points += server.point_count(name);
        }
        server.stop();
        if (status["available"] != true) {
            state.SkipWithError(status.dump().c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
    state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AutoBootstrap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
