// What the word-boundary commit makes of French as people type it, on the standard lexicon: correct phrases (with
// elisions and contractions) must come out as typed, and the same phrases with one typing error each (accents left
// out, letters swapped, an apostrophe left out, a false space) should come out corrected, never as another wrong
// text. Each phrase is typed alone into a fresh editing state, one key at a time as the editor sends them, learning
// off, at each of the five learning stages (cold_start, guided, personal, mature, expert).
//
// Prints per stage: correct words changed (in the correct phrases and around the error of the others), errors
// fixed, errors left as typed, errors made wrong (the text changed into something other than the intended text).
// Targets: no correct word changed and no error made wrong; the run is marked as failed otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "morlisse/text/text.hpp"
#include "support/engine_probe.hpp"
#include "typing_corpus.hpp"

namespace {

struct Phrase {
    const char* typed;
    const char* intended;  // the same as typed for a correct phrase
};

// Correct French: elisions, contractions, elided words after common words, infinitives after "de le" and "à les".
const std::vector<Phrase> CORRECT = {
    {"je n'arrive pas à le faire ", ""},
    {"c'est vrai qu'il fait beau aujourd'hui ", ""},
    {"j'ai vu l'homme au bord de l'eau ", ""},
    {"mais l'on sait que tu as raison ", ""},
    {"il marche vers l'eau avec son chien ", ""},
    {"pour qu'on puisse partir demain ", ""},
    {"il veut qu'elle vienne avec nous ", ""},
    {"parce qu'il pleut depuis ce matin ", ""},
    {"je suis allé à la gare du nord ", ""},
    {"D'accord, je viendrai à la maison. ", ""},
    {"il a peur de le faire seul ", ""},
    {"on apprend à les aimer ", ""},
    {"l'école est fermée pendant les vacances ", ""},
    {"nous avons mangé des pommes au jardin ", ""},
    {"elle s'appelle Marie et elle habite ici ", ""},
    {"tu m'as dit que c'était facile ", ""},
    {"je t'appelle ce soir ", ""},
    {"il n'y a plus de pain ", ""},
    {"C'était une belle journée d'été. ", ""},
    {"quand j'étais petit, j'aimais les livres ", ""},
    {"qu'est-ce que tu veux faire ", ""},
    {"les enfants jouent dans le parc ", ""},
    {"il parle aux voisins de l'immeuble ", ""},
    {"elle a oublié ses clés chez moi ", ""},
    {"le problème, c'est qu'il ne répond pas ", ""},
    {"je ne sais pas pourquoi il est parti ", ""},
    {"Je n'arrive pas. ", ""},
    {"il est temps de les voir ", ""},
    {"lorsqu'il viendra, on partira ", ""},
    {"jusqu'à demain soir ", ""},
};

// The same kind of text with one realistic typing error each.
const std::vector<Phrase> WITH_ERRORS = {
    // An apostrophe left out.
    {"je narrive pas ", "je n'arrive pas "},
    {"cest vrai ", "c'est vrai "},
    {"Cest vrai. ", "C'est vrai. "},
    {"jai faim ", "j'ai faim "},
    {"Jai faim. ", "J'ai faim. "},
    {"il dit quil vient ", "il dit qu'il vient "},
    {"je tappelle ce soir ", "je t'appelle ce soir "},
    {"daccord avec toi ", "d'accord avec toi "},
    {"tu mas dit non ", "tu m'as dit non "},
    {"cétait facile ", "c'était facile "},
    {"Cétait une belle journée. ", "C'était une belle journée. "},
    {"lécole est fermée ", "l'école est fermée "},
    {"jétais petit ", "j'étais petit "},
    {"il parle de lhomme ", "il parle de l'homme "},
    {"elle sappelle Marie ", "elle s'appelle Marie "},
    // Accents left out.
    {"la fenetre est ouverte ", "la fenêtre est ouverte "},
    {"un probleme difficile ", "un problème difficile "},
    {"elle est tres belle ", "elle est très belle "},
    {"apres le repas ", "après le repas "},
    {"une journee d'été ", "une journée d'été "},
    {"ses cles sont là ", "ses clés sont là "},
    {"il a deja mangé ", "il a déjà mangé "},
    {"la premiere fois ", "la première fois "},
    // Letters swapped or a neighbouring key.
    {"je ne sais pas pourqoui ", "je ne sais pas pourquoi "},
    {"la voitrue est là ", "la voiture est là "},
    {"les enfnats jouent ", "les enfants jouent "},
    {"il est aprti hier ", "il est parti hier "},
    {"dasn le parc ", "dans le parc "},
    {"nosu sommes là ", "nous sommes là "},
    {"le chta dort ", "le chat dort "},
    {"je suis alé à la gare ", "je suis allé à la gare "},
    {"une maisno blanche ", "une maison blanche "},
    {"il fiat beau ", "il fait beau "},
    {"avce plaisir ", "avec plaisir "},
    {"le travial est fini ", "le travail est fini "},
    // A false space inside a word.
    {"la mai son est grande ", "la maison est grande "},
    {"la voi ture est là ", "la voiture est là "},
    {"aujourd hui il pleut ", "aujourd'hui il pleut "},
    {"pa rce que ", "parce que "},
    {"je suis fati gué ", "je suis fatigué "},
    {"un pro blème ", "un problème "},
    {"il est com ment ", "il est comment "},
};

std::vector<std::string> words_of(std::string_view text) { return morlisse::split_ws(text); }

// Words of `got` that differ from the same position of `want`; when a word was merged or split, every word from
// there on counts.
std::size_t changed_words(std::string_view got, std::string_view want) {
    const std::vector<std::string> a = words_of(got);
    const std::vector<std::string> b = words_of(want);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) ++changed;
    }
    return changed;
}

struct Tally {
    std::size_t correct_words = 0;
    std::size_t correct_changed = 0;
    std::size_t errors = 0;
    std::size_t fixed = 0;
    std::size_t left = 0;
    std::size_t made_wrong = 0;
    std::vector<std::string> report;
};

std::string type_phrase(morlisse::RealTimeEngine& engine, std::string_view text) {
    morlisse::EngineState state = engine.new_state("corpus");
    std::int64_t clock = 1'700'000'000'000;
    morlisse::test_support::type_text(engine, state, text, clock, /*learn=*/false);
    return state.committed_text;
}

Tally type_corpus(morlisse::RealTimeEngine& engine) {
    Tally tally;
    for (const Phrase& phrase : CORRECT) {
        const std::string got = type_phrase(engine, phrase.typed);
        tally.correct_words += words_of(phrase.typed).size();
        const std::size_t changed = changed_words(got, phrase.typed);
        tally.correct_changed += changed;
        if (changed > 0) tally.report.push_back("changed: '" + std::string(phrase.typed) + "' -> '" + got + "'");
    }
    for (const Phrase& phrase : WITH_ERRORS) {
        const std::string got = type_phrase(engine, phrase.typed);
        ++tally.errors;
        if (got == phrase.intended) {
            ++tally.fixed;
            continue;
        }
        if (got == phrase.typed) {
            ++tally.left;
            tally.report.push_back("left:    '" + std::string(phrase.typed) + "'");
            continue;
        }
        // The text changed into something other than the intended text.
        ++tally.made_wrong;
        tally.report.push_back("wrong:   '" + std::string(phrase.typed) + "' -> '" + got + "'");
    }
    return tally;
}

void BM_commit_corpus(benchmark::State& state, const char* stage) {
    auto engine = bench_corpus::standard_engine(std::string("commit-corpus-") + stage);
    morlisse::test_support::seed_learning_stage(*engine->learned, stage);
    if (const std::string reported = engine->learning_stage().stage_id; reported != stage) {
        const std::string message = "the engine reports the stage " + reported + ", not " + stage;
        state.SkipWithError(message.c_str());
        for (auto _ : state) {
        }
        return;
    }
    Tally tally;
    for (auto _ : state) tally = type_corpus(*engine);
    std::printf("\n[%s] correct words changed %zu/%zu, errors fixed %zu/%zu, left %zu, made wrong %zu\n", stage,
                tally.correct_changed, tally.correct_words, tally.fixed, tally.errors, tally.left, tally.made_wrong);
    for (const std::string& line : tally.report) std::printf("  %s\n", line.c_str());
    state.counters["correct_changed"] = static_cast<double>(tally.correct_changed);
    state.counters["errors_fixed"] = static_cast<double>(tally.fixed);
    state.counters["errors_left"] = static_cast<double>(tally.left);
    state.counters["errors_made_wrong"] = static_cast<double>(tally.made_wrong);
    if (tally.correct_changed > 0 || tally.made_wrong > 0) {
        state.SkipWithError("correct words changed or errors made wrong");
    }
}

BENCHMARK_CAPTURE(BM_commit_corpus, cold_start, "cold_start")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_commit_corpus, guided, "guided")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_commit_corpus, personal, "personal")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_commit_corpus, mature, "mature")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_commit_corpus, expert, "expert")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
