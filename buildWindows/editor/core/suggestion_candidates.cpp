/*
 * Builds the lists of alternatives offered for one word, and the score record that goes with each
 * entry. The first part forwards questions to the engine and its lexicon; the rest holds the rules
 * and reaches the engine through that interface. A collector asks its sources one after another
 * and feeds a capped list that drops repeated surfaces, so the order of the sources decides both
 * the ranking and which entries survive when the list fills up. The collectors keep no results
 * between calls, but their context holds a view of the text, which must outlive them.
 */
#include "buildWindows/editor/core/suggestion_candidates.hpp"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/text/apostrophes_fr.hpp"

namespace ostrane {

using morlisse::safe_token_clean;

// ---- The real engine -----------------------------------------------------------------------------------------------

std::int64_t EngineSuggestionServices::max_candidates() const {
    // A null config_ means the engine's own configuration, so the pointer is tested before it is
    // read.
    return (config_ != nullptr ? *config_ : engine_.config).max_candidates;
}

std::optional<morlisse::Decision> EngineSuggestionServices::analyze(std::string_view word) {
    // The time and options match those of preview_score, so candidates scored there are judged
    // under the same conditions as this analysis.
    return engine_.analyze_token(word, {.now_ms = now_ms_, .config = config_, .suspend_clitics = false});
}

std::vector<std::string> EngineSuggestionServices::grammar_candidates(std::string_view word, std::string_view previous,
                                                                      std::string_view before_previous) {
    // The nearer word goes in previous_token; both views are copied into strings that the options
    // own.
    return engine_.contextual_grammar_candidates(
        word, {.previous_token = std::string(previous), .before_previous_token = std::string(before_previous)});
}

std::vector<std::string> EngineSuggestionServices::completions(std::string_view word, std::int64_t limit) {
    return engine_.completion_candidates_for(word, limit);
}

morlisse::CandidateScore EngineSuggestionServices::preview_score(std::string_view word, std::string_view candidate) {
    return engine_.preview_candidate_score(word, candidate,
                                           {.now_ms = now_ms_, .config = config_, .suspend_clitics = false});
}

bool EngineSuggestionServices::forbidden_prefix_drop(std::string_view source, std::string_view replacement) {
    return engine_.learning_guard->is_forbidden_prefix_drop_variant(source, replacement);
}

bool EngineSuggestionServices::implausible_split(std::string_view phrase) {
    return morlisse::is_implausible_split_phrase(phrase, engine_.lexicon.get());
}

bool EngineSuggestionServices::contains(std::string_view word) { return engine_.lexicon->contains(word); }

std::string EngineSuggestionServices::canonical(std::string_view word) { return engine_.lexicon->canonical(word); }

double EngineSuggestionServices::word_score(std::string_view word) { return engine_.lexicon->word_score(word); }

std::vector<std::string> EngineSuggestionServices::candidate_terms(std::string_view word) {
    return engine_.lexicon->candidate_terms(word, true, true);
}

std::optional<std::string> EngineSuggestionServices::preferred_surface_variant(std::string_view word) {
    return engine_.lexicon->preferred_surface_variant(word);
}

std::optional<std::string> EngineSuggestionServices::preferred_surface_variant_for_menu(std::string_view word) {
    return engine_.lexicon->preferred_surface_variant_for_menu(word);
}

std::vector<std::string> EngineSuggestionServices::spelling_suggestions(std::string_view key, int max_distance,
                                                                        std::size_t limit) {
    std::vector<std::string> terms;
    // Just the terms are kept, in the order of the lookup, and each is moved out of its result
    // rather than copied.
    for (morlisse::SpellingSuggestion& found :
         engine_.lexicon->symspell.lookup(key, morlisse::SpellingVerbosity::all, max_distance, false, limit)) {
        terms.push_back(std::move(found.term));
    }
    return terms;
}

bool EngineSuggestionServices::observe_manual_completion(std::string_view typed, std::string_view completion,
                                                         std::int64_t now_ms) {
    // The time comes from the caller, not from now_ms_, so an accepted suggestion can be stamped
    // later than the analysis that offered it.
    return engine_.observe_manual_completion(typed, completion, now_ms);
}

bool EngineSuggestionServices::observe_manual_span_rewrite(std::string_view source, std::string_view corrected,
                                                           std::int64_t now_ms) {
    return engine_.observe_manual_span_rewrite(source, corrected, {.now_ms = now_ms});
}

morlisse::ReplacementOutcome EngineSuggestionServices::observe_manual_replacement(std::string_view typed,
                                                                                  std::string_view replacement,
                                                                                  std::int64_t now_ms) {
    // Unlike the two learning calls above, this one also hands on the configuration.
    return engine_.observe_manual_replacement(typed, replacement, {.now_ms = now_ms, .config = config_});
}

// ---- Rules ---------------------------------------------------------------------------------------------------------

namespace {

// Looks for the plain space U+0020; a tab or a no-break space does not count.
bool has_space(std::string_view text) { return text.find(' ') != std::string_view::npos; }

// A list under construction: each surface once, never the word's own, at most `cap` entries.
class CandidateList {
public:
    // Recording the word's own surface as already seen is what keeps the word out of its own list.
    CandidateList(std::string_view word, std::int64_t cap) : cap_(cap) { seen_.insert(candidate_surface(word)); }

    // The size is converted to signed so that a zero or negative cap reads as full from the start;
    // an unsigned comparison would turn a negative cap into a huge one.
    bool full() const { return static_cast<std::int64_t>(items_.size()) >= cap_; }

    // Adds the text when its surface is new and not empty; false when it was not added.
    bool add(std::string text) {
        if (full()) return false;
        std::string surface = candidate_surface(text);
        // The insert both tests and records the surface, so the first spelling to arrive wins:
        // after "Été", a later "été" is refused. Empty surfaces are turned away before they are
        // recorded.
        if (surface.empty() || !seen_.insert(std::move(surface)).second) return false;
        items_.push_back(std::move(text));
        return true;
    }
    // The same, and the text's surface must hold no space.
    bool add_one_word(std::string text) {
        // The test reads the surface, not the raw text, so a trailing space that cleaning removes
        // does not make one word look like two.
        if (has_space(candidate_surface(text))) return false;
        return add(std::move(text));
    }

    // Empties the list but not its record of surfaces, so it belongs at the end of a collection.
    std::vector<std::string> take() { return std::move(items_); }

private:
    std::int64_t cap_;
    std::unordered_set<std::string> seen_;
    std::vector<std::string> items_;
};

morlisse::CandidateScore score_record(std::string candidate, const morlisse::CandidateScore& values) {
    // Copies every value of the score, then puts in the cleaned text, so that the record agrees
    // with the key it is stored under.
    morlisse::CandidateScore record = values;
    record.candidate = std::move(candidate);
    return record;
}

}  // namespace

std::pair<std::string, std::string> grammar_context_before_offset(std::string_view text, std::int64_t offset) {
    // The byte where the offset's character starts, found without decoding: the words before it are read back from
    // there, a stretch at a time, until two are found or the text starts.
    offset = std::max<std::int64_t>(0, offset);
    std::size_t end = 0;
    // Counts the bytes that start a character and skips UTF-8 continuation bytes (10xxxxxx). In
    // "l'été va", offset 6 is the "v", at byte 8 because each "é" takes two bytes. An offset past
    // the end leaves `end` at the text's size, so the whole text counts as context.
    for (std::int64_t seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        if (seen++ == offset) break;
    }
    // A first reach of 128 bytes keeps the cost independent of the text's length in the usual
    // case; it grows to 512, 2048 and so on when too few words are found.
    std::size_t stretch = 128;
    while (true) {
        // Clamped to zero because the subtraction is unsigned and would wrap near the start of the
        // text.
        std::size_t start = end > stretch ? end - stretch : 0;
        // Back to a byte that ends a word whatever surrounds it, so the first word read is whole.
        while (start > 0 && (static_cast<unsigned char>(text[start - 1]) >= 0x80 ||
                             morlisse::is_word_codepoint(static_cast<unsigned char>(text[start - 1])))) {
            // Bytes from 0x80 up are stepped over as well, so the cut does not fall inside a UTF-8
            // character.
            --start;
        }
        const std::vector<std::string> words =
            morlisse::extract_tokens(morlisse::trim_ws_right(text.substr(start, end - start)));
        // Reaching the start of the text ends the search even with fewer than two words, and the
        // missing ones stay empty. For "Il est tard" at offset 7 the result is "est", then "Il".
        if (words.size() >= 2 || start == 0) {
            std::pair<std::string, std::string> context;
            if (!words.empty()) context.first = words.back();
            if (words.size() >= 2) context.second = words[words.size() - 2];
            return context;
        }
        stretch *= 4;
    }
}

bool suggestion_candidate_allowed(SuggestionServices* services, std::string_view word, std::string_view candidate) {
    const std::string clean_word = safe_token_clean(word);
    const std::string clean_candidate = safe_token_clean(candidate);
    if (clean_candidate.empty()) return false;
    // The elision rule applies when the word itself has a recognized prefix: for "l'ecole",
    // "école" is refused and "l'école" goes on to the next test.
    if (!morlisse::recognized_apostrophe_prefix(clean_word).empty() &&
        !morlisse::preserves_apostrophe_prefix(clean_word, clean_candidate)) {
        return false;
    }
    // A candidate without a space has nothing to split, so the lexicon is not consulted.
    if (!has_space(clean_candidate)) return true;
    return services != nullptr ? !services->implausible_split(clean_candidate)
                               : !morlisse::is_implausible_split_phrase(clean_candidate, nullptr);
}

// Completions go first unless the decision looks strong. It counts as strong when its suggestion
// keeps the word's elision, or when its top candidate differs from the word and scores high
// enough.
bool should_prefer_completion_candidates(std::string_view word, const morlisse::Decision* decision) {
    if (decision == nullptr || decision->candidates.empty()) return true;
    const std::string suggestion = decision->suggestion ? safe_token_clean(*decision->suggestion) : std::string();
    if (!suggestion.empty() && !morlisse::recognized_apostrophe_prefix(word).empty() &&
        morlisse::preserves_apostrophe_prefix(word, suggestion)) {
        return false;
    }
    const morlisse::CandidateScore& top = decision->candidates.front();
    const std::string top_text = safe_token_clean(top.candidate);
    // A top candidate that is empty or merely the word again offers no correction to put ahead of
    // completions.
    if (top_text.empty() || morlisse::same_surface_form(top_text, word)) return true;
    // Both thresholds must be met: a score of 0.95 with a similarity of 0.80 still puts
    // completions first, while exactly 0.92 and 0.88 does not.
    return !(top.final_score >= 0.92 && top.similarity >= 0.88);
}

std::int64_t CandidateCollector::cap() const {
    if (services_ == nullptr) return 0;
    // With max_candidates at 6 the cap is 6; at 25 it is 10.
    return std::min(SUGGESTION_LIST_CAP, services_->max_candidates());
}

std::vector<std::string> CandidateCollector::contextual_grammar_candidates(std::string_view word) const {
    if (services_ == nullptr || !context_.grammar_enabled) return {};
    const std::string clean = safe_token_clean(word);
    if (clean.empty()) return {};
    // The neighbours are read around the edit span, so a different word would be judged by a
    // context that is not its own. Comparing normalized forms lets differences that normalization
    // removes pass.
    if (morlisse::normalized_token(clean) != morlisse::normalized_token(context_.edit_span.text)) return {};
    const auto [previous, before_previous] = grammar_context_before_offset(context_.text, context_.edit_span.left);
    // One word before is the minimum; the word before that may be missing and is then passed as an
    // empty string.
    if (previous.empty()) return {};
    return services_->grammar_candidates(clean, previous, before_previous);
}

// Removes the white space from the selection, has the engine analyze the joined text, and keeps
// the one-word results.
std::vector<std::string> CandidateCollector::selection_compaction_candidates(std::string_view word) const {
    if (services_ == nullptr || !context_.has_selection) return {};
    const std::string clean = safe_token_clean(word);
    if (!has_space(clean)) return {};
    std::string joined;
    // Works on decoded characters so that Unicode white space is removed too, not just the plain
    // space that let the selection in.
    for (char32_t c : morlisse::utf8_decode(clean)) {
        if (!morlisse::is_white_space(c)) morlisse::utf8_append(joined, c);
    }
    joined = safe_token_clean(joined);
    const std::string joined_key = morlisse::normalized_token(joined);
    const std::string word_key = morlisse::normalized_token(clean);
    // Equal keys mean that joining changed nothing the engine would see, so the analysis is
    // skipped.
    if (joined.empty() || joined_key == word_key) return {};
    const std::optional<morlisse::Decision> decision = services_->analyze(joined);
    if (!decision) return {};

    const std::int64_t limit = std::min(SELECTION_COMPACTION_CAP, services_->max_candidates());
    std::vector<std::string> considered;
    // The suggestion is considered before the ranked candidates, so it takes the first place; a
    // ranked copy of it is dropped by its surface.
    if (decision->suggestion) considered.push_back(*decision->suggestion);
    for (const morlisse::CandidateScore& ranked : decision->candidates) considered.push_back(ranked.candidate);

    std::vector<std::string> found;
    std::unordered_set<std::string> surfaces;
    for (const std::string& text : considered) {
        if (static_cast<std::int64_t>(found.size()) >= limit) break;
        std::string candidate = safe_token_clean(text);
        if (candidate.empty() || has_space(candidate)) continue;
        std::string surface = candidate_surface(candidate);
        const std::string key = morlisse::normalized_token(candidate);
        if (surface.empty() || key.empty() || surfaces.count(surface) != 0) continue;
        if (key == joined_key || key == word_key) continue;
        // Judged against the selection as written, so an elision it starts with must survive the
        // joining.
        if (!suggestion_candidate_allowed(services_, clean, candidate)) continue;
        // Recorded after every test has passed, so a refused candidate does not block a later one
        // with the same surface.
        surfaces.insert(std::move(surface));
        found.push_back(std::move(candidate));
    }
    return found;
}

// Sources in order: grammar, completions when asked for, joined forms of a selection, the engine's
// suggestion, then its ranked candidates. Moving one changes what is offered once the cap is
// reached.
std::vector<std::string> CandidateCollector::suggestion_candidates(std::string_view word,
                                                                   const morlisse::Decision* decision,
                                                                   bool prefer_completions) const {
    if (decision == nullptr || services_ == nullptr) return {};
    CandidateList list(word, cap());

    for (const std::string& text : contextual_grammar_candidates(word)) {
        if (list.full()) return list.take();
        std::string candidate = safe_token_clean(text);
        if (suggestion_candidate_allowed(services_, word, candidate)) list.add(std::move(candidate));
    }
    // Completions need both the caller's wish and a decision that is not strong; otherwise the
    // engine is not asked for them.
    if (prefer_completions && should_prefer_completion_candidates(word, decision)) {
        for (const std::string& text : services_->completions(word, cap())) {
            if (list.full()) return list.take();
            list.add(safe_token_clean(text));
        }
    }
    for (std::string& candidate : selection_compaction_candidates(word)) {
        if (list.full()) return list.take();
        // These were cleaned and filtered when collected, so they are not tested again.
        list.add(std::move(candidate));
    }
    if (decision->suggestion) {
        std::string candidate = safe_token_clean(*decision->suggestion);
        if (suggestion_candidate_allowed(services_, word, candidate)) list.add(std::move(candidate));
    }
    // Ranked candidates fill the places that are left; the suggestion, if it is ranked too, is
    // dropped here as a repeat.
    for (const morlisse::CandidateScore& ranked : decision->candidates) {
        if (list.full()) break;
        std::string candidate = safe_token_clean(ranked.candidate);
        if (suggestion_candidate_allowed(services_, word, candidate)) list.add(std::move(candidate));
    }
    return list.take();
}

// Works without a decision, since the word is taken as right. Apart from the grammar's candidates,
// each source may add single words only.
std::vector<std::string> CandidateCollector::ok_composition_candidates(std::string_view word) const {
    if (services_ == nullptr) return {};
    const std::string clean = morlisse::trim_ws(safe_token_clean(word));
    if (clean.empty()) return {};
    CandidateList list(clean, cap());

    for (const std::string& text : contextual_grammar_candidates(clean)) {
        if (list.full()) return list.take();
        std::string candidate = safe_token_clean(text);
        // The filter is asked about candidates with a space; a one-word form from the grammar goes
        // straight to the list, even if it changes the elision.
        if (has_space(candidate) && !suggestion_candidate_allowed(services_, clean, candidate)) continue;
        list.add(std::move(candidate));
    }
    if (list.full()) return list.take();
    if (std::optional<std::string> variant = services_->preferred_surface_variant_for_menu(clean)) {
        list.add_one_word(std::move(*variant));
    }
    for (const std::string& text : services_->completions(clean, cap())) {
        if (list.full()) return list.take();
        list.add_one_word(safe_token_clean(text));
    }
    // The lexicon's own candidates and the spelling index: a failure inside either ends that source only.
    const auto add_lexicon_candidate = [&](const std::string& text) {
        std::string candidate = safe_token_clean(text);
        // The empty test comes first, so the guard is not asked about an empty replacement.
        if (candidate.empty() || services_->forbidden_prefix_drop(clean, candidate)) return;
        list.add_one_word(std::move(candidate));
    };
    // Separate try blocks let the spelling index run after the lexicon has failed, and entries
    // already added stay. Failures in the sources above are not caught here and reach the caller.
    try {
        for (const std::string& text : services_->candidate_terms(clean)) {
            if (list.full()) return list.take();
            add_lexicon_candidate(text);
        }
    } catch (const std::exception&) {
    }
    try {
        const std::string key = morlisse::normalized_token(clean);
        if (!key.empty() && !list.full()) {
            // Short keys get a tighter distance because two edits on a few letters reach unrelated
            // words: a length of 5 allows 1 edit, a length of 6 allows 2.
            const int distance = morlisse::utf8_length(key) <= 5 ? 1 : 2;
            const std::size_t limit =
                static_cast<std::size_t>(std::max<std::int64_t>(0, 4 * services_->max_candidates()));
            for (const std::string& term : services_->spelling_suggestions(key, distance, limit)) {
                if (list.full()) break;
                // The index returns its keys, so each is turned into the lexicon's own writing
                // before it is offered.
                add_lexicon_candidate(services_->canonical(term));
            }
        }
    } catch (const std::exception&) {
    }
    return list.take();
}

CandidateScoresMap CandidateCollector::candidate_scores_map(std::string_view word, const morlisse::Decision* decision,
                                                            const std::vector<std::string>* candidates) const {
    CandidateScoresMap scores;
    // Without a decision the map stays empty, even when candidates are listed.
    if (decision == nullptr) return scores;
    for (const morlisse::CandidateScore& ranked : decision->candidates) {
        std::string candidate = safe_token_clean(ranked.candidate);
        std::string key = morlisse::surface_form_key(candidate);
        if (key.empty()) continue;
        // Two ranked candidates with the same key share one entry, and the later record replaces
        // the earlier.
        scores[std::move(key)] = score_record(std::move(candidate), ranked);
    }
    if (services_ == nullptr || candidates == nullptr) return scores;
    for (const std::string& listed : *candidates) {
        std::string candidate = safe_token_clean(listed);
        std::string key = morlisse::surface_form_key(candidate);
        // A score from the decision takes precedence over a preview, and the engine is not asked
        // to score the same key twice.
        if (key.empty() || scores.count(key) != 0) continue;
        const morlisse::CandidateScore scored = services_->preview_score(word, candidate);
        scores[std::move(key)] = score_record(std::move(candidate), scored);
    }
    return scores;
}

}  // namespace ostrane
