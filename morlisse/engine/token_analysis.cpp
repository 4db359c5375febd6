// Token analysis: the engine's judgement on one token. Candidates come from the best learned pair, the lexicon and
// the vector hints; each is scored, the list ordered, a top candidate and its runner-up chosen, and an ordered ladder
// of tests ends in one action with one reason. Runs at every key on the editor's thread: the typed token's forms are
// worked out once and handed to every score.
#include <algorithm>

#include "morlisse/base/clock.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/detail/learning_guard_steps.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::CandidateChannels;
using engine_detail::CHANNEL_CONTEXTUAL;
using engine_detail::CHANNEL_LEXICAL;
using engine_detail::cp_length;
using engine_detail::ExpertGateInputs;
using engine_detail::FamilyMetrics;
using engine_detail::holds_space_after_trim;
using engine_detail::LexicalEvidenceInputs;
using engine_detail::ScoreInputs;
using engine_detail::TokenLengthPolicy;
using engine_detail::TypedForms;

namespace {

// How much likelier (in Zipf points, the error's cost taken off) the word one common slip away must be than any other
// reading of a non-word, for the slip to be taken as its; and how far ahead of the other candidates it then goes.
constexpr double SLIP_LIKELIHOOD_MARGIN = 1.0;
constexpr double SLIP_SCORE_LEAD = 0.1;
// What any single edit costs a rival of that word.
constexpr double RIVAL_EDIT_COST = 0.5;
// What a space left out costs a reading of the token as two words: a rarer edit.
constexpr double SPACE_LEFT_OUT_COST = 2.0;

double round4(double value) { return round_half_even(value, 4); }
double round6(double value) { return round_half_even(value, 6); }

Decision noop_decision(std::string_view typed) {
    Decision decision;
    decision.action = "noop";
    decision.typed = std::string(typed);
    decision.replacement = std::string(typed);
    decision.display = std::string(typed);
    decision.reason = "non_word";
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
            observed_valid = std::max(observed_valid, round6(0.92 * hints.valid_score));
            observed_error = std::max(observed_error, round6(0.95 * hints.error_score));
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

        const std::size_t cap = static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * engine.config.max_candidates));
        for (const auto& [entry, channel] : sourced) {
            if (pool.size() >= cap) break;
            std::string surface = lexicon.canonical(entry);
            std::string key = _candidate_display_key(surface);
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
        if (typed_in_vocab && engine._attested_misspelling(typed.clean, pool) > 0.0) typed_in_vocab = false;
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
            if (typed_in_vocab && _candidate_display_key(entry) != typed.surface_key &&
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
        sorted = engine._demote_exact_self_candidate(std::move(sorted), typed.clean, typed_in_vocab);
        scored = _dedupe_visible_candidates(std::move(sorted));
        // A token too short for a suggestion shows none: its order stays that of the scores.
        if (options.words_first && _length_policy(typed.normal_len, cfg).meets_suggestion_min()) words_first();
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
        if (_candidate_display_key(scored.front().candidate) == typed.surface_key) return;
        const auto is_word = [&](const std::string& candidate) {
            return engine._dictionary_words(split_ws(candidate)) ||
                   engine.learned->exact_pair_active(typed.clean, candidate);
        };
        std::vector<std::size_t> slots;
        std::vector<bool> word;
        slots.reserve(scored.size());
        word.reserve(scored.size());
        bool any_word = false;
        for (std::size_t i = 0; i < scored.size(); ++i) {
            if (_candidate_display_key(scored[i].candidate) == typed.surface_key) continue;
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
            if (_candidate_display_key(scored[i].candidate) != typed.surface_key) continue;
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
        if (typed_in_vocab || !engine.word_classes || scored.size() < 2 || typed.normal_len < 4) return;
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
        std::vector<SlipReading> readings;
        readings.reserve(scored.size());
        for (std::size_t i = 0; i < scored.size(); ++i) {
            const std::string& candidate = scored[i].candidate;
            if (_candidate_display_key(candidate) == typed.surface_key) continue;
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
        return std::all_of(words.begin(), words.end(), listed) && engine._dictionary_words(words);
    }

    // The candidate goes first, clearly ahead of the others at the stages where a space accepts it.
    void put_first(std::size_t index) {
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

    Decision decide();
};

Decision RealTimeEngine::analyze_token(std::string_view typed, const AnalyzeTokenOptions& options) {
    lexicon->maybe_reload_entities();
    learned->maybe_reload();
    const std::string clean = safe_token_clean(typed);
    if (clean.empty() || !is_wordish(clean)) return noop_decision(typed);
    // An elided word is judged by its letters after the particle, as if they were typed alone.
    if (const std::optional<LexiconStore::ElidedParts> elided = _elision_to_judge(clean)) {
        AnalyzeTokenOptions word_options = options;
        word_options.after_elision = true;
        return _with_elided_particle(_analyze_clean_token(elided->word, word_options), elided->particle);
    }
    return _analyze_clean_token(clean, options);
}

std::optional<LexiconStore::ElidedParts> RealTimeEngine::_elision_to_judge(std::string_view clean) const {
    std::optional<LexiconStore::ElidedParts> parts = lexicon->elided_parts(clean);
    if (!parts || cp_length(parts->word) < 3 || !is_wordish(parts->word)) return std::nullopt;
    if (lexicon->contains(clean) || lexicon->is_entity(token_surface(clean)) || learned->best_for(clean)) {
        return std::nullopt;
    }
    return parts;
}

Decision RealTimeEngine::_with_elided_particle(Decision decision, const std::string& particle) {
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
    TokenAnalysisRun run{.engine = *this, .cfg = cfg, .options = options, .stage = current_learning_stage()};
    run.now = options.now_ms ? *options.now_ms : now_ms();
    run.typed = TypedForms::of(clean);
    run.suggest_threshold = clamp(cfg.suggest_threshold + run.stage.suggest_delta, 0.05, 0.95);
    run.inline_threshold = clamp(cfg.inline_apply_threshold + run.stage.inline_apply_delta, 0.1, 0.98);
    run.observe();
    run.gather_pool();
    run.judge_typed_word();
    run.score_pool();
    run.order();
    run.weigh_common_slips();
    return run.decide();
}

Decision RealTimeEngine::TokenAnalysisRun::decide() {
    const LexiconStore& lexicon = *engine.lexicon;
    const std::string& clean = typed.clean;
    const std::string& T = typed.normal;
    const std::string_view stage_id = stage.stage_id;

    // Top candidate and runner-up.
    const CandidateScore* top = &scored.front();
    const bool preferred_is_top =
        preferred_surface && _candidate_display_key(top->candidate) == _candidate_display_key(*preferred_surface);
    const CandidateScore* runner_up = nullptr;
    for (std::size_t i = 1; i < scored.size(); ++i) {
        if (preferred_is_top && _candidate_display_key(scored[i].candidate) == typed.surface_key) continue;
        runner_up = &scored[i];
        break;
    }
    const CandidateScore* own = nullptr;
    for (const CandidateScore& entry : scored) {
        if (_candidate_display_key(entry.candidate) == typed.surface_key) {
            own = &entry;
            break;
        }
    }
    if (own == top && !typed_in_vocab) {
        if (auto rescue = engine._best_plausible_long_unknown_correction(clean, scored)) {
            runner_up = top;
            top = &scored[*rescue];
        } else {
            for (const CandidateScore& entry : scored) {
                if (normalized_token(entry.candidate) == T || !lexicon.contains(entry.candidate)) continue;
                if (typed.normal_len >= 4 && entry.similarity >= 0.72 &&
                    lexicon.word_score(entry.candidate) >= std::max(0.38, lexicon.word_score(clean) + 0.24) &&
                    entry.final_score >= top->final_score - 0.1) {
                    runner_up = top;
                    top = &entry;
                }
                break;
            }
        }
    }
    const double margin = top->final_score - (runner_up != nullptr ? runner_up->final_score : 0.0);
    std::vector<const CandidateScore*> effective{top};
    if (runner_up != nullptr && runner_up != top) effective.push_back(runner_up);
    for (const CandidateScore& entry : scored) {
        if (&entry != top && &entry != runner_up) effective.push_back(&entry);
    }

    // Confidence and length flags.
    const double S = top->similarity;
    const double E = top->error_score;
    const double Ls = top->learned_score;
    const double F = top->final_score;
    const std::string B = normalized_token(top->candidate);
    const std::int64_t b_len = cp_length(B);
    const double confidence = clamp(0.42 + 0.28 * top->valid_score + 0.2 * margin + 0.2 * Ls, 0.0, 1.0);
    const TokenLengthPolicy policy = _length_policy(typed.normal_len, cfg);
    const bool top_shorter = b_len < typed.normal_len;
    const bool top_non_extending = b_len <= typed.normal_len || !B.starts_with(T);
    const bool truncation_risk =
        continuation >= std::max(0.4, stage.extension_hold_min_continuation) && top_shorter;
    std::optional<std::string> suggestion;
    if (_candidate_display_key(top->candidate) != typed.surface_key) suggestion = top->candidate;
    const bool suggestion_in_vocab = lexicon.contains(top->candidate);
    const double suggestion_word_score = suggestion ? lexicon.word_score(top->candidate) : 0.0;
    const bool top_has_space = holds_space_after_trim(top->candidate);

    // Family support at the expert stage.
    FamilyMetrics family;
    double relax = 0.0;
    if (stage.is(StageRank::expert) && suggestion && !top_has_space) {
        const CorrectedTargetFamilyMetrics metrics =
            engine.learned->corrected_target_family_metrics(clean, top->candidate, now);
        family = FamilyMetrics{metrics.score, metrics.variant_support, metrics.close_support, metrics.best_closeness,
                               metrics.exact_count};
        relax = clamp(0.03 * std::max(0.0, family.variant_support - 2.0) +
                          0.04 * std::max(0.0, family.close_support - 1.0) +
                          0.24 * std::max(0.0, family.score - 0.5),
                      0.0, 0.16);
    }

    // Gate flags.
    const double suggest = suggest_threshold;
    const double inline_t = inline_threshold;
    const bool personal_up = stage.at_least(StageRank::personal);
    const bool mature_up = stage.at_least(StageRank::mature);
    bool mature_dominant_apply = false;
    bool surface_variant_apply = false;
    bool sim_dominant_apply = false;
    bool strong_unknown_apply = false;
    bool mature_sim_conf_apply = false;
    bool hold_extendable_form = false;
    if (suggestion) {
        mature_dominant_apply = mature_up && policy.meets_suggestion_min() &&
                                F >= std::max(inline_t - 0.1, suggest + 0.26) && margin >= 0.09 &&
                                confidence >= 0.72 && (S >= 0.84 || Ls >= 0.45 || E >= 0.48) && !truncation_risk;
        surface_variant_apply = personal_up && typed_in_vocab && suggestion_in_vocab && preferred_is_top &&
                                policy.meets_reinforced_suggestion_min() && B == T &&
                                _candidate_display_key(*suggestion) != typed.surface_key &&
                                F >= std::max(suggest + 0.12, inline_t - 0.14) && margin >= 0.06 &&
                                confidence >= 0.6;
        const bool personal = stage.is(StageRank::personal);
        sim_dominant_apply = personal_up && suggestion_in_vocab && policy.meets_reinforced_suggestion_min() &&
                             F >= std::max(suggest + 0.18, inline_t - 0.12) &&
                             margin >= (personal ? 0.12 : 0.09) && confidence >= (personal ? 0.76 : 0.72) &&
                             S >= (personal ? 0.9 : 0.84) && !truncation_risk;
        strong_unknown_apply = personal_up && !typed_in_vocab && suggestion_in_vocab && !top_has_space &&
                               policy.strong_unknown_window() && F >= 0.92 && confidence >= 0.76 && S >= 0.88 &&
                               margin >= 0.04 && !truncation_risk;
        mature_sim_conf_apply = mature_up && !typed_in_vocab && suggestion_in_vocab && !top_has_space &&
                                policy.meets_reinforced_suggestion_min() &&
                                F >= std::max(suggest + 0.12, inline_t - 0.16) && margin >= 0.08 &&
                                confidence >= 0.62 && S >= 0.83 && !truncation_risk;
        hold_extendable_form = own != nullptr && continuation >= stage.extension_hold_min_continuation &&
                               own->final_score >= F - stage.extension_hold_margin &&
                               policy.meets_reinforced_suggestion_min() && B != T && !B.starts_with(T);
    }
    const bool continuation_risk = truncation_risk || hold_extendable_form;

    // Lexical evidence and the expert-stage gate.
    const LexicalEvidence evidence = engine._build_lexical_evidence(
        clean, *top,
        LexicalEvidenceInputs{.effective_scored = &effective,
                              .candidate_channels = &channels,
                              .typed_in_vocab = typed_in_vocab,
                              .suggestion_in_vocab = suggestion_in_vocab,
                              .suggestion_word_score = suggestion_word_score,
                              .continuation_risk = continuation_risk});
    const std::string_view evidence_policy = _lexical_evidence_policy(stage_id);
    std::optional<std::string> phase5;
    if (suggestion) {
        phase5 = engine._phase5_can_auto_apply_top1(
            clean, ExpertGateInputs{.best = top,
                                    .suggestion = suggestion,
                                    .stage = &stage,
                                    .typed_in_vocab = typed_in_vocab,
                                    .suggestion_in_vocab = suggestion_in_vocab,
                                    .typed_length_policy = policy,
                                    .confidence = confidence,
                                    .margin = margin,
                                    .suggest_threshold = suggest,
                                    .inline_apply_threshold = inline_t,
                                    .suggestion_word_score = suggestion_word_score,
                                    .phase5_family_metrics = family,
                                    .phase5_support_relax = relax,
                                    .lexical_evidence = &evidence,
                                    .lexical_evidence_policy = evidence_policy});
    }

    // The ladder.
    std::string action;
    std::string reason;
    const auto set = [&](std::string a, std::string r) {
        action = std::move(a);
        reason = std::move(r);
    };
    if (suggestion) {
        if (!policy.meets_suggestion_min()) {
            if (phase5 && (*phase5 == "phase5_exact_pair" || *phase5 == "phase5_error_family")) {
                set("apply", *phase5);
            } else {
                set("wait", "short_prefix");
            }
        } else if (hold_extendable_form) {
            set(own->final_score >= F - 0.015 ? "keep" : "wait", "extendable_form_hold");
        } else if (phase5 && *phase5 == "phase5_feedback_hold") {
            set(F >= suggest ? "suggest" : "wait", "phase5_feedback_hold");
        } else if (phase5) {
            set("apply", *phase5);
        } else if (!typed_in_vocab && continuation >= 0.45 && policy.plausible_prefix_window() && top_non_extending) {
            set("wait", "plausible_prefix");
        } else if (Ls >= 0.55 && F >= suggest) {
            set("apply", "learned_correction");
        } else if (policy.meets_inline_apply_min() && F >= inline_t && E >= 0.55) {
            set("apply", "high_confidence_sequence");
        } else if (surface_variant_apply) {
            set("apply", "surface_variant_apply");
        } else if (strong_unknown_apply) {
            set("apply", "strong_unknown_top1");
        } else if (mature_sim_conf_apply) {
            set("apply", "mature_sim_conf_top1");
        } else if (sim_dominant_apply) {
            set("apply", "sim_dominant_top1");
        } else if (mature_dominant_apply) {
            set("apply", "mature_dominant_top1");
        } else if (F >= suggest) {
            set("suggest", "candidate_competition");
        } else if (std::abs(F) <= cfg.gray_zone) {
            set("wait", "gray_zone");
        } else {
            set("keep", "keep");
        }
    } else {
        const double own_support = std::max(observed_valid, hints.candidate_score(clean));
        if (typed_in_vocab && own_support >= 0.4) {
            set("keep", "keep");
        } else if (!typed_in_vocab && policy.meets_suggestion_min() && own_support < 0.48) {
            set("wait", "unknown_word_unconfirmed");
        } else if (observed_error >= suggest && policy.meets_suggestion_min()) {
            set("wait", "error_without_candidate");
        } else {
            set("keep", "keep");
        }
    }

    // Why the expert stage did not apply: the failed conditions of its similarity test.
    Json blockers = Json::array();
    if (stage.is(StageRank::expert) && suggestion && !phase5) {
        const auto fixed3 = [](double value) { return format_fixed(value, 3); };
        if (typed_in_vocab) blockers.push_back("source_valide");
        if (!suggestion_in_vocab) blockers.push_back("cible_hors_lexique");
        if (!policy.meets_reinforced_suggestion_min()) blockers.push_back("longueur_insuffisante");
        if (suggestion_word_score < 0.48) {
            blockers.push_back("lexique_cible=" + fixed3(suggestion_word_score) + "<0.480");
        }
        if (S < 0.68) blockers.push_back("sim=" + fixed3(S) + "<0.680");
        if (!(S >= 0.82 || is_adjacent_swap(clean, top->candidate) || _is_long_noisy_word_pair(T, B))) {
            blockers.push_back("forme_non_transposition_sim<0.820");
        }
        if (confidence < 0.55) blockers.push_back("conf=" + fixed3(confidence) + "<0.550");
        if (margin < 0.02) blockers.push_back("marge=" + fixed3(margin) + "<0.020");
        if (F < suggest + 0.06) blockers.push_back("score=" + fixed3(F) + "<" + fixed3(suggest + 0.06));
        if (E < 0.26) blockers.push_back("erreur=" + fixed3(E) + "<0.260");
    }

    const PairDecisionMetrics pair =
        suggestion ? engine.learned->pair_decision_metrics(clean, top->candidate) : PairDecisionMetrics{};

    Decision decision;
    decision.action = action;
    decision.typed = clean;
    decision.replacement = suggestion ? *suggestion : clean;
    decision.display = action == "apply" && suggestion ? top->candidate : clean;
    decision.suggestion = suggestion;
    decision.confidence = round4(confidence);
    decision.valid_score = round4(observed_valid);
    decision.error_score = round4(observed_error);
    decision.learned_score = round4(Ls);
    decision.final_score = round4(F);
    decision.reason = reason;
    const std::size_t visible = static_cast<std::size_t>(std::max<std::int64_t>(0, cfg.max_candidates));

    Json& d = decision.diagnostics;
    // Members are appended in place; room for all of them up front spares the copies of a growing object.
    d.get_ref<Json::object_t&>().reserve(30);
    json_append_member(d, "stage", stage.stage_id);
    json_append_member(d, "decision_action", action);
    json_append_member(d, "decision_reason", reason);
    json_append_member(d, "phase5_reason", phase5.value_or(""));
    json_append_member(d, "phase5_blockers", std::move(blockers));
    json_append_member(d, "typed_in_vocab", typed_in_vocab);
    json_append_member(d, "suggestion_in_vocab", suggestion_in_vocab);
    json_append_member(d, "suggestion_word_score", round6(suggestion_word_score));
    json_append_member(d, "margin", round6(margin));
    json_append_member(d, "runner_up_score", round6(runner_up != nullptr ? runner_up->final_score : 0.0));
    json_append_member(d, "continuation_score", round6(continuation));
    json_append_member(d, "continuation_risk", continuation_risk);
    json_append_member(d, "error_score", round6(E));
    json_append_member(d, "similarity", round6(S));
    json_append_member(d, "final_score", round6(F));
    json_append_member(d, "confidence", round6(confidence));
    json_append_member(d, "top_candidate", top->candidate);
    json_append_member(d, "raw_candidate_order",
                       candidate_texts(scored, visible, [](const CandidateScore& e) { return e.candidate; }));
    json_append_member(d, "effective_top_candidate", top->candidate);
    json_append_member(d, "effective_candidate_ranking",
                       candidate_texts(effective, visible, [](const CandidateScore* e) { return e->candidate; }));
    json_append_member(d, "decision_suggestion", suggestion.value_or(""));
    json_append_member(d, "top_is_source", _candidate_display_key(top->candidate) == typed.surface_key);
    json_append_member(d, "error_family", _error_family(clean, top->candidate));
    json_append_member(d, "family_score", round6(family.score));
    json_append_member(d, "family_variants", round_half_even(family.variant_support, 3));
    json_append_member(d, "exact_accepts", round_half_even(pair.decision_accept_count, 3));
    json_append_member(d, "auto_rejects", round_half_even(pair.auto_reject_count, 3));
    json_append_member(d, "lexical_evidence", _lexical_evidence_diagnostics(evidence));
    json_append_member(d, "lexical_evidence_policy", std::string(evidence_policy));
    json_append_member(d, "lexical_evidence_applied", phase5 && *phase5 == "lexical_evidence_strong");

    if (scored.size() > visible) scored.resize(visible);
    decision.candidates = std::move(scored);
    return decision;
}

}  // namespace morlisse
