// TEMPORARY: the learned-short-span proposal until the short-span code lands on main (then this file goes).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
namespace morlisse {
inline constexpr std::string_view SHORT_SPAN_MODE_HOLD = "hold";
inline constexpr std::string_view SHORT_SPAN_MODE_APPLY = "apply";
inline constexpr std::string_view SHORT_SPAN_MODE_SUGGEST = "suggest";
struct LearnedShortSpanProposal {
    std::int64_t token_count = 0;
    std::string corrected_seq;
    std::string mode;
    std::string reason;
    double strength = 0.0;
    std::string source_seq;
    std::string kind;
};
}  // namespace morlisse
