/*
 * Finds the words to underline by cutting the decoded text into runs of word characters and asking
 * for a correction target for each distinct surface key. Judging one word goes from quick refusals
 * to the engine's analysis, whose own suggestion is tried before its ranked candidates. The
 * results are cached only for the length of one scan, so each refresh judges the words afresh. The
 * refresh throttle works apart from this and only drives the timer it is given.
 */
#include "buildWindows/editor/core/proofread_trace.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// Measures the normalised form, so the minimum of 2 used below counts what normalisation leaves of
// the word.
std::size_t key_length(std::string_view word) { return morlisse::utf8_length(morlisse::normalized_token(word)); }

// Whether a ranked candidate may stand as the target when the decision's own suggestion does not.
bool ranked_target_allowed(SuggestionServices& services, std::string_view word, std::string_view candidate,
                           const morlisse::CandidateScore& scores) {
    // All the tests must pass. They are stricter than those for the decision's own suggestion,
    // which is not checked here for a space, a dropped prefix, its similarity or its word score.
    return !candidate.empty() && !morlisse::same_surface_form(candidate, word) &&
           candidate.find(' ') == std::string_view::npos && services.contains(candidate) &&
           !services.forbidden_prefix_drop(word, candidate) && scores.similarity >= 0.72 &&
           scores.final_score >= 0.34 && services.word_score(candidate) >= 0.48;
}

}  // namespace

bool proofread_token_is_clitic_surface(SuggestionServices* services, std::string_view word) {
    if (services == nullptr) return false;
    const std::string clean = morlisse::safe_token_clean(word);
    // Only the straight apostrophe is searched for, so a typographic one counts only if cleaning
    // has turned it into a straight one.
    const std::size_t apostrophe = clean.find('\'');
    if (apostrophe == std::string::npos) return false;
    if (!morlisse::is_recognized_apostrophe_stem(morlisse::normalized_token(clean.substr(0, apostrophe)))) {
        return false;
    }
    // For "l'amour" the stem is "l" and the right part "amour"; the cut is at the first
    // apostrophe.
    const std::string right = morlisse::safe_token_clean(std::string_view(clean).substr(apostrophe + 1));
    return key_length(right) >= 2 && services->contains(right);
}

std::string proofread_target_for_token(SuggestionServices* services, std::string_view word) {
    if (services == nullptr) return {};
    const std::string clean = morlisse::safe_token_clean(word);
    if (clean.empty() || key_length(clean) < 2) return {};
    // A known word is left alone unless the lexicon prefers another surface of it (a missing accent).
    if (services->contains(clean) && !services->preferred_surface_variant(clean)) return {};
    // The lexicon may lack the elided form as a whole, so this must come before the analysis,
    // which could otherwise propose a target for it.
    if (proofread_token_is_clitic_surface(services, clean)) return {};
    const std::optional<morlisse::Decision> decision = services->analyze(clean);
    if (!decision) return {};

    // A suggestion that fails a test does not end the search: the ranked candidates are still
    // tried.
    if (decision->suggestion) {
        std::string suggestion = morlisse::safe_token_clean(*decision->suggestion);
        if (!suggestion.empty() && services->contains(suggestion) && !morlisse::same_surface_form(suggestion, clean) &&
            decision->final_score >= 0.34 && decision->error_score >= 0.34) {
            return suggestion;
        }
    }
    // The first candidate that passes wins, even if a later one scores higher. With 6 candidates,
    // indexes 0 to 3 are tried; with 2, both.
    const std::size_t tried = std::min<std::size_t>(4, decision->candidates.size());
    for (std::size_t i = 0; i < tried; ++i) {
        const morlisse::CandidateScore& ranked = decision->candidates[i];
        std::string candidate = morlisse::safe_token_clean(ranked.candidate);
        if (ranked_target_allowed(*services, clean, candidate, ranked)) return candidate;
    }
    return {};
}

std::vector<OffsetRange> proofread_trace_ranges(SuggestionServices* services, std::string_view text) {
    std::vector<OffsetRange> ranges;
    if (services == nullptr) return ranges;
    const std::u32string decoded = morlisse::utf8_decode(text);
    // The limit counts decoded characters, not bytes: 24000 are still scanned, 24001 are not.
    if (decoded.empty() || static_cast<std::int64_t>(decoded.size()) > PROOFREAD_TRACE_MAX_CHARS) return ranges;

    // Surface key -> target ("" when the word has none), for this refresh only.
    std::unordered_map<std::string, std::string> targets;
    const std::int64_t size = static_cast<std::int64_t>(decoded.size());
    std::int64_t index = 0;
    while (index < size) {
        if (!is_word_character(decoded[index])) {
            ++index;
            continue;
        }
        const std::int64_t start = index;
        while (index < size && is_word_character(decoded[index])) ++index;
        const std::string match = morlisse::utf8_encode(std::u32string_view(decoded).substr(start, index - start));
        const std::string clean = morlisse::safe_token_clean(match);
        std::string key = morlisse::surface_form_key(clean);
        if (key.empty()) continue;
        auto found = targets.find(key);
        // An empty target is stored too, so a repeated word without a correction is not analysed
        // again.
        if (found == targets.end()) {
            found = targets.emplace(std::move(key), proofread_target_for_token(services, clean)).first;
        }
        // The span is that of the raw run, including any characters that cleaning took off the
        // word.
        if (!found->second.empty()) ranges.push_back({start, index});
    }
    return ranges;
}

void request_proofread_refresh(OneShotTimer& timer, bool immediate, std::function<void()> refresh) {
    if (timer.pending()) {
        // The new callback is dropped here; the one already pending will run in its place.
        if (!immediate) return;
        timer.cancel();
    }
    // An immediate request also goes through the timer, with a delay of 0, instead of calling the
    // callback from here.
    timer.start(immediate ? 0 : PROOFREAD_TRACE_DELAY_MS, std::move(refresh));
}

}  // namespace ostrane
