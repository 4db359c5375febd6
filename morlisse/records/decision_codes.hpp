// A decision's codes: what a Decision does with the typed token (its action) and why (its reason). A reason is a code
// of one of the vocabularies that meet in a decision: the analysis of a token, a commit that judged its token, a
// commit that did not, a learned span, a backspace, the end of a backspace episode, an event that left no decision.
// The engine and the window branch on these values; they become text only where text leaves the engine (the event's
// JSON, the status line, the diagnostics), each written in one place (action_text, reason_text).
//
//   decision.action = DecisionAction::apply;
//   decision.reason = CommitReason::strong_typo_apply;
//   if (const auto commit = decision.reason.code<CommitReason>(); commit && corrects_word(*commit)) { ... }
//   reason_text(decision.reason);   // "commit_strong_typo_apply"
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

// ---- The action -----------------------------------------------------------------------------------------------------

// What a decision does with the typed token: nothing (no word), keep it, wait for more keys, offer the top candidate,
// apply it; `backspace` is the action of the decision a backspace leaves, `unset` that of a record given none yet
// (written empty).
enum class DecisionAction { noop, keep, wait, suggest, apply, backspace, unset };

constexpr std::string_view action_text(DecisionAction action) {
    constexpr std::array<std::string_view, 7> TEXTS{"noop", "keep", "wait", "suggest", "apply", "backspace", ""};
    return TEXTS[static_cast<std::size_t>(action)];
}
static_assert(action_text(DecisionAction::backspace) == "backspace" && action_text(DecisionAction::unset).empty());

// ---- The vocabularies of a reason -----------------------------------------------------------------------------------

// Why an analysis ends in its action: the rung of the ladder that decided, or the expert-stage gate's test that let
// the top candidate through (the `phase5_...` reasons and lexical_evidence_strong).
enum class AnalysisReason {
    non_word,                      // no letter: nothing to judge
    keep,                          // the typed token stands
    short_prefix,                  // too short for a suggestion
    extendable_form_hold,          // the typed token may still grow into its own word
    plausible_prefix,              // an unknown token that begins longer words
    learned_correction,            // a pair the user taught
    high_confidence_sequence,      // a clear error with a strong top candidate
    surface_variant_apply,         // the better written form of a known word
    strong_unknown_top1,           // a long unknown token, one close word of the lexicon
    mature_sim_conf_top1,          // mature and up: a close, confident word of the lexicon
    sim_dominant_top1,             // personal and up: a very close word well ahead of the others
    mature_dominant_top1,          // mature and up: a top candidate well ahead of the others
    candidate_competition,         // offered: the candidates compete
    gray_zone,                     // a score too close to zero to judge
    unknown_word_unconfirmed,      // an unknown token without any candidate
    error_without_candidate,       // a likely error without any candidate
    phase5_feedback_hold,          // expert gate: a pair the user rejected after an automatic application
    phase5_exact_pair,             // expert gate: a pair the user accepted
    phase5_error_family,           // expert gate: a learned family of typed forms of the word
    phase5_confirmed_target_top1,  // expert gate: a word reached from several typed forms
    phase5_pragmatic_short_top1,   // expert gate: a frequent short word
    phase5_similarity_top1,        // expert gate: a close, likely word
    lexical_evidence_strong,       // expert gate: the lexical evidence alone
    beyond_longest_word,           // longer than any word: kept as typed, not judged
};

constexpr std::string_view reason_text(AnalysisReason reason) {
    constexpr std::array<std::string_view, 24> TEXTS{
        "non_word",
        "keep",
        "short_prefix",
        "extendable_form_hold",
        "plausible_prefix",
        "learned_correction",
        "high_confidence_sequence",
        "surface_variant_apply",
        "strong_unknown_top1",
        "mature_sim_conf_top1",
        "sim_dominant_top1",
        "mature_dominant_top1",
        "candidate_competition",
        "gray_zone",
        "unknown_word_unconfirmed",
        "error_without_candidate",
        "phase5_feedback_hold",
        "phase5_exact_pair",
        "phase5_error_family",
        "phase5_confirmed_target_top1",
        "phase5_pragmatic_short_top1",
        "phase5_similarity_top1",
        "lexical_evidence_strong",
        "beyond_longest_word",
    };
    return TEXTS[static_cast<std::size_t>(reason)];
}
static_assert(reason_text(AnalysisReason::error_without_candidate) == "error_without_candidate" &&
              reason_text(AnalysisReason::beyond_longest_word) == "beyond_longest_word");

// Why an evaluated commit changed the token or kept it, the first that holds in this order (a learned span gives its
// own reason). Every one but `keep` corrected the word by itself.
enum class CommitReason {
    space_resegment_apply,
    grammar_apply,
    unknown_word_apply,
    explicit_apply,
    strong_typo_apply,
    rare_word_apply,
    split_apply,
    noisy_long_word_apply,
    short_common_typo_apply,
    long_typo_apply,
    short_typo_apply,
    apostrophe_merge_apply,
    apply,
    keep,
};

constexpr std::string_view reason_text(CommitReason reason) {
    constexpr std::array<std::string_view, 14> TEXTS{
        "commit_space_resegment_apply",
        "commit_grammar_apply",
        "commit_unknown_word_apply",
        "commit_explicit_apply",
        "commit_strong_typo_apply",
        "commit_rare_word_apply",
        "commit_split_apply",
        "commit_noisy_long_word_apply",
        "commit_short_common_typo_apply",
        "commit_long_typo_apply",
        "commit_short_typo_apply",
        "commit_apostrophe_merge_apply",
        "commit_apply",
        "commit_keep",
    };
    return TEXTS[static_cast<std::size_t>(reason)];
}
static_assert(reason_text(CommitReason::keep) == "commit_keep");

// The evaluated commit corrected the word by itself.
constexpr bool corrects_word(CommitReason reason) { return reason != CommitReason::keep; }

// Why a commit decided without evaluating a token: inside an unclosed "{{", or a delimiter with no token before it.
enum class PlainCommitReason { bracketed_sequence, delimiter_only };

constexpr std::string_view reason_text(PlainCommitReason reason) {
    constexpr std::array<std::string_view, 2> TEXTS{"bracketed_sequence", "delimiter_only"};
    return TEXTS[static_cast<std::size_t>(reason)];
}

// What a commit does with a learned span: keeps the words as typed because the user rejected the rewrite lately,
// rewrites them, or offers the rewrite. As a reason, "learned_short_span_" and the mode.
enum class ShortSpanMode { hold, apply, suggest };

constexpr std::string_view reason_text(ShortSpanMode mode) {
    constexpr std::array<std::string_view, 3> TEXTS{"learned_short_span_hold", "learned_short_span_apply",
                                                    "learned_short_span_suggest"};
    return TEXTS[static_cast<std::size_t>(mode)];
}

// Why a backspace left its decision: the active token emptied, a committed character deleted, or the last committed
// word revived and emptied.
enum class BackspaceReason { active_cleared, committed, revived_token_cleared };

constexpr std::string_view reason_text(BackspaceReason reason) {
    constexpr std::array<std::string_view, 3> TEXTS{"backspace_active_cleared", "backspace_committed",
                                                    "backspace_revived_token_cleared"};
    return TEXTS[static_cast<std::size_t>(reason)];
}

// How the learning guard classified the replacement that ended a backspace episode, which becomes the reason of the
// commit that ended it: a confirmed correction, a reformulation, or an abandoned episode. The texts are the guard's
// classifications.
enum class ReplacementClass { confirmed_correction, reformulation, abandoned };

constexpr std::string_view reason_text(ReplacementClass kind) {
    constexpr std::array<std::string_view, 3> TEXTS{"correction_confirmee", "reformulation", "backspace_abandonne"};
    return TEXTS[static_cast<std::size_t>(kind)];
}

// The reason of an event's result when the state holds no decision.
enum class EventReason { idle };

constexpr std::string_view reason_text(EventReason) { return "idle"; }

// ---- The reason -----------------------------------------------------------------------------------------------------

// A decision's reason: a code of one of the vocabularies above, or none (a record given no reason, written empty).
class DecisionReason {
public:
    constexpr DecisionReason() = default;
    constexpr DecisionReason(AnalysisReason reason) : code_(reason) {}
    constexpr DecisionReason(CommitReason reason) : code_(reason) {}
    constexpr DecisionReason(PlainCommitReason reason) : code_(reason) {}
    constexpr DecisionReason(ShortSpanMode mode) : code_(mode) {}
    constexpr DecisionReason(BackspaceReason reason) : code_(reason) {}
    constexpr DecisionReason(ReplacementClass kind) : code_(kind) {}
    constexpr DecisionReason(EventReason reason) : code_(reason) {}

    // The code when the reason is of the vocabulary `Code`, else nothing.
    template <class Code>
    constexpr std::optional<Code> code() const {
        if (const Code* found = std::get_if<Code>(&code_)) return *found;
        return std::nullopt;
    }

    constexpr bool operator==(const DecisionReason&) const = default;

    friend constexpr std::string_view reason_text(const DecisionReason& reason) {
        return std::visit(
            [](auto code) -> std::string_view {
                if constexpr (std::is_same_v<decltype(code), std::monostate>) {
                    return "";
                } else {
                    return reason_text(code);
                }
            },
            reason.code_);
    }

private:
    std::variant<std::monostate, AnalysisReason, CommitReason, PlainCommitReason, ShortSpanMode, BackspaceReason,
                 ReplacementClass, EventReason>
        code_;
};
// The reason as text: its code's, or "" for none.
constexpr std::string_view reason_text(const DecisionReason& reason);
static_assert(reason_text(DecisionReason(ShortSpanMode::apply)) == "learned_short_span_apply" &&
              reason_text(DecisionReason()).empty());

// ---- Where the codes leave as text ----------------------------------------------------------------------------------

// A code in a JSON document is its text.
inline void to_json(Json& out, DecisionAction action) { out = std::string(action_text(action)); }
inline void to_json(Json& out, const DecisionReason& reason) { out = std::string(reason_text(reason)); }

}  // namespace morlisse
