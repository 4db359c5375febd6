// ostrane-type: types French text through the correction engine, headless, the way the editor sends keys, and
// shows what the engine made of each line and how long each key took.
//
//   ostrane-type notes.txt                    # the user's data folder: the engine learns as it types
//   echo "je pense a manger" | ostrane-type --no-learn --data-dir /tmp/essai
//
// Each input line is typed into a fresh editing state, one code point per event (word characters as "char"
// events, anything else as a "delimiter"), then committed with an empty delimiter. One JSON line per input line,
// written as soon as the line is typed (standard input is read as it comes); a last line holds the summary with the
// latency distribution of every event.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/clock.hpp"
#include "morlisse/base/failure_text.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/records/config.hpp"
#include "morlisse/records/paths.hpp"
#include "morlisse/text/text.hpp"

namespace {

constexpr std::string_view USAGE = R"(Usage: ostrane-type [--data-dir DIR] [--no-learn] [FILE...]

Types French text through the Ostrane correction engine, one key at a time, as the editor does,
and prints what the engine made of it.

  FILE...          UTF-8 text files, read in order; none, or "-", reads standard input.
  --data-dir DIR   keep the learning files in DIR (created when missing); default: the user's
                   data folder ($CAMBORIN_DATA_DIR, else ~/.local/share/ostrane).
  --no-learn       type without learning: the commits teach the learning stores nothing (a word
                   typed between {{ and }} is still counted as a quoted entity, as in the editor).
  --help           show this text.

At start, one line on standard error gives the data folder, the learning stage (cold_start,
guided, personal, mature, expert) and the number of learned pairs.

What typing teaches: nothing of its own. Once the engine has reached its last learning stage on
the corrections the user taught in the editor (by Tab, the suggestion menu or a backspace), each
of them that it applies is confirmed, and a new misspelling of a word the user corrected in
several ways is added to them. A fresh data folder thus learns no correction and stays at the
first stage (a word typed between {{ and }} is counted, and only lifts the progress within that
stage). A typographic apostrophe is typed, and stored, as a straight one, as the editor stores it.

Reaching the later stages: teach corrections in the window on the same data folder
(CAMBORIN_DATA_DIR=DIR scripts/run, or ostrane): 5 learned pairs and 8 observations leave
cold_start, 15 and 25 guided, 25 and 45 personal, and expert needs 35 and 70, six of the pairs'
words corrected from several typed forms, with most of the engine's corrections accepted. Or bring a learning archive (the ZIP that "Exporter"
in the window's help, F1, writes: the four learning files and a manifest) into DIR with
"Importer" in the window started on DIR; ostrane-type then types at the archive's stage.

Each input line is typed into a fresh editing state and committed at its end. One JSON line is
printed per input line, as soon as the line is typed:
  {"input": ..., "output": the committed text,
   "decision": {"action", "reason", "suggestion", "candidates": the first five},
   "stats": {"event_count", "avg_latency_ms", "max_latency_ms", "suggest_count", "apply_count"}}
then one summary line:
  {"summary": {"lines", "event_count", "suggest_count", "apply_count",
               "latency_ms": {"median", "p99", "max"}}}

Vector hints follow the environment (CAMBORIN_QDRANT_RUNTIME=0 turns them off; without a server
the engine corrects alone, as well).
A learning file found damaged is set aside as FILE.damaged-TIME, and a learning file that cannot be
written (a read-only data folder) loses what this run learned while the text is typed all the same:
each is said once on standard error, naming the file, its copy and the reason.
Exit status: 0 on success (the text was typed), 1 when a file cannot be read, the data folder cannot
be created or the engine cannot start, 2 on a usage error; each failure is one line on standard error.
)";

struct Options {
    std::vector<std::string> files;
    std::optional<std::string> data_dir;
    bool learn = true;
};

// Milliseconds below which `share` of the latencies lie.
double percentile(std::vector<double> latencies, double share) {
    if (latencies.empty()) return 0.0;
    std::sort(latencies.begin(), latencies.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(latencies.size()));
    return latencies[std::min(latencies.size() - 1, index)];
}

morlisse::EngineConfig config_for(const Options& options) {
    if (!options.data_dir) return morlisse::EngineConfig::make();  // creates the user's data folder
    const std::filesystem::path folder(*options.data_dir);
    morlisse::create_data_folder(folder);
    morlisse::EngineConfigOptions named;
    named.learned_store_path = (folder / "learned_corrections.json").string();
    named.completion_store_path = (folder / "learned_completions.json").string();
    named.entity_store_path = (folder / "quoted_entities.json").string();
    named.span_rewrite_store_path = (folder / "learned_span_rewrites.json").string();
    return morlisse::EngineConfig::make(named);
}

class Typist {
public:
    Typist(morlisse::RealTimeEngine& engine, bool learn) : engine_(engine), learn_(learn) {}

    // Types one line into a fresh state and prints its JSON line.
    void type_line(std::string_view line) {
        morlisse::EngineState state = engine_.new_state("ostrane-type");
        LineStats stats;
        morlisse::EventResult last;
        auto send = [&](std::string_view kind, std::string value) {
            last = engine_.process_event(state, kind, {.value = std::move(value), .ts_ms = clock_, .learn = learn_});
            clock_ += 30;
            stats.add(last);
            latencies_.push_back(last.latency_ms);
        };
        for (const char32_t cp : morlisse::utf8_decode(line)) {
            std::string ch;
            morlisse::utf8_append(ch, cp);
            const bool word = morlisse::is_word_char(ch);
            send(word ? "char" : "delimiter", std::move(ch));
        }
        if (!state.raw_active.empty()) send("delimiter", "");

        morlisse::Json decision = morlisse::Json::object();
        morlisse::json_append_member(decision, "action", last.action);
        morlisse::json_append_member(decision, "reason", last.reason);
        morlisse::json_append_member(decision, "suggestion",
                                     last.suggestion ? morlisse::Json(*last.suggestion) : morlisse::Json(nullptr));
        morlisse::Json candidates = morlisse::Json::array();
        for (std::size_t i = 0; i < last.candidates.size() && i < 5; ++i) {
            candidates.push_back(last.candidates[i].candidate);
        }
        morlisse::json_append_member(decision, "candidates", std::move(candidates));

        morlisse::Json out = morlisse::Json::object();
        morlisse::json_append_member(out, "input", std::string(line));
        morlisse::json_append_member(out, "output", state.committed_text);
        morlisse::json_append_member(out, "decision", std::move(decision));
        morlisse::json_append_member(out, "stats", stats.to_json());
        // Flushed at once: a reader of the pipe sees each line as it is typed, and a killed run keeps what it typed.
        std::cout << morlisse::dump_json_compact(out) << '\n' << std::flush;
        ++lines_;
        events_ += stats.events;
        suggestions_ += stats.suggestions;
        applications_ += stats.applications;
    }

    void print_summary() const {
        morlisse::Json latency = morlisse::Json::object();
        morlisse::json_append_member(latency, "median", morlisse::round_half_even(percentile(latencies_, 0.5), 3));
        morlisse::json_append_member(latency, "p99", morlisse::round_half_even(percentile(latencies_, 0.99), 3));
        morlisse::json_append_member(latency, "max", morlisse::round_half_even(percentile(latencies_, 1.0), 3));
        morlisse::Json summary = morlisse::Json::object();
        morlisse::json_append_member(summary, "lines", lines_);
        morlisse::json_append_member(summary, "event_count", events_);
        morlisse::json_append_member(summary, "suggest_count", suggestions_);
        morlisse::json_append_member(summary, "apply_count", applications_);
        morlisse::json_append_member(summary, "latency_ms", std::move(latency));
        morlisse::Json out = morlisse::Json::object();
        morlisse::json_append_member(out, "summary", std::move(summary));
        std::cout << morlisse::dump_json_compact(out) << '\n' << std::flush;
    }

private:
    struct LineStats {
        std::int64_t events = 0;
        std::int64_t suggestions = 0;
        std::int64_t applications = 0;
        double total_ms = 0.0;
        double max_ms = 0.0;

        void add(const morlisse::EventResult& result) {
            ++events;
            total_ms += result.latency_ms;
            max_ms = std::max(max_ms, result.latency_ms);
            if (result.action == morlisse::DecisionAction::suggest) ++suggestions;
            if (result.action == morlisse::DecisionAction::apply) ++applications;
        }

        morlisse::Json to_json() const {
            morlisse::Json out = morlisse::Json::object();
            morlisse::json_append_member(out, "event_count", events);
            morlisse::json_append_member(
                out, "avg_latency_ms",
                morlisse::round_half_even(total_ms / static_cast<double>(std::max<std::int64_t>(1, events)), 3));
            morlisse::json_append_member(out, "max_latency_ms", morlisse::round_half_even(max_ms, 3));
            morlisse::json_append_member(out, "suggest_count", suggestions);
            morlisse::json_append_member(out, "apply_count", applications);
            return out;
        }
    };

    morlisse::RealTimeEngine& engine_;
    bool learn_;
    std::int64_t clock_ = morlisse::now_ms();
    std::vector<double> latencies_;
    std::int64_t lines_ = 0;
    std::int64_t events_ = 0;
    std::int64_t suggestions_ = 0;
    std::int64_t applications_ = 0;
};

// Types every line of a stream; a line feed (with a carriage return before it) ends a line.
void type_stream(std::istream& in, Typist& typist) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.ends_with('\r')) line.pop_back();
        typist.type_line(line);
    }
}

// The line said at start: where the learning lives and what the engine makes of it.
std::string start_line(const morlisse::RealTimeEngine& engine, morlisse::LearningStage stage, bool no_learn) {
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(engine.config.learned_store_path).parent_path());
    const std::int64_t pairs = engine.learned ? engine.learned->total_pairs() : 0;
    std::string line = "ostrane-type: dossier de données " + folder.string() + ", stade d'apprentissage " +
                       stage.stage_id + " (" + std::to_string(stage.rank + 1) + " sur 5), " + std::to_string(pairs) +
                       (pairs > 1 ? " paires apprises" : " paire apprise");
    if (no_learn) line += ", sans apprentissage (--no-learn)";
    return line;
}

// The line that says why nothing can be saved in the data folder (read-only, or not this user's to write), or
// nothing when it can be.
std::optional<std::string> unwritable_reason(const morlisse::EngineConfig& config) {
    const std::filesystem::path folder = std::filesystem::path(config.learned_store_path).parent_path();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0) return std::nullopt;
    return "impossible d'enregistrer dans " + folder.string() + " (" +
           morlisse::french_reason(std::error_code(errno, std::generic_category())) +
           "): le texte est tapé sans apprentissage";
}

// Says on standard error, once each, which learning files were set aside or could not be written; in a folder
// already said to be read-only, the files that cannot be written go without saying.
void report_learning_file_problems(const morlisse::RealTimeEngine& engine, std::set<std::uint64_t>& shown,
                                   bool read_only) {
    for (const morlisse::LearningFileProblem& problem : engine.unseen_learning_file_problems(shown)) {
        if (read_only && problem.kind == morlisse::LearningFileProblem::Kind::write_failed) continue;
        std::cerr << "ostrane-type: " << morlisse::learning_file_problem_text(problem) << "\n";
    }
}

// A usage error: its line, and where the rest is said.
int usage_error(const std::string& what) {
    std::cerr << "ostrane-type: " << what << " (ostrane-type --help dit le reste)\n";
    return 2;
}

// Every file is read before the engine starts: a file that cannot be read is said at once, and nothing is learned.
// Standard input ("-", absent here) is read as it comes, line by line, when its turn comes.
std::optional<std::vector<std::optional<std::string>>> read_inputs(const std::vector<std::string>& files) {
    std::vector<std::optional<std::string>> texts;
    for (const std::string& file : files) {
        if (file == "-") {
            texts.emplace_back();
            continue;
        }
        try {
            texts.emplace_back(morlisse::read_file_contents(file));
        } catch (const std::system_error& error) {
            std::cerr << "ostrane-type: impossible de lire " << file << ": " << morlisse::french_reason(error.code())
                      << "\n";
            return std::nullopt;
        }
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--no-learn") {
            options.learn = false;
        } else if (arg == "--data-dir") {
            // An empty folder name would silently mean the user's own data folder.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                return usage_error("--data-dir attend un dossier, un nom vide est refusé");
            }
            options.data_dir = argv[++i];
        } else if (arg.starts_with("--")) {
            return usage_error("option inconnue: " + std::string(arg));
        } else {
            options.files.emplace_back(arg);
        }
    }
    if (options.files.empty()) options.files.emplace_back("-");

    const auto texts = read_inputs(options.files);
    if (!texts) return 1;
    std::optional<morlisse::EngineConfig> config;
    try {
        config = config_for(options);
    } catch (const std::exception& error) {
        std::cerr << "ostrane-type: " << morlisse::failure_text(error) << "\n";
        return 1;
    }
    // A folder where nothing can be saved: the text is typed all the same, without learning, whether the folder
    // holds learning files or not; what it holds stays as it is.
    const bool asked_no_learn = !options.learn;
    const std::optional<std::string> read_only = unwritable_reason(*config);
    if (read_only) options.learn = false;
    std::unique_ptr<morlisse::RealTimeEngine> engine;
    try {
        engine = std::make_unique<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{.config = *config});
    } catch (const std::exception& error) {
        std::cerr << "ostrane-type: démarrage du moteur impossible: " << morlisse::failure_text(error) << "\n";
        return 1;
    }
    try {
        std::cerr << start_line(*engine, engine->learning_stage(), asked_no_learn) << "\n";
        if (read_only) std::cerr << "ostrane-type: " << *read_only << "\n";
        std::cerr << std::flush;
        std::set<std::uint64_t> problems_shown;
        report_learning_file_problems(*engine, problems_shown, read_only.has_value());
        Typist typist(*engine, options.learn);
        for (const std::optional<std::string>& text : *texts) {
            if (!text) {
                type_stream(std::cin, typist);
                continue;
            }
            std::istringstream in(*text);
            type_stream(in, typist);
        }
        report_learning_file_problems(*engine, problems_shown, read_only.has_value());
        typist.print_summary();
    } catch (const std::exception& error) {
        std::cerr << "ostrane-type: " << morlisse::failure_text(error) << "\n";
        return 1;
    }
    return 0;
}
