// Key-to-buffer latency in the real editor window: a French text of 400 words (about one word in seven with a typing
// error) typed one key press at a time into the window, each press sent to the window as the toolkit delivers it;
// timed from the key event to the buffer holding the engine's rendering. Standard lexicon, hints off, learning on in
// a throw-away data folder. Between two keys the main loop runs what is pending (drawing, the deferred scroll);
// that work is timed apart ("idle").
//
// Needs a display: xvfb-run -a build/window_typing_bench
//
// Counters, in milliseconds: key_median_ms, key_p99_ms, key_max_ms (wall clock), key_cpu_median_ms and
// key_cpu_p99_ms (CPU time of the main thread, what the key itself cost on a loaded machine), idle_median_ms and
// idle_p99_ms; keys counts the presses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "buildWindows/editor/core/engine_boot.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "buildWindows/editor/window/synthetic_keys.hpp"
#include "support/data_dir_sandbox.hpp"
#include "typing_corpus.hpp"

namespace {

using namespace bench_corpus;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void BM_window_key_to_buffer(benchmark::State& state) {
    morlisse::test_support::DataDirSandbox sandbox;
    sandbox.set_env("XDG_CONFIG_HOME", (sandbox.root() / "config").string());
    auto app = Gtk::Application::create("org.ostrane.bench.window", Gio::APPLICATION_NON_UNIQUE);
    app->register_application();
    // The window's own start-up builds the standard lexicon; only the hint client is left out.
    ostrane::use_engine_builder([](const morlisse::EngineConfig& config) {
        morlisse::QdrantSettings hints;
        hints.enabled = false;
        return std::make_shared<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{
            .config = config, .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
    });
    auto window = std::make_unique<ostrane::CamborinWindow>(app);
    window->show_all();
    const auto boot = Clock::now();
    while (!window->engine && ms_since(boot) < 120'000) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!window->engine) {
        state.SkipWithError("the engine did not load");
        return;
    }
    window->present();
    window->text_view->grab_focus();
    run_pending();

    const TypedText typed = french_typing_text(400);
    std::vector<double> key_ms;
    std::vector<double> cpu_ms;
    std::vector<double> idle_ms;
    for (auto _ : state) {
        for (const char32_t c : morlisse::utf8_decode(typed.text)) {
            const guint keyval = ostrane::test_support::keyval_for_char(c);
            const double cpu_start = thread_cpu_us();
            const auto start = Clock::now();
            ostrane::test_support::press_key(*window, keyval);
            key_ms.push_back(ms_since(start));
            cpu_ms.push_back((thread_cpu_us() - cpu_start) / 1000.0);
            const auto idle = Clock::now();
            run_pending();
            idle_ms.push_back(ms_since(idle));
        }
    }
    const std::string shown = window->buffer->get_text();
    if (morlisse::utf8_length(shown) < morlisse::utf8_length(typed.text) / 2) {
        std::cerr << "the buffer holds less than half the typed text:\n" << shown << std::endl;
        state.SkipWithError("text lost");
    }
    state.counters["keys"] = static_cast<double>(key_ms.size());
    state.counters["key_median_ms"] = percentile(key_ms, 0.5);
    state.counters["key_p99_ms"] = percentile(key_ms, 0.99);
    state.counters["key_max_ms"] = key_ms.empty() ? 0.0 : key_ms.back();
    state.counters["key_cpu_median_ms"] = percentile(cpu_ms, 0.5);
    state.counters["key_cpu_p99_ms"] = percentile(cpu_ms, 0.99);
    state.counters["idle_median_ms"] = percentile(idle_ms, 0.5);
    state.counters["idle_p99_ms"] = percentile(idle_ms, 0.99);
    app->remove_window(*window);
    window.reset();
    run_pending();
}
BENCHMARK(BM_window_key_to_buffer)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
