// The thirteen gates of the lexical commit: each says whether the analysis' suggestion for the word being committed
// is sure enough to replace it at its boundary, for one kind of typing error. A gate reads the scores of the analysis
// against the thresholds of the learning stage, how the word ended, and what the lexicon says of the typed word and
// of the suggestion; its floors are named in lexical_commit_gates.cpp, one line each.
//
//   LexicalGateReadings readings = ...;               // filled once per commit by the lexical stage
//   const LexicalGates gates = readings.open_gates();
//   if (gates.any()) ...                              // the suggestion may replace the typed word
#pragma once

#include <cstddef>
#include <string_view>

#include "morlisse/engine/detail/engine_records.hpp"

namespace morlisse::engine_detail {

// The gates a commit's suggestion passed, in the order the diagnostics list them.
struct LexicalGates {
    bool unknown_word = false;
    bool strong_typo = false;
    bool rare_word = false;
    bool short_valid = false;
    bool short_typo = false;
    bool common_short_word = false;
    bool long_typo = false;
    bool split_space = false;
    bool noisy_long_word = false;
    bool explicit_form = false;
    bool stable_suggestion = false;
    bool space_accept = false;
    bool space_strong_typo = false;

    bool any() const;
};

// What the gates read of one commit.
struct LexicalGateReadings {
    // The analysis' scores of its suggestion.
    double final_score = 0.0;
    double error_score = 0.0;  // how much the typed token reads as a typing error
    double confidence = 0.0;
    double learned_score = 0.0;     // what the pairs the user taught say for it
    double margin = 0.0;            // the commit's margin of the top candidate over its first rival
    double similarity = 0.0;        // of the top candidate to the typed token
    double typed_word_score = 0.0;  // the lexicon's score of the typed token as a word
    double suggestion_word_score = 0.0;
    // The learning stage's thresholds.
    double commit_threshold = 0.0;
    double suggest_threshold = 0.0;

    // How the word ended: a space, or any mark that ends a word (a space included; not the flush of a word that may
    // not be finished).
    bool at_space = false;
    bool word_ended = false;

    // What the lexicon says of the typed token and of the suggestion.
    bool has_suggestion = false;
    bool typed_in_vocab = false;  // a word of the lexicon, not a misspelling the list holds
    bool typed_listed = false;    // in the lexicon, a misspelling the list holds included
    bool suggestion_in_vocab = false;
    bool suggestion_single_word = false;  // in the lexicon and without a space
    TokenLengthPolicy length_policy = {};

    // Facts of the suggestion worked out by the lexical stage.
    bool splits_typed_letters = false;  // two words of exactly the typed letters, one space between them
    bool long_noisy_pair = false;       // the typed token and the suggestion make a long noisy pair
    bool fixed_form_suggested = false;  // the lexicon's fixed replacement of the token is the suggestion
    bool steady_in_bubble = false;      // the bubble showed it for long enough while the token was typed
    bool accepted_by_boundary = false;  // the bubble showed it for this very token, at a stage that accepts a
                                        // suggestion by typing on (however long the user paused first)
    bool beyond_cold_start = false;
    bool strong_space_margin_ok = false;  // strong_space_margin_clears
    bool strong_space_word_ok = false;    // strong_space_word_fits
    double strong_space_min_similarity = 0.0;

    // ---- The gates, each over these readings ----
    // A non-word short enough to have one reading, ended by a mark, corrected into a word of the lexicon.
    bool unknown_word_gate() const;
    // A non-word ended by a mark, close to a word of the lexicon that the analysis reads as a clear typing error.
    bool strong_typo_gate() const;
    // A rare word of the list ended by a mark, close to a far more common word.
    bool rare_word_gate() const;
    // A short rare word of the list ended by a mark, one slip from a far more common single word.
    bool short_valid_gate() const;
    // A short non-word ended by a mark, close to a common single word.
    bool short_typo_gate() const;
    // A short token, ended by any mark, whose suggestion is a very common single word: a clear error, or a rare word
    // far less common than it.
    bool common_short_word_gate() const;
    // A long non-word, ended by any mark, very close to a single word.
    bool long_typo_gate() const;
    // A non-word ended by a space that is two words with the space left out.
    bool split_space_gate() const;
    // A long non-word, ended by any mark, with several slips of one single word.
    bool noisy_long_word_gate() const;
    // The lexicon's fixed replacement of the token (cest: c'est).
    bool explicit_gate() const;
    // A suggestion the bubble showed steadily while the word was typed, ended by a mark.
    bool stable_suggestion_gate() const;
    // A suggestion the bubble showed for this token, accepted by typing on.
    bool space_accept_gate() const;
    // A clear typing error, ended by any mark, beyond the first learning stage.
    bool space_strong_typo_gate() const;
    // A suggestion the bubble showed is taken for the typed word's (the steady and the accepting gates).
    bool shown_suggestion_fits() const;

    // The gates the suggestion passes; all closed without a suggestion.
    LexicalGates open_gates() const;
};

// Whether the top candidate stands clear enough of its rival for the strong typo gate at a space.
bool strong_space_margin_clears(std::size_t candidate_count, double margin);
// Whether the suggestion is word enough for the strong typo gate at a space: a common word, an entity the user
// quoted, or a suggestion the analysis is all but sure of.
bool strong_space_word_fits(double suggestion_word_score, bool suggestion_is_entity, double final_score,
                            double confidence);

// The analysis wrote its suggestion while the word was typed (its action).
bool analysis_applies(DecisionAction analysis_action);
// A pair the user taught is strong enough for its suggestion to be written whatever the gates say.
bool learned_pair_applies(double learned_score);

}  // namespace morlisse::engine_detail
