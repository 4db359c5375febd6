// Learned short spans at a commit: the proposal the engine makes when the last two or three words typed, the word
// being committed included, have a learned rewrite ("l ami" -> "l'ami", "pa rce" -> "parce"). The mode says what
// the commit does with it: "apply" rewrites the words, "suggest" offers the rewrite, "hold" keeps the words as
// typed because the user rejected the rewrite lately.
//
//   std::optional<LearnedShortSpanProposal> proposal = ...;    // from the engine, at a commit
//   if (proposal && proposal->mode == SHORT_SPAN_MODE_APPLY) rewrite(proposal->token_count, proposal->corrected_seq);
//   to_json(*proposal);   // {"token_count": 2, "corrected_seq": "l'ami", "mode": "apply", ...}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

inline constexpr std::string_view SHORT_SPAN_MODE_HOLD = "hold";
inline constexpr std::string_view SHORT_SPAN_MODE_APPLY = "apply";
inline constexpr std::string_view SHORT_SPAN_MODE_SUGGEST = "suggest";

struct LearnedShortSpanProposal {
    std::int64_t token_count = 0;  // words at the end of the text the span covers, the committed word included
    std::string corrected_seq;     // the learned corrected span (lower case, straight apostrophes, single spaces)
    std::string mode;              // hold, apply or suggest
    std::string reason;            // "learned_short_span_" + mode
    double strength = 0.0;         // strength of the source's best rewrite, 0 .. 1
    std::string source_seq;        // the source words as typed (cleaned, case kept), joined by single spaces
    std::string kind;              // apostrophe_merge, space_fusion, short_locution; empty when unknown

    bool operator==(const LearnedShortSpanProposal&) const = default;
};

// The proposal as a map, members in the order above.
Json to_json(const LearnedShortSpanProposal& proposal);

}  // namespace morlisse
