// Cost of the grammar step of a word boundary: reading the last tokens of the committed text, the French grammar
// proposal (with the French dictionary's word classes), the expert-stage policy and the exact rewrite, on the standard
// French lexicon (120000 words).
//
// The text is French prose with about one agreement or verb-form slip per sentence, typed word by word: at each
// boundary the proposal reads the committed text so far and the current token, the policy judges a proposal, the
// applier rewrites the committed text, then the token (or its rewrite) and its delimiter are committed.
//
// BM_grammar_typing types a whole text of 10000 or 40000 characters; the counter per_boundary is the mean time of
// one boundary (in seconds: 2.1u is 2.1 µs). BM_grammar_boundaries_after types the same 64 words after a committed
// text of 10000 or 100000 characters: the cost of a boundary as the text grows. The lexicon is built once, before the first measure, with
// its learning files in a temporary folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/records/config.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/grammar/grammar_policy.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "bench_support.hpp"

namespace {

using morlisse::LexiconStore;

std::shared_ptr<LexiconStore> standard_lexicon() {
    static const std::shared_ptr<LexiconStore> lexicon = [] {
        const auto folder = std::filesystem::temp_directory_path() / "morlisse-grammar-bench";
        std::filesystem::create_directories(folder);
        std::filesystem::remove(folder / "quoted_entities.json");
        return LexiconStore::build(morlisse::EngineConfig::make(bench_support::learning_files_in(folder)));
    }();
    return lexicon;
}

// French prose with the slips the grammar rules look for (il a manger, des chat, la petit, je vais mangé, ...).
constexpr std::string_view PROSE =
    "Hier soir, nous sommes allés au cinéma avec des amis de longue date. Il a manger une pizza avant le film et "
    "je vais mangé une glace après la séance. Les enfants sont content de voir la petit chatte dans la maison. "
    "Elle est content parce que les maison verte du quartier sont enfin rénovées. Des chat dormaient sur le toit "
    "pendant que nos voisins arrivaient en retard. Je pense a partir demain matin pour voir mes parents à la "
    "campagne. Nous parler souvent de nos projets, de nos voyages et de nos lectures préférées. Tu peux le "
    "regardé ce soir si tu veux, mais il faut rentrer avant minuit. Les journal du matin racontent une histoire "
    "étonnante sur les animaux de la forêt. Ma sœur a acheté une nouvelle voiture, elle est vraiment heureux de "
    "conduire enfin sans aide. Ils sont arrivés hier, ils sont fatigué mais très contents d'être ici avec nous. ";

// One word of the text: the token typed, then what follows it up to the next word (punctuation and a blank).
struct TypedWord {
    std::string token;
    std::string delimiter;
};

std::vector<TypedWord> typed_words(std::size_t characters) {
    std::string text;
    while (morlisse::utf8_length(text) < characters) text.append(PROSE);
    std::vector<TypedWord> words;
    std::size_t length = 0;
    for (const std::string& chunk : morlisse::split_ws(text)) {
        std::size_t cut = 0;
        while (cut < chunk.size()) {
            const auto step = morlisse::utf8_next(chunk, cut);
            if (!step.valid || !morlisse::is_word_codepoint(step.cp)) break;
            cut += step.length;
        }
        TypedWord word{chunk.substr(0, cut), chunk.substr(cut) + " "};
        length += morlisse::utf8_length(chunk) + 1;
        if (length > characters) break;
        words.push_back(std::move(word));
    }
    return words;
}

// One boundary: the grammar step on the committed texts, then the commit of the token and its delimiter.
// Returns 1 when a rewrite was applied.
// The last learning stage, the one whose policy the grammar step is measured under.
const morlisse::LearningStage& expert_stage() {
    static const morlisse::LearningStage stage = [] {
        morlisse::LearningStage expert;
        expert.stage_id = "expert";
        expert.rank = static_cast<std::int64_t>(morlisse::StageRank::expert);
        return expert;
    }();
    return stage;
}

int commit_word(const LexiconStore& lexicon, std::string& committed, std::string& raw, const TypedWord& word) {
    int applied = 0;
    const morlisse::GrammarPreviousTokens previous = morlisse::grammar_previous_tokens(committed);
    static const auto classes = morlisse::WordClasses::system();
    auto proposal =
        morlisse::suggest_grammar_proposal(previous.previous, word.token, lexicon, classes.get(), previous.earlier());
    bool rewritten = false;
    if (proposal) {
        const morlisse::GrammarDecision decision = morlisse::evaluate_grammar_proposal(expert_stage(), *proposal);
        morlisse::GrammarExecutionContext context{
            committed, raw, word.token, word.token,
            morlisse::grammar_raw_source_span(raw, word.token, proposal->source_token_count)};
        morlisse::GrammarRewriteResult result = morlisse::apply_grammar_rewrite(committed, raw, decision, context);
        if (result.applied) {
            committed = std::move(result.committed_text);
            raw = std::move(result.raw_committed_text);
            rewritten = true;
            applied = 1;
        }
    }
    if (!rewritten) {
        committed.append(word.token);
        raw.append(word.token);
    }
    committed.append(word.delimiter);
    raw.append(word.delimiter);
    return applied;
}

void BM_grammar_typing(benchmark::State& state) {
    const auto lexicon = standard_lexicon();
    const std::vector<TypedWord> words = typed_words(static_cast<std::size_t>(state.range(0)));
    std::int64_t rewrites = 0;
    for (auto _ : state) {
        std::string committed;
        std::string raw;
        rewrites = 0;
        for (const TypedWord& word : words) rewrites += commit_word(*lexicon, committed, raw, word);
        benchmark::DoNotOptimize(committed.data());
    }
    state.counters["boundaries"] = static_cast<double>(words.size());
    state.counters["rewrites"] = static_cast<double>(rewrites);
    state.counters["per_boundary"] = benchmark::Counter(
        static_cast<double>(words.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_grammar_boundaries_after(benchmark::State& state) {
    const auto lexicon = standard_lexicon();
    const std::vector<TypedWord> prefix_words = typed_words(static_cast<std::size_t>(state.range(0)));
    std::string committed;
    std::string raw;
    for (const TypedWord& word : prefix_words) commit_word(*lexicon, committed, raw, word);
    const std::size_t committed_size = committed.size();
    const std::size_t raw_size = raw.size();
    const std::vector<TypedWord> all = typed_words(2000);
    const std::vector<TypedWord> batch(all.begin(), all.begin() + 64);
    for (auto _ : state) {
        for (const TypedWord& word : batch) commit_word(*lexicon, committed, raw, word);
        benchmark::DoNotOptimize(committed.data());
        state.PauseTiming();
        committed.resize(committed_size);
        raw.resize(raw_size);
        state.ResumeTiming();
    }
    state.counters["committed_chars"] = static_cast<double>(morlisse::utf8_length(committed));
    state.counters["per_boundary"] = benchmark::Counter(
        static_cast<double>(batch.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_grammar_typing)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_grammar_boundaries_after)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
