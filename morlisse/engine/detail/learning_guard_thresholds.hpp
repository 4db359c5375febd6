// The thresholds that the learning guard's sources share: when a rare word of the lexicon gives way to a common word
// close in letters, and how rarely a stored pair must have been confirmed for the weak toxic reasons to hold. Each
// source names its own other thresholds at its top. Not part of the public interface.
//
//   gives_way_by_difference(WORD_GIVES_WAY, lexicon.word_score("typed"), lexicon.word_score("word"), similarity);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace morlisse::guard_thresholds {

// ---- When a rare word gives way to a common one ---------------------------------------------------------------------

// A word of the lexicon typed where a more common word close in letters was meant: the typed word scores at most
// max_typed_score, the common word at least min_word_score and at least min_lead more, and their keys are at least
// min_similarity alike (scores are the lexicon's word scores, in [0, 1]).
struct GiveWayBounds {
    double max_typed_score;
    double min_word_score;
    double min_lead;
    double min_similarity;
};

// The best target of a lexicon word, and the typo relation between two lexicon words of one length: a word of
// SHORT_WORD_LENGTH letters gives way only when very rare, to a very common word far ahead of it; a longer word when
// fairly rare, to a fairly common one, with closer letters.
inline constexpr std::size_t SHORT_WORD_LENGTH = 3;
inline constexpr GiveWayBounds SHORT_WORD_GIVES_WAY{
    .max_typed_score = 0.18, .min_word_score = 0.7, .min_lead = 0.45, .min_similarity = 0.66};
inline constexpr GiveWayBounds WORD_GIVES_WAY{
    .max_typed_score = 0.3, .min_word_score = 0.48, .min_lead = 0.22, .min_similarity = 0.7};

// A drift between two lexicon words that is no typo relation is still spared as a toxic pair when the words are at
// most FEW_EDITS apart (of any lengths) and the typed word, rarer than WORD_GIVES_WAY asks, gives way.
inline constexpr std::int64_t FEW_EDITS = 2;
inline constexpr GiveWayBounds RARER_WORD_GIVES_WAY_IN_FEW_EDITS{
    .max_typed_score = 0.24, .min_word_score = 0.48, .min_lead = 0.22, .min_similarity = 0.7};

// A correction the user made by hand from one lexicon word to another that the typed word points to: any typed word
// gives way, by a smaller lead and with looser letters than WORD_GIVES_WAY asks.
inline constexpr GiveWayBounds ANY_WORD_GIVES_WAY_BY_A_SMALLER_LEAD{
    .max_typed_score = std::numeric_limits<double>::infinity(),
    .min_word_score = 0.48,
    .min_lead = 0.18,
    .min_similarity = 0.66};

// A lexicon word scoring above this keeps its own surface as its best target: no bound lets it give way.
inline constexpr double KEEPS_ITS_OWN_SURFACE_ABOVE = WORD_GIVES_WAY.max_typed_score;
static_assert(SHORT_WORD_GIVES_WAY.max_typed_score <= KEEPS_ITS_OWN_SURFACE_ABOVE);

// The lead is read in one of two ways, which part at the last bit of a rounding: as the difference of the two scores,
// or as the typed score raised by the lead. Word scores are Zipf values in hundredths, rescaled, so real words meet
// a lead of exactly the bound (Zipf 2.95 against 4.16 by WORD_GIVES_WAY): each road keeps the reading it was tuned
// with.
constexpr bool gives_way_by_difference(const GiveWayBounds& bounds, double typed_score, double word_score,
                                       double similarity) {
    return typed_score <= bounds.max_typed_score && word_score >= bounds.min_word_score &&
           word_score - typed_score >= bounds.min_lead && similarity >= bounds.min_similarity;
}

constexpr bool gives_way_by_sum(const GiveWayBounds& bounds, double typed_score, double word_score,
                                double similarity) {
    return typed_score <= bounds.max_typed_score &&
           word_score >= std::max(bounds.min_word_score, typed_score + bounds.min_lead) &&
           similarity >= bounds.min_similarity;
}

// ---- Weak pairs ---------------------------------------------------------------------------------------------------

// The weak toxic reasons (a fragment grown, a subword, a mismatched target), and the scan for a deep prune, hold only
// for a pair confirmed at most this often; a far pair only at most FAR_PAIR_MAX_COUNT times.
inline constexpr double WEAK_PAIR_MAX_COUNT = 2.0;
inline constexpr double FAR_PAIR_MAX_COUNT = 1.0;

}  // namespace morlisse::guard_thresholds
