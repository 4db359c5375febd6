// What the correction engine does to about 30,000 words of correct French prose that nobody here wrote (the French
// manual pages of Debian's manpages-fr, read at run time: bench/prose_corpus.hpp), typed as a user types it, at the
// first learning stage, at `mature` and at `expert`; what it does to the same sentences with one typing error each;
// and what it does to a plural noun written in the singular after its plural determiner. Then the same for everyday
// French at every learning stage: short correct messages (bench/everyday_messages.txt, read at run time from the
// source tree), as written and with one typing error each.
//
// A later stage is reached as a user reaches it: by accepting corrections of other words (typing errors of words of
// the standard list that the prose never uses), taught through observe_manual_replacement as an accepted
// suggestion teaches them. The stage the engine then reports is printed before anything is typed. Each sentence is
// typed alone into a fresh editing state, one key at a time as the editor sends them, learning off, and ends with a
// space.
//
// Correct prose (BM_prose_correct/<stage>): the typed and the committed words are aligned (longest common
// subsequence), and each word that differs is put down to the commit that last wrote it: a grammar rewrite when the
// commit's result carries one over that word, a lexical change otherwise (replacement, merge, split, resegment,
// elision, apostrophe, marks, case, deletion). Also counted: typed marks (anything but letters and blanks) missing
// from the committed sentence, as a multiset difference, and words whose capitals changed, sentence starts included.
// A typed U+2019 is compared as the straight apostrophe the engine files it under.
//
// Typing errors (BM_prose_errors/<stage>): one error per sentence in one word of four letters or more, spread evenly
// over nine kinds, the word and position chosen by a fixed generator (bench/prose_errors.hpp): in a bare word a
// letter dropped, a letter doubled, two letters swapped, an AZERTY neighbour struck, the accents lost; the apostrophe
// of an elision lost; one of those letter errors in the word after an elision, the elision kept ("l'interieur"); a
// wrong or misplaced accent ("dérnier", "plûtot"); a misspelling that the large frequency list attests and the French
// dictionary lacks, one typing error from a far more frequent word ("beacoup", "dasn"). An error that makes a word
// (of the standard lexicon that the French word list of wfrench also holds: the lexicon alone also lists fused
// spellings such as "cest" and "tres") is skipped and counted. A sentence is fixed (the intended sentence comes out),
// kept (it comes out with its error) or made wrong (anything else, correct words changed around the error included).
// Reported for each kind: typed, fixed, kept, made wrong, skipped; and the typed marks the committed sentences lost.
//
// Agreement errors (BM_prose_agreement/<stage>): every place of the sample where a plural determiner stands right
// before a plural noun, the noun written in the singular ("les masque", bench/prose_agreement.hpp), one case each.
// A case whose correct sentence the engine already changes is left out and counted. A case is fixed (the intended
// sentence comes out), kept, or made wrong (anything else, other words changed included).
//
// Everyday messages as written (BM_everyday_correct/<stage>, every stage): the same count as the correct prose,
// reported by message, every changed message shown in full.
//
// Everyday typing errors (BM_everyday_errors/<stage>, every stage): one error per message, spread evenly over the
// kinds of bench/everyday_messages.hpp (a lost apostrophe or accent, short words included, the letter slips of the
// manual pages, a space struck inside a word, an infinitive after a preposition written as its participle, and two
// errors that make another word, "a" for "à" and "ma" for "m'a", counted in the total only); fixed, kept or made
// wrong as above.
//
// In every run, beside the typed marks deleted: the typed words lost, words that the committed sentence no longer
// holds whatever it corrected (a merge or a deletion that lost letters: bench_prose::words_lost).
//
// Every change to a sentence counts, as typed is the reference: the pages hold a few real errors of their own
// (agreements such as "tous les enregistrement"), whose corrections count too; the report file shows each case.
//
// Speed: the thread CPU time of each "char" event and of each word-boundary commit ("delimiter" event), p50 and p99.
//
// The targets are printed beside the figures, met or missed; a missed target does not fail the run. On correct prose:
// at most 1 word changed per 10,000, at most 0.5 grammar rewrites per 10,000, no typed mark deleted. On typing errors:
// at most 1% made wrong and no typed mark deleted at every stage, at least 77% fixed at `mature`, at least 85% at
// `expert` with at least 60% of each kind. On agreement errors at `mature` and `expert`: at least 95% fixed, none
// made wrong. On everyday messages as written: at most 1 message changed in 100, no typed mark deleted. On everyday
// typing errors: at most 1% made wrong and no typed mark deleted at every stage, at least 80% fixed at `expert` with
// at least 60% of each kind (the two that make another word aside). In every run and at every stage: no typed word
// lost. Everywhere, the commit's p99 under 1 ms.
// OSTRANE_PROSE_WORDS changes the number of words (30,000); OSTRANE_PROSE_REPORT=<file> writes every sentence that
// did not come out as intended, with the commits that changed it, as tab-separated values. OSTRANE_PROSE_OUTPUT=<file>
// writes every sentence and message typed, in every run and at every stage, with what it committed
// ("stage<TAB>run<TAB>typed<TAB>committed", a backslash, tab or line break within written \\, \t, \n, \r), in
// the same order on every run: two builds of the engine give the same file when they commit the same text, which
// bench/compare-prose-outputs checks. One case alone: --benchmark_filter=prose_errors/expert (or
// prose_agreement/mature, everyday_errors/guided); the everyday runs alone: --benchmark_filter=everyday.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "everyday_messages.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/text/text.hpp"
#include "prose_agreement.hpp"
#include "prose_alignment.hpp"
#include "prose_corpus.hpp"
#include "prose_errors.hpp"
#include "typing_corpus.hpp"

namespace {

using bench_prose::ERROR_KIND_NAMES;
using bench_prose::ERROR_KINDS;
using bench_prose::ErrorKind;
using bench_prose::EVERYDAY_KIND_NAMES;
using bench_prose::EVERYDAY_KINDS;
using bench_prose::EverydayInjection;
using bench_prose::EverydayInjections;
using bench_prose::FrenchWords;
using bench_prose::Injection;
using bench_prose::Injections;
using bench_prose::Stretch;
using bench_prose::Word;
using bench_support::SplitMix;

constexpr std::int64_t TYPING_START_MS = 1'700'000'000'000;
constexpr std::size_t EXAMPLES_SHOWN = 25;
constexpr std::uint64_t TEACHING_SEED = 20250212;

// The issues' targets.
constexpr double CHANGED_PER_10K_TARGET = 1.0;
constexpr double GRAMMAR_PER_10K_TARGET = 0.5;
constexpr double MADE_WRONG_PERCENT_TARGET = 1.0;
constexpr double FIXED_AT_EXPERT_PERCENT_TARGET = 85.0;
constexpr double FIXED_OF_EACH_KIND_AT_EXPERT_PERCENT_TARGET = 60.0;
constexpr double FIXED_AT_MATURE_PERCENT_TARGET = 77.0;
constexpr double AGREEMENT_FIXED_PERCENT_TARGET = 95.0;
constexpr double COMMIT_P99_US_TARGET = 1000.0;
constexpr double EVERYDAY_CHANGED_PERCENT_TARGET = 1.0;
constexpr double EVERYDAY_FIXED_AT_EXPERT_PERCENT_TARGET = 80.0;

double per_10k(std::size_t count, std::size_t words) {
    return words == 0 ? 0.0 : 10000.0 * static_cast<double>(count) / static_cast<double>(words);
}

double percent(std::size_t count, std::size_t total) {
    return total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(total);
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// `text` followed by blanks up to `width` characters (printf pads bytes, and "à" is two).
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text);
    for (std::size_t length = morlisse::utf8_length(text); length < width; ++length) out += ' ';
    return out;
}

std::string tsv_field(std::string_view text) {
    std::string out;
    for (const char c : text) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// ---- Typing -----------------------------------------------------------------------------------------------------

// One event that wrote committed text: a word-boundary commit, or any event that changed text committed before.
struct Commit {
    std::size_t write_start = 0;  // byte offset from which the event left the committed text as it now reads
    bool changed = false;         // the text is not the previous text plus the typed token and delimiter
    std::string raw_token;
    std::string committed_token;
    std::string action;
    std::string reason;
    std::string boundary_rewrite;
    bool grammar = false;
    std::size_t grammar_begin = 0;  // bytes of the committed text that the grammar rewrite wrote
    std::size_t grammar_end = 0;
    std::string grammar_rule;
    std::string grammar_rewrite;  // "source -> replacement"

    std::string description() const {
        std::string out = raw_token + " -> " + committed_token + " [" + action + " " + reason;
        if (grammar) out += "; grammar " + grammar_rule + ": " + grammar_rewrite;
        if (!boundary_rewrite.empty()) out += "; boundary " + boundary_rewrite;
        return out + "]";
    }
};

struct Timings {
    std::vector<double> char_us;
    std::vector<double> commit_us;
    std::vector<std::pair<double, std::string>> slowest_commits;  // (µs, token committed), slowest first

    void note_commit(double us, std::string_view token) {
        constexpr std::size_t KEPT = 12;
        if (slowest_commits.size() == KEPT && us <= slowest_commits.back().first) return;
        slowest_commits.emplace_back(us, std::string(token));
        std::sort(slowest_commits.begin(), slowest_commits.end(), std::greater<>());
        if (slowest_commits.size() > KEPT) slowest_commits.pop_back();
    }
};

struct TypedSentence {
    std::string committed;
    std::vector<Commit> commits;  // in order

    // The changing commits that last wrote some byte of committed[begin, end) (an empty range: the byte at begin).
    std::vector<const Commit*> writers(std::size_t begin, std::size_t end) const {
        std::vector<const Commit*> out;
        end = std::max(end, begin + 1);
        for (std::size_t p = begin; p < end; ++p) {
            const Commit* last = nullptr;
            for (const Commit& commit : commits) {
                if (commit.write_start <= p) last = &commit;
            }
            if (last != nullptr && last->changed && std::find(out.begin(), out.end(), last) == out.end()) {
                out.push_back(last);
            }
        }
        return out;
    }

    std::string changing_commits() const {
        std::string out;
        for (const Commit& commit : commits) {
            if (!commit.changed) continue;
            if (!out.empty()) out += " | ";
            out += commit.description();
        }
        return out;
    }
};

std::string json_text(const morlisse::Json& diagnostics, const char* key) {
    const morlisse::Json* value = morlisse::json_find(diagnostics, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::size_t byte_offset_of(std::string_view text, std::int64_t code_points) {
    return morlisse::utf8_substr(text, 0, static_cast<std::size_t>(std::max<std::int64_t>(0, code_points))).size();
}

std::size_t shared_prefix(std::string_view a, std::string_view b) {
    std::size_t n = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    while (n > 0 && n < b.size() && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Types `text` one code point at a time as test_support::type_text does (word characters as "char" events, every
// other character as a "delimiter" event, 30 ms apart), learning off, timing each event.
TypedSentence type_sentence(morlisse::RealTimeEngine& engine, std::string_view text, Timings& timings) {
    morlisse::EngineState state = engine.new_state("prose");
    TypedSentence out;
    std::int64_t clock = TYPING_START_MS;
    std::string committed;
    std::string active;
    for (const char32_t cp : morlisse::utf8_decode(text)) {
        std::string ch;
        morlisse::utf8_append(ch, cp);
        const bool word = morlisse::is_word_char(ch);
        const double started = bench_support::thread_cpu_us();
        const morlisse::EventResult result =
            engine.process_event(state, word ? "char" : "delimiter", {.value = ch, .ts_ms = clock, .learn = false});
        const double elapsed = bench_support::thread_cpu_us() - started;
        // A delimiter that ends no word (the space after a comma) commits nothing: it is not timed as a commit.
        if (word) {
            timings.char_us.push_back(elapsed);
        } else if (!active.empty()) {
            timings.commit_us.push_back(elapsed);
            timings.note_commit(elapsed, active);
        }
        clock += 30;
        const std::string expected = word ? committed : committed + active + ch;
        if (!word || result.committed_text != committed) {
            Commit commit;
            commit.changed = result.committed_text != expected;
            commit.write_start = commit.changed
                                     ? std::min(shared_prefix(expected, result.committed_text), committed.size())
                                     : committed.size();
            commit.raw_token = active;
            commit.committed_token = json_text(result.diagnostics, "committed_token");
            commit.action = std::string(morlisse::action_text(result.action));
            commit.reason = std::string(morlisse::reason_text(result.reason));
            commit.boundary_rewrite = result.commit_boundary_rewrite;
            if (!result.rewrite_provenance.empty() && result.grammar_rewrite_start) {
                commit.grammar = true;
                commit.grammar_begin = byte_offset_of(result.committed_text, *result.grammar_rewrite_start);
                commit.grammar_end = byte_offset_of(
                    result.committed_text, result.grammar_rewrite_end_after.value_or(*result.grammar_rewrite_start));
                commit.grammar_rule = json_text(result.diagnostics, "grammar_rule");
                commit.grammar_rewrite = json_text(result.diagnostics, "grammar_source_span") + " -> " +
                                         json_text(result.diagnostics, "grammar_replacement_span");
            }
            out.commits.push_back(std::move(commit));
        }
        committed = result.committed_text;
        active = result.raw_active;
    }
    out.committed = std::move(committed);
    return out;
}

// ---- Reaching a stage -------------------------------------------------------------------------------------------

struct StagedEngine {
    std::unique_ptr<morlisse::RealTimeEngine> engine;
    std::unique_ptr<FrenchWords> words;  // over the engine's lexicon
    std::string reported_stage;
    std::string teaching;  // what was taught, for the printout
};

// Lower-case words of the text typed (split at apostrophes and hyphens too): the words a teaching pair must avoid.
std::unordered_set<std::string> sample_vocabulary(const std::vector<std::string>& sentences) {
    std::unordered_set<std::string> out;
    for (const std::string& sentence : sentences) {
        std::u32string current;
        for (const char32_t c : morlisse::utf8_decode(morlisse::to_lower(sentence)) + U' ') {
            if (morlisse::is_letter(c)) {
                current += c;
            } else if (!current.empty()) {
                out.insert(morlisse::utf8_encode(current));
                current.clear();
            }
        }
    }
    return out;
}

// Typing errors of words of the standard list that the sample never uses, five errors per word: the corrections a
// user accepts over time. Each error is no word at all and not in the sample either.
std::vector<std::pair<std::string, std::string>> teaching_pairs(const FrenchWords& words,
                                                                const std::unordered_set<std::string>& vocabulary) {
    constexpr std::size_t FORMS_PER_WORD = 5;
    constexpr std::size_t WORDS = 24;
    SplitMix random(TEACHING_SEED);
    std::vector<std::pair<std::string, std::string>> pairs;
    std::unordered_set<std::string> used;
    std::size_t taught_words = 0;
    for (const std::u32string& letters : bench_corpus::list_words(2000, 20000, 6)) {
        if (taught_words == WORDS) break;
        const std::string target = morlisse::utf8_encode(letters);
        if (vocabulary.contains(target) || !words.is_word(target)) continue;
        std::vector<std::string> forms;
        for (std::size_t attempt = 0; attempt < 40 && forms.size() < FORMS_PER_WORD; ++attempt) {
            std::u32string typo = letters;
            bool made = false;
            switch (attempt % 4) {
                case 0: made = bench_corpus::strike_neighbour(typo, random); break;
                case 1: made = bench_corpus::swap_letters(typo, random); break;
                case 2: made = bench_corpus::drop_letter(typo, random); break;
                default: made = bench_corpus::double_letter(typo, random); break;
            }
            const std::string form = morlisse::utf8_encode(typo);
            if (!made || form == target || words.known(form) || vocabulary.contains(form) || used.contains(form)) {
                continue;
            }
            used.insert(form);
            forms.push_back(form);
        }
        if (forms.size() < FORMS_PER_WORD) continue;
        for (const std::string& form : forms) pairs.emplace_back(form, target);
        ++taught_words;
    }
    return pairs;
}

// An engine over the standard lexicon (fresh learning files) at `stage`: each pair accepted twice, as a user who
// makes the same error twice and takes the suggestion both times, until the engine reports the stage.
StagedEngine engine_at_stage(const std::string& name, const std::string& stage,
                             const std::unordered_set<std::string>& vocabulary) {
    StagedEngine out;
    out.engine = bench_corpus::standard_engine(name);
    out.words = std::make_unique<FrenchWords>(*out.engine->lexicon, out.engine->word_classes);
    std::size_t accepts = 0;
    std::size_t refused = 0;
    std::set<std::string> targets;
    std::vector<std::string> shown;
    if (stage != "cold_start") {
        std::int64_t clock = TYPING_START_MS - 86'400'000;
        for (const auto& [typo, target] : teaching_pairs(*out.words, vocabulary)) {
            if (out.engine->learning_stage().stage_id == stage) break;
            bool learned = true;
            for (int time = 0; time < 2 && learned; ++time) {
                const morlisse::ReplacementOutcome outcome =
                    out.engine->observe_manual_replacement(typo, target, {.now_ms = clock});
                clock += 20'000;
                learned = outcome.first == morlisse::CLASSIFICATION_CORRECTION;
                if (learned) ++accepts;
                if (learned && out.engine->learning_stage().stage_id == stage) break;
            }
            if (!learned) {
                ++refused;
                continue;
            }
            if (targets.insert(target).second && shown.size() < 4) shown.push_back(typo + " -> " + target);
        }
    }
    const morlisse::LearningStage reported = out.engine->learning_stage();
    out.reported_stage = reported.stage_id;
    char line[512];
    std::string examples;
    for (const std::string& pair : shown) examples += (examples.empty() ? "" : ", ") + pair;
    std::snprintf(line, sizeof line,
                  "%zu accepted corrections of typing errors of %zu other words (%s%s), %zu pairs refused by the "
                  "learning guard; %.0f observations, %lld pairs",
                  accepts, targets.size(), examples.c_str(), examples.empty() ? "none" : ", ...", refused,
                  reported.observations, static_cast<long long>(reported.pairs));
    out.teaching = line;
    return out;
}

// ---- The report file --------------------------------------------------------------------------------------------

// The file named by OSTRANE_PROSE_REPORT, opened anew by the first case of the run; null when none is named.
std::ofstream* report_file() {
    static const std::unique_ptr<std::ofstream> file = []() -> std::unique_ptr<std::ofstream> {
        const char* path = std::getenv("OSTRANE_PROSE_REPORT");
        if (path == nullptr || *path == '\0') return nullptr;
        auto out = std::make_unique<std::ofstream>(path, std::ios::trunc);
        if (!*out) throw std::runtime_error(std::string("cannot write the prose report ") + path);
        *out << "stage\tpart\tkind\toutcome\ttyped\tcommitted\tintended\tcommits\n";
        return out;
    }();
    return file.get();
}

void report_row(const std::string& row) {
    if (std::ofstream* file = report_file()) *file << row << '\n' << std::flush;
}

// ---- The output file --------------------------------------------------------------------------------------------

// The file named by OSTRANE_PROSE_OUTPUT, opened anew by the first case of the run; null when none is named.
std::ofstream* output_file() {
    static const std::unique_ptr<std::ofstream> file = []() -> std::unique_ptr<std::ofstream> {
        const char* path = std::getenv("OSTRANE_PROSE_OUTPUT");
        if (path == nullptr || *path == '\0') return nullptr;
        auto out = std::make_unique<std::ofstream>(path, std::ios::trunc | std::ios::binary);
        if (!*out) throw std::runtime_error(std::string("cannot write the prose output ") + path);
        return out;
    }();
    return file.get();
}

// A field of the output file, every byte kept: a backslash, a tab and a line break escaped.
std::string output_field(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// One sentence typed and what the engine committed, as it committed it.
void output_row(const std::string& stage, std::string_view run, std::string_view typed, std::string_view committed) {
    if (std::ofstream* file = output_file()) {
        *file << stage << '\t' << run << '\t' << output_field(typed) << '\t' << output_field(committed) << '\n'
              << std::flush;
    }
}

// ---- Examples ---------------------------------------------------------------------------------------------------

// Examples of one kind, all kept; EXAMPLES_SHOWN of them printed, evenly spread over the sample.
struct Examples {
    std::vector<std::string> all;
    void print(const char* title) const {
        if (all.empty()) return;
        std::printf("    %s (%zu%s):\n", title, std::min(all.size(), EXAMPLES_SHOWN),
                    all.size() > EXAMPLES_SHOWN ? (" of " + std::to_string(all.size())).c_str() : "");
        const std::size_t shown = std::min(all.size(), EXAMPLES_SHOWN);
        for (std::size_t k = 0; k < shown; ++k) {
            std::printf("      %s\n", all[k * all.size() / shown].c_str());
        }
    }
};

// "… context {typed words} context …" with three words of context on either side.
std::string typed_context(const std::vector<Word>& typed, const Stretch& s) {
    constexpr std::size_t CONTEXT = 3;
    const std::size_t from = s.typed_begin >= CONTEXT ? s.typed_begin - CONTEXT : 0;
    const std::size_t to = std::min(typed.size(), s.typed_end + CONTEXT);
    std::string out = from > 0 ? "… " : "";
    for (std::size_t i = from; i < to; ++i) {
        if (i == s.typed_begin) out += "{";
        out += typed[i].text;
        if (i + 1 == s.typed_end) out += "}";
        if (i + 1 < to) out += ' ';
    }
    if (s.typed_count() == 0) out += " {}";
    if (to < typed.size()) out += " …";
    return out;
}

// The typed context of a stretch and what it became: "… context {typed words} context …  →  {committed words}".
std::string fragment(const std::vector<Word>& typed, const std::vector<Word>& committed, const Stretch& s) {
    return typed_context(typed, s) + "  →  {" + bench_prose::committed_words(committed, s) + "}";
}

std::string causes(const std::vector<const Commit*>& writers) {
    std::string out;
    for (const Commit* commit : writers) {
        out += out.empty() ? "   [" : "; ";
        out += commit->reason;
        if (commit->grammar) out += " " + commit->grammar_rule;
        if (!commit->boundary_rewrite.empty()) out += " " + commit->boundary_rewrite;
    }
    return out.empty() ? out : out + "]";
}

// The changing commits that wrote the committed words of a stretch (where they would stand, when it has none) of
// `committed`, the words of the committed text `committed_text`.
std::vector<const Commit*> stretch_writers(const TypedSentence& typed_run, const std::vector<Word>& committed,
                                           std::string_view committed_text, const Stretch& s) {
    const std::size_t begin = s.committed_count() > 0                ? committed[s.committed_begin].begin
                              : s.committed_begin < committed.size() ? committed[s.committed_begin].begin
                                                                     : committed_text.size();
    const std::size_t end = s.committed_count() > 0 ? committed[s.committed_end - 1].end : begin;
    return typed_run.writers(begin, end);
}

// The typed words that the committed text lost (bench_prose::words_lost), each stretch that lost some kept as an
// example with the commits that wrote it. `stretches` are the differing stretches of `typed` and `committed`.
std::size_t note_lost_words(const std::vector<Word>& typed, const std::vector<Word>& committed,
                            const std::vector<Stretch>& stretches, std::string_view committed_text,
                            const TypedSentence& typed_run, Examples& examples) {
    const std::vector<std::size_t> lost_in = bench_prose::words_lost(typed, committed, stretches);
    std::size_t lost = 0;
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        if (lost_in[k] == 0) continue;
        lost += lost_in[k];
        examples.all.push_back(fragment(typed, committed, stretches[k]) +
                               causes(stretch_writers(typed_run, committed, committed_text, stretches[k])));
    }
    return lost;
}

// ---- Speed ------------------------------------------------------------------------------------------------------

struct Speed {
    double char_p50 = 0, char_p99 = 0, commit_p50 = 0, commit_p99 = 0;
    std::size_t chars = 0, commits = 0;
    std::vector<std::pair<double, std::string>> slowest_commits;
};

Speed speed_of(Timings& timings) {
    Speed out;
    out.chars = timings.char_us.size();
    out.commits = timings.commit_us.size();
    out.char_p50 = bench_support::percentile(timings.char_us, 0.50);
    out.char_p99 = bench_support::percentile(timings.char_us, 0.99);
    out.commit_p50 = bench_support::percentile(timings.commit_us, 0.50);
    out.commit_p99 = bench_support::percentile(timings.commit_us, 0.99);
    out.slowest_commits = timings.slowest_commits;
    return out;
}

void print_speed(const Speed& speed) {
    std::printf(
        "  speed, thread CPU per key: char p50 %.0f µs, p99 %.0f µs (%zu keys); commit p50 %.0f µs, p99 %.0f "
        "µs (%zu delimiters)   [commit p99 < 1 ms: %s]\n",
        speed.char_p50, speed.char_p99, speed.chars, speed.commit_p50, speed.commit_p99, speed.commits,
        verdict(speed.commit_p99 < COMMIT_P99_US_TARGET));
    std::printf("  slowest commits:");
    for (const auto& [us, token] : speed.slowest_commits) std::printf(" %s %.0f µs;", token.c_str(), us);
    std::printf("\n");
}

void speed_counters(benchmark::State& state, const Speed& speed) {
    state.counters["char_p50_us"] = speed.char_p50;
    state.counters["char_p99_us"] = speed.char_p99;
    state.counters["commit_p50_us"] = speed.commit_p50;
    state.counters["commit_p99_us"] = speed.commit_p99;
}

// ---- The summary ------------------------------------------------------------------------------------------------

// One line per case that ran, printed when the program ends, with the time since the first case started.
struct Summary {
    std::vector<std::string> lines;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    ~Summary() {
        if (lines.empty()) return;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
        std::printf("\nprose benchmark summary (%lld s of wall time)\n", static_cast<long long>(seconds));
        for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }
};

Summary& summary() {
    static Summary instance;
    return instance;
}

// ---- The common start of a case ---------------------------------------------------------------------------------

// What a case types: the manual pages' sentences, or the everyday messages.
enum class Text { prose, everyday };

struct CaseSetup {
    const bench_prose::ProseSample* sample = nullptr;         // with Text::prose
    const bench_prose::EverydayMessages* messages = nullptr;  // with Text::everyday
    StagedEngine staged;

    // The lines the case types: the sample's sentences, or the messages.
    const std::vector<std::string>& lines() const { return sample != nullptr ? sample->sentences : messages->lines; }
};

// The engine of `stage` for the case `part`, taught the vocabulary of its text; none when the engine reports another
// stage, the case then skipped with an error (its loop run empty, as the benchmark library asks of every case).
std::optional<CaseSetup> set_up(benchmark::State& state, const std::string& part, const std::string& stage,
                                Text text = Text::prose) {
    CaseSetup setup;
    summary();
    try {
        report_file();
        output_file();
        if (text == Text::prose) {
            setup.sample = &bench_prose::prose_sample();
        } else {
            setup.messages = &bench_prose::everyday_messages();
        }
        const std::unordered_set<std::string> vocabulary = sample_vocabulary(setup.lines());
        std::string folder = "prose-" + part + "-" + stage;
        std::replace(folder.begin(), folder.end(), ' ', '-');
        setup.staged = engine_at_stage(folder, stage, vocabulary);
    } catch (const std::exception& error) {
        // Without its text or its word list the benchmark measures nothing: the run stops and fails.
        std::fflush(stdout);
        std::fprintf(stderr, "\nprose benchmark: %s\n", error.what());
        std::exit(1);
    }
    std::printf("\n[%s · %s] the engine reports the stage %s; taught: %s\n", part.c_str(), stage.c_str(),
                setup.staged.reported_stage.c_str(), setup.staged.teaching.c_str());
    if (setup.staged.reported_stage != stage) {
        const std::string message = "the engine reports the stage " + setup.staged.reported_stage + ", not " + stage;
        std::printf("  %s\n", message.c_str());
        summary().lines.push_back(part + " at " + stage + ": not measured, " + message);
        state.SkipWithError(message.c_str());
        for (auto _ : state) {
        }
        return std::nullopt;
    }
    std::fflush(stdout);
    return setup;
}

// ---- Correct prose ----------------------------------------------------------------------------------------------

constexpr std::string_view LEXICAL_KINDS[] = {"replacement", "merge", "split", "resegment", "elision",
                                              "apostrophe",  "marks", "case",  "deletion"};

struct CorrectTally {
    std::size_t sentences = 0;
    std::size_t sentences_changed = 0;
    std::size_t words = 0;
    std::size_t changed = 0;
    std::size_t grammar = 0;
    std::map<std::string, std::size_t, std::less<>> lexical;  // by kind
    std::size_t marks_deleted = 0;
    std::size_t words_lost = 0;
    std::size_t recased = 0;
    std::size_t recased_at_start = 0;
    std::size_t curly_apostrophes = 0;
    std::map<std::string, std::size_t> grammar_rules;
    std::map<std::string, std::size_t> lexical_reasons;
    Examples grammar_examples, lexical_examples, marks_examples, case_examples, lost_examples;
    std::vector<std::string> changed_sentences;  // each in full, typed → committed, with its changing commits

    std::size_t lexical_total() const {
        std::size_t total = 0;
        for (const auto& [kind, count] : lexical) total += count;
        return total;
    }
};

// `part` names the run in the report file.
void tally_correct_sentence(CorrectTally& tally, const std::string& stage, std::string_view part,
                            const std::string& sentence, const TypedSentence& typed_run) {
    const std::string typed_text = morlisse::normalize_user_text(sentence);
    const std::vector<Word> typed = bench_prose::words_of(typed_text);
    const std::vector<Word> committed = bench_prose::words_of(typed_run.committed);
    ++tally.sentences;
    tally.words += typed.size();
    const std::u32string typed_points = morlisse::utf8_decode(sentence);
    tally.curly_apostrophes +=
        static_cast<std::size_t>(std::count(typed_points.begin(), typed_points.end(), U'\u2019'));
    const std::vector<Stretch> stretches = bench_prose::differing_stretches(typed, committed);
    const std::size_t marks = bench_prose::marks_deleted(typed_text, typed_run.committed);
    tally.marks_deleted += marks;
    if (stretches.empty() && marks == 0) return;
    ++tally.sentences_changed;
    tally.words_lost +=
        note_lost_words(typed, committed, stretches, typed_run.committed, typed_run, tally.lost_examples);
    tally.changed_sentences.push_back(sentence + "  →  " + morlisse::trim_ws(typed_run.committed) + "   [" +
                                      typed_run.changing_commits() + "]");
    std::set<std::string> kinds;
    for (const Stretch& s : stretches) {
        const std::vector<const Commit*> writers = stretch_writers(typed_run, committed, typed_run.committed, s);
        // Committed words of the stretch that a grammar rewrite wrote: those words' changes are the grammar's, the
        // rest of the stretch's are lexical.
        std::size_t grammar_words = 0;
        for (std::size_t j = s.committed_begin; j < s.committed_end; ++j) {
            for (const Commit* commit : typed_run.writers(committed[j].begin, committed[j].end)) {
                if (commit->grammar && commit->grammar_begin < committed[j].end &&
                    committed[j].begin < commit->grammar_end) {
                    ++grammar_words;
                    ++tally.grammar_rules[commit->grammar_rule];
                    break;
                }
            }
        }
        const std::size_t words_changed = std::max<std::size_t>(1, s.typed_count());
        const std::size_t by_grammar = std::min(grammar_words, words_changed);
        tally.changed += words_changed;
        const std::string example = fragment(typed, committed, s) + causes(writers);
        const std::string_view shape = bench_prose::change_kind(typed, committed, s);
        if (by_grammar > 0) {
            tally.grammar += by_grammar;
            tally.grammar_examples.all.push_back(example);
            kinds.insert("grammar");
        }
        if (by_grammar < words_changed) {
            tally.lexical[std::string(shape)] += words_changed - by_grammar;
            for (const Commit* commit : writers) {
                if (!commit->grammar) ++tally.lexical_reasons[commit->reason];
            }
            if (writers.empty()) ++tally.lexical_reasons["(no changing commit found)"];
            tally.lexical_examples.all.push_back(std::string(shape) + ": " + example);
            kinds.insert(std::string(shape));
        }
        for (const std::size_t i : bench_prose::recased_words(typed, committed, s)) {
            ++tally.recased;
            if (i == 0) ++tally.recased_at_start;
            tally.case_examples.all.push_back(example);
        }
        if (bench_prose::marks_deleted(bench_prose::typed_words(typed, s), bench_prose::committed_words(committed, s)) >
            0) {
            tally.marks_examples.all.push_back(example);
        }
    }
    std::string kind_list;
    for (const std::string& kind : kinds) kind_list += (kind_list.empty() ? "" : ",") + kind;
    if (kind_list.empty()) kind_list = "marks";
    report_row(stage + "\t" + std::string(part) + "\t" + kind_list + "\tchanged\t" + tsv_field(sentence) + "\t" +
               tsv_field(morlisse::trim_ws(typed_run.committed)) + "\t" + tsv_field(sentence) + "\t" +
               tsv_field(typed_run.changing_commits()));
}

void print_correct(const CorrectTally& tally, const Speed& speed, const std::string& stage) {
    const std::size_t lexical = tally.lexical_total();
    std::printf("  %zu sentences, %zu words typed; %zu sentences came out changed\n", tally.sentences, tally.words,
                tally.sentences_changed);
    std::printf("  correct words changed: %zu (%.1f per 10,000 words)   [at most 1 per 10,000: %s]\n", tally.changed,
                per_10k(tally.changed, tally.words),
                verdict(per_10k(tally.changed, tally.words) <= CHANGED_PER_10K_TARGET));
    std::printf("    by a grammar rewrite: %zu (%.1f per 10,000)   [0: %s]   [at most %.1f per 10,000: %s]\n",
                tally.grammar, per_10k(tally.grammar, tally.words), verdict(tally.grammar == 0), GRAMMAR_PER_10K_TARGET,
                verdict(per_10k(tally.grammar, tally.words) <= GRAMMAR_PER_10K_TARGET));
    std::printf("    by a lexical change: %zu (%.1f per 10,000):", lexical, per_10k(lexical, tally.words));
    for (const std::string_view kind : LEXICAL_KINDS) {
        const auto found = tally.lexical.find(kind);
        std::printf(" %.*s %zu", static_cast<int>(kind.size()), kind.data(),
                    found == tally.lexical.end() ? std::size_t{0} : found->second);
    }
    std::printf("\n");
    std::printf("  typed marks deleted: %zu (%.1f per 10,000 words)   [0: %s]\n", tally.marks_deleted,
                per_10k(tally.marks_deleted, tally.words), verdict(tally.marks_deleted == 0));
    std::printf("  typed words lost: %zu (%.1f per 10,000 words)   [0: %s]\n", tally.words_lost,
                per_10k(tally.words_lost, tally.words), verdict(tally.words_lost == 0));
    std::printf("  capitals changed: %zu words (%.1f per 10,000), %zu of them at a sentence start (counted)\n",
                tally.recased, per_10k(tally.recased, tally.words), tally.recased_at_start);
    std::printf(
        "  typed U+2019 apostrophes: %zu (committed as the straight apostrophe the engine files them under, "
        "not counted as changes)\n",
        tally.curly_apostrophes);
    print_speed(speed);
    if (!tally.grammar_rules.empty()) {
        std::printf("  grammar rules behind the changes:");
        for (const auto& [rule, count] : tally.grammar_rules) std::printf(" %s %zu;", rule.c_str(), count);
        std::printf("\n");
    }
    if (!tally.lexical_reasons.empty()) {
        std::printf("  commit reasons behind the lexical changes:");
        for (const auto& [reason, count] : tally.lexical_reasons) std::printf(" %s %zu;", reason.c_str(), count);
        std::printf("\n");
    }
    std::printf("  examples, typed → committed ({} marks what changed):\n");
    tally.grammar_examples.print("grammar rewrites of correct words");
    tally.lexical_examples.print("lexical changes of correct words");
    tally.marks_examples.print("typed marks deleted");
    tally.lost_examples.print("typed words lost");
    tally.case_examples.print("capitals changed");
    std::fflush(stdout);
    char line[512];
    std::snprintf(line, sizeof line,
                  "correct prose at %-10s: %zu words, changed %.1f/10k (grammar %.1f, lexical %.1f), marks deleted "
                  "%zu, words lost %zu, capitals changed %zu; char p50/p99 %.0f/%.0f µs, commit p50/p99 %.0f/%.0f µs",
                  stage.c_str(), tally.words, per_10k(tally.changed, tally.words), per_10k(tally.grammar, tally.words),
                  per_10k(lexical, tally.words), tally.marks_deleted, tally.words_lost, tally.recased, speed.char_p50,
                  speed.char_p99, speed.commit_p50, speed.commit_p99);
    summary().lines.emplace_back(line);
}

// What a run of correct text found, and how fast the engine went.
struct CorrectRun {
    CorrectTally tally;
    Speed speed;
};

// Types each line of the case as written (`run` names them in the output file) and tallies what the engine changed.
CorrectRun run_correct_lines(benchmark::State& state, const CaseSetup& setup, const std::string& stage,
                             std::string_view run) {
    CorrectRun out;
    Timings timings;
    for (auto _ : state) {
        for (const std::string& line : setup.lines()) {
            const TypedSentence typed = type_sentence(*setup.staged.engine, line + " ", timings);
            output_row(stage, run, line, typed.committed);
            tally_correct_sentence(out.tally, stage, run, line, typed);
        }
    }
    out.speed = speed_of(timings);
    return out;
}

void BM_prose_correct(benchmark::State& state, const char* stage_name) {
    const std::string stage = stage_name;
    std::optional<CaseSetup> setup = set_up(state, "correct prose", stage);
    if (!setup) return;
    const auto [tally, speed] = run_correct_lines(state, *setup, stage, "correct");
    print_correct(tally, speed, stage);
    state.counters["words"] = static_cast<double>(tally.words);
    state.counters["changed_per_10k"] = per_10k(tally.changed, tally.words);
    state.counters["grammar_per_10k"] = per_10k(tally.grammar, tally.words);
    state.counters["lexical_per_10k"] = per_10k(tally.lexical_total(), tally.words);
    state.counters["marks_deleted"] = static_cast<double>(tally.marks_deleted);
    state.counters["words_lost"] = static_cast<double>(tally.words_lost);
    state.counters["capitals_changed"] = static_cast<double>(tally.recased);
    speed_counters(state, speed);
}

// ---- Typing errors ----------------------------------------------------------------------------------------------

// The outcomes of one run of typing errors, by kind (the manual pages' kinds, or the everyday ones).
struct ErrorTally {
    explicit ErrorTally(std::size_t kinds)
        : injected(kinds), fixed(kinds), kept(kinds), wrong(kinds), not_fixed_by_kind(kinds) {}

    std::vector<std::size_t> injected;
    std::vector<std::size_t> fixed;
    std::vector<std::size_t> kept;
    std::vector<std::size_t> wrong;
    std::size_t wrong_error_word = 0;  // the error became another wrong form
    std::size_t wrong_around = 0;      // correct words changed around the error
    std::size_t marks_deleted = 0;     // typed marks missing from the committed sentences
    std::size_t words_lost = 0;        // typed words missing from the committed sentences
    Examples fixed_examples, kept_examples, wrong_examples, lost_examples;
    std::vector<Examples> not_fixed_by_kind;  // the kept and made wrong examples again, by kind

    static std::size_t sum(const std::vector<std::size_t>& counts) {
        std::size_t total = 0;
        for (const std::size_t count : counts) total += count;
        return total;
    }
};

// One sentence typed with its error, as a tally reads it.
struct ErrorCase {
    std::string_view part;  // the run, in the report file
    std::size_t kind = 0;   // index into the run's kinds
    std::string_view kind_name;
    std::size_t word = 0;         // the intended word that holds the error, an index into the intended words
    std::size_t typed_words = 1;  // the words it was typed as: two for a space struck inside it
    std::string_view typed;       // the sentence with its error
};

// The stretch `s` of the intended words with its typed side counted in the typed words: the words after a word typed
// as two stand one further on.
Stretch typed_side(const Stretch& s, const ErrorCase& error) {
    const std::size_t extra = error.typed_words - 1;
    Stretch out = s;
    if (s.typed_begin > error.word) out.typed_begin += extra;
    if (s.typed_end > error.word) out.typed_end += extra;
    return out;
}

void tally_error_sentence(ErrorTally& tally, const std::string& stage, const std::string& intended_sentence,
                          const ErrorCase& error, const TypedSentence& typed_run) {
    const std::string intended_text = morlisse::normalize_user_text(intended_sentence);
    const std::string typed_text = morlisse::normalize_user_text(error.typed);
    const std::string committed_text = morlisse::trim_ws(typed_run.committed);
    const std::vector<Word> intended = bench_prose::words_of(intended_text);
    const std::vector<Word> typed = bench_prose::words_of(typed_text);
    const std::vector<Word> committed = bench_prose::words_of(committed_text);
    const std::size_t kind = error.kind;
    ++tally.injected[kind];
    tally.marks_deleted += bench_prose::marks_deleted(typed_text, committed_text);
    tally.words_lost += note_lost_words(typed, committed, bench_prose::differing_stretches(typed, committed),
                                        committed_text, typed_run, tally.lost_examples);
    const Stretch error_word = typed_side(Stretch{.typed_begin = error.word,
                                                  .typed_end = error.word + 1,
                                                  .committed_begin = error.word,
                                                  .committed_end = error.word + 1},
                                          error);
    const std::string label = std::string(error.kind_name) + ": ";
    if (committed_text == intended_text) {
        ++tally.fixed[kind];
        tally.fixed_examples.all.push_back(label + fragment(typed, intended, error_word));
        return;
    }
    std::string outcome;
    if (committed_text == typed_text) {
        ++tally.kept[kind];
        outcome = "kept";
        tally.kept_examples.all.push_back(label + typed_context(typed, error_word) + "  (kept; meant " +
                                          bench_prose::committed_words(intended, error_word) + ")");
        tally.not_fixed_by_kind[kind].all.push_back(tally.kept_examples.all.back());
    } else {
        ++tally.wrong[kind];
        outcome = "made_wrong";
        bool error_word_wrong = false;
        bool around = false;
        std::string shown;
        for (const Stretch& s : bench_prose::differing_stretches(intended, committed)) {
            const bool holds_error = s.typed_begin <= error.word && error.word < s.typed_end;
            if (holds_error) {
                error_word_wrong = true;
            } else {
                around = true;
            }
            // The typed words of the stretch (the typed and the intended words are the same but for the error),
            // against what was committed.
            const Stretch typed_s = typed_side(s, error);
            const bool kept_as_typed =
                holds_error && typed_s.typed_count() == s.committed_count() &&
                bench_prose::committed_words(committed, s) == bench_prose::typed_words(typed, typed_s);
            shown += (shown.empty() ? "" : "  ·  ") + fragment(typed, committed, typed_s) +
                     causes(stretch_writers(typed_run, committed, committed_text, s)) +
                     (holds_error ? (kept_as_typed ? " (the error, kept)" : " (the error)") : " (around)");
            if (kept_as_typed) error_word_wrong = false;
        }
        if (error_word_wrong) ++tally.wrong_error_word;
        if (around) ++tally.wrong_around;
        tally.wrong_examples.all.push_back(label + shown);
        tally.not_fixed_by_kind[kind].all.push_back(label + shown + "  (made wrong)");
    }
    report_row(stage + "\t" + std::string(error.part) + "\t" + std::string(error.kind_name) + "\t" + outcome + "\t" +
               tsv_field(error.typed) + "\t" + tsv_field(committed_text) + "\t" + tsv_field(intended_sentence) + "\t" +
               tsv_field(typed_run.changing_commits()));
}

// The table of a run of typing errors, one row a kind (`names`), a mark after the kinds `marked` says, then the whole.
void print_error_table(const ErrorTally& tally, std::span<const char* const> names,
                       std::span<const std::size_t> skipped, std::size_t name_width,
                       const std::function<bool(std::size_t)>& marked) {
    std::printf("  %s %8s %16s %16s %16s %8s\n", padded("error", name_width).c_str(), "typed", "fixed", "kept",
                "made wrong", "skipped");
    const auto row = [&](const std::string& name, std::size_t n, std::size_t fixed, std::size_t kept, std::size_t wrong,
                         std::size_t skip) {
        std::printf("  %s %8zu %7zu (%5.1f%%) %7zu (%5.1f%%) %7zu (%5.1f%%) %8zu\n", padded(name, name_width).c_str(),
                    n, fixed, percent(fixed, n), kept, percent(kept, n), wrong, percent(wrong, n), skip);
    };
    std::size_t all_skipped = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        row(std::string(names[k]) + (marked(k) ? " (*)" : ""), tally.injected[k], tally.fixed[k], tally.kept[k],
            tally.wrong[k], skipped[k]);
        all_skipped += skipped[k];
    }
    row("all", ErrorTally::sum(tally.injected), ErrorTally::sum(tally.fixed), ErrorTally::sum(tally.kept),
        ErrorTally::sum(tally.wrong), all_skipped);
}

// What went wrong, the typed marks and words the run lost.
void print_error_losses(const ErrorTally& tally) {
    std::printf(
        "  made wrong: the error turned into another wrong form in %zu, correct words changed around the "
        "error in %zu\n",
        tally.wrong_error_word, tally.wrong_around);
    std::printf("  typed marks deleted: %zu\n", tally.marks_deleted);
    std::printf("  typed words lost: %zu\n", tally.words_lost);
}

// The targets of every stage: at most 1% made wrong, no typed mark deleted, no typed word lost.
void print_error_verdicts_of_every_stage(const ErrorTally& tally) {
    std::printf("  [made wrong at most 1%%: %s]  [0 typed marks deleted: %s]  [0 typed words lost: %s]",
                verdict(percent(ErrorTally::sum(tally.wrong), ErrorTally::sum(tally.injected)) <=
                        MADE_WRONG_PERCENT_TARGET),
                verdict(tally.marks_deleted == 0), verdict(tally.words_lost == 0));
}

// The targets at `expert`: at least `fixed_target` percent fixed in all, and the floor of each kind that `counted`
// counts.
void print_error_verdicts_at_expert(const ErrorTally& tally, std::span<const char* const> names, double fixed_target,
                                    const std::function<bool(std::size_t)>& counted) {
    std::printf("  [fixed at expert at least %.0f%%: %s]", fixed_target,
                verdict(percent(ErrorTally::sum(tally.fixed), ErrorTally::sum(tally.injected)) >= fixed_target));
    std::string short_kinds;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (!counted(k)) continue;
        if (percent(tally.fixed[k], tally.injected[k]) < FIXED_OF_EACH_KIND_AT_EXPERT_PERCENT_TARGET) {
            short_kinds += std::string(short_kinds.empty() ? " (short: " : ", ") + names[k];
        }
    }
    if (!short_kinds.empty()) short_kinds += ")";
    std::printf("  [at expert at least %.0f%% of each kind fixed: %s%s]", FIXED_OF_EACH_KIND_AT_EXPERT_PERCENT_TARGET,
                verdict(short_kinds.empty()), short_kinds.c_str());
}

void print_error_examples(const ErrorTally& tally) {
    std::printf("  examples, typed → committed ({} marks the words concerned):\n");
    tally.fixed_examples.print("fixed");
    tally.kept_examples.print("kept");
    tally.wrong_examples.print("made wrong");
    tally.lost_examples.print("typed words lost");
}

// The run's two lines of the summary: its figures (`run` names it) and what it fixed of each kind.
void summarize_errors(const char* run, const ErrorTally& tally, std::span<const char* const> names, const Speed& speed,
                      const std::string& stage) {
    const std::size_t injected = ErrorTally::sum(tally.injected);
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s at %-10s: %zu typed, fixed %.1f%%, kept %.1f%%, made wrong %.1f%%, marks deleted %zu, words "
                  "lost %zu; char p50/p99 %.0f/%.0f µs, commit p50/p99 %.0f/%.0f µs",
                  run, stage.c_str(), injected, percent(ErrorTally::sum(tally.fixed), injected),
                  percent(ErrorTally::sum(tally.kept), injected), percent(ErrorTally::sum(tally.wrong), injected),
                  tally.marks_deleted, tally.words_lost, speed.char_p50, speed.char_p99, speed.commit_p50,
                  speed.commit_p99);
    summary().lines.emplace_back(line);
    std::string kinds = "  fixed by kind at " + stage + ":";
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::snprintf(line, sizeof line, "%s %zu/%zu%s", names[k], tally.fixed[k], tally.injected[k],
                      k + 1 < names.size() ? ";" : "");
        kinds += std::string(" ") + line;
    }
    summary().lines.push_back(kinds);
}

// The benchmark's counters of a run of typing errors.
void error_counters(benchmark::State& state, const ErrorTally& tally, const Speed& speed) {
    const std::size_t injected = ErrorTally::sum(tally.injected);
    state.counters["errors"] = static_cast<double>(injected);
    state.counters["fixed_pct"] = percent(ErrorTally::sum(tally.fixed), injected);
    state.counters["kept_pct"] = percent(ErrorTally::sum(tally.kept), injected);
    state.counters["made_wrong_pct"] = percent(ErrorTally::sum(tally.wrong), injected);
    state.counters["marks_deleted"] = static_cast<double>(tally.marks_deleted);
    state.counters["words_lost"] = static_cast<double>(tally.words_lost);
    speed_counters(state, speed);
}

// What a run of typing errors found, and how fast the engine went.
struct ErrorRun {
    ErrorTally tally;
    Speed speed;
};

// Types each of `injections` (`part` names them in the output file) and tallies its outcome against its line of the
// case; `case_of(injection)` gives that line's index and the error as the tally reads it.
template <class Injected, class CaseOf>
ErrorRun run_errors(benchmark::State& state, const CaseSetup& setup, const std::string& stage, std::string_view part,
                    const std::vector<Injected>& injections, std::size_t kinds, CaseOf case_of) {
    ErrorRun out{.tally = ErrorTally(kinds), .speed = {}};
    Timings timings;
    for (auto _ : state) {
        for (const Injected& injection : injections) {
            const TypedSentence typed = type_sentence(*setup.staged.engine, injection.typed + " ", timings);
            output_row(stage, part, injection.typed, typed.committed);
            const auto [line, error] = case_of(injection);
            tally_error_sentence(out.tally, stage, setup.lines()[line], error, typed);
        }
    }
    out.speed = speed_of(timings);
    return out;
}

void print_errors(const ErrorTally& tally, const Injections& injections, const Speed& speed,
                  const bench_prose::ProseSample& sample, const std::string& stage) {
    std::size_t skipped = 0;
    for (const std::size_t count : injections.skipped) skipped += count;
    std::printf(
        "  %zu of %zu sentences typed with one error (%zu took none: no word fitted; %zu errors that made "
        "a word were skipped and drawn again)\n",
        ErrorTally::sum(tally.injected), sample.sentences.size(), injections.without, skipped);
    constexpr std::size_t NAME_WIDTH = 20;
    print_error_table(tally, ERROR_KIND_NAMES, injections.skipped, NAME_WIDTH, [](std::size_t) { return false; });
    print_error_losses(tally);
    print_error_verdicts_of_every_stage(tally);
    if (stage == "mature") {
        std::printf("  [fixed at mature at least %.0f%%: %s]", FIXED_AT_MATURE_PERCENT_TARGET,
                    verdict(percent(ErrorTally::sum(tally.fixed), ErrorTally::sum(tally.injected)) >=
                            FIXED_AT_MATURE_PERCENT_TARGET));
    }
    if (stage == "expert") {
        print_error_verdicts_at_expert(tally, ERROR_KIND_NAMES, FIXED_AT_EXPERT_PERCENT_TARGET,
                                       [](std::size_t) { return true; });
    }
    std::printf("\n");
    print_speed(speed);
    print_error_examples(tally);
    std::fflush(stdout);
    summarize_errors("typing errors", tally, ERROR_KIND_NAMES, speed, stage);
}

void BM_prose_errors(benchmark::State& state, const char* stage_name) {
    const std::string stage = stage_name;
    std::optional<CaseSetup> setup = set_up(state, "typing errors", stage);
    if (!setup) return;
    const Injections injections = inject_errors(*setup->sample, *setup->staged.words);
    const auto [tally, speed] =
        run_errors(state, *setup, stage, "error", injections.items, ERROR_KINDS, [](const Injection& injection) {
            return std::pair{injection.sentence, ErrorCase{.part = "error",
                                                           .kind = injection.kind,
                                                           .kind_name = ERROR_KIND_NAMES[injection.kind],
                                                           .word = injection.word,
                                                           .typed_words = 1,
                                                           .typed = injection.typed}};
        });
    print_errors(tally, injections, speed, *setup->sample, stage);
    error_counters(state, tally, speed);
}

// ---- Agreement errors -------------------------------------------------------------------------------------------

struct AgreementTally {
    std::size_t places = 0;         // places found in the sample
    std::size_t changed_as_is = 0;  // left out: the engine changes their correct sentence already
    std::size_t typed = 0;
    std::size_t fixed = 0;
    std::size_t kept = 0;
    std::size_t wrong = 0;
    std::size_t words_lost = 0;  // typed words missing from the committed sentences
    std::map<std::string, std::size_t> fixed_by_determiner, typed_by_determiner;
    Examples fixed_examples, kept_examples, wrong_examples, lost_examples;
};

// "… context {determiner noun} context …" for the two words of a case.
std::string agreement_context(const std::vector<Word>& words, std::size_t noun) {
    return typed_context(words, Stretch{.typed_begin = noun - 1, .typed_end = noun + 1});
}

void tally_agreement_case(AgreementTally& tally, const std::string& stage, const bench_prose::AgreementCase& agreement,
                          const std::string& intended_sentence, const TypedSentence& typed_run) {
    const std::string intended_text = morlisse::normalize_user_text(intended_sentence);
    const std::string typed_text = morlisse::normalize_user_text(agreement.typed);
    const std::string committed_text = morlisse::trim_ws(typed_run.committed);
    const std::vector<Word> typed = bench_prose::words_of(typed_text);
    const std::vector<Word> committed = bench_prose::words_of(committed_text);
    const std::string determiner = morlisse::to_lower(agreement.determiner);
    ++tally.typed;
    ++tally.typed_by_determiner[determiner];
    const std::vector<Stretch> stretches = bench_prose::differing_stretches(typed, committed);
    tally.words_lost += note_lost_words(typed, committed, stretches, committed_text, typed_run, tally.lost_examples);
    std::string outcome;
    if (committed_text == intended_text) {
        ++tally.fixed;
        ++tally.fixed_by_determiner[determiner];
        outcome = "fixed";
        tally.fixed_examples.all.push_back(agreement_context(typed, agreement.word) + "  →  {" + agreement.determiner +
                                           " " + agreement.plural + "}");
    } else if (committed_text == typed_text) {
        ++tally.kept;
        outcome = "kept";
        tally.kept_examples.all.push_back(agreement_context(typed, agreement.word) + "  (kept; meant " +
                                          agreement.plural + ")");
    } else {
        ++tally.wrong;
        outcome = "made_wrong";
        std::string shown;
        for (const Stretch& s : stretches) {
            shown += (shown.empty() ? "" : "  ·  ") + fragment(typed, committed, s) +
                     causes(stretch_writers(typed_run, committed, committed_text, s));
        }
        tally.wrong_examples.all.push_back(shown + "  (meant " + agreement.determiner + " " + agreement.plural + ")");
    }
    report_row(stage + "\tagreement\t" + tsv_field(determiner) + "\t" + outcome + "\t" + tsv_field(agreement.typed) +
               "\t" + tsv_field(committed_text) + "\t" + tsv_field(intended_sentence) + "\t" +
               tsv_field(typed_run.changing_commits()));
}

void print_agreement(const AgreementTally& tally, const Speed& speed, const std::string& stage) {
    std::printf(
        "  %zu places of a plural determiner before a plural noun; %zu left out, their correct sentence already "
        "comes out changed; %zu typed with the noun in the singular\n",
        tally.places, tally.changed_as_is, tally.typed);
    std::printf("  fixed %zu (%.1f%%), kept %zu (%.1f%%), made wrong %zu (%.1f%%)", tally.fixed,
                percent(tally.fixed, tally.typed), tally.kept, percent(tally.kept, tally.typed), tally.wrong,
                percent(tally.wrong, tally.typed));
    if (stage != "cold_start") {
        std::printf("   [at least %.0f%% fixed, none made wrong: %s]", AGREEMENT_FIXED_PERCENT_TARGET,
                    verdict(percent(tally.fixed, tally.typed) >= AGREEMENT_FIXED_PERCENT_TARGET && tally.wrong == 0));
    }
    std::printf("\n  typed words lost: %zu   [0: %s]", tally.words_lost, verdict(tally.words_lost == 0));
    std::printf("\n  fixed by determiner:");
    for (const auto& [determiner, count] : tally.typed_by_determiner) {
        const auto found = tally.fixed_by_determiner.find(determiner);
        std::printf(" %s %zu/%zu;", determiner.c_str(),
                    found == tally.fixed_by_determiner.end() ? std::size_t{0} : found->second, count);
    }
    std::printf("\n");
    print_speed(speed);
    std::printf("  examples, typed → committed ({} marks the words concerned):\n");
    tally.fixed_examples.print("fixed");
    tally.kept_examples.print("kept");
    tally.wrong_examples.print("made wrong");
    tally.lost_examples.print("typed words lost");
    std::fflush(stdout);
    char line[512];
    std::snprintf(line, sizeof line,
                  "agreement errors at %-10s: %zu typed (%zu left out), fixed %.1f%%, kept %.1f%%, made wrong %zu, "
                  "words lost %zu",
                  stage.c_str(), tally.typed, tally.changed_as_is, percent(tally.fixed, tally.typed),
                  percent(tally.kept, tally.typed), tally.wrong, tally.words_lost);
    summary().lines.emplace_back(line);
}

void BM_prose_agreement(benchmark::State& state, const char* stage_name) {
    const std::string stage = stage_name;
    std::optional<CaseSetup> setup = set_up(state, "agreement errors", stage);
    if (!setup) return;
    const std::vector<bench_prose::AgreementCase> cases =
        bench_prose::agreement_cases(*setup->sample, *setup->staged.engine->word_classes);
    AgreementTally tally;
    tally.places = cases.size();
    Timings timings;
    for (auto _ : state) {
        // A sentence that the engine already changes as it stands says nothing of the agreement: it is left out.
        std::map<std::size_t, bool> unchanged;
        for (const bench_prose::AgreementCase& agreement : cases) {
            const std::string& sentence = setup->sample->sentences[agreement.sentence];
            if (!unchanged.contains(agreement.sentence)) {
                Timings untimed;
                const TypedSentence as_is = type_sentence(*setup->staged.engine, sentence + " ", untimed);
                unchanged[agreement.sentence] =
                    morlisse::trim_ws(as_is.committed) == morlisse::normalize_user_text(sentence);
            }
            if (!unchanged[agreement.sentence]) {
                ++tally.changed_as_is;
                continue;
            }
            const TypedSentence typed = type_sentence(*setup->staged.engine, agreement.typed + " ", timings);
            output_row(stage, "agreement", agreement.typed, typed.committed);
            tally_agreement_case(tally, stage, agreement, sentence, typed);
        }
    }
    const Speed speed = speed_of(timings);
    print_agreement(tally, speed, stage);
    state.counters["errors"] = static_cast<double>(tally.typed);
    state.counters["fixed_pct"] = percent(tally.fixed, tally.typed);
    state.counters["kept_pct"] = percent(tally.kept, tally.typed);
    state.counters["made_wrong"] = static_cast<double>(tally.wrong);
    state.counters["words_lost"] = static_cast<double>(tally.words_lost);
    speed_counters(state, speed);
}

// ---- Everyday messages as written -------------------------------------------------------------------------------

void print_everyday_correct(const CorrectTally& tally, const Speed& speed, const std::string& stage) {
    const std::size_t lexical = tally.lexical_total();
    const double changed_percent = percent(tally.sentences_changed, tally.sentences);
    std::printf(
        "  %zu messages, %zu words typed; %zu messages came out changed (%.1f in 100)   [at most %.0f in 100: %s]\n",
        tally.sentences, tally.words, tally.sentences_changed, changed_percent, EVERYDAY_CHANGED_PERCENT_TARGET,
        verdict(changed_percent <= EVERYDAY_CHANGED_PERCENT_TARGET));
    std::printf(
        "  correct words changed: %zu (%.1f per 10,000 words): by a grammar rewrite %zu, by a lexical change %zu:",
        tally.changed, per_10k(tally.changed, tally.words), tally.grammar, lexical);
    for (const std::string_view kind : LEXICAL_KINDS) {
        const auto found = tally.lexical.find(kind);
        std::printf(" %.*s %zu", static_cast<int>(kind.size()), kind.data(),
                    found == tally.lexical.end() ? std::size_t{0} : found->second);
    }
    std::printf("\n");
    std::printf("  typed marks deleted: %zu   [0: %s]\n", tally.marks_deleted, verdict(tally.marks_deleted == 0));
    std::printf("  typed words lost: %zu   [0: %s]\n", tally.words_lost, verdict(tally.words_lost == 0));
    print_speed(speed);
    if (!tally.changed_sentences.empty()) {
        std::printf("  every message that came out changed, typed → committed [the commits that changed it]:\n");
        for (const std::string& message : tally.changed_sentences) std::printf("    %s\n", message.c_str());
    }
    std::printf("  examples, typed → committed ({} marks what changed):\n");
    tally.grammar_examples.print("grammar rewrites of correct words");
    tally.lexical_examples.print("lexical changes of correct words");
    tally.marks_examples.print("typed marks deleted");
    tally.lost_examples.print("typed words lost");
    std::fflush(stdout);
    char line[512];
    std::snprintf(line, sizeof line,
                  "everyday messages at %-10s: %zu messages, %zu changed (%.1f%%), %zu words changed, marks deleted "
                  "%zu, words lost %zu; char p50/p99 %.0f/%.0f µs, commit p50/p99 %.0f/%.0f µs",
                  stage.c_str(), tally.sentences, tally.sentences_changed, changed_percent, tally.changed,
                  tally.marks_deleted, tally.words_lost, speed.char_p50, speed.char_p99, speed.commit_p50,
                  speed.commit_p99);
    summary().lines.emplace_back(line);
}

void BM_everyday_correct(benchmark::State& state, const char* stage_name) {
    const std::string stage = stage_name;
    std::optional<CaseSetup> setup = set_up(state, "everyday messages", stage, Text::everyday);
    if (!setup) return;
    const auto [tally, speed] = run_correct_lines(state, *setup, stage, "everyday_correct");
    print_everyday_correct(tally, speed, stage);
    state.counters["messages"] = static_cast<double>(tally.sentences);
    state.counters["changed_pct"] = percent(tally.sentences_changed, tally.sentences);
    state.counters["words_changed"] = static_cast<double>(tally.changed);
    state.counters["marks_deleted"] = static_cast<double>(tally.marks_deleted);
    state.counters["words_lost"] = static_cast<double>(tally.words_lost);
    speed_counters(state, speed);
}

// ---- Everyday typing errors -------------------------------------------------------------------------------------

void print_everyday_errors(const ErrorTally& tally, const EverydayInjections& injections, const Speed& speed,
                           std::size_t messages, const std::string& stage) {
    constexpr std::size_t NOT_FIXED_SHOWN = 4;
    std::size_t skipped = 0;
    for (const std::size_t count : injections.skipped) skipped += count;
    std::printf(
        "  %zu of %zu messages typed with one error (%zu took none: no word fitted; %zu letter slips that made a word "
        "were skipped and drawn again)\n",
        ErrorTally::sum(tally.injected), messages, injections.without, skipped);
    constexpr std::size_t NAME_WIDTH = 34;
    print_error_table(tally, EVERYDAY_KIND_NAMES, injections.skipped, NAME_WIDTH, bench_prose::real_word_kind);
    std::printf("  (*) makes another word: counted in the total, not in the targets of each kind\n");
    print_error_losses(tally);
    // At every stage the made wrong, marks and words; at `expert`, the errors fixed in all and of each kind that
    // makes no other word.
    print_error_verdicts_of_every_stage(tally);
    if (stage == "expert") {
        print_error_verdicts_at_expert(tally, EVERYDAY_KIND_NAMES, EVERYDAY_FIXED_AT_EXPERT_PERCENT_TARGET,
                                       [](std::size_t k) { return !bench_prose::real_word_kind(k); });
    }
    std::printf("\n");
    print_speed(speed);
    print_error_examples(tally);
    std::printf("  not fixed, by kind (up to %zu of each):\n", NOT_FIXED_SHOWN);
    for (std::size_t k = 0; k < EVERYDAY_KINDS; ++k) {
        const std::vector<std::string>& all = tally.not_fixed_by_kind[k].all;
        const std::size_t shown = std::min(all.size(), NOT_FIXED_SHOWN);
        for (std::size_t i = 0; i < shown; ++i) std::printf("    %s\n", all[i * all.size() / shown].c_str());
    }
    std::fflush(stdout);
    summarize_errors("everyday errors", tally, EVERYDAY_KIND_NAMES, speed, stage);
}

void BM_everyday_errors(benchmark::State& state, const char* stage_name) {
    const std::string stage = stage_name;
    std::optional<CaseSetup> setup = set_up(state, "everyday errors", stage, Text::everyday);
    if (!setup) return;
    const EverydayInjections injections =
        bench_prose::inject_everyday_errors(setup->messages->lines, *setup->staged.words);
    const auto [tally, speed] =
        run_errors(state, *setup, stage, "everyday_error", injections.items, EVERYDAY_KINDS,
                   [](const EverydayInjection& injection) {
                       return std::pair{injection.message, ErrorCase{.part = "everyday_error",
                                                                     .kind = injection.kind,
                                                                     .kind_name = EVERYDAY_KIND_NAMES[injection.kind],
                                                                     .word = injection.word,
                                                                     .typed_words = injection.typed_words,
                                                                     .typed = injection.typed}};
                   });
    print_everyday_errors(tally, injections, speed, setup->messages->lines.size(), stage);
    error_counters(state, tally, speed);
}

BENCHMARK_CAPTURE(BM_prose_correct, cold_start, "cold_start")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_correct, mature, "mature")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_correct, expert, "expert")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_errors, cold_start, "cold_start")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_errors, mature, "mature")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_errors, expert, "expert")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_agreement, cold_start, "cold_start")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_agreement, mature, "mature")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_prose_agreement, expert, "expert")->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_CAPTURE(BM_everyday_correct, cold_start, "cold_start")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_correct, guided, "guided")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_correct, personal, "personal")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_correct, mature, "mature")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_correct, expert, "expert")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_errors, cold_start, "cold_start")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_errors, guided, "guided")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_errors, personal, "personal")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_errors, mature, "mature")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_everyday_errors, expert, "expert")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
