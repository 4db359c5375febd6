// The proofread trace: with the footer switch on, every word of the text that has a plausible correction target is
// underlined. These are its rules without the toolkit: the target of one word, the spans to underline in a text,
// and the throttle of its refreshes.
//
//   proofread_target_for_token(&services, "bonjuor");    // "bonjour"
//   proofread_target_for_token(&services, "l'amour");    // "": an elision before a known word is left alone
//   proofread_trace_ranges(&services, "un bonjuor");      // {{3, 10}}
//   request_proofread_refresh(timer, false, refresh);    // runs `refresh` in 70 ms, unless one is pending
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/one_shot_timer.hpp"
#include "buildWindows/editor/core/suggestion_candidates.hpp"

namespace ostrane {

// A longer text shows no underline at all.
inline constexpr std::int64_t PROOFREAD_TRACE_MAX_CHARS = 24000;
// Refreshes while the user types come at most once per this window.
inline constexpr int PROOFREAD_TRACE_DELAY_MS = 70;

// True for an elided form whose right part is a known word ("l'amour", "qu’il"). `services` null: false.
bool proofread_token_is_clitic_surface(SuggestionServices* services, std::string_view word);

// The word's correction target, cleaned; "" for none. `services` null (no engine or no configuration): "".
std::string proofread_target_for_token(SuggestionServices* services, std::string_view word);

// The spans (code-point offsets) of the words of `text` that have a target, in text order. Each distinct word (by
// surface_form_key) is judged once. Nothing without services, for an empty text or one longer than
// PROOFREAD_TRACE_MAX_CHARS characters.
std::vector<OffsetRange> proofread_trace_ranges(SuggestionServices* services, std::string_view text);

// Asks for a refresh of the trace: a normal request leaves a pending refresh as it is (the window is not pushed
// back); an immediate one replaces it and runs at once.
void request_proofread_refresh(OneShotTimer& timer, bool immediate, std::function<void()> refresh);

}  // namespace ostrane
