// Token analysis: the engine's judgement on one token. Candidates come from the best learned pair, the lexicon and
// the vector hints; each is scored (candidate_scoring.cpp), the list ordered, a top candidate and its runner-up
// chosen, the expert-stage gate asked (expert_gate.cpp), and the analysis ladder (analysis_ladder.hpp) ends in one
// action with one reason. Runs at every key on the editor's thread: the typed token's forms are worked out once and
// handed to every score.
#include <algorithm>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/engine/analysis_ladder.hpp"
#include "morlisse/engine/analysis_vocabulary.hpp"
#include "morlisse/engine/commit/commit_analyst.hpp"
#include "morlisse/engine/commit/commit_judges.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/detail/learning_guard_steps.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::AnalysisLadder;
using engine_detail::candidate_display_key;
using engine_detail::CandidateChannels;
using engine_detail::CHANNEL_CONTEXTUAL;
using engine_detail::CHANNEL_LEXICAL;
using engine_detail::cp_length;
using engine_detail::ExpertGateInputs;
using engine_detail::FamilyMetrics;
using engine_detail::holds_space_after_trim;
using engine_detail::LadderFigures;
using engine_detail::LexicalEvidenceInputs;
using engine_detail::ScoreInputs;
using engine_detail::token_length_policy;
using engine_detail::TokenLengthPolicy;
using engine_detail::TypedForms;
using engine_detail::with_elided_particle;

namespace {

// ---- The bounds of the analysis, step by step ---------------------------------------------------------------------
// The ladder's floors are in analysis_ladder.cpp, the expert gate's in expert_gate.cpp, the score's weights in
// candidate_scoring.cpp.
namespace analysis_bounds {

// Observation: the vector hints may raise the typed token's validity and error, at these weights.
constexpr double HINT_VALIDITY_WEIGHT = 0.92;
constexpr double HINT_ERROR_WEIGHT = 0.95;

// An elided word is judged by its letters after the particle from this length (l'a, j'y are judged whole).
constexpr std::int64_t ELIDED_WORD_MIN_LENGTH = 3;

// The pool holds at most this many candidates per visible one.
constexpr std::int64_t POOL_PER_VISIBLE_CANDIDATE = 2;

// Common slips are weighed for non-words of this length and up.
constexpr std::int64_t SLIP_MIN_LENGTH = 4;
// How much likelier (in Zipf points, the error's cost taken off) the word one common slip away must be than any other
// reading of a non-word, for the slip to be taken as its; and how far ahead of the other candidates it then goes.
constexpr double SLIP_LIKELIHOOD_MARGIN = 1.0;
constexpr double SLIP_SCORE_LEAD = 0.1;
// What any single edit costs a rival of that word: a common slip.
constexpr double RIVAL_EDIT_COST = TypingSlip::COMMON_SLIP_COST;
// What a space left out costs a reading of the token as two words: a rarer edit.
constexpr double SPACE_LEFT_OUT_COST = TypingSlip::RARE_EDIT_COST;

// A typed non-word at the top gives way to the first word of the lexicon in the list when the token is this long and
// the word this close, this much more frequent, and scored about as well.
constexpr std::int64_t FREQUENT_WORD_MIN_LENGTH = 4;
constexpr double FREQUENT_WORD_MIN_SIMILARITY = 0.72;
constexpr double FREQUENT_WORD_MIN_WORD_SCORE = 0.38;
constexpr double FREQUENT_WORD_SCORE_LEAD = 0.24;
constexpr double FREQUENT_WORD_SCORE_SLACK = 0.1;

}  // namespace analysis_bounds

double round4(double value) { return round_half_even(value, 4); }
double round6(double value) { return round_half_even(value, 6); }

Decision noop_decision(std::string_view typed) {
    Decision decision;
    decision.action = DecisionAction::noop;
    decision.typed = std::string(typed);
    decision.replacement = std::string(typed);
    decision.display = std::string(typed);
    decision.reason = AnalysisReason::non_word;
    return decision;
}

// A token longer than any word stands as typed: no candidate is sought for it, whatever its length.
Decision beyond_longest_word_decision(const std::string& clean) {
    Decision decision;
    decision.action = DecisionAction::keep;
    decision.typed = clean;
    decision.replacement = clean;
    decision.display = clean;
    decision.reason = AnalysisReason::beyond_longest_word;
    return decision;
}

// The candidate texts of the first `limit` entries.
template <class Entries, class Text>
Json candidate_texts(const Entries& entries, std::size_t limit, Text text) {
    Json list = Json::array();
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i) list.push_back(text(entries[i]));
    return list;
}

}  // namespace

void engine_detail::rank_candidates(std::vector<CandidateScore>& scored) {
    std::vector<bool> split(scored.size());
    std::vector<std::size_t> order(scored.size());
    for (std::size_t i = 0; i < scored.size(); ++i) {
        order[i] = i;
        split[i] = holds_space_after_trim(scored[i].candidate);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const CandidateScore& x = scored[a];
        const CandidateScore& y = scored[b];
        if (x.final_score != y.final_score) return x.final_score > y.final_score;
        if (split[a] != split[b]) return !split[a];
        if (x.similarity != y.similarity) return x.similarity > y.similarity;
        return x.learned_score > y.learned_score;
    });
    std::vector<CandidateScore> sorted;
    sorted.reserve(scored.size());
    for (std::size_t i : order) sorted.push_back(std::move(scored[i]));
    scored = std::move(sorted);
}

// One analysis from the typed token to its Decision; the steps share the run's fields.
struct RealTimeEngine::TokenAnalysisRun {
    const RealTimeEngine& engine;
    // The commit's judges of a typed word, for a misspelling the list holds and the words of the dictionary.
    const engine_detail::CommitJudges judges;
    const EngineConfig& cfg;
    const AnalyzeTokenOptions& options;
    LearningStage stage;
    std::int64_t now = 0;
    TypedForms typed = {};
    double suggest_threshold = 0.0;
    double inline_threshold = 0.0;

    // Observations of the typed token.
    double observed_valid = 0.0;
    double observed_error = 0.0;
    double continuation = 0.0;
    bool typed_in_vocab = false;
    QdrantHints hints = {};

    // The pool, its channels and the ranked list.
    std::optional<std::string> preferred_surface = {};
    std::vector<std::string> pool = {};
    CandidateChannels channels = {};
    std::vector<CandidateScore> scored = {};

    void observe() {
        const LexiconStore& lexicon = *engine.lexicon;
        observed_valid = lexicon.sequence_validity(typed.clean);
        observed_error = engine.errors->sequence_improbability(typed.clean, lexicon);
        continuation = lexicon.continuation_score(typed.clean);
        typed_in_vocab = lexicon.contains(typed.clean);
        hints = engine.qdrant->collect_hints(typed.clean, HintEvidence{.typed_in_vocab = typed_in_vocab,
                                                                       .local_valid = observed_valid,
                                                                       .local_error = observed_error,
                                                                       .continuation_score = continuation});
        if (hints.enabled) {
            using namespace analysis_bounds;
            observed_valid = std::max(observed_valid, round6(HINT_VALIDITY_WEIGHT * hints.valid_score));
            observed_error = std::max(observed_error, round6(HINT_ERROR_WEIGHT * hints.error_score));
        }
    }

    void gather_pool() {
        const LexiconStore& lexicon = *engine.lexicon;
        const LearningGuard& guard = *engine.learning_guard;
        const bool suspend = options.suspend_clitics;
        preferred_surface = lexicon.preferred_surface_variant(typed.clean);

        std::vector<std::pair<std::string, std::string_view>> sourced;
        if (!suspend) {
            if (auto best = engine.learned->best_for(typed.clean)) {
                std::string seed = safe_token_clean(best->corrected_seq);
                std::string bare = typed.normal;
                std::erase(bare, '\'');
                std::erase(bare, '-');
                // A one-letter word whose learned pair only adds an accent (a -> à) is no correction to offer.
                const bool accent_of_single_letter = cp_length(bare) == 1 && normalized_token(seed) == typed.normal;
                if (!seed.empty() && !guard.is_forbidden_apostrophe_variant(typed.clean, seed) &&
                    !accent_of_single_letter) {
                    sourced.emplace_back(std::move(seed), CHANNEL_LEXICAL);
                }
            }
        }
        for (std::string& term : lexicon.candidate_terms(typed.clean, !suspend, !suspend)) {
            sourced.emplace_back(std::move(term), CHANNEL_LEXICAL);
        }
        for (std::string& key : hints.candidates()) sourced.emplace_back(std::move(key), CHANNEL_CONTEXTUAL);

        const std::size_t cap = static_cast<std::size_t>(
            std::max<std::int64_t>(0, analysis_bounds::POOL_PER_VISIBLE_CANDIDATE * engine.config.max_candidates));
        for (const auto& [entry, channel] : sourced) {
            if (pool.size() >= cap) break;
            std::string surface = lexicon.canonical(entry);
            std::string key = candidate_display_key(surface);
            if (key.empty() || channels.contains(key)) continue;
            if (!preserves_apostrophe_prefix(typed.clean, surface)) continue;
            // After l' or d' only a word that begins with a vowel or h may stand (l'intérieur, never l'garage).
            if (options.after_elision && !starts_with_vowel_or_h(normalized_token(surface))) continue;
            if (guard.is_forbidden_prefix_drop_variant(typed.clean, surface) ||
                guard.is_forbidden_fragment_backoff_variant(typed.clean, surface)) {
                continue;
            }
            if (suspend && guard.is_forbidden_apostrophe_variant(typed.clean, surface)) continue;
            channels.take(std::move(key), channel);
            pool.push_back(std::move(surface));
        }
    }

    // A token only the word list holds is no word when a far likelier word of the dictionary in the pool explains
    // it by one typing error (beacoup, dasn): it is scored and decided as any non-word.
    void judge_typed_word() {
        if (typed_in_vocab && judges.attested_misspelling(typed.clean, pool) > 0.0) typed_in_vocab = false;
    }

    void score_pool() {
        const LexiconStore& lexicon = *engine.lexicon;
        ScoreInputs inputs;
        inputs.current_ms = now;
        inputs.stage = &stage;
        inputs.observed_valid = observed_valid;
        inputs.observed_error = observed_error;
        inputs.typed_in_vocab = typed_in_vocab;
        if (!options.suspend_clitics) inputs.explicit_replacement_normal = engine.explicit_replacement_key(typed.clean);

        // Every pool entry passed the guard's prefix-drop and fragment-backoff tests when it was gathered.
        inputs.guard_checked = true;
        for (const std::string& entry : pool) {
            if (typed_in_vocab && candidate_display_key(entry) != typed.surface_key &&
                (LearningGuardSteps::_looks_like_morphological_variant(typed.clean, entry) ||
                 is_ambiguous_present_participle_surface(typed.clean, entry))) {
                continue;
            }
            if (holds_space_after_trim(entry) && is_implausible_split_phrase(entry, &lexicon)) continue;
            inputs.qdrant_candidate_support = hints.candidate_score(entry);
            inputs.qdrant_learned_support = hints.learned_score(entry);
            scored.push_back(engine.score_candidate_with(typed, entry, inputs));
        }
        if (scored.empty()) {
            // The typed word scored against itself: an analysis always has a top candidate.
            channels.set(typed.surface_key, CHANNEL_LEXICAL);
            inputs.guard_checked = false;
            inputs.qdrant_candidate_support = hints.candidate_score(typed.clean);
            inputs.qdrant_learned_support = hints.learned_score(typed.clean);
            scored.push_back(engine.score_candidate_with(typed, typed.clean, inputs));
        }
    }

    void order() {
        std::vector<CandidateScore> sorted = std::move(scored);
        engine_detail::rank_candidates(sorted);
        sorted = _dedupe_visible_candidates(std::move(sorted));
        // The demotion only moves entries of the deduplicated list: no surface comes back twice.
        scored = engine._demote_exact_self_candidate(std::move(sorted), typed.clean, typed_in_vocab);
        // A token too short for a suggestion shows none: its order stays that of the scores.
        if (options.words_first && token_length_policy(typed.normal_len, cfg).meets_suggestion_min()) words_first();
    }

    // The bubble's first suggestion is a word: when the first candidate (the typed token aside) is neither a word
    // of the French dictionary nor a pair the user taught, the words and taught pairs go before the other
    // candidates (l'école before lécole), each group in its order. The typed token keeps its place, and comes first
    // when it scores above the word that takes the place of the non-word at the top (inode is no "inde" for having
    // outscored "ino de"). On most keys the typed token or a word comes first, and the dictionary is asked once at
    // most.
    void words_first() {
        if (!engine.word_classes || scored.size() < 2) return;
        // The typed token first: nothing is suggested.
        if (candidate_display_key(scored.front().candidate) == typed.surface_key) return;
        const auto is_word = [&](const std::string& candidate) {
            return judges.dictionary_words(split_ws(candidate)) ||
                   engine.learned->exact_pair_active(typed.clean, candidate);
        };
        std::vector<std::size_t> slots;
        std::vector<bool> word;
        slots.reserve(scored.size());
        word.reserve(scored.size());
        bool any_word = false;
        for (std::size_t i = 0; i < scored.size(); ++i) {
            if (candidate_display_key(scored[i].candidate) == typed.surface_key) continue;
            slots.push_back(i);
            word.push_back(is_word(scored[i].candidate));
            if (slots.size() == 1 && word.front()) return;
            any_word = any_word || word.back();
        }
        if (!any_word) return;
        std::vector<CandidateScore> moved;
        moved.reserve(slots.size());
        for (const bool take_words : {true, false}) {
            for (std::size_t k = 0; k < slots.size(); ++k) {
                if (word[k] == take_words) moved.push_back(std::move(scored[slots[k]]));
            }
        }
        for (std::size_t k = 0; k < slots.size(); ++k) scored[slots[k]] = std::move(moved[k]);
        if (slots.front() != 0) return;
        for (std::size_t i = 1; i < scored.size(); ++i) {
            if (candidate_display_key(scored[i].candidate) != typed.surface_key) continue;
            if (scored[i].final_score > scored[0].final_score) {
                std::rotate(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(i),
                            scored.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            }
            break;
        }
    }

    // A token that is no word, one common slip (a letter dropped, doubled, swapped or struck beside) from a word of
    // the dictionary far likelier than any other reading of it, is that word mistyped (vitess, commade, gentik): the
    // word goes first, ahead of the typed token, which its letters alone made look right. From the stage on where a
    // space accepts the suggestion on screen (personal), it goes clearly ahead; before, it is only offered. Likelihood
    // is the word's frequency with the error's cost taken off, so a rarer edit to a frequent word (comme) or a space
    // left out (vite se) stays a rival. Only words of the dictionary are rivals: a name or a noise token of the list
    // one key away (devos beside devis) tells nothing of what was meant.
    void weigh_common_slips() {
        using namespace analysis_bounds;
        if (typed_in_vocab || !engine.word_classes || scored.size() < 2 || typed.normal_len < SLIP_MIN_LENGTH) return;
        std::vector<SlipReading> readings = slip_bounds();
        // The likeliest reading: candidates are read in falling order of what they could be worth at most, and the
        // reading stops where none can do better (most have no chance, and their errors are never worked out).
        std::vector<std::size_t> order(readings.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return readings[a].bound > readings[b].bound; });
        SlipReading* best = nullptr;
        for (const std::size_t k : order) {
            SlipReading& reading = readings[k];
            if (best != nullptr && reading.bound < best->likelihood) break;
            read_slip(reading);
            if (best == nullptr || reading.likelihood > best->likelihood ||
                (reading.likelihood == best->likelihood && reading.index < best->index)) {
                best = &reading;
            }
        }
        // The dictionary is asked last, of the few words that decide: most keys end before it.
        if (best == nullptr || !clear_slip_of(scored[best->index].candidate, *best)) return;
        // Beside a key struck for another, any other key struck counts as common a slip (lihre: libre as much as
        // livre); beside a letter dropped, doubled or swapped, each rival keeps the cost of its own error (salu:
        // salut, not sale).
        const bool best_struck = best->error == TypingError::neighbour;
        for (SlipReading& rival : readings) {
            if (&rival == best || rival.bound + SLIP_LIKELIHOOD_MARGIN <= best->likelihood) continue;
            read_slip(rival);
            const double rival_likelihood = best_struck ? rival.as_rival : rival.likelihood;
            if (rival_likelihood + SLIP_LIKELIHOOD_MARGIN <= best->likelihood) continue;
            if (dictionary_rival(scored[rival.index].candidate)) return;
        }
        if (!engine.word_classes->knows(scored[best->index].candidate)) return;
        put_first(best->index);
    }

    // What each candidate but the typed token is worth as the word meant, and as a rival of another; `bound` is what
    // it could be worth at most, known before its error is worked out.
    struct SlipReading {
        std::size_t index = 0;
        double bound = 0.0;
        bool read = false;
        TypingError error = TypingError::several;
        bool single = false;  // one typing error alone
        double likelihood = 0.0;
        double as_rival = 0.0;
    };
    std::vector<SlipReading> slip_bounds() const {
        using namespace analysis_bounds;
        std::vector<SlipReading> readings;
        readings.reserve(scored.size());
        for (std::size_t i = 0; i < scored.size(); ++i) {
            const std::string& candidate = scored[i].candidate;
            if (candidate_display_key(candidate) == typed.surface_key) continue;
            const bool split = holds_space_after_trim(candidate);
            readings.push_back({.index = i,
                                .bound = split ? engine.lexicon->rarest_word_zipf(candidate) - SPACE_LEFT_OUT_COST
                                               : engine.lexicon->zipf(candidate)});
        }
        return readings;
    }
    void read_slip(SlipReading& reading) const {
        if (reading.read) return;
        reading.read = true;
        const std::string& candidate = scored[reading.index].candidate;
        if (holds_space_after_trim(candidate)) {
            // A space left out weighs as a rarer edit, read at its rarest word, and any letter the two words change
            // besides as an error of its own (formulaite is no "formule aime").
            std::string joined = candidate;
            std::erase(joined, ' ');
            reading.likelihood = reading.bound - typing_error_cost(typed.clean, joined);
            reading.as_rival = reading.likelihood;
            return;
        }
        using namespace analysis_bounds;
        const TypingSlip slip(typed.clean, candidate);
        reading.error = slip.kind();
        reading.single = slip.single();
        const double cost = slip.cost();
        // As a rival of another key struck, one key struck for another counts as a common slip whichever key it was.
        // A letter added or two errors keep their cost.
        const bool struck_for_another = (reading.error == TypingError::neighbour || reading.error == TypingError::rare) &&
                                        cp_length(typed.compact) == cp_length(compact_token_key(candidate)) &&
                                        reading.single;
        reading.likelihood = reading.bound - cost;
        reading.as_rival = struck_for_another ? reading.bound - std::min(cost, RIVAL_EDIT_COST) : reading.likelihood;
    }

    // The word, read as `reading`, is one common slip of the letters from the typed token, and a word of the lexicon;
    // whether the dictionary knows it is asked apart.
    bool clear_slip_of(const std::string& word, const SlipReading& reading) const {
        const LexiconStore& lexicon = *engine.lexicon;
        const TypingError error = reading.error;
        if (!common_typing_error(error) || error == TypingError::accents || holds_space_after_trim(word)) return false;
        if (!reading.single || !lexicon.contains(word)) return false;
        // A key struck beside, on a token people write though no list of words holds it (struct), is that token, a
        // name or a code word; a token nobody writes is a slip of the key.
        return !(error == TypingError::neighbour && !lexicon.contains(typed.clean) &&
                 lexicon.dynamic_zipf(typed.clean) > 0.0);
    }

    // A rival reading is made of words the list holds and the dictionary knows.
    bool dictionary_rival(const std::string& candidate) const {
        const std::vector<std::string> words = split_ws(candidate);
        const auto listed = [&](const std::string& word) {
            return engine.lexicon->contains(word) || engine.lexicon->elided_word(word).has_value();
        };
        return std::all_of(words.begin(), words.end(), listed) && judges.dictionary_words(words);
    }

    // The candidate goes first, clearly ahead of the others at the stages where a space accepts it.
    void put_first(std::size_t index) {
        using namespace analysis_bounds;
        if (stage.at_least(StageRank::personal)) {
            double ahead = -1.0;
            for (std::size_t i = 0; i < scored.size(); ++i) {
                if (i != index) ahead = std::max(ahead, scored[i].final_score);
            }
            scored[index].final_score = std::max(scored[index].final_score, std::min(1.0, ahead + SLIP_SCORE_LEAD));
        }
        std::rotate(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(index),
                    scored.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }

    // ---- The decision ----
    // The top candidate, its runner-up and the typed token's own entry in the ranked list.
    struct TopChoice {
        const CandidateScore* top = nullptr;
        const CandidateScore* runner_up = nullptr;
        const CandidateScore* own = nullptr;
        bool preferred_is_top = false;  // the top is the lexicon's preferred written form of the typed token

        // The top's lead over the runner-up.
        double margin() const { return top->final_score - (runner_up != nullptr ? runner_up->final_score : 0.0); }
    };
    // What the decision is built from, worked out step by step.
    struct Judgement {
        TopChoice choice = {};
        std::vector<const CandidateScore*> effective = {};  // top, runner-up, then the rest of the ranked list
        LadderFigures figures = {};
        std::optional<std::string> suggestion = std::nullopt;
        double suggestion_word_score = 0.0;
        FamilyMetrics family = {};
        double relax = 0.0;
        bool continuation_risk = false;
        LexicalEvidence evidence = {};
        EvidencePolicy evidence_policy = EvidencePolicy::disabled;
        std::optional<AnalysisReason> expert_gate = std::nullopt;
        engine_detail::LadderStep step = {};
        Json blockers = Json::array();
    };

    TopChoice choose_top() const;
    // A word of the lexicon close to a typed non-word at the top, far more frequent and about as well scored.
    bool frequent_word_outranks_typed(const CandidateScore& word, const CandidateScore& top) const;
    std::vector<const CandidateScore*> effective_ranking(const TopChoice& choice) const;
    LadderFigures read_figures(const TopChoice& choice) const;
    void read_family(Judgement& judgement) const;
    ExpertGateInputs gate_inputs(const Judgement& judgement) const;
    Decision decide();
    Decision decision_of(Judgement& judgement);
    void write_diagnostics(Decision& decision, Judgement& judgement) const;
};

Decision RealTimeEngine::analyze_token(std::string_view typed, const AnalyzeTokenOptions& options) {
    lexicon->maybe_reload_entities();
    learned->maybe_reload();
    const std::string clean = safe_token_clean(typed);
    if (clean.empty() || !is_wordish(clean)) return noop_decision(typed);
    if (longer_than_any_word(clean)) return beyond_longest_word_decision(clean);
    // An elided word is judged by its letters after the particle, as if they were typed alone.
    if (const std::optional<LexiconStore::ElidedParts> elided = _elision_to_judge(clean)) {
        AnalyzeTokenOptions word_options = options;
        word_options.after_elision = true;
        return with_elided_particle(_analyze_clean_token(elided->word, word_options), elided->particle);
    }
    return _analyze_clean_token(clean, options);
}

std::optional<LexiconStore::ElidedParts> RealTimeEngine::_elision_to_judge(std::string_view clean) const {
    std::optional<LexiconStore::ElidedParts> parts = lexicon->elided_parts(clean);
    if (!parts || cp_length(parts->word) < analysis_bounds::ELIDED_WORD_MIN_LENGTH || !is_wordish(parts->word)) {
        return std::nullopt;
    }
    if (lexicon->contains(clean) || lexicon->is_entity(token_surface(clean)) || learned->best_for(clean)) {
        return std::nullopt;
    }
    return parts;
}

Decision engine_detail::with_elided_particle(Decision decision, const std::string& particle) {
    decision.typed.insert(0, particle);
    decision.replacement.insert(0, particle);
    decision.display.insert(0, particle);
    if (decision.suggestion) decision.suggestion->insert(0, particle);
    for (CandidateScore& entry : decision.candidates) entry.candidate.insert(0, particle);
    json_append_member(decision.diagnostics, "elided_particle", particle);
    return decision;
}

Decision RealTimeEngine::_analyze_clean_token(const std::string& clean, const AnalyzeTokenOptions& options) {
    const EngineConfig& cfg = options.config != nullptr ? *options.config : config;
    TokenAnalysisRun run{.engine = *this,
                         .judges = engine_detail::CommitJudges(engine_detail::commit_sources(*this)),
                         .cfg = cfg,
                         .options = options,
                         .stage = current_learning_stage()};
    run.now = options.now_ms ? *options.now_ms : now_ms();
    run.typed = TypedForms::of(clean);
    run.suggest_threshold = engine_detail::stage_suggest_threshold(cfg, run.stage);
    run.inline_threshold = engine_detail::stage_inline_threshold(cfg, run.stage);
    run.observe();
    run.gather_pool();
    run.judge_typed_word();
    run.score_pool();
    run.order();
    run.weigh_common_slips();
    return run.decide();
}

// ---- The decision: the top candidate, its figures, the expert-stage gate and the ladder ------------------------------

RealTimeEngine::TokenAnalysisRun::TopChoice RealTimeEngine::TokenAnalysisRun::choose_top() const {
    TopChoice choice;
    choice.top = &scored.front();
    choice.preferred_is_top =
        preferred_surface && candidate_display_key(choice.top->candidate) == candidate_display_key(*preferred_surface);
    for (std::size_t i = 1; i < scored.size(); ++i) {
        if (choice.preferred_is_top && candidate_display_key(scored[i].candidate) == typed.surface_key) continue;
        choice.runner_up = &scored[i];
        break;
    }
    for (const CandidateScore& entry : scored) {
        if (candidate_display_key(entry.candidate) == typed.surface_key) {
            choice.own = &entry;
            break;
        }
    }
    // A typed non-word at the top gives way to the rescue of a long unknown word, else to the first word of the
    // lexicon in the list when that one is close and far more frequent.
    if (choice.own != choice.top || typed_in_vocab) return choice;
    if (auto rescue = engine._best_plausible_long_unknown_correction(typed.clean, scored)) {
        choice.runner_up = choice.top;
        choice.top = &scored[*rescue];
        return choice;
    }
    for (const CandidateScore& entry : scored) {
        if (normalized_token(entry.candidate) == typed.normal || !engine.lexicon->contains(entry.candidate)) continue;
        if (frequent_word_outranks_typed(entry, *choice.top)) {
            choice.runner_up = choice.top;
            choice.top = &entry;
        }
        break;
    }
    return choice;
}

bool RealTimeEngine::TokenAnalysisRun::frequent_word_outranks_typed(const CandidateScore& word,
                                                                    const CandidateScore& top) const {
    using namespace analysis_bounds;
    const LexiconStore& lexicon = *engine.lexicon;
    return typed.normal_len >= FREQUENT_WORD_MIN_LENGTH && word.similarity >= FREQUENT_WORD_MIN_SIMILARITY &&
           lexicon.word_score(word.candidate) >=
               std::max(FREQUENT_WORD_MIN_WORD_SCORE, lexicon.word_score(typed.clean) + FREQUENT_WORD_SCORE_LEAD) &&
           word.final_score >= top.final_score - FREQUENT_WORD_SCORE_SLACK;
}

std::vector<const CandidateScore*> RealTimeEngine::TokenAnalysisRun::effective_ranking(const TopChoice& choice) const {
    std::vector<const CandidateScore*> effective{choice.top};
    if (choice.runner_up != nullptr && choice.runner_up != choice.top) effective.push_back(choice.runner_up);
    for (const CandidateScore& entry : scored) {
        if (&entry != choice.top && &entry != choice.runner_up) effective.push_back(&entry);
    }
    return effective;
}

engine_detail::LadderFigures RealTimeEngine::TokenAnalysisRun::read_figures(const TopChoice& choice) const {
    const CandidateScore& top = *choice.top;
    const std::string top_normal = normalized_token(top.candidate);
    LadderFigures figures;
    figures.stage = &stage;
    figures.typed_length = token_length_policy(typed.normal_len, cfg);
    figures.suggest_threshold = suggest_threshold;
    figures.inline_threshold = inline_threshold;
    figures.gray_zone = cfg.gray_zone;
    figures.typed_in_vocab = typed_in_vocab;
    figures.observed_error = observed_error;
    figures.continuation = continuation;
    figures.suggestion = candidate_display_key(top.candidate) != typed.surface_key;
    figures.similarity = top.similarity;
    figures.error = top.error_score;
    figures.learned = top.learned_score;
    figures.final_score = top.final_score;
    figures.margin = choice.margin();
    figures.confidence = engine_detail::top_confidence(top.valid_score, figures.margin, top.learned_score);
    figures.in_vocab = engine.lexicon->contains(top.candidate);
    figures.holds_space = holds_space_after_trim(top.candidate);
    figures.preferred_surface = choice.preferred_is_top;
    figures.normal_len = cp_length(top_normal);
    figures.same_letters = top_normal == typed.normal;
    figures.begins_with_typed = top_normal.starts_with(typed.normal);
    if (choice.own != nullptr) figures.own_final_score = choice.own->final_score;
    return figures;
}

// At the expert stage, the learned family of typed forms that the user corrected into a one-word suggestion.
void RealTimeEngine::TokenAnalysisRun::read_family(Judgement& judgement) const {
    if (!stage.is(StageRank::expert) || !judgement.suggestion || judgement.figures.holds_space) return;
    const CorrectedTargetFamilyMetrics metrics =
        engine.learned->corrected_target_family_metrics(typed.clean, judgement.choice.top->candidate, now);
    judgement.family = FamilyMetrics{metrics.score, metrics.variant_support, metrics.close_support,
                                     metrics.best_closeness, metrics.exact_count};
    judgement.relax = judgement.family.support_relax();
}

ExpertGateInputs RealTimeEngine::TokenAnalysisRun::gate_inputs(const Judgement& judgement) const {
    const LadderFigures& figures = judgement.figures;
    return ExpertGateInputs{.best = judgement.choice.top,
                            .suggestion = judgement.suggestion,
                            .stage = &stage,
                            .typed_in_vocab = typed_in_vocab,
                            .suggestion_in_vocab = figures.in_vocab,
                            .typed_length_policy = figures.typed_length,
                            .confidence = figures.confidence,
                            .margin = figures.margin,
                            .suggest_threshold = suggest_threshold,
                            .inline_apply_threshold = inline_threshold,
                            .suggestion_word_score = judgement.suggestion_word_score,
                            .phase5_family_metrics = judgement.family,
                            .phase5_support_relax = judgement.relax,
                            .lexical_evidence = &judgement.evidence,
                            .lexical_evidence_policy = judgement.evidence_policy};
}

Decision RealTimeEngine::TokenAnalysisRun::decide() {
    Judgement judgement;
    judgement.choice = choose_top();
    judgement.effective = effective_ranking(judgement.choice);
    judgement.figures = read_figures(judgement.choice);
    const CandidateScore& top = *judgement.choice.top;
    if (judgement.figures.suggestion) {
        judgement.suggestion = top.candidate;
        judgement.suggestion_word_score = engine.lexicon->word_score(top.candidate);
    }
    read_family(judgement);

    const AnalysisLadder ladder(judgement.figures);
    judgement.continuation_risk = ladder.truncation_risk() || ladder.extendable_form_hold();
    judgement.evidence =
        engine._build_lexical_evidence(typed.clean, top,
                                       LexicalEvidenceInputs{.effective_scored = &judgement.effective,
                                                             .candidate_channels = &channels,
                                                             .typed_in_vocab = typed_in_vocab,
                                                             .suggestion_in_vocab = judgement.figures.in_vocab,
                                                             .suggestion_word_score = judgement.suggestion_word_score,
                                                             .continuation_risk = judgement.continuation_risk});
    judgement.evidence_policy = _lexical_evidence_policy(stage);

    if (judgement.suggestion) {
        const ExpertGateInputs gate = gate_inputs(judgement);
        judgement.expert_gate = engine._phase5_can_auto_apply_top1(typed.clean, gate);
        judgement.step = ladder.climb(judgement.expert_gate);
        // Why the expert stage did not apply: the failed conditions of its similarity test.
        if (stage.is(StageRank::expert) && !judgement.expert_gate) {
            judgement.blockers = engine._phase5_blockers(typed.clean, gate);
        }
    } else {
        judgement.step = ladder.judge_own_token(std::max(observed_valid, hints.candidate_score(typed.clean)));
    }
    return decision_of(judgement);
}

Decision RealTimeEngine::TokenAnalysisRun::decision_of(Judgement& judgement) {
    const CandidateScore& top = *judgement.choice.top;
    const std::string& clean = typed.clean;
    Decision decision;
    decision.action = judgement.step.action;
    decision.typed = clean;
    decision.replacement = judgement.suggestion ? *judgement.suggestion : clean;
    decision.display = judgement.step.action == DecisionAction::apply && judgement.suggestion ? top.candidate : clean;
    decision.suggestion = judgement.suggestion;
    decision.confidence = round4(judgement.figures.confidence);
    decision.valid_score = round4(observed_valid);
    decision.error_score = round4(observed_error);
    decision.learned_score = round4(top.learned_score);
    decision.final_score = round4(top.final_score);
    decision.reason = judgement.step.reason;
    write_diagnostics(decision, judgement);

    const std::size_t visible = static_cast<std::size_t>(std::max<std::int64_t>(0, cfg.max_candidates));
    if (scored.size() > visible) scored.resize(visible);
    decision.candidates = std::move(scored);
    return decision;
}

void RealTimeEngine::TokenAnalysisRun::write_diagnostics(Decision& decision, Judgement& judgement) const {
    const CandidateScore& top = *judgement.choice.top;
    const CandidateScore* runner_up = judgement.choice.runner_up;
    const LadderFigures& figures = judgement.figures;
    const std::string& clean = typed.clean;
    const PairDecisionMetrics pair =
        judgement.suggestion ? engine.learned->pair_decision_metrics(clean, top.candidate) : PairDecisionMetrics{};
    const std::size_t visible = static_cast<std::size_t>(std::max<std::int64_t>(0, cfg.max_candidates));
    const std::string expert_reason = judgement.expert_gate ? std::string(reason_text(*judgement.expert_gate)) : "";

    Json& d = decision.diagnostics;
    // Members are appended in place; room for all of them up front spares the copies of a growing object.
    d.get_ref<Json::object_t&>().reserve(30);
    json_append_member(d, "stage", stage.stage_id);
    json_append_member(d, "decision_action", std::string(action_text(decision.action)));
    json_append_member(d, "decision_reason", std::string(reason_text(decision.reason)));
    json_append_member(d, "phase5_reason", expert_reason);
    json_append_member(d, "phase5_blockers", std::move(judgement.blockers));
    json_append_member(d, "typed_in_vocab", typed_in_vocab);
    json_append_member(d, "suggestion_in_vocab", figures.in_vocab);
    json_append_member(d, "suggestion_word_score", round6(judgement.suggestion_word_score));
    json_append_member(d, "margin", round6(figures.margin));
    json_append_member(d, "runner_up_score", round6(runner_up != nullptr ? runner_up->final_score : 0.0));
    json_append_member(d, "continuation_score", round6(continuation));
    json_append_member(d, "continuation_risk", judgement.continuation_risk);
    json_append_member(d, "error_score", round6(top.error_score));
    json_append_member(d, "similarity", round6(top.similarity));
    json_append_member(d, "final_score", round6(top.final_score));
    json_append_member(d, "confidence", round6(figures.confidence));
    json_append_member(d, "top_candidate", top.candidate);
    json_append_member(d, "raw_candidate_order",
                       candidate_texts(scored, visible, [](const CandidateScore& e) { return e.candidate; }));
    json_append_member(d, "effective_top_candidate", top.candidate);
    json_append_member(
        d, "effective_candidate_ranking",
        candidate_texts(judgement.effective, visible, [](const CandidateScore* e) { return e->candidate; }));
    json_append_member(d, "decision_suggestion", judgement.suggestion.value_or(""));
    json_append_member(d, "top_is_source", !figures.suggestion);
    // The lexical evidence sorted the same change (the typed token to the top) into its family.
    json_append_member(d, "error_family", judgement.evidence.error_family);
    json_append_member(d, "family_score", round6(judgement.family.score));
    json_append_member(d, "family_variants", round_half_even(judgement.family.variant_support, 3));
    json_append_member(d, "exact_accepts", round_half_even(pair.decision_accept_count, 3));
    json_append_member(d, "auto_rejects", round_half_even(pair.auto_reject_count, 3));
    json_append_member(d, "lexical_evidence", _lexical_evidence_diagnostics(judgement.evidence));
    json_append_member(d, "lexical_evidence_policy", std::string(evidence_policy_text(judgement.evidence_policy)));
    json_append_member(d, "lexical_evidence_applied", judgement.expert_gate == AnalysisReason::lexical_evidence_strong);
}

}  // namespace morlisse
