// The evaluation stages of a word-boundary commit, in their fixed order: the lexical stage (a fresh analysis and the
// thirteen commit gates), the span stage (a learned rewrite of the last two or three tokens, else the repair of a
// false space) and the grammar stage (a French rule over the last one to three tokens, its policy and its exact
// execution). Each stage hands the next one an immutable record.
#include <algorithm>
#include <stdexcept>

#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/grammar/grammar_policy.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/language_context.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

using engine_detail::GrammarCommitEvaluation;
using engine_detail::GrammarTransition;
using engine_detail::LexicalCommitEvaluation;
using engine_detail::SpanCommitEvaluation;

namespace {

// How much more frequent (in Zipf points: ten times) the word two lexicon words make together must be than the
// rarer of them, for a space between them to count as false.
constexpr double FALSE_SPACE_MERGE_MIN_ZIPF_GAIN = 1.0;
// What a space typed inside a word costs its likelihood, in Zipf points: a rarer edit, as a space left out.
constexpr double SPACE_INSIDE_WORD_COST = 2.0;
// A Zipf value is the log of a word's frequency per billion words: the likelihood of two words in a row is the sum of
// their values less this.
constexpr double ZIPF_PER_BILLION = 9.0;

bool holds_space(std::string_view text) { return text.find(' ') != std::string_view::npos; }

// Exactly one space, neither first nor last.
bool one_inner_space(std::string_view text) {
    return std::count(text.begin(), text.end(), ' ') == 1 && !text.starts_with(' ') && !text.ends_with(' ');
}

// The fixed form is the typed word with only apostrophes or hyphens added (accents and letters as typed).
bool only_adds_apostrophe_or_hyphen(std::string_view typed, std::string_view fixed) {
    std::string bare = token_surface(fixed);
    const std::size_t before = bare.size();
    std::erase(bare, '\'');
    std::erase(bare, '-');
    return bare.size() < before && bare == token_surface(typed);
}

// `word` begins with the letters of `start` as typed (case aside, accents kept; apostrophes and hyphens skipped).
bool starts_with_letters_of(std::string_view word, std::string_view start) {
    const auto letters = [](std::string_view text) {
        std::string out = to_lower(normalize_apostrophes(text));
        std::erase(out, '\'');
        std::erase(out, '-');
        return out;
    };
    return letters(word).starts_with(letters(start));
}

// The committed text ends with these words, separated and followed by white space alone.
bool ends_with_words(std::string_view text, const std::vector<std::string>& words) {
    std::string_view rest = text;
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        const std::size_t white_start = engine_detail::trailing_white_space_start(rest);
        const std::size_t run_start = engine_detail::trailing_word_run_start(rest, white_start);
        if (run_start == white_start) return false;
        if (safe_token_clean(rest.substr(run_start, white_start - run_start)) != *word) return false;
        rest = rest.substr(0, run_start);
    }
    return true;
}

std::vector<std::string> candidate_words(const std::vector<CandidateScore>& candidates) {
    std::vector<std::string> words;
    words.reserve(candidates.size());
    for (const CandidateScore& entry : candidates) words.push_back(entry.candidate);
    return words;
}

}  // namespace

// ---- Lexical stage --------------------------------------------------------------------------------------------------

LexicalCommitEvaluation RealTimeEngine::_evaluate_lexical_commit(const EngineState& state, std::string_view raw_token,
                                                                 std::string_view delimiter, std::int64_t now_ms,
                                                                 const EngineConfig& cfg, bool after_elision) {
    if (!after_elision) {
        const auto elided = _elision_to_judge(raw_token);
        if (elided && elided->particle + elided->word == raw_token) {
            return _evaluate_elided_lexical_commit(state, *elided, delimiter, now_ms, cfg);
        }
    }
    LexicalCommitEvaluation ev;
    ev.decision = analyze_token(raw_token, {.now_ms = now_ms, .config = &cfg, .after_elision = after_elision});
    ev.typed_context = _typed_word_context(state.committed_text, raw_token, delimiter);
    const Decision& d = ev.decision;
    ev.stage = current_learning_stage();
    const double Tc = clamp(cfg.commit_apply_threshold + ev.stage.commit_apply_delta, 0.1, 0.98);
    const double Ts = clamp(cfg.suggest_threshold + ev.stage.suggest_delta, 0.05, 0.95);
    ev.commit_apply_threshold = Tc;
    ev.suggest_threshold = Ts;

    const std::optional<std::string>& S = d.suggestion;
    const bool has_S = S && !S->empty();
    ev.raw_in_vocab = lexicon->contains(raw_token) && _attested_misspelling(safe_token_clean(raw_token),
                                                                            candidate_words(d.candidates)) == 0.0;
    ev.raw_normal = normalized_token(raw_token);
    ev.length_policy = _length_policy(engine_detail::cp_length(ev.raw_normal), cfg);
    ev.suggestion_in_vocab = has_S && lexicon->contains(*S);
    const std::optional<std::string> explicit_form = lexicon->explicit_replacement(raw_token);
    ev.raw_word_score = lexicon->word_score(raw_token);
    ev.suggestion_word_score = lexicon->word_score(has_S ? std::string_view(*S) : std::string_view());

    const auto& c = d.candidates;
    ev.top_margin = c.size() >= 2 ? c[0].final_score - c[1].final_score : 0.0;
    ev.commit_top_margin = ev.top_margin;
    if (has_S && c.size() >= 2 && normalized_token(c[0].candidate) != ev.raw_normal) {
        for (std::size_t i = 1; i < c.size(); ++i) {
            if (normalized_token(c[i].candidate) == ev.raw_normal) continue;
            ev.commit_top_margin = c[0].final_score - c[i].final_score;
            break;
        }
    }
    // The typed non-word ranked first is no rival of the suggestion ranked after it: the suggestion's margin is also
    // read over the next candidate, and the larger of the two margins counts.
    if (has_S && !ev.raw_in_vocab && c.size() >= 3 && normalized_token(c[0].candidate) == ev.raw_normal &&
        normalized_token(c[1].candidate) == normalized_token(*S)) {
        for (std::size_t i = 2; i < c.size(); ++i) {
            if (normalized_token(c[i].candidate) == ev.raw_normal) continue;
            ev.commit_top_margin = std::max(ev.commit_top_margin, c[1].final_score - c[i].final_score);
            break;
        }
    }
    ev.top_similarity = c.empty() ? 0.0 : c[0].similarity;

    const double F = d.final_score;
    const double E = d.error_score;
    const double C = d.confidence;
    const double L = d.learned_score;
    const double m = ev.commit_top_margin;
    const double sim = ev.top_similarity;
    const double ws = ev.raw_word_score;
    const double ss = ev.suggestion_word_score;
    // A space and a mark that ends a word (",", ".", ":", ")", a new line) both end the word as typed: every gate that
    // fixes a word before a space fixes it before the mark too ("interddits." as "interddits "), and the mark keeps
    // its own gates. Only the split of the token into two words stays a repair made before a space (a list of names,
    // "lightgray,", is not two words). The empty delimiter flushes a word that may not be finished.
    const bool space = delimiter == " ";
    const bool word_ended = !delimiter.empty();
    const bool raw_in = ev.raw_in_vocab;
    // A misspelling the list holds passes the gates of non-words, and those of the list's rare words still: it may be
    // fixed more, never less, than when it counted as a word.
    const bool raw_listed = raw_in || lexicon->contains(raw_token);
    const bool sugg_in = ev.suggestion_in_vocab;
    const bool sugg_word = sugg_in && !holds_space(*S);
    const auto& policy = ev.length_policy;

    ev.strong_space_min_sim = policy.strong_space_min_similarity();
    ev.strong_space_margin_ok = c.size() < 2 || m >= 0.05;
    if (has_S) {
        const std::string entity_key = token_surface(*S);
        ev.suggestion_is_entity = !entity_key.empty() && lexicon->is_entity(entity_key);
    }
    ev.strong_space_word_ok = ss >= 0.62 || ev.suggestion_is_entity || (F >= 0.96 && C >= 0.78);

    if (has_S) {
        const auto& trace = state.suggestion_trace;
        const bool trace_suggests_S = trace && normalized_token(trace->suggested_seq) == normalized_token(*S);
        ev.unknown_word_commit = !space && !raw_in && sugg_in && policy.unknown_commit_window() && E >= 0.62 &&
                                 F >= std::max(Ts, Tc) && m >= 0.08 && C >= 0.62;
        ev.strong_typo_commit = !space && !raw_in && sugg_in && policy.general_commit_window() && sim >= 0.72 &&
                                E >= 0.2 && F >= std::max(Tc, Ts + 0.12) && m >= 0.07 && C >= 0.6;
        ev.rare_word_commit = !space && raw_listed && sugg_in && policy.general_commit_window() && sim >= 0.66 &&
                              F >= std::max(Tc, Ts + 0.12) && m >= 0.08 && C >= 0.6 && ws <= 0.38 && ss >= ws + 0.28;
        ev.short_valid_commit = !space && raw_listed && sugg_word && policy.short_commit_window() && sim >= 0.66 &&
                                E >= 0.16 && F >= std::max(Ts + 0.08, Tc - 0.02) && m >= 0.05 && C >= 0.58 &&
                                ws <= 0.42 && ss >= ws + 0.45;
        ev.short_typo_commit = !space && !raw_in && sugg_word && policy.short_commit_window() && sim >= 0.64 &&
                               F >= std::max(Ts + 0.08, Tc - 0.02) && m >= 0.05 && C >= 0.58 && ss >= 0.7;
        ev.common_short_word_commit = word_ended && sugg_word && policy.short_commit_window() && sim >= 0.66 &&
                                      F >= Ts && m >= 0.02 && C >= 0.6 && ss >= 0.74 &&
                                      ((!raw_in && E >= 0.68) || (raw_listed && ws <= 0.22 && ss >= ws + 0.4));
        ev.long_typo_commit = word_ended && !raw_in && sugg_word && policy.long_typo_window() && sim >= 0.82 &&
                              E >= 0.28 && F >= std::max(Tc + 0.02, Ts + 0.24) && m >= 0.07 && C >= 0.6 &&
                              ss >= 0.46;
        ev.split_space_commit = space && !raw_in && std::count(S->begin(), S->end(), ' ') == 1 &&
                                one_inner_space(trim_ws(*S)) &&
                                compact_token_key(*S) == compact_token_key(raw_token) && sim >= 0.98 &&
                                F >= std::max(Tc + 0.02, Ts + 0.28) && C >= 0.6;
        ev.noisy_long_word_commit = word_ended && !raw_in && sugg_word &&
                                    _is_long_noisy_word_pair(ev.raw_normal, normalized_token(*S)) && sim >= 0.64 &&
                                    m >= 0.01 && E >= 0.24 && F >= std::max(Tc - 0.16, Ts + 0.08) && C >= 0.58 &&
                                    ss >= 0.22;
        // Before a space only a fixed form that adds an apostrophe or a hyphen ("cest", "jai"): "ou" and "ca" are
        // words of their own there.
        ev.explicit_commit = explicit_form && (!space || only_adds_apostrophe_or_hyphen(raw_token, *explicit_form)) &&
                             normalized_token(*S) == normalized_token(*explicit_form) && F >= Ts && C >= 0.55;
        ev.stable_suggestion_commit = !space && sugg_in && trace_suggests_S &&
                                      trace->stable_count >= ev.stage.stable_count_required &&
                                      F >= std::max(Ts, Tc - 0.08) && m >= 0.05 && C >= 0.56 &&
                                      (raw_listed || L >= 0.24 || sim >= 0.74);
        ev.space_accept_commit = word_ended && sugg_in && policy.meets_suggestion_min() &&
                                 ev.stage.at_least(StageRank::personal) && trace_suggests_S &&
                                 normalized_token(trace->typed_seq) == ev.raw_normal &&
                                 now_ms - trace->ts_ms <= cfg.accept_learn_window_ms && F >= Ts && m >= 0.04 &&
                                 C >= 0.54 && (raw_listed || L >= 0.24 || sim >= 0.74);
        ev.space_strong_typo_commit = word_ended && !raw_in && sugg_in && !ev.stage.is(StageRank::cold_start) &&
                                      sim >= ev.strong_space_min_sim && ev.strong_space_margin_ok && E >= 0.55 &&
                                      F >= std::max(Tc - 0.02, Ts + 0.18) && C >= 0.66 && ev.strong_space_word_ok;
    }

    ev.feedback_hold = d.reason == "phase5_feedback_hold";
    const bool any_gate = ev.unknown_word_commit || ev.strong_typo_commit || ev.rare_word_commit ||
                          ev.short_valid_commit || ev.short_typo_commit || ev.common_short_word_commit ||
                          ev.long_typo_commit || ev.split_space_commit || ev.noisy_long_word_commit ||
                          ev.explicit_commit || ev.stable_suggestion_commit || ev.space_accept_commit ||
                          ev.space_strong_typo_commit;
    ev.should_apply = has_S && !ev.feedback_hold && (d.action == "apply" || L >= 0.5 || any_gate);
    _choose_lexical_commit_token(ev, raw_token);
    return ev;
}

void RealTimeEngine::_choose_lexical_commit_token(LexicalCommitEvaluation& ev, std::string_view raw_token) const {
    const std::optional<std::string>& S = ev.decision.suggestion;
    std::string token(raw_token);
    std::optional<std::string> restored = _missing_apostrophe(raw_token);
    // Beyond the lexicon's own restoration, a spelling without its apostrophe may as well be another word mistyped
    // (norne: norme, not n'orne): the elision must be the likeliest reading of the analysis' words.
    if (restored && restored != lexicon->missing_apostrophe_candidate(raw_token) &&
        _choose_correction(ev.decision, raw_token, *restored, std::nullopt).verdict !=
            engine_detail::CorrectionChoice::Verdict::write) {
        restored.reset();
    }
    if (ev.should_apply) {
        // A correction takes an accent away from the word as typed only when the accent was the error ("Cétait" is not
        // "cetait", "dérnier" is "dernier").
        if (_typed_accent_kept(raw_token, *S)) {
            ev.should_apply = false;
            ev.typed_accent_kept = true;
        } else if (const auto kept = _typed_text_guard(ev.typed_context, raw_token, *S)) {
            ev.should_apply = false;
            ev.typed_text_kept = std::string(*kept);
        } else {
            const engine_detail::CorrectionChoice choice = _choose_correction(ev.decision, raw_token, *S, restored);
            using Verdict = engine_detail::CorrectionChoice::Verdict;
            if (choice.verdict == Verdict::write) {
                token = *S;
            } else if (choice.verdict == Verdict::closer && !_typed_text_guard(ev.typed_context, raw_token, choice.closer)) {
                token = choice.closer;
                ev.closer_correction = true;
            } else {
                ev.should_apply = false;
                ev.typed_text_kept = "ambiguous_correction";
            }
        }
    }
    if (!ev.feedback_hold) {
        // An omitted apostrophe is restored only when no other word the analysis proposes is more likely: the
        // lexicon holds short noise tokens ("hta", "asn") that any elision stem would glue onto ("chta").
        if (restored) {
            const bool has_S = S && !S->empty();
            const bool same_as_S = has_S && normalized_token(*S) == normalized_token(*restored);
            const bool applied_already = ev.should_apply && same_as_S;
            const bool more_likely =
                !has_S || same_as_S || lexicon->dynamic_zipf(*restored) >= lexicon->dynamic_zipf(*S);
            // A suggestion as close to the typed word as the elision makes the elision a guess ("métre": mètre as
            // much as m'être).
            const bool as_close = has_S && !same_as_S &&
                                  engine_detail::typing_distance(raw_token, *S) <=
                                      engine_detail::typing_distance(raw_token, *restored);
            if (!applied_already && more_likely && as_close) ev.typed_text_kept = "ambiguous_correction";
            if (!applied_already && more_likely && !as_close) {
                if (const auto kept = _typed_text_guard(ev.typed_context, raw_token, *restored)) {
                    ev.typed_text_kept = std::string(*kept);
                } else {
                    token = *restored;
                    ev.should_apply = false;
                    ev.apostrophe_restored = true;
                }
            }
        }
    }
    // A token the dictionary lacks, typed without the accents of one far more frequent word (ca: ça, ete: été), is
    // that word from the stage on where a word's written form replaces it as typed: its accents are restored as an
    // apostrophe is, unless another word is as likely (pate: pâte or pâté).
    if (!ev.feedback_hold && !ev.should_apply && token == raw_token &&
        ev.stage.at_least(StageRank::personal)) {
        if (const std::optional<std::string> twin = _accent_twin(safe_token_clean(raw_token));
            twin && !_typed_text_guard(ev.typed_context, raw_token, *twin) &&
            _choose_correction(ev.decision, raw_token, *twin, restored).verdict ==
                engine_detail::CorrectionChoice::Verdict::write) {
            token = *twin;
            ev.accent_restored = true;
        }
    }
    ev.token_after_lexical = token == raw_token ? std::move(token) : engine_detail::keep_typed_case(raw_token, token);
}

LexicalCommitEvaluation RealTimeEngine::_evaluate_elided_lexical_commit(const EngineState& state,
                                                                        const LexiconStore::ElidedParts& elided,
                                                                        std::string_view delimiter,
                                                                        std::int64_t now_ms,
                                                                        const EngineConfig& cfg) {
    // The word is read after the text before the particle, with what the bubble offered for its letters.
    EngineState word_state;
    word_state.committed_text = state.committed_text;
    if (state.suggestion_trace) {
        const auto typed = lexicon->elided_parts(state.suggestion_trace->typed_seq);
        const auto suggested = lexicon->elided_parts(state.suggestion_trace->suggested_seq);
        if (typed && suggested) {
            word_state.suggestion_trace = *state.suggestion_trace;
            word_state.suggestion_trace->typed_seq = typed->word;
            word_state.suggestion_trace->suggested_seq = suggested->word;
        }
    }
    LexicalCommitEvaluation ev = _evaluate_lexical_commit(word_state, elided.word, delimiter, now_ms, cfg, true);
    if (ev.token_after_lexical != elided.word) {
        // The particle must still fit the word written (l'hôpital, never l'garage): the elided form is a word of
        // the dictionary. A capital on the particle inside a sentence marks a name (L'Oréal).
        const std::string written = normalize_apostrophes(elided.particle + ev.token_after_lexical);
        const bool fits = word_classes ? word_classes->knows(written) : lexicon->elided_word(written).has_value();
        const bool name = ev.typed_context.mid_sentence && to_lower(elided.particle) != elided.particle;
        if (!fits || name) {
            ev.token_after_lexical = elided.word;
            ev.should_apply = false;
            ev.closer_correction = false;
            ev.apostrophe_restored = false;
            ev.accent_restored = false;
            ev.typed_text_kept = name ? "typed_name_kept" : "elision_does_not_fit";
        }
    }
    ev.token_after_lexical.insert(0, elided.particle);
    ev.raw_normal = normalized_token(elided.particle + elided.word);
    ev.decision = _with_elided_particle(std::move(ev.decision), elided.particle);
    return ev;
}

// ---- Span stage -----------------------------------------------------------------------------------------------------

SpanCommitEvaluation RealTimeEngine::_evaluate_span_commit(const EngineState& state, std::string_view raw_token,
                                                           std::string_view raw_preview,
                                                           std::string_view token_after_lexical, std::int64_t now_ms,
                                                           const EngineConfig& cfg, const LearningStage& stage,
                                                           const engine_detail::TypedWordContext& typed_context) {
    SpanCommitEvaluation span;
    span.token_after_span = std::string(token_after_lexical);
    // Only the last two words can take part in a span: read them from the end of the raw text.
    const std::vector<std::string> previous_raw = last_tokens(state.raw_committed_text, 2);

    const auto stage_in_force = [&] { return stage; };
    if (const auto choice = learned_short_spans_.best(previous_raw, raw_preview, now_ms, stage_in_force)) {
        const LearnedShortSpanProposal* proposal = &choice->proposal;
        span.mode = proposal->mode;
        span.reason = proposal->reason;
        span.suggestion = proposal->corrected_seq;
        span.source_seq = proposal->source_seq;
        if (proposal->mode == SHORT_SPAN_MODE_APPLY) {
            // The words the span replaces must stand at the end of the corrected text as they were typed, with
            // only white space between them; a merge or punctuation in between makes the span a suggestion, so
            // that the rewrite can never cut other words.
            std::vector<std::string> before = split_ws(proposal->source_seq);
            if (!before.empty()) before.pop_back();
            if (ends_with_words(state.committed_text, before)) {
                span.rewrite_token_count = proposal->token_count;
                span.token_after_span = proposal->corrected_seq;
            } else {
                span.mode = std::string(SHORT_SPAN_MODE_SUGGEST);
                span.reason = "learned_short_span_" + std::string(SHORT_SPAN_MODE_SUGGEST);
            }
        }
        return span;
    }

    if (!state.committed_text.ends_with(' ') || !state.raw_committed_text.ends_with(' ')) return span;
    // The repair replaces the last committed word: it must be followed by white space alone.
    const std::optional<std::string> previous_committed =
        engine_detail::previous_token_before_white_space(state.committed_text);
    if (!previous_committed) return span;
    const std::string previous = previous_raw.empty() ? std::string() : safe_token_clean(previous_raw.back());
    const std::string current = safe_token_clean(raw_token);
    if (previous.empty() || current.empty() || engine_detail::cp_length(previous) < 2) return span;
    // Two halves of one word that a space split: joined whatever either half became at its own commit (fati gué:
    // fatigué, not fait gué).
    if (auto joined = _rejoined_split_word(state.committed_text, previous, current, *previous_committed,
                                           token_after_lexical, typed_context)) {
        span.token_after_span = engine_detail::keep_typed_case(previous, *joined);
        span.resegmented_space_pair = true;
        return span;
    }
    // A word the lexical stage already corrected, or a previous word its own commit corrected (l'utilisateur from
    // lutilisateur), is a whole word: no space is missing around it.
    if (token_after_lexical != raw_token || *previous_committed != previous) return span;
    if (engine_detail::cp_length(normalized_token(previous + current)) < 4) return span;
    const std::optional<double> previous_zipf = _typed_word_zipf(previous);
    const std::optional<double> current_zipf = _typed_word_zipf(current);
    const bool previous_typed_right = previous_zipf && bounded_zipf(*previous_zipf) >= 0.2;
    if (previous_typed_right && current_zipf && bounded_zipf(*current_zipf) >= 0.2) return span;
    if (!_plain_word(typed_context) || !_plain_previous_word(state.committed_text, previous)) return span;
    // Two words of the dictionary are glued only into a known word; no analysis rewrites them.
    const bool both_words = word_classes && word_classes->knows(previous) && word_classes->knows(current);
    std::optional<std::string> repaired = _best_false_space_resegment(previous, current, now_ms, cfg, !both_words);
    if (!repaired || repaired->empty()) return span;
    if (!holds_space(*repaired)) repaired = _marked_form(*repaired);
    const std::vector<std::string> words = split_ws(*repaired);
    if (words.size() == 1 && previous_zipf && current_zipf) {
        // Two words of the lexicon: glued only into a word clearly more frequent than the rarer of the two
        // ("alé a" is not "aléa").
        const double rarer = std::min(*previous_zipf, *current_zipf);
        if (lexicon->zipf(words.front()) < rarer + FALSE_SPACE_MERGE_MIN_ZIPF_GAIN) return span;
    }
    // The repair may move the space or correct the second word, never replace a first word typed right
    // ("Je narrive" is not "jean arrive").
    const bool previous_is_word = previous_typed_right || (word_classes && word_classes->knows(previous));
    if (words.size() == 2 && previous_is_word && !same_surface_form(words.front(), previous)) {
        return span;
    }
    // Glued into one word, the first word's letters stay as typed ("de passser" is no "dépasser").
    if (words.size() == 1 && !starts_with_letters_of(words.front(), previous)) return span;
    std::string joined_words;
    for (const std::string& word : words) joined_words += word;
    if (engine_detail::removes_typed_accent(previous + current, joined_words) ||
        engine_detail::drops_typed_accent(previous + current, joined_words)) {
        return span;
    }
    // A second word that an elision explains keeps its letters: the lexical stage has weighed that reading on its own
    // ("Cela naffecte" is no "Cela affecte").
    if (words.size() == 2 && same_surface_form(words.front(), previous) &&
        !engine_detail::only_accents_differ(current, words.back()) && _missing_apostrophe(current)) {
        return span;
    }
    if (!_false_space_repair_allowed(previous, current, typed_context, *repaired)) return span;
    // A first word corrected through the next one gives way to a word that differs from it by accents or an
    // apostrophe alone (dautre: d'autre rather than autre).
    if (words.size() == 2 && !same_surface_form(words.front(), previous) &&
        normalized_token(words.front() + words.back()) != normalized_token(previous + current)) {
        const Decision alone = analyze_token(previous, {.now_ms = now_ms, .config = &cfg});
        const engine_detail::CorrectionChoice choice =
            _choose_correction(alone, previous, words.front(), _missing_apostrophe(previous));
        if (choice.verdict == engine_detail::CorrectionChoice::Verdict::closer) return span;
    }
    // A repair that leaves one word as typed and only gives the other one accents must be the reading the lexical
    // stage would choose (cadree de: cadre as much as cadrée, so neither).
    if (words.size() == 2 && same_surface_form(words.front(), previous) != same_surface_form(words.back(), current)) {
        const bool first = !same_surface_form(words.front(), previous);
        const std::string& typed_word = first ? previous : current;
        const std::string& written = first ? words.front() : words.back();
        if (engine_detail::only_accents_differ(typed_word, written)) {
            const Decision alone = analyze_token(typed_word, {.now_ms = now_ms, .config = &cfg});
            const engine_detail::CorrectionChoice choice =
                _choose_correction(alone, typed_word, written, _missing_apostrophe(typed_word));
            if (choice.verdict != engine_detail::CorrectionChoice::Verdict::write) return span;
        }
    }
    // Each word keeps the capitals of the word typed in its place.
    if (words.size() == 2) {
        span.token_after_span = engine_detail::keep_typed_case(previous, words[0]) + " " +
                                engine_detail::keep_typed_case(current, words[1]);
    } else {
        span.token_after_span = engine_detail::keep_typed_case(previous, *repaired);
    }
    span.resegmented_space_pair = true;
    return span;
}

std::optional<std::string> RealTimeEngine::_rejoined_split_word(std::string_view committed, std::string_view previous,
                                                                std::string_view current,
                                                                std::string_view previous_written,
                                                                std::string_view current_written,
                                                                const engine_detail::TypedWordContext& typed_context) const {
    if (!word_classes) return std::nullopt;
    // Two words typed right stay two words (pour tant, en suite).
    if (word_classes->knows(previous) && word_classes->knows(current)) return std::nullopt;
    // The word has the letters and accents typed; only an apostrophe or a hyphen may join the halves (aujourd'hui).
    const std::string typed = safe_token_clean(std::string(previous) + std::string(current));
    std::string word = typed;
    if (!word_classes->knows(typed)) {
        if (!lexicon->contains(typed)) return std::nullopt;
        word = _marked_form(typed);
        if (!only_adds_apostrophe_or_hyphen(typed, word)) return std::nullopt;
    }
    if (!_typed_word_zipf(word) || !word_classes->knows(word)) return std::nullopt;
    // Neither half is a name, code or marked; a half that reads as English (to, it) is still half of a French word.
    const engine_detail::TypedWordContext previous_context =
        _typed_word_context(engine_detail::without_last_token(committed), previous, " ");
    for (const engine_detail::TypedWordContext* context : {&typed_context, &previous_context}) {
        if (_written_as_name_or_code(*context) || context->edge_marks) return std::nullopt;
    }
    // An English function word beside another English word, or an English stretch, stays English (so if is no
    // "soif"; to mbant is "tombant").
    const auto english = [&](std::string_view word) { return english_words && english_words->knows(word); };
    const auto function_word = [](std::string_view word) { return is_english_function_word(to_lower(word)); };
    if ((function_word(previous) && english(current)) || (english(previous) && function_word(current))) {
        return std::nullopt;
    }
    if (reads_as_english(previous_context.words_before, word_classes.get(), english_words.get())) return std::nullopt;
    // Likelihoods in Zipf points: the word with a space typed inside it, against the two words as they were
    // committed, each with the cost of its own correction (a pair of words is as rare as the product of the two).
    const auto written_zipf = [&](std::string_view typed_half, std::string_view written) {
        const std::string clean = safe_token_clean(written);
        return lexicon->rarest_word_zipf(clean) - typing_error_cost(typed_half, clean);
    };
    const double as_one_word = lexicon->rarest_word_zipf(word) - SPACE_INSIDE_WORD_COST;
    const double as_two_words = written_zipf(previous, previous_written) + written_zipf(current, current_written) -
                                ZIPF_PER_BILLION;
    if (as_one_word < as_two_words + FALSE_SPACE_MERGE_MIN_ZIPF_GAIN) return std::nullopt;
    return word;
}

std::optional<double> RealTimeEngine::_typed_word_zipf(std::string_view token) const {
    if (lexicon->contains(token)) return lexicon->zipf(token);
    if (auto word = lexicon->elided_word(token)) return lexicon->zipf(*word);
    return std::nullopt;
}

std::optional<std::string> RealTimeEngine::_best_false_space_resegment(std::string_view previous,
                                                                       std::string_view current, std::int64_t now_ms,
                                                                       const EngineConfig& cfg, bool analyse) {
    const std::string merged = safe_token_clean(std::string(previous) + std::string(current));
    const std::string key = normalized_token(merged);
    if (engine_detail::cp_length(key) < 4) return std::nullopt;
    const std::string merged_compact = compact_token_key(merged);

    // A known word.
    std::string surface = lexicon->attested_surface_variant(merged).value_or(lexicon->canonical(merged));
    if (lexicon->contains(surface) && similarity_ratio(merged_compact, compact_token_key(surface)) >= 0.96 &&
        lexicon->word_score(surface) >= 0.2) {
        return surface;
    }
    // A direct merge of the two tokens.
    if (auto direct = lexicon->direct_merge_candidate(previous, current)) {
        if (similarity_ratio(merged_compact, compact_token_key(*direct)) >= 0.86 &&
            lexicon->word_score(*direct) >= 0.24) {
            return direct;
        }
    }

    if (!analyse) return std::nullopt;
    // What the analysis of the merged text proposes, its candidates in the order of their scores: the merged text
    // is no token the bubble shows, and a split of words put before a reading that scores higher is no likelier.
    const Decision M = analyze_token(merged, {.now_ms = now_ms, .config = &cfg, .words_first = false});
    std::string suggestion = M.suggestion ? safe_token_clean(*M.suggestion) : std::string();
    const CandidateScore* raw_self = nullptr;
    const CandidateScore* best_split = nullptr;
    for (const CandidateScore& entry : M.candidates) {
        if (raw_self == nullptr && normalized_token(entry.candidate) == key) raw_self = &entry;
        if (best_split == nullptr && one_inner_space(entry.candidate) &&
            compact_token_key(entry.candidate) == merged_compact) {
            best_split = &entry;
        }
    }
    bool rescued = false;
    if (suggestion.empty() && raw_self != nullptr && best_split != nullptr && best_split->similarity >= 0.98 &&
        best_split->valid_score >= raw_self->valid_score + 0.14 &&
        best_split->final_score >= std::max(cfg.commit_apply_threshold, cfg.suggest_threshold + 0.14) &&
        raw_self->final_score - best_split->final_score <= 0.02) {
        suggestion = safe_token_clean(best_split->candidate);
        rescued = true;
    }
    if (suggestion.empty()) return std::nullopt;

    const CandidateScore* best = M.candidates.empty() ? nullptr : &M.candidates[0];
    const CandidateScore* second = M.candidates.size() >= 2 ? &M.candidates[1] : nullptr;
    if (best_split != nullptr && _candidate_display_key(best_split->candidate) == _candidate_display_key(suggestion)) {
        best = best_split;
        second = nullptr;
        for (const CandidateScore& entry : M.candidates) {
            if (&entry != best_split) {
                second = &entry;
                break;
            }
        }
    }
    const double margin = best != nullptr && second != nullptr ? best->final_score - second->final_score : 0.0;
    const double best_score = best != nullptr ? best->final_score : M.final_score;
    const double best_similarity = best != nullptr ? best->similarity : 0.0;

    if (holds_space(trim_ws(suggestion))) {
        if (rescued) return best_split->candidate;
        if (best_score >= std::max(cfg.commit_apply_threshold, cfg.suggest_threshold + 0.18) &&
            best_similarity >= 0.78 && M.confidence >= 0.62 && margin >= 0.06 &&
            std::count(suggestion.begin(), suggestion.end(), ' ') == 1) {
            return suggestion;
        }
        return std::nullopt;
    }
    if (suggestion != merged &&
        best_score >= std::max(cfg.commit_apply_threshold, cfg.suggest_threshold + 0.16) &&
        best_similarity >= 0.82 && M.confidence >= 0.62 && margin >= 0.04 && lexicon->word_score(suggestion) >= 0.2) {
        return suggestion;
    }
    return std::nullopt;
}

// ---- Grammar stage --------------------------------------------------------------------------------------------------

GrammarCommitEvaluation RealTimeEngine::_evaluate_grammar_commit(const EngineState& state,
                                                                 std::string_view raw_preview,
                                                                 std::string_view token_after_span,
                                                                 const SpanCommitEvaluation& span,
                                                                 const LearningStage& stage,
                                                                 const EngineConfig& cfg) const {
    GrammarCommitEvaluation grammar;
    grammar.token_after_grammar = std::string(token_after_span);
    const std::string_view committed = state.committed_text;
    const std::size_t white_start = engine_detail::trailing_white_space_start(committed);
    const bool ends_with_word = engine_detail::trailing_word_run_start(committed, white_start) != white_start;
    if (!cfg.enable_grammar || span.mode || span.resegmented_space_pair ||
        holds_space(safe_token_clean(token_after_span)) || !ends_with_word) {
        return grammar;
    }
    // After a word, a capital marks a name (la Saint Tib) or an acronym: the grammar leaves it as typed.
    if (engine_detail::typed_case(token_after_span) != engine_detail::TypedCase::lower) return grammar;
    const GrammarPreviousTokens previous = grammar_previous_tokens(committed);
    if (previous.previous.empty()) return grammar;
    if (!word_classes) {
        grammar.word_classes_missing = !word_classes_missing_reported_.exchange(true);
        return grammar;
    }
    // French rules say nothing of an English stretch, whose words reach across punctuation (Therefore, a user).
    if (grammar_in_english_stretch(committed, token_after_span, word_classes.get(), english_words.get())) {
        return grammar;
    }
    grammar.proposal =
        suggest_grammar_proposal(previous.previous, token_after_span, *lexicon, word_classes.get(), previous.earlier());
    if (!grammar.proposal) return grammar;
    GrammarExecutionContext context =
        _grammar_execution_context(*grammar.proposal, state, token_after_span, raw_preview);
    grammar.decision = evaluate_grammar_proposal(stage.stage_id, *grammar.proposal);
    grammar.rewrite_result =
        apply_grammar_rewrite(state.committed_text, state.raw_committed_text, *grammar.decision, context);
    grammar.raw_source_span = std::move(context.raw_source_span);
    if (grammar.rewrite_result->applied) {
        grammar.token_after_grammar = grammar.proposal->replacement_span;
        grammar.transition = _prepare_grammar_commit(*grammar.rewrite_result);
    }
    return grammar;
}

GrammarExecutionContext RealTimeEngine::_grammar_execution_context(const GrammarProposal& proposal,
                                                                   const EngineState& state,
                                                                   std::string_view current_token,
                                                                   std::string_view raw_current_token) {
    GrammarExecutionContext context;
    context.expected_committed_text = state.committed_text;
    context.expected_raw_committed_text = state.raw_committed_text;
    context.current_token = std::string(current_token);
    context.raw_current_token = std::string(raw_current_token);
    context.raw_source_span =
        grammar_raw_source_span(state.raw_committed_text, raw_current_token, proposal.source_token_count);
    return context;
}

GrammarTransition RealTimeEngine::_prepare_grammar_commit(const GrammarRewriteResult& result) {
    if (!result.applied) throw std::invalid_argument("cannot commit a rejected grammar rewrite");
    std::string kind;
    if (result.source_token_count == 2) kind = "grammar_rewrite_2";
    if (result.source_token_count == 3) kind = "grammar_rewrite_3";
    return GrammarTransition{result.committed_text, result.raw_committed_text, std::move(kind)};
}

void RealTimeEngine::_apply_grammar_commit(EngineState& state, const GrammarTransition& transition) {
    engine_detail::install_commit_texts(state, transition.committed_text, transition.raw_committed_text,
                                        transition.boundary_rewrite);
}

}  // namespace morlisse
