// Learned short spans: the rewrites of two or three words that the user taught by hand ("l ami" -> "l'ami",
// "pa rce" -> "parce"), which texts may be such a span, and the proposal a commit gets when the last words typed, the
// word being committed included, have one. The mode says what the commit does with it: `apply` rewrites the words,
// `suggest` offers the rewrite, `hold` keeps the words as typed because the user rejected the rewrite lately. An
// applied span the user keeps is an implicit accept; one a backspace erases at once is a rejection.
//
//   LearnedShortSpans spans(engine.span_rewrites);
//   std::optional<ShortSpanChoice> best = spans.best(last_raw_words, "ami", now, [&] { return stage; });
//   if (best && best->mode == ShortSpanMode::apply) rewrite(best->proposal.token_count, best->proposal.corrected_seq);
//   to_json(best->proposal);   // {"token_count": 2, "corrected_seq": "l'ami", "mode": "apply", ...}
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"
#include "morlisse/learning/learned_span_rewrites.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// What a commit does with a learned span: ShortSpanMode (records/decision_codes.hpp), which is the reason of its
// decision too.

inline constexpr std::string_view SHORT_SPAN_MODE_HOLD = "hold";
inline constexpr std::string_view SHORT_SPAN_MODE_APPLY = "apply";
inline constexpr std::string_view SHORT_SPAN_MODE_SUGGEST = "suggest";

// The mode in words, as proposals, diagnostics and decision reasons write it.
std::string_view short_span_mode_text(ShortSpanMode mode);

struct LearnedShortSpanProposal {
    std::int64_t token_count = 0;  // words at the end of the text the span covers, the committed word included
    std::string corrected_seq;     // the learned corrected span (lower case, straight apostrophes, single spaces)
    std::string mode;              // hold, apply or suggest
    std::string reason;            // "learned_short_span_" + mode: the text of the reason of its decision
    double strength = 0.0;         // strength of the source's best rewrite, 0 .. 1
    std::string source_seq;        // the source words as typed (cleaned, case kept), joined by single spaces
    std::string kind;              // apostrophe_merge, space_fusion, short_locution; empty when unknown

    bool operator==(const LearnedShortSpanProposal&) const = default;
};

// The proposal as a map, members in the order above.
Json to_json(const LearnedShortSpanProposal& proposal);

// The best learned span at a commit: its mode, and the proposal that says it in words.
struct ShortSpanChoice {
    ShortSpanMode mode = ShortSpanMode::hold;
    LearnedShortSpanProposal proposal;
};

class LearnedShortSpans {
public:
    explicit LearnedShortSpans(std::shared_ptr<LearnedSpanRewriteStore> store);

    // Whether a selection or an edited text may be learned as a short span: two or three short words.
    static bool is_source(std::string_view source_seq);
    // Whether (source, corrected) may be learned as a span rewrite.
    static bool is_rewrite_candidate(std::string_view source_seq, std::string_view corrected_seq);

    // A span the user rewrote by hand; true when learned.
    bool observe_manual_rewrite(std::string_view source_seq, std::string_view corrected_seq, std::int64_t now_ms) const;
    // A rejection of a learned span; true when the pair exists and the rejection was recorded.
    bool observe_rejection(std::string_view source_seq, std::string_view corrected_seq, std::int64_t now_ms) const;
    // An applied span the user kept.
    void learn_implicit_accept(std::string_view source_seq, std::string_view corrected_seq, std::int64_t now_ms) const;

    // The learned span that ends with the token being committed, with its mode, or nothing. `previous_raw_tokens`
    // are the last words of the raw committed text (two are enough); `stage_in_force` is the commit's learning stage.
    std::optional<ShortSpanChoice> best(std::span<const std::string> previous_raw_tokens,
                                        std::string_view current_raw_token, std::int64_t now_ms,
                                        const LearningStage& stage_in_force) const;

    // The marker of the last applied span, which a backspace right after it turns into a rejection.
    static void arm_feedback_marker(EngineState& state, std::string_view source_seq, std::string_view corrected_seq,
                                    std::int64_t now_ms);
    static void clear_feedback_marker(EngineState& state);
    // Run by a backspace with no active token: the span applied within `accept_window_ms` whose words still end the
    // committed text is rejected. The marker is cleared first; a failed write of the rejection throws.
    void record_backspace_feedback(EngineState& state, std::int64_t now_ms, std::int64_t accept_window_ms) const;

private:
    std::shared_ptr<LearnedSpanRewriteStore> store_;
};

}  // namespace morlisse
