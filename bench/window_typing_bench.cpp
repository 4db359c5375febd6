// Key-to-buffer latency in the real editor window, as the document grows. A French text (about one word in seven
// with a typing error) is put into the window through its own paste path, all but its last 300 words; those are
// then typed one key press at a time, each press sent to the window as the toolkit delivers it, and timed from the
// key event to the buffer holding the engine's rendering. Documents of 400, 4,000 and 20,000 words, in paragraphs
// of about 90 words and as one paragraph. Standard lexicon, hints off, learning on in a throw-away data folder
// whose learned corrections hold 20,000 pairs written before the window starts. Between two keys the main loop runs
// what is pending (drawing, the deferred scroll); that work is timed apart ("idle").
//
// Two cases type while the learned-pair check runs (the toxic-pair count, as the learning maintenance runs it on
// its worker): one key pressed right after a count started from a test thread; and bursts of typing, each after a
// pair the window learned, starting right after the window's own check started (see the case for its counters).
// The key's wall time says how long typing waits behind the count.
//
// Needs a display: xvfb-run -a build/window_typing_bench
// WINDOW_BENCH_TYPED_WORDS types fewer (or more) words than 300 at the end of each document.
//
// Counters, in milliseconds: key_median_ms, key_p99_ms, key_max_ms (wall clock), key_cpu_median_ms and
// key_cpu_p99_ms (CPU time of the main thread, what the key itself cost on a loaded machine), idle_median_ms and
// idle_p99_ms, engine_median_ms and engine_p99_ms (the engine's own time for the key's event); keys counts the
// presses; chars the document's length in characters at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buildWindows/editor/core/engine_boot.hpp"
#include "buildWindows/editor/core/shared_engine_ports.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "buildWindows/editor/window/synthetic_keys.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/records/paths.hpp"
#include "support/data_dir_sandbox.hpp"
#include "typing_corpus.hpp"

namespace {

using namespace bench_corpus;
using Clock = std::chrono::steady_clock;
using ostrane::CamborinWindow;
using ostrane::CamborinWindowProbe;

constexpr std::size_t TYPED_WORDS = 300;
constexpr std::size_t PARAGRAPH_WORDS = 90;
constexpr std::size_t LEARNED_PAIRS = 20000;
constexpr int COUNT_ROUNDS = 60;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void run_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

std::size_t typed_words() {
    const char* value = std::getenv("WINDOW_BENCH_TYPED_WORDS");
    return value != nullptr && std::atoi(value) > 0 ? static_cast<std::size_t>(std::atoi(value)) : TYPED_WORDS;
}

// Typo pairs of the standard list's words (a few of them inflection swaps the guard rejects), written to `store`.
void fill_learned_pairs(morlisse::LearnedCorrectionStore& store, std::size_t count) {
    const std::vector<std::u32string> words = list_words(300, 40000, 5);
    SplitMix random(20240614);
    {
        std::lock_guard lock(store.mutex());
        store.data().clear();
        std::size_t stored = 0;
        while (stored < count) {
            const std::u32string& word = words[random.below(words.size())];
            std::u32string typo = word;
            if (random.below(10) == 0) {
                typo += U's';
            } else if (!misspell(typo, random.below(4), random)) {
                continue;
            }
            const morlisse::LearnedCandidate item = bench_support::random_learned_pair(typo, word, random);
            auto& bucket = store.data()[morlisse::normalized_token(item.typed_seq)];
            if (bucket.insert_or_assign(morlisse::normalized_token(item.corrected_seq), item).second) ++stored;
        }
    }
    store.save();
}

// One window for the whole run: the standard lexicon is built once.
struct BenchWindow {
    morlisse::test_support::DataDirSandbox sandbox;
    Glib::RefPtr<Gtk::Application> app;
    std::unique_ptr<CamborinWindow> window;
};

CamborinWindow* shared_window() {
    static BenchWindow* bench = [] {
        auto* made = new BenchWindow;
        made->sandbox.set_env("XDG_CONFIG_HOME", (made->sandbox.root() / "config").string());
        {
            morlisse::LearnedCorrectionStore before_start(morlisse::default_learned_store_path());
            fill_learned_pairs(before_start, LEARNED_PAIRS);
        }
        made->app = Gtk::Application::create("org.ostrane.bench.window", Gio::APPLICATION_NON_UNIQUE);
        made->app->register_application();
        // The window's own start-up builds the standard lexicon; only the hint client is left out.
        ostrane::use_engine_builder([](const morlisse::EngineConfig& config) {
            morlisse::QdrantSettings hints;
            hints.enabled = false;
            return std::make_shared<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{
                .config = config, .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
        });
        made->window = std::make_unique<CamborinWindow>(made->app);
        made->window->show_all();
        const auto boot = Clock::now();
        while (!made->window->engine && ms_since(boot) < 120'000) g_main_context_iteration(nullptr, TRUE);
        if (made->window->engine) {
            made->window->present();
            made->window->text_view->grab_focus();
            run_pending();
        }
        return made;
    }();
    return bench->window->engine ? bench->window.get() : nullptr;
}

// The text of `word_count` words, a new line after the first sentence that ends once a paragraph holds 90 words.
TypedText document(std::size_t word_count, bool paragraphs) {
    TypedText typed = french_typing_text(word_count);
    if (!paragraphs) return typed;
    std::size_t in_paragraph = 0;
    for (const std::size_t end : typed.word_ends) {
        ++in_paragraph;
        if (in_paragraph >= PARAGRAPH_WORDS && end >= 2 && typed.text.compare(end - 2, 2, ". ") == 0) {
            typed.text[end - 1] = '\n';
            in_paragraph = 0;
        }
    }
    return typed;
}

// Empties the window and pastes the document's beginning (all but the last `tail` words); gives the rest.
std::string prepare(CamborinWindow& window, const TypedText& typed, std::size_t tail) {
    window.on_erase_zone_clicked();
    window.undo_history.undo_stack.clear();
    window.undo_history.redo_stack.clear();
    run_pending();
    const std::size_t words = typed.word_ends.size();
    const std::size_t split = words > tail ? typed.word_ends[words - tail - 1] : 0;
    if (split > 0) CamborinWindowProbe::insert_pasted_text(window, typed.text.substr(0, split));
    run_pending();
    return typed.text.substr(split);
}

struct KeyTimes {
    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<double> idle;
    std::vector<double> engine;  // the engine's own time for the key's event, as its result reports it
};

void press(CamborinWindow& window, char32_t c, KeyTimes& times) {
    const guint keyval = ostrane::test_support::keyval_for_char(c);
    const double cpu_start = thread_cpu_us();
    const auto start = Clock::now();
    ostrane::test_support::press_key(window, keyval);
    times.wall.push_back(ms_since(start));
    times.cpu.push_back((thread_cpu_us() - cpu_start) / 1000.0);
    if (window.last_result) times.engine.push_back(window.last_result->latency_ms);
    const auto idle = Clock::now();
    run_pending();
    times.idle.push_back(ms_since(idle));
}

void report(benchmark::State& state, KeyTimes& times, CamborinWindow& window) {
    state.counters["keys"] = static_cast<double>(times.wall.size());
    state.counters["chars"] = static_cast<double>(window.buffer->get_char_count());
    state.counters["key_median_ms"] = percentile(times.wall, 0.5);
    state.counters["key_p99_ms"] = percentile(times.wall, 0.99);
    state.counters["key_max_ms"] = times.wall.empty() ? 0.0 : *std::max_element(times.wall.begin(), times.wall.end());
    state.counters["key_cpu_median_ms"] = percentile(times.cpu, 0.5);
    state.counters["key_cpu_p99_ms"] = percentile(times.cpu, 0.99);
    state.counters["engine_median_ms"] = percentile(times.engine, 0.5);
    state.counters["engine_p99_ms"] = percentile(times.engine, 0.99);
    state.counters["idle_median_ms"] = percentile(times.idle, 0.5);
    state.counters["idle_p99_ms"] = percentile(times.idle, 0.99);
}

// Args: words in the document, 1 for paragraphs of about 90 words (0: one paragraph).
void BM_window_key_to_buffer(benchmark::State& state) {
    CamborinWindow* window = shared_window();
    if (window == nullptr) {
        state.SkipWithError("the engine did not load");
        return;
    }
    const TypedText typed = document(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    KeyTimes times;
    for (auto _ : state) {
        const std::string tail = prepare(*window, typed, typed_words());
        for (const char32_t c : morlisse::utf8_decode(tail)) press(*window, c, times);
    }
    const std::string shown = window->buffer->get_text();
    if (morlisse::utf8_length(shown) < morlisse::utf8_length(typed.text) / 2) {
        std::cerr << "the buffer holds less than half the text" << std::endl;
        state.SkipWithError("text lost");
    }
    report(state, times, *window);
}
BENCHMARK(BM_window_key_to_buffer)
    ->ArgNames({"words", "paragraphs"})
    ->ArgsProduct({{400, 4000, 20000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A key pressed just after the learned-pair check started on a worker, as the maintenance starts it.
void BM_window_key_during_toxic_count(benchmark::State& state) {
    CamborinWindow* window = shared_window();
    if (window == nullptr) {
        state.SkipWithError("the engine did not load");
        return;
    }
    const TypedText typed = document(400, true);
    const std::u32string tail = morlisse::utf8_decode(prepare(*window, typed, 150));
    auto ports = std::make_shared<ostrane::SharedEnginePorts>(window->engine);
    KeyTimes times;
    std::vector<double> count_ms;
    std::size_t next = 0;
    for (auto _ : state) {
        for (int round = 0; round < COUNT_ROUNDS && next < tail.size(); ++round) {
            std::atomic<bool> started{false};
            double took = 0.0;
            std::thread worker([&] {
                const auto start = Clock::now();
                started = true;
                benchmark::DoNotOptimize(ports->toxic_pair_count());
                took = ms_since(start);
            });
            while (!started) std::this_thread::yield();
            // Let the worker reach the engine first, as a key arriving during the count finds it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            press(*window, tail[next++], times);
            worker.join();
            count_ms.push_back(took);
            run_pending();
        }
    }
    report(state, times, *window);
    state.counters["count_median_ms"] = percentile(count_ms, 0.5);
}
BENCHMARK(BM_window_key_during_toxic_count)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pairs to teach as accepted suggestions: a typo of a list word that the user corrected by choosing the word.
std::vector<std::pair<std::string, std::string>> pairs_to_teach(std::size_t count, std::uint64_t seed) {
    const std::vector<std::u32string> words = list_words(2000, 8000, 6);
    SplitMix random(seed);
    std::vector<std::pair<std::string, std::string>> pairs;
    while (pairs.size() < count) {
        std::u32string typo = words[random.below(words.size())];
        const std::u32string word = typo;
        if (strike_neighbour(typo, random)) {
            pairs.emplace_back(morlisse::utf8_encode(typo), morlisse::utf8_encode(word));
        }
    }
    return pairs;
}

// Teaches the window the next pair that it learns, as an accepted suggestion does: the pair is learned, the
// learning dashboard refreshed and the learned-pair check scheduled. False when no pair was left to teach.
bool teach_next_pair(CamborinWindow& window, const std::vector<std::pair<std::string, std::string>>& pairs,
                     std::size_t& next) {
    while (next < pairs.size()) {
        const auto& [typo, word] = pairs[next++];
        const morlisse::ReplacementOutcome outcome = window.engine->use(
            [&](morlisse::RealTimeEngine& core) { return core.observe_manual_replacement(typo, word); });
        if (outcome.first != "correction_confirmee") continue;
        CamborinWindowProbe::refresh_learning_progress(window);
        CamborinWindowProbe::maintenance(window).schedule_toxic_pair_check();
        return true;
    }
    return false;
}

// Runs the main loop until a check still running from before the burst has ended, then runs `between`, then runs
// the main loop until the window's next learned-pair check has started on its worker.
bool wait_for_toxic_count(CamborinWindow& window, const std::function<void()>& between) {
    const ostrane::LearningMaintenance& maintenance = CamborinWindowProbe::maintenance(window);
    const auto start = Clock::now();
    for (const bool running : {false, true}) {
        while (maintenance.toxic_worker_inflight() != running) {
            if (ms_since(start) > 20'000) return false;
            g_main_context_iteration(nullptr, TRUE);
        }
        if (!running) between();
    }
    return true;
}

constexpr int BURSTS = 12;
constexpr std::size_t BURST_KEYS = 30;
constexpr std::size_t TAUGHT_BEFORE_BURST_END = 3;

// Bursts of typing in a 20,000-word document, separated by pauses. Near the end of each burst the window learns a
// pair as an accepted suggestion teaches it; the pause then lasts until the window's own learned-pair check (its
// debounced toxic-pair count, with the pick-up of changed learning files before it) has started on its worker, and
// the next burst starts at once, while the count runs. With other_writer, another program also adds a pair to the
// learning files during each pause, before the count starts, so that the count's pick-up really reads the files
// again (a key that reaches changed files before the count's worker does picks them up itself, before it analyses
// a word). The first burst only sets the first count off and is not reported.
// Counters: burst_max_ms, the slowest key of any reported burst; burst_max_median_ms, the median of the bursts'
// slowest keys; bursts_over_8ms, the bursts whose slowest key took 8 ms or more; first_key_max_ms, the slowest
// first key after a pause; bursts and taught.
void BM_window_bursts_during_toxic_count(benchmark::State& state) {
    CamborinWindow* window = shared_window();
    if (window == nullptr) {
        state.SkipWithError("the engine did not load");
        return;
    }
    const bool other_writer = state.range(0) != 0;
    const TypedText typed = document(20000, true);
    const std::u32string tail = morlisse::utf8_decode(prepare(*window, typed, 120));
    const auto window_pairs = pairs_to_teach(BURSTS * 4, 20240707);
    const auto other_pairs = pairs_to_teach(BURSTS + 1, 20240708);
    std::size_t next_window_pair = 0;
    std::size_t next_other_pair = 0;
    int taught = 0;
    KeyTimes times;
    std::vector<double> burst_max;
    std::vector<double> first_keys;
    std::size_t next = 0;
    for (auto _ : state) {
        for (int burst = 0; burst <= BURSTS; ++burst) {
            if (next + BURST_KEYS > tail.size()) {
                state.SkipWithError("the document's tail is too short for the bursts");
                return;
            }
            KeyTimes burst_times;
            for (std::size_t key = 0; key < BURST_KEYS; ++key) {
                press(*window, tail[next++], burst_times);
                if (key + TAUGHT_BEFORE_BURST_END == BURST_KEYS &&
                    teach_next_pair(*window, window_pairs, next_window_pair)) {
                    ++taught;
                }
            }
            if (burst > 0) {
                burst_max.push_back(*std::max_element(burst_times.wall.begin(), burst_times.wall.end()));
                first_keys.push_back(burst_times.wall.front());
                times.wall.insert(times.wall.end(), burst_times.wall.begin(), burst_times.wall.end());
                times.cpu.insert(times.cpu.end(), burst_times.cpu.begin(), burst_times.cpu.end());
                times.idle.insert(times.idle.end(), burst_times.idle.begin(), burst_times.idle.end());
                times.engine.insert(times.engine.end(), burst_times.engine.begin(), burst_times.engine.end());
            }
            if (burst == BURSTS) break;
            // With another writer, it changes the files while no check runs, as the pause goes on.
            const auto between = [&] {
                if (!other_writer) return;
                const auto& [typo, word] = other_pairs[next_other_pair++];
                morlisse::test_support::learn_elsewhere(morlisse::default_learned_store_path(), typo, word,
                                                        morlisse::now_ms());
            };
            if (!wait_for_toxic_count(*window, between)) {
                state.SkipWithError("the learned-pair check did not start");
                return;
            }
            // The worker reaches the engine first, as a key arriving just after the count started finds it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    report(state, times, *window);
    state.counters["bursts"] = static_cast<double>(burst_max.size());
    state.counters["taught"] = static_cast<double>(taught);
    state.counters["first_key_max_ms"] = *std::max_element(first_keys.begin(), first_keys.end());
    state.counters["burst_max_ms"] = *std::max_element(burst_max.begin(), burst_max.end());
    state.counters["bursts_over_8ms"] = static_cast<double>(
        std::count_if(burst_max.begin(), burst_max.end(), [](double ms) { return ms >= 8.0; }));
    state.counters["burst_max_median_ms"] = percentile(burst_max, 0.5);
}
BENCHMARK(BM_window_bursts_during_toxic_count)
    ->ArgNames({"other_writer"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
