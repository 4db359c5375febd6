/*
 * Turns one edit of the text into a plan for what can be learned from it. An episode is opened
 * over a selection or over the word at the cursor, and both ways copy in the remembered automatic
 * correction that matches the span, if there is one. When the edit closes, the text from
 * episode_replacement goes to plan_edit_closure, which reads that copy and not the memory. The
 * inline-accept guard at the end is independent of episodes. No state is kept here: text, memory
 * and clock come in as arguments.
 */
#include "buildWindows/editor/core/native_edit_episode.hpp"

#include <algorithm>

#include "buildWindows/editor/core/recent_auto_apply.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

bool holds_word_character(std::string_view text) {
    const std::u32string decoded = morlisse::utf8_decode(text);
    return std::any_of(decoded.begin(), decoded.end(), is_word_character);
}

bool holds_white_space(std::string_view text) {
    const std::u32string decoded = morlisse::utf8_decode(text);
    return std::any_of(decoded.begin(), decoded.end(), [](char32_t c) { return morlisse::is_white_space(c); });
}

// The episode over [start, end) holding `original`, with the correction remembered there.
NativeEditEpisode episode_over(std::u32string_view text, std::int64_t start, std::int64_t end, std::string original,
                               const std::vector<RecentAutoApply>& memory, std::int64_t now_ms) {
    NativeEditEpisode episode;
    // The lookup reads `original`, so it has to run before the string is moved into the episode
    // below.
    if (const std::optional<RecentAutoApply> remembered = recent_auto_applied_match(memory, start, end, original)) {
        episode.source_override = morlisse::safe_token_clean(remembered->typed);
        episode.source_override_ts_ms = remembered->ts_ms;
        episode.source_override_start = remembered->start;
        episode.source_override_end = remembered->end;
        episode.source_override_provenance = remembered->provenance;
    }
    episode.original = std::move(original);
    episode.start = start;
    episode.end = end;
    // Clamped because a span can end past the logical end: end 12 with a logical end of 10 gives
    // 0, not -2.
    episode.distance_to_end = std::max<std::int64_t>(0, logical_text_end(text) - end);
    episode.updated_ts_ms = now_ms;
    return episode;
}

}  // namespace

std::optional<NativeEditEpisode> episode_from_selection(std::u32string_view text, OffsetRange selection,
                                                        const std::vector<RecentAutoApply>& memory,
                                                        const std::function<bool(std::string_view)>& short_span_test,
                                                        std::int64_t now_ms) {
    // The episode takes the bounds returned here, not those of the raw selection.
    const SelectionSpan covered =
        morlisse::token_span_covering_selection(morlisse::utf8_encode(text), selection.start, selection.end);
    std::string original = morlisse::safe_token_clean(covered.text);
    if (original.empty() || !holds_word_character(original)) return std::nullopt;
    const bool span = holds_white_space(original);
    // Text with white space needs the caller's test to agree. A missing test counts as a refusal,
    // since calling an empty std::function would throw.
    if (span && !(short_span_test && short_span_test(original))) return std::nullopt;
    NativeEditEpisode episode = episode_over(text, covered.left, covered.right, std::move(original), memory, now_ms);
    episode.allow_span_rewrite = span;
    episode.selection_mode = true;
    episode.close_reason = CLOSE_SELECTION_REPLACE;
    return episode;
}

std::optional<NativeEditEpisode> episode_from_token(std::u32string_view text, std::int64_t cursor,
                                                    const std::vector<RecentAutoApply>& memory, std::int64_t now_ms) {
    const SelectionSpan word = token_span_around_cursor(text, cursor, std::nullopt);
    if (word.text.empty()) return std::nullopt;
    std::string original = morlisse::safe_token_clean(word.text);
    // Also stops a word that cleaning left empty, since an empty string holds no word character.
    if (!holds_word_character(original)) return std::nullopt;
    return episode_over(text, word.left, word.right, std::move(original), memory, now_ms);
}

bool episode_follows_span(const NativeEditEpisode& episode, OffsetRange span, std::int64_t cursor,
                          bool has_selection) {
    if (has_selection || episode.allow_span_rewrite) return false;
    // The cursor may stand right after the last character, while the anchors below must lie
    // strictly before span.end.
    if (span.end <= span.start || cursor < span.start || cursor > span.end) return false;
    const auto inside = [&](std::int64_t anchor) { return anchor >= 0 && span.start <= anchor && anchor < span.end; };
    // Either the first or the last character of the episode is enough: episode [5, 9) follows span
    // [7, 12) through offset 8. The max keeps an empty episode anchored on its start instead of
    // one before it.
    return inside(episode.start) || inside(std::max(episode.start, episode.end - 1));
}

std::string episode_replacement(std::u32string_view text, const NativeEditEpisode& episode, std::int64_t cursor) {
    if (episode.allow_span_rewrite) return capture_short_span_replacement(text, episode.start, cursor);
    SelectionSpan word = token_span_at_offset(text, episode.start);
    // With no word at the start any more, the one touching it on the left is taken. If that is
    // empty too, the closure plan becomes nothing_left.
    if (word.text.empty() && episode.start > 0) word = token_span_at_offset(text, episode.start - 1);
    return word.text;
}

EditClosurePlan plan_edit_closure(const NativeEditEpisode& episode, std::string replacement, std::int64_t now_ms) {
    EditClosurePlan plan;
    plan.provenance = episode.source_override_provenance.empty() ? std::string(morlisse::PROVENANCE_USER_EDIT)
                                                             : episode.source_override_provenance;
    plan.close_reason = episode.close_reason.empty() ? std::string(CLOSE_IDLE_SAME_WORD) : episode.close_reason;
    plan.late_re_read = episode.distance_to_end > LATE_RE_READ_DISTANCE;
    // Tested before the empty check, so a span whose replacement is empty still closes as
    // span_rewrite. The re-edit fields keep their defaults.
    if (episode.allow_span_rewrite) {
        plan.kind = EditClosurePlan::Kind::span_rewrite;
        plan.learning_source = episode.original;
        plan.replacement = std::move(replacement);
        return plan;
    }
    if (replacement.empty()) {
        plan.kind = EditClosurePlan::Kind::nothing_left;
        return plan;
    }
    plan.kind = EditClosurePlan::Kind::edit_closure;
    const bool overridden = !episode.source_override.empty();
    // With "teh" typed, "the" applied and "then" now in its place, the source learned from is
    // "teh", not "the". Both flags below are then true; had "the" been left alone, both would be
    // false.
    plan.learning_source = overridden ? episode.source_override : episode.original;
    const std::string original_key = morlisse::normalized_token(episode.original);
    const bool replaced = original_key != morlisse::normalized_token(replacement);
    plan.second_try_candidate =
        overridden && replaced && original_key != morlisse::normalized_token(episode.source_override);
    plan.reedit_feedback = overridden && replaced;
    if (plan.reedit_feedback) {
        if (episode.source_override_ts_ms > 0) {
            plan.elapsed_ms = std::max<std::int64_t>(0, now_ms - episode.source_override_ts_ms);
        }
        // The start must match exactly but the end may have grown: for a correction at [10, 13),
        // episode [10, 14) counts, [10, 12) and [9, 14) do not.
        plan.same_span = !episode.selection_mode && episode.source_override_start >= 0 &&
                         episode.source_override_end > episode.source_override_start &&
                         episode.start == episode.source_override_start && episode.end >= episode.source_override_end;
    }
    plan.replacement = std::move(replacement);
    return plan;
}

std::optional<InlineAcceptGuard> inline_accept_guard(std::int64_t start, std::string_view accepted,
                                                     std::int64_t now_ms) {
    std::string normalized = morlisse::normalize_user_text(accepted);
    if (normalized.empty()) return std::nullopt;
    const std::int64_t from = std::max<std::int64_t>(0, start);
    // Measured on the normalized text and before it is moved: start 5 with "the" guards [5, 8).
    const auto length = static_cast<std::int64_t>(morlisse::utf8_length(normalized));
    return InlineAcceptGuard{from, from + length, std::move(normalized), now_ms};
}

bool inline_accept_guard_holds(const InlineAcceptGuard& guard, std::string_view text, std::int64_t span_start,
                               std::int64_t span_end, std::int64_t now_ms) {
    // A guard without a positive time never holds; one whose age equals the limit exactly still
    // does.
    if (guard.ts_ms <= 0 || now_ms - guard.ts_ms > RECENT_INLINE_ACCEPT_GUARD_MS) return false;
    return morlisse::replacement_guard_matches_current_span(text, guard.start, guard.end, guard.replacement,
                                                            span_start, span_end);
}

}  // namespace ostrane
