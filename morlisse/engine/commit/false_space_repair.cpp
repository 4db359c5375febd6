// The repair of a false space at a commit: a word split in two by a space, or a glued pair or a misplaced space.
#include "morlisse/engine/commit/false_space_repair.hpp"

#include <algorithm>

#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/language_context.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// ---- What a repair must clear, one line each ------------------------------------------------------------------------

// How much more frequent (in Zipf points: ten times) the word two lexicon words make together must be than the
// rarer of them, for a space between them to count as false.
constexpr double FALSE_SPACE_MERGE_MIN_ZIPF_GAIN = 1.0;
// What a space typed inside a word costs its likelihood, in Zipf points: a rarer edit, as a space left out.
constexpr double SPACE_INSIDE_WORD_COST = 2.0;
// A Zipf value is the log of a word's frequency per billion words: the likelihood of two words in a row is the sum of
// their values less this.
constexpr double ZIPF_PER_BILLION = 9.0;
// The two tokens hold this many letters at least, once joined.
constexpr std::int64_t MIN_JOINED_LETTERS = 4;
// A token typed right: a lexicon word whose bounded Zipf value is this at least.
constexpr double TYPED_RIGHT_MIN_ZIPF = 0.2;

// The joined text is a known word: its letters all but the same, common enough.
constexpr double KNOWN_WORD_MIN_SIMILARITY = 0.96;
constexpr double KNOWN_WORD_MIN_WORD_SCORE = 0.2;
// The lexicon's direct merge of the two tokens.
constexpr double DIRECT_MERGE_MIN_SIMILARITY = 0.86;
constexpr double DIRECT_MERGE_MIN_WORD_SCORE = 0.24;
// A split of the joined letters the analysis ranks just below the joined text itself, taken when it has nothing
// to suggest: the same letters, far more valid, a clear score, at most this far behind.
constexpr double RESCUED_SPLIT_MIN_SIMILARITY = 0.98;
constexpr double RESCUED_SPLIT_VALID_LEAD = 0.14;
constexpr double RESCUED_SPLIT_SUGGEST_LEAD = 0.14;
constexpr double RESCUED_SPLIT_MAX_DEFICIT = 0.02;
// Two words the analysis suggests for the joined text.
constexpr double TWO_WORDS_SUGGEST_LEAD = 0.18;
constexpr double TWO_WORDS_MIN_SIMILARITY = 0.78;
constexpr double TWO_WORDS_MIN_CONFIDENCE = 0.62;
constexpr double TWO_WORDS_MIN_MARGIN = 0.06;
// One word the analysis suggests for the joined text.
constexpr double ONE_WORD_SUGGEST_LEAD = 0.16;
constexpr double ONE_WORD_MIN_SIMILARITY = 0.82;
constexpr double ONE_WORD_MIN_CONFIDENCE = 0.62;
constexpr double ONE_WORD_MIN_MARGIN = 0.04;
constexpr double ONE_WORD_MIN_WORD_SCORE = 0.2;

bool typed_right(const std::optional<double>& zipf) { return zipf && bounded_zipf(*zipf) >= TYPED_RIGHT_MIN_ZIPF; }

// The committed word holds the letters of both tokens, but for one typing error, and more letters than the later
// token alone with one error made (a correction may add a letter to a word, not a word's letters).
bool joins_tokens(std::string_view committed, std::string_view earlier, std::string_view later) {
    const std::string letters = compact_token_key(committed);
    const std::string typed = compact_token_key(std::string(earlier) + std::string(later));
    const std::int64_t count = cp_length(letters);
    return count >= cp_length(typed) - 1 && count >= cp_length(compact_token_key(later)) + 2 &&
           damerau_levenshtein(letters, typed) <= 1;
}

// What the analysis of the joined text says of it: its suggestion, its own entry, and the first split of exactly its
// letters into two words.
struct JoinedReading {
    std::string suggestion;
    const CandidateScore* typed_self = nullptr;
    const CandidateScore* best_split = nullptr;
    bool rescued = false;  // the suggestion is the split, taken when the analysis had none
};

}  // namespace

// ---- The repair -----------------------------------------------------------------------------------------------------

std::optional<std::string> FalseSpaceRepair::repair(const EngineState& state,
                                                    std::span<const std::string> previous_raw_tokens,
                                                    std::string_view raw_token, const LexicalCommitEvaluation& lexical,
                                                    std::int64_t now_ms, const EngineConfig& cfg) const {
    const std::optional<TypedPair> pair = typed_pair(state, previous_raw_tokens, raw_token);
    if (!pair) return std::nullopt;
    // One word typed three times is said again, not split by a space: the join the second one made is undone, so
    // that every word stays as typed (bla bla: blabla; bla bla bla as typed).
    if (previous_raw_tokens.size() >= 2 && same_word_thrice(previous_raw_tokens, pair->current)) {
        return undone_join(state, *pair, previous_raw_tokens[previous_raw_tokens.size() - 2]);
    }
    // The repair rewrites the previous word as committed from the previous token as typed: a word that a merge or
    // an earlier repair made of the two tokens before (l arbre: l'arbre) holds typed letters that a join would drop.
    if (previous_raw_tokens.size() >= 2 &&
        joins_tokens(pair->previous_committed, previous_raw_tokens[previous_raw_tokens.size() - 2], pair->previous)) {
        return std::nullopt;
    }
    // Two halves of one word that a space split: joined whatever either half became at its own commit (fati gué:
    // fatigué, not fait gué).
    if (auto joined =
            rejoined_split_word(state.committed_text, *pair, lexical.token_after_lexical, lexical.typed_context)) {
        return keep_typed_case(pair->previous, *joined);
    }
    // A word the lexical stage already corrected, or a previous word its own commit corrected (l'utilisateur from
    // lutilisateur), is a whole word: no space is missing around it.
    if (lexical.token_after_lexical != raw_token || pair->previous_committed != pair->previous) return std::nullopt;
    return resegmented_pair(state, *pair, lexical.typed_context, now_ms, cfg);
}

std::optional<FalseSpaceRepair::TypedPair> FalseSpaceRepair::typed_pair(
    const EngineState& state, std::span<const std::string> previous_raw_tokens, std::string_view raw_token) {
    if (!state.committed_text.ends_with(' ') || !state.raw_committed_text.ends_with(' ')) return std::nullopt;
    // The repair replaces the last committed word: it must be followed by white space alone.
    std::optional<std::string> previous_committed = previous_token_before_white_space(state.committed_text);
    if (!previous_committed) return std::nullopt;
    std::string previous = previous_raw_tokens.empty() ? std::string() : safe_token_clean(previous_raw_tokens.back());
    std::string current = safe_token_clean(raw_token);
    if (previous.empty() || current.empty() || cp_length(previous) < 2) return std::nullopt;
    // No space is missing or misplaced beside a token longer than any word.
    if (longer_than_any_word(previous) || longer_than_any_word(current)) return std::nullopt;
    return TypedPair{std::move(previous), std::move(current), std::move(*previous_committed)};
}

// ---- A word said again ---------------------------------------------------------------------------------------------

bool FalseSpaceRepair::same_word_thrice(std::span<const std::string> previous_raw_tokens, std::string_view current) {
    const std::string word = normalized_token(current);
    const std::size_t count = previous_raw_tokens.size();
    return normalized_token(previous_raw_tokens[count - 1]) == word &&
           normalized_token(previous_raw_tokens[count - 2]) == word;
}

std::optional<std::string> FalseSpaceRepair::undone_join(const EngineState& state, const TypedPair& pair,
                                                         std::string_view earlier) {
    if (compact_token_key(pair.previous_committed) != compact_token_key(std::string(earlier) + pair.previous)) {
        return std::nullopt;
    }
    // The two tokens as typed, with what was typed between and after them, then the token itself.
    const std::string_view raw = state.raw_committed_text;
    const std::size_t last_end = trailing_white_space_start(raw);
    const std::size_t last_start = trailing_word_run_start(raw, last_end);
    const std::size_t earlier_end = trailing_white_space_start(raw.substr(0, last_start));
    const std::size_t earlier_start = trailing_word_run_start(raw, earlier_end);
    if (earlier_start == last_start) return std::nullopt;
    std::string typed(raw.substr(earlier_start));
    typed += pair.current;
    return typed;
}

// ---- A word split by a space ----------------------------------------------------------------------------------------

std::optional<std::string> FalseSpaceRepair::rejoined_split_word(std::string_view committed, const TypedPair& pair,
                                                                 std::string_view current_written,
                                                                 const TypedWordContext& typed_context) const {
    const WordClasses* word_classes = sources_.word_classes;
    if (!word_classes) return std::nullopt;
    // Two words typed right stay two words (pour tant, en suite).
    if (word_classes->knows(pair.previous) && word_classes->knows(pair.current)) return std::nullopt;
    // The word has the letters and accents typed; only an apostrophe or a hyphen may join the halves (aujourd'hui).
    const std::string typed = safe_token_clean(pair.previous + pair.current);
    std::string word = typed;
    if (!word_classes->knows(typed)) {
        if (!sources_.lexicon.contains(typed)) return std::nullopt;
        word = judges_.marked_form(typed);
        if (!only_adds_apostrophe_or_hyphen(typed, word)) return std::nullopt;
    }
    if (!sources_.lexicon.listed_word_zipf(word) || !word_classes->knows(word)) return std::nullopt;
    if (!halves_read_as_french(committed, pair, typed_context)) return std::nullopt;
    if (!one_word_likelier(pair, word, current_written)) return std::nullopt;
    return word;
}

bool FalseSpaceRepair::halves_read_as_french(std::string_view committed, const TypedPair& pair,
                                             const TypedWordContext& typed_context) const {
    // Neither half is a name, code or marked; a half that reads as English (to, it) is still half of a French word.
    const TypedWordContext previous_context =
        judges_.typed_word_context(without_last_token(committed), pair.previous, " ");
    for (const TypedWordContext* context : {&typed_context, &previous_context}) {
        if (CommitJudges::written_as_name_or_code(*context) || context->edge_marks) return false;
    }
    // An English function word beside another English word, or an English stretch, stays English (so if is no
    // "soif"; to mbant is "tombant").
    const WordClasses* english_words = sources_.english_words;
    const auto english = [&](std::string_view word) { return english_words && english_words->knows(word); };
    const auto function_word = [](std::string_view word) { return is_english_function_word(to_lower(word)); };
    if ((function_word(pair.previous) && english(pair.current)) ||
        (english(pair.previous) && function_word(pair.current))) {
        return false;
    }
    return !reads_as_english(previous_context.words_before, sources_.word_classes, english_words);
}

bool FalseSpaceRepair::one_word_likelier(const TypedPair& pair, std::string_view word,
                                         std::string_view current_written) const {
    const LexiconStore& lexicon = sources_.lexicon;
    // Likelihoods in Zipf points: the word with a space typed inside it, against the two words as they were
    // committed, each with the cost of its own correction (a pair of words is as rare as the product of the two).
    const auto written_zipf = [&](std::string_view typed_half, std::string_view written) {
        const std::string clean = safe_token_clean(written);
        return lexicon.rarest_word_zipf(clean) - typing_error_cost(typed_half, clean);
    };
    const double as_one_word = lexicon.rarest_word_zipf(word) - SPACE_INSIDE_WORD_COST;
    const double as_two_words = written_zipf(pair.previous, pair.previous_committed) +
                                written_zipf(pair.current, current_written) - ZIPF_PER_BILLION;
    return !(as_one_word < as_two_words + FALSE_SPACE_MERGE_MIN_ZIPF_GAIN);
}

// ---- A glued pair or a misplaced space ------------------------------------------------------------------------------

std::optional<std::string> FalseSpaceRepair::resegmented_pair(const EngineState& state, const TypedPair& pair,
                                                              const TypedWordContext& typed_context,
                                                              std::int64_t now_ms, const EngineConfig& cfg) const {
    const std::string& previous = pair.previous;
    const std::string& current = pair.current;
    if (cp_length(normalized_token(previous + current)) < MIN_JOINED_LETTERS) return std::nullopt;
    const std::optional<double> previous_zipf = sources_.lexicon.listed_word_zipf(previous);
    const std::optional<double> current_zipf = sources_.lexicon.listed_word_zipf(current);
    if (typed_right(previous_zipf) && typed_right(current_zipf)) return std::nullopt;
    if (!judges_.plain_word(typed_context) || !judges_.plain_previous_word(state.committed_text, previous)) {
        return std::nullopt;
    }
    // Two words of the dictionary are glued only into a known word; no analysis rewrites them.
    const WordClasses* word_classes = sources_.word_classes;
    const bool both_words = word_classes && word_classes->knows(previous) && word_classes->knows(current);
    std::optional<std::string> repaired = best_resegment(previous, current, now_ms, cfg, !both_words);
    if (!repaired || repaired->empty()) return std::nullopt;
    if (!holds_space(*repaired)) repaired = judges_.marked_form(*repaired);
    const std::vector<std::string> words = split_ws(*repaired);
    if (!keeps_typed_words(pair, words, *repaired, previous_zipf, current_zipf, typed_context)) return std::nullopt;
    if (!lexical_reading_of_each_word(pair, words, now_ms, cfg)) return std::nullopt;
    // Each word keeps the capitals of the word typed in its place.
    if (words.size() == 2) return keep_typed_case(previous, words[0]) + " " + keep_typed_case(current, words[1]);
    return keep_typed_case(previous, *repaired);
}

bool FalseSpaceRepair::keeps_typed_words(const TypedPair& pair, const std::vector<std::string>& words,
                                         std::string_view repaired, const std::optional<double>& previous_zipf,
                                         const std::optional<double>& current_zipf,
                                         const TypedWordContext& typed_context) const {
    const std::string& previous = pair.previous;
    const std::string& current = pair.current;
    if (words.size() == 1 && previous_zipf && current_zipf) {
        // Two words of the lexicon: glued only into a word clearly more frequent than the rarer of the two
        // ("alé a" is not "aléa").
        const double rarer = std::min(*previous_zipf, *current_zipf);
        if (sources_.lexicon.zipf(words.front()) < rarer + FALSE_SPACE_MERGE_MIN_ZIPF_GAIN) return false;
    }
    // The repair may move the space or correct the second word, never replace a first word typed right
    // ("Je narrive" is not "jean arrive").
    const WordClasses* word_classes = sources_.word_classes;
    const bool previous_is_word = typed_right(previous_zipf) || (word_classes && word_classes->knows(previous));
    if (words.size() == 2 && previous_is_word && !same_surface_form(words.front(), previous)) return false;
    // Glued into one word, the first word's letters stay as typed ("de passser" is no "dépasser"), and a word typed
    // right is joined to the next only as typed: a correction of the token never swallows it ("de rier" is no
    // "dernier").
    if (words.size() == 1 && !starts_with_letters_of(words.front(), previous)) return false;
    if (words.size() == 1 && previous_is_word && compact_token_key(words.front()) != compact_token_key(previous + current)) {
        return false;
    }
    std::string joined_words;
    for (const std::string& word : words) joined_words += word;
    if (removes_typed_accent(previous + current, joined_words) ||
        drops_typed_accent(previous + current, joined_words)) {
        return false;
    }
    // A second word that an elision explains keeps its letters: the lexical stage has weighed that reading on its own
    // ("Cela naffecte" is no "Cela affecte").
    if (words.size() == 2 && same_surface_form(words.front(), previous) &&
        !only_accents_differ(current, words.back()) && judges_.missing_apostrophe(current)) {
        return false;
    }
    return judges_.false_space_repair_allowed(previous, current, typed_context, repaired);
}

bool FalseSpaceRepair::lexical_reading_of_each_word(const TypedPair& pair, const std::vector<std::string>& words,
                                                    std::int64_t now_ms, const EngineConfig& cfg) const {
    if (words.size() != 2) return true;
    const std::string& previous = pair.previous;
    const std::string& current = pair.current;
    using Verdict = CorrectionChoice::Verdict;
    // A first word corrected through the next one gives way to a word that differs from it by accents or an
    // apostrophe alone (dautre: d'autre rather than autre).
    if (!same_surface_form(words.front(), previous) &&
        normalized_token(words.front() + words.back()) != normalized_token(previous + current)) {
        const Decision alone = analysis_.analyze_token(previous, {.now_ms = now_ms, .config = &cfg});
        const CorrectionChoice choice =
            judges_.choose_correction(alone, previous, words.front(), judges_.missing_apostrophe(previous));
        if (choice.verdict == Verdict::closer) return false;
    }
    // A repair that leaves one word as typed and only gives the other one accents must be the reading the lexical
    // stage would choose (cadree de: cadre as much as cadrée, so neither).
    if (same_surface_form(words.front(), previous) != same_surface_form(words.back(), current)) {
        const bool first = !same_surface_form(words.front(), previous);
        const std::string& typed_word = first ? previous : current;
        const std::string& written = first ? words.front() : words.back();
        if (only_accents_differ(typed_word, written)) {
            const Decision alone = analysis_.analyze_token(typed_word, {.now_ms = now_ms, .config = &cfg});
            const CorrectionChoice choice =
                judges_.choose_correction(alone, typed_word, written, judges_.missing_apostrophe(typed_word));
            if (choice.verdict != Verdict::write) return false;
        }
    }
    return true;
}

// ---- The words two tokens make --------------------------------------------------------------------------------------

std::optional<std::string> FalseSpaceRepair::best_resegment(std::string_view previous, std::string_view current,
                                                            std::int64_t now_ms, const EngineConfig& cfg,
                                                            bool analyse) const {
    const LexiconStore& lexicon = sources_.lexicon;
    const std::string merged = safe_token_clean(std::string(previous) + std::string(current));
    const std::string key = normalized_token(merged);
    if (cp_length(key) < MIN_JOINED_LETTERS) return std::nullopt;
    const std::string merged_compact = compact_token_key(merged);

    // A known word.
    std::string surface = lexicon.attested_surface_variant(merged).value_or(lexicon.canonical(merged));
    if (lexicon.contains(surface) &&
        similarity_ratio(merged_compact, compact_token_key(surface)) >= KNOWN_WORD_MIN_SIMILARITY &&
        lexicon.word_score(surface) >= KNOWN_WORD_MIN_WORD_SCORE) {
        return surface;
    }
    // A direct merge of the two tokens.
    if (auto direct = lexicon.direct_merge_candidate(previous, current)) {
        if (similarity_ratio(merged_compact, compact_token_key(*direct)) >= DIRECT_MERGE_MIN_SIMILARITY &&
            lexicon.word_score(*direct) >= DIRECT_MERGE_MIN_WORD_SCORE) {
            return direct;
        }
    }
    if (!analyse) return std::nullopt;
    return analysed_resegment(merged, key, merged_compact, now_ms, cfg);
}

std::optional<std::string> FalseSpaceRepair::analysed_resegment(std::string_view merged, std::string_view key,
                                                                std::string_view merged_compact, std::int64_t now_ms,
                                                                const EngineConfig& cfg) const {
    // What the analysis of the merged text proposes, its candidates in the order of their scores: the merged text
    // is no token the bubble shows, and a split of words put before a reading that scores higher is no likelier.
    const Decision analysis = analysis_.analyze_token(merged, {.now_ms = now_ms, .config = &cfg, .words_first = false});
    JoinedReading reading;
    reading.suggestion = analysis.suggestion ? safe_token_clean(*analysis.suggestion) : std::string();
    for (const CandidateScore& entry : analysis.candidates) {
        if (reading.typed_self == nullptr && normalized_token(entry.candidate) == key) reading.typed_self = &entry;
        if (reading.best_split == nullptr && one_inner_space(entry.candidate) &&
            compact_token_key(entry.candidate) == merged_compact) {
            reading.best_split = &entry;
        }
    }
    const CandidateScore* self = reading.typed_self;
    const CandidateScore* split = reading.best_split;
    if (reading.suggestion.empty() && self != nullptr && split != nullptr &&
        split->similarity >= RESCUED_SPLIT_MIN_SIMILARITY &&
        split->valid_score >= self->valid_score + RESCUED_SPLIT_VALID_LEAD &&
        split->final_score >=
            std::max(cfg.commit_apply_threshold, cfg.suggest_threshold + RESCUED_SPLIT_SUGGEST_LEAD) &&
        self->final_score - split->final_score <= RESCUED_SPLIT_MAX_DEFICIT) {
        reading.suggestion = safe_token_clean(split->candidate);
        reading.rescued = true;
    }
    const std::string& suggestion = reading.suggestion;
    if (suggestion.empty()) return std::nullopt;

    // The suggestion's entry and the one after it; the split's own when the suggestion is the split.
    const std::vector<CandidateScore>& candidates = analysis.candidates;
    const CandidateScore* best = candidates.empty() ? nullptr : &candidates[0];
    const CandidateScore* second = candidates.size() >= 2 ? &candidates[1] : nullptr;
    if (split != nullptr && candidate_display_key(split->candidate) == candidate_display_key(suggestion)) {
        best = split;
        second = nullptr;
        for (const CandidateScore& entry : candidates) {
            if (&entry != split) {
                second = &entry;
                break;
            }
        }
    }
    const double margin = best != nullptr && second != nullptr ? best->final_score - second->final_score : 0.0;
    const double best_score = best != nullptr ? best->final_score : analysis.final_score;
    const double best_similarity = best != nullptr ? best->similarity : 0.0;

    if (holds_space_after_trim(suggestion)) {
        if (reading.rescued) return split->candidate;
        if (best_score >= std::max(cfg.commit_apply_threshold, cfg.suggest_threshold + TWO_WORDS_SUGGEST_LEAD) &&
            best_similarity >= TWO_WORDS_MIN_SIMILARITY && analysis.confidence >= TWO_WORDS_MIN_CONFIDENCE &&
            margin >= TWO_WORDS_MIN_MARGIN && std::count(suggestion.begin(), suggestion.end(), ' ') == 1) {
            return suggestion;
        }
        return std::nullopt;
    }
    if (suggestion != merged &&
        best_score >= std::max(cfg.commit_apply_threshold, cfg.suggest_threshold + ONE_WORD_SUGGEST_LEAD) &&
        best_similarity >= ONE_WORD_MIN_SIMILARITY && analysis.confidence >= ONE_WORD_MIN_CONFIDENCE &&
        margin >= ONE_WORD_MIN_MARGIN && sources_.lexicon.word_score(suggestion) >= ONE_WORD_MIN_WORD_SCORE) {
        return suggestion;
    }
    return std::nullopt;
}

}  // namespace morlisse::engine_detail
