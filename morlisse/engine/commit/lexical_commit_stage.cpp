// The lexical stage of a word-boundary commit: the analysis of the token as typed, what its gates read, and the token
// the stage commits.
#include "morlisse/engine/commit/lexical_commit_stage.hpp"

#include <algorithm>
#include <vector>

#include "morlisse/engine/analysis_ladder.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// The stage's thresholds: the configuration's, moved by the learning stage, within these bounds.
constexpr double MIN_COMMIT_THRESHOLD = 0.1;
constexpr double MAX_COMMIT_THRESHOLD = 0.98;

std::vector<std::string> candidate_words(const std::vector<CandidateScore>& candidates) {
    std::vector<std::string> words;
    words.reserve(candidates.size());
    for (const CandidateScore& entry : candidates) words.push_back(entry.candidate);
    return words;
}

// The first candidate after `from` that is not the typed token itself, or nothing.
const CandidateScore* first_rival(const std::vector<CandidateScore>& candidates, std::size_t from,
                                  std::string_view raw_normal) {
    for (std::size_t i = from; i < candidates.size(); ++i) {
        if (normalized_token(candidates[i].candidate) != raw_normal) return &candidates[i];
    }
    return nullptr;
}

// The margin the gates read: the top candidate's lead over the first candidate that is not the typed token. A typed
// non-word ranked first is no rival of the suggestion ranked after it: the suggestion's lead over the next candidate
// counts too, and the larger of the two leads.
double commit_margin(const std::vector<CandidateScore>& candidates, double top_margin, std::string_view raw_normal,
                     const std::optional<std::string>& suggestion, bool has_suggestion, bool typed_in_vocab) {
    double margin = top_margin;
    if (has_suggestion && candidates.size() >= 2 && normalized_token(candidates[0].candidate) != raw_normal) {
        if (const CandidateScore* rival = first_rival(candidates, 1, raw_normal)) {
            margin = candidates[0].final_score - rival->final_score;
        }
    }
    if (has_suggestion && !typed_in_vocab && candidates.size() >= 3 &&
        normalized_token(candidates[0].candidate) == raw_normal &&
        normalized_token(candidates[1].candidate) == normalized_token(*suggestion)) {
        if (const CandidateScore* rival = first_rival(candidates, 2, raw_normal)) {
            margin = std::max(margin, candidates[1].final_score - rival->final_score);
        }
    }
    return margin;
}

}  // namespace

LexicalCommitEvaluation LexicalCommitStage::evaluate(const EngineState& state, std::string_view raw_token,
                                                     std::string_view delimiter, std::int64_t now_ms,
                                                     const EngineConfig& cfg) const {
    const auto elided = analysis_.elision_to_judge(raw_token);
    if (elided && elided->particle + elided->word == raw_token) {
        return evaluate_elided(state, *elided, delimiter, now_ms, cfg);
    }
    LexicalCommitEvaluation lexical;
    lexical.decision = analysis_.analysis_at_commit(state, raw_token, now_ms, cfg);
    return evaluate_word(std::move(lexical), state.committed_text, state.suggestion_trace, raw_token, delimiter, {},
                         cfg);
}

LexicalCommitEvaluation LexicalCommitStage::evaluate_word(LexicalCommitEvaluation lexical, std::string_view committed,
                                                          const std::optional<SuggestionTrace>& trace,
                                                          std::string_view raw_token, std::string_view delimiter,
                                                          std::string_view particle, const EngineConfig& cfg) const {
    lexical.typed_context = judges_.typed_word_context(committed, raw_token, delimiter);
    lexical.typed_context.particle = to_lower(normalize_apostrophes(particle));
    lexical.typed_context.phrase_before = grammar_previous_tokens(committed);
    lexical.stage = analysis_.learning_stage();
    read_gates(lexical, trace, raw_token, delimiter, cfg);
    lexical.gates = lexical.readings.open_gates();
    lexical.feedback_hold = lexical.decision.reason == AnalysisReason::phase5_feedback_hold;
    lexical.should_apply = lexical.readings.has_suggestion && !lexical.feedback_hold &&
                           (analysis_applies(lexical.decision.action) ||
                            learned_pair_applies(lexical.decision.learned_score) || lexical.gates.any());
    choose_token(lexical, raw_token);
    return lexical;
}

void LexicalCommitStage::read_gates(LexicalCommitEvaluation& lexical, const std::optional<SuggestionTrace>& trace,
                                    std::string_view raw_token, std::string_view delimiter,
                                    const EngineConfig& cfg) const {
    const LexiconStore& lexicon = sources_.lexicon;
    const Decision& analysis = lexical.decision;
    const std::vector<CandidateScore>& candidates = analysis.candidates;
    const std::optional<std::string>& suggestion = analysis.suggestion;
    LexicalGateReadings& readings = lexical.readings;
    readings.commit_threshold = clamp(cfg.commit_apply_threshold + lexical.stage.commit_apply_delta,
                                      MIN_COMMIT_THRESHOLD, MAX_COMMIT_THRESHOLD);
    readings.suggest_threshold = stage_suggest_threshold(cfg, lexical.stage);

    readings.has_suggestion = suggestion && !suggestion->empty();
    const bool typed_in_list = lexicon.contains(raw_token);
    readings.typed_in_vocab =
        typed_in_list && judges_.attested_misspelling(lexical.typed_context.clean, candidate_words(candidates)) == 0.0;
    const std::string raw_normal = normalized_token(raw_token);
    readings.length_policy = token_length_policy(cp_length(raw_normal), cfg);
    readings.suggestion_in_vocab = readings.has_suggestion && lexicon.contains(*suggestion);
    readings.typed_word_score = lexicon.word_score(raw_token);
    readings.suggestion_word_score =
        lexicon.word_score(readings.has_suggestion ? std::string_view(*suggestion) : std::string_view());

    lexical.top_margin = candidates.size() >= 2 ? candidates[0].final_score - candidates[1].final_score : 0.0;
    readings.margin = commit_margin(candidates, lexical.top_margin, raw_normal, suggestion, readings.has_suggestion,
                                    readings.typed_in_vocab);
    readings.similarity = candidates.empty() ? 0.0 : candidates[0].similarity;
    readings.final_score = analysis.final_score;
    readings.error_score = analysis.error_score;
    readings.confidence = analysis.confidence;
    readings.learned_score = analysis.learned_score;

    // A space and a mark that ends a word (",", ".", ":", ")", a new line) both end the word as typed: every gate that
    // fixes a word before a space fixes it before the mark too ("interddits." as "interddits "), and the mark keeps
    // its own gates. Only the split of the token into two words stays a repair made before a space (a list of names,
    // "lightgray,", is not two words). The empty delimiter flushes a word that may not be finished.
    readings.at_space = delimiter == " ";
    readings.word_ended = !delimiter.empty();
    // A misspelling the list holds passes the gates of non-words, and those of the list's rare words still: it may be
    // fixed more, never less, than when it counted as a word.
    readings.typed_listed = typed_in_list;
    readings.suggestion_single_word = readings.suggestion_in_vocab && !holds_space(*suggestion);

    readings.strong_space_min_similarity = readings.length_policy.strong_space_min_similarity();
    readings.strong_space_margin_ok = strong_space_margin_clears(candidates.size(), readings.margin);
    if (readings.has_suggestion) {
        const std::string entity_key = token_surface(*suggestion);
        lexical.suggestion_is_entity = !entity_key.empty() && lexicon.is_entity(entity_key);
    }
    readings.strong_space_word_ok = strong_space_word_fits(readings.suggestion_word_score, lexical.suggestion_is_entity,
                                                           readings.final_score, readings.confidence);
    if (readings.has_suggestion) {
        read_suggestion_facts(readings, trace, raw_token, raw_normal, *suggestion, lexical.stage);
    }
}

void LexicalCommitStage::read_suggestion_facts(LexicalGateReadings& readings,
                                               const std::optional<SuggestionTrace>& trace, std::string_view raw_token,
                                               std::string_view raw_normal, const std::string& suggestion,
                                               const LearningStage& stage) const {
    const std::optional<std::string> fixed_form = sources_.lexicon.explicit_replacement(raw_token);
    const std::string suggestion_normal = normalized_token(suggestion);
    const bool trace_suggests = trace && normalized_token(trace->suggested_seq) == suggestion_normal;
    readings.splits_typed_letters = std::count(suggestion.begin(), suggestion.end(), ' ') == 1 &&
                                    one_inner_space(trim_ws(suggestion)) &&
                                    compact_token_key(suggestion) == compact_token_key(raw_token);
    readings.long_noisy_pair = long_noisy_word_pair(raw_normal, suggestion_normal);
    // Before a space only a fixed form that adds an apostrophe or a hyphen ("cest", "jai"): "ou" and "ca" are words
    // of their own there.
    readings.fixed_form_suggested = fixed_form &&
                                    (!readings.at_space || only_adds_apostrophe_or_hyphen(raw_token, *fixed_form)) &&
                                    suggestion_normal == normalized_token(*fixed_form);
    readings.steady_in_bubble = trace_suggests && trace->stable_count >= stage.stable_count_required;
    // Typing on accepts the suggestion shown for this very token however long the user paused first: a pause before
    // the boundary never changes what it writes.
    readings.accepted_by_boundary = stage.at_least(StageRank::personal) && trace_suggests &&
                                    normalized_token(trace->typed_seq) == raw_normal;
    readings.beyond_cold_start = !stage.is(StageRank::cold_start);
}

// ---- The token the stage commits ----------------------------------------------------------------------------------

void LexicalCommitStage::choose_token(LexicalCommitEvaluation& lexical, std::string_view raw_token) const {
    std::string token(raw_token);
    if (!lexical.feedback_hold && write_likeliest_reading(lexical, raw_token, token)) {
        lexical.token_after_lexical = keep_typed_case(raw_token, token);
        return;
    }
    const std::optional<std::string> restored = restorable_apostrophe(lexical, raw_token);
    if (lexical.should_apply) write_suggestion(lexical, raw_token, restored, token);
    if (lexical.should_apply && token != raw_token) hold_accent_variant(lexical, raw_token, token);
    if (!lexical.feedback_hold && restored) write_restored_apostrophe(lexical, raw_token, *restored, token);
    // A token the dictionary lacks, typed without the accents of one far more frequent word (ca: ça, ete: été), is
    // that word from the stage on where a word's written form replaces it as typed: its accents are restored as an
    // apostrophe is, unless another word is as likely (pate: pâte or pâté).
    if (!lexical.feedback_hold && !lexical.should_apply && token == raw_token &&
        lexical.stage.at_least(StageRank::personal)) {
        write_accent_twin(lexical, raw_token, restored, token);
    }
    lexical.token_after_lexical = token == raw_token ? std::move(token) : keep_typed_case(raw_token, token);
}

bool LexicalCommitStage::write_likeliest_reading(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                                 std::string& token) const {
    // From the last stage on, a token no word explains as well as its likeliest reading is that word mistyped,
    // whatever the typed letters scored; every guard on what a commit may write still holds.
    if (!lexical.stage.is(StageRank::expert)) return false;
    if (const std::optional<std::string> english = likeliest_.english_word_without_accents(lexical.typed_context)) {
        token = *english;
        lexical.likeliest_reading = true;
        return true;
    }
    const std::optional<std::string> likeliest = likeliest_.of(lexical.typed_context, lexical.decision);
    if (!likeliest || judges_.typed_accent_kept(raw_token, *likeliest) ||
        typed_text_kept(lexical.typed_context, raw_token, *likeliest) ||
        judges_.verb_expected_after_subject(lexical.typed_context, *likeliest) ||
        judges_.cannot_follow_determiner(lexical.typed_context, *likeliest)) {
        return false;
    }
    token = *likeliest;
    lexical.likeliest_reading = true;
    return true;
}

bool LexicalCommitStage::typed_text_kept(const TypedWordContext& context, std::string_view raw_token,
                                         const std::string& likeliest) const {
    // The guard on what was typed holds, but for an English word French lists lack in a French sentence: a finger's
    // slip from the French word that is plainly its likeliest reading, it is that word mistyped (la valuer: valeur).
    const std::optional<CommitVeto> veto = judges_.typed_text_guard(context, raw_token, likeliest);
    return veto && !(veto == CommitVeto::typed_token && likeliest_.mistyped_english_word(context, likeliest));
}

void LexicalCommitStage::hold_accent_variant(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                             std::string& token) const {
    // The same letters with other accents are one reading among those one error away: before the last stage, where
    // the likeliest is written instead, a likelier other word (differend: différent, not différend) keeps the token
    // as typed. A wrong word costs the user more than a typing error left.
    if (lexical.stage.is(StageRank::expert) || !only_accents_differ(raw_token, token) || holds_space(token)) return;
    const std::optional<std::string> likeliest = likeliest_.of(lexical.typed_context, lexical.decision);
    if (!likeliest || candidate_display_key(*likeliest) == candidate_display_key(token)) return;
    token = std::string(raw_token);
    lexical.should_apply = false;
    lexical.typed_text_kept = CommitVeto::ambiguous_correction;
}

std::optional<std::string> LexicalCommitStage::restorable_apostrophe(const LexicalCommitEvaluation& lexical,
                                                                     std::string_view raw_token) const {
    // The restoration of missing_apostrophe, its two sources apart: the lexicon's own restoration stands. Beyond it,
    // a spelling without its apostrophe may as well be another word mistyped (norne: norme, not n'orne): the elision
    // must be the likeliest reading of the analysis' words.
    if (lexical.typed_context.day_abbreviation) return std::nullopt;
    if (auto listed = sources_.lexicon.missing_apostrophe_candidate(raw_token)) return listed;
    std::optional<std::string> restored = judges_.lost_apostrophe(lexical.typed_context.clean);
    if (restored && judges_.choose_correction(lexical.decision, raw_token, *restored, std::nullopt).verdict !=
                        CorrectionChoice::Verdict::write) {
        restored.reset();
    }
    return restored;
}

void LexicalCommitStage::write_suggestion(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                          const std::optional<std::string>& restored, std::string& token) const {
    const std::string& suggestion = *lexical.decision.suggestion;
    // A correction takes an accent away from the word as typed only when the accent was the error ("Cétait" is not
    // "cetait", "dérnier" is "dernier").
    if (judges_.typed_accent_kept(raw_token, suggestion)) {
        lexical.should_apply = false;
        lexical.typed_accent_kept = true;
        return;
    }
    if (const auto kept = judges_.typed_text_guard(lexical.typed_context, raw_token, suggestion)) {
        lexical.should_apply = false;
        lexical.typed_text_kept = *kept;
        return;
    }
    const CorrectionChoice choice = judges_.choose_correction(lexical.decision, raw_token, suggestion, restored);
    using Verdict = CorrectionChoice::Verdict;
    if (choice.verdict == Verdict::write) {
        token = suggestion;
    } else if (choice.verdict == Verdict::closer &&
               !judges_.typed_text_guard(lexical.typed_context, raw_token, choice.closer)) {
        token = choice.closer;
    } else {
        lexical.should_apply = false;
        lexical.typed_text_kept = CommitVeto::ambiguous_correction;
        return;
    }
    // Whichever word was chosen, after a subject pronoun it must be one that can follow it. The candidates hold one
    // written form of a word's letters, and a participle there may stand for the present form of the same letters
    // (tu prépaers: préparés for prépares); else the word stays as typed.
    if (judges_.verb_expected_after_subject(lexical.typed_context, token)) {
        const std::string present = present_participle_alternate(token);
        if (!present.empty() && sources_.lexicon.contains(present) &&
            !judges_.verb_expected_after_subject(lexical.typed_context, present) &&
            !judges_.typed_text_guard(lexical.typed_context, raw_token, present)) {
            token = present;
            return;
        }
        token = std::string(raw_token);
        lexical.should_apply = false;
        lexical.typed_text_kept = CommitVeto::no_verb_after_subject;
        return;
    }
    // Nor is a word written right after a determiner one that never follows it (sur le qaui: not qui): the
    // correction goes to the best candidate left that can follow one (quai), under the same guards, or the word stays.
    if (judges_.cannot_follow_determiner(lexical.typed_context, token)) {
        if (std::optional<std::string> next = next_after_determiner(lexical, raw_token, restored)) {
            token = std::move(*next);
            return;
        }
        token = std::string(raw_token);
        lexical.should_apply = false;
        lexical.typed_text_kept = CommitVeto::not_after_determiner;
    }
}

std::optional<std::string> LexicalCommitStage::next_after_determiner(const LexicalCommitEvaluation& lexical,
                                                                     std::string_view raw_token,
                                                                     const std::optional<std::string>& restored) const {
    const TypedWordContext& context = lexical.typed_context;
    const std::string raw_normal = normalized_token(raw_token);
    // The analysis without the words that cannot follow a determiner: no rivals there either.
    Decision after_determiner = lexical.decision;
    std::erase_if(after_determiner.candidates, [&](const CandidateScore& entry) {
        return judges_.cannot_follow_determiner(context, entry.candidate);
    });
    const auto next = std::find_if(
        after_determiner.candidates.begin(), after_determiner.candidates.end(), [&](const CandidateScore& entry) {
            return normalized_token(entry.candidate) != raw_normal && !holds_space(entry.candidate) &&
                   sources_.lexicon.contains(entry.candidate) && judges_.dictionary_words({entry.candidate});
        });
    if (next == after_determiner.candidates.end()) return std::nullopt;
    const std::string& candidate = next->candidate;
    if (judges_.typed_accent_kept(raw_token, candidate) || judges_.typed_text_guard(context, raw_token, candidate) ||
        judges_.verb_expected_after_subject(context, candidate)) {
        return std::nullopt;
    }
    const CorrectionChoice choice = judges_.choose_correction(after_determiner, raw_token, candidate, restored);
    if (choice.verdict == CorrectionChoice::Verdict::write) return candidate;
    if (choice.verdict == CorrectionChoice::Verdict::closer &&
        !judges_.cannot_follow_determiner(context, choice.closer) &&
        !judges_.typed_text_guard(context, raw_token, choice.closer)) {
        return choice.closer;
    }
    return std::nullopt;
}

void LexicalCommitStage::write_restored_apostrophe(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                                   const std::string& restored, std::string& token) const {
    // An omitted apostrophe is restored only when no other word the analysis proposes is more likely: the lexicon
    // holds short noise tokens ("hta", "asn") that any elision stem would glue onto ("chta").
    const std::optional<std::string>& suggestion = lexical.decision.suggestion;
    const bool has_suggestion = suggestion && !suggestion->empty();
    const bool same_as_suggestion = has_suggestion && normalized_token(*suggestion) == normalized_token(restored);
    const bool applied_already = lexical.should_apply && same_as_suggestion;
    const bool more_likely = !has_suggestion || same_as_suggestion ||
                             sources_.lexicon.dynamic_zipf(restored) >= sources_.lexicon.dynamic_zipf(*suggestion);
    // A suggestion as close to the typed word as the elision makes the elision a guess ("métre": mètre as much as
    // m'être).
    const bool as_close = has_suggestion && !same_as_suggestion &&
                          typing_distance(raw_token, *suggestion) <= typing_distance(raw_token, restored);
    if (applied_already || !more_likely) return;
    if (as_close) {
        lexical.typed_text_kept = CommitVeto::ambiguous_correction;
    } else if (const auto kept = judges_.typed_text_guard(lexical.typed_context, raw_token, restored)) {
        lexical.typed_text_kept = *kept;
    } else if (judges_.verb_expected_after_subject(lexical.typed_context, restored)) {
        lexical.typed_text_kept = CommitVeto::no_verb_after_subject;
    } else {
        token = restored;
        lexical.should_apply = false;
        lexical.apostrophe_restored = true;
    }
}

void LexicalCommitStage::write_accent_twin(LexicalCommitEvaluation& lexical, std::string_view raw_token,
                                           const std::optional<std::string>& restored, std::string& token) const {
    const std::optional<std::string> twin = judges_.accent_twin(lexical.typed_context.clean);
    if (twin && !judges_.typed_text_guard(lexical.typed_context, raw_token, *twin) &&
        !judges_.verb_expected_after_subject(lexical.typed_context, *twin) &&
        !judges_.cannot_follow_determiner(lexical.typed_context, *twin) &&
        judges_.choose_correction(lexical.decision, raw_token, *twin, restored).verdict ==
            CorrectionChoice::Verdict::write) {
        token = *twin;
        lexical.accent_restored = true;
    }
}

// ---- An elided word -----------------------------------------------------------------------------------------------

LexicalCommitEvaluation LexicalCommitStage::evaluate_elided(const EngineState& state,
                                                            const LexiconStore::ElidedParts& elided,
                                                            std::string_view delimiter, std::int64_t now_ms,
                                                            const EngineConfig& cfg) const {
    const LexiconStore& lexicon = sources_.lexicon;
    // The word is read after the text before the particle, with what the bubble offered for its letters.
    std::optional<SuggestionTrace> word_trace;
    if (state.suggestion_trace) {
        const auto typed = lexicon.elided_parts(state.suggestion_trace->typed_seq);
        const auto suggested = lexicon.elided_parts(state.suggestion_trace->suggested_seq);
        if (typed && suggested) {
            word_trace = *state.suggestion_trace;
            word_trace->typed_seq = typed->word;
            word_trace->suggested_seq = suggested->word;
        }
    }
    LexicalCommitEvaluation word;
    word.decision = analysis_.analyze_token(elided.word, {.now_ms = now_ms, .config = &cfg, .after_elision = true});
    LexicalCommitEvaluation lexical =
        evaluate_word(std::move(word), state.committed_text, word_trace, elided.word, delimiter, elided.particle, cfg);
    if (lexical.token_after_lexical != elided.word) {
        // The particle must still fit the word written (l'hôpital, never l'garage): the elided form is a word of
        // the dictionary. A capital on the particle inside a sentence marks a name (L'Oréal).
        const std::string written = normalize_apostrophes(elided.particle + lexical.token_after_lexical);
        const bool fits =
            sources_.word_classes ? sources_.word_classes->knows(written) : lexicon.elided_word(written).has_value();
        const bool name = lexical.typed_context.mid_sentence && to_lower(elided.particle) != elided.particle;
        // After the subject pronoun (j'), the word is its verb: no participle is written there (j'aiem: aime).
        const bool verb_expected =
            sources_.word_classes &&
            is_personal_subject_pronoun(sources_.word_classes->readings(to_lower(elided.particle))) &&
            !judges_.may_follow_subject_pronoun(lexical.token_after_lexical);
        if (!fits || name || verb_expected) {
            lexical.token_after_lexical = elided.word;
            lexical.should_apply = false;
            lexical.apostrophe_restored = false;
            lexical.accent_restored = false;
            lexical.likeliest_reading = false;
            lexical.typed_text_kept = name            ? CommitVeto::typed_name
                                      : verb_expected ? CommitVeto::no_verb_after_subject
                                                      : CommitVeto::elision_does_not_fit;
        }
    }
    lexical.token_after_lexical.insert(0, elided.particle);
    lexical.decision = with_elided_particle(std::move(lexical.decision), elided.particle);
    return lexical;
}

}  // namespace morlisse::engine_detail
