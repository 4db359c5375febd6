/*
 * Turns an engine result into a pair of typed and corrected forms, files it with the span of the
 * text's last word, and later searches that memory from the newest entry back. The caller owns the
 * vector and supplies the clock value, which must be on the same scale from call to call. Both
 * searches leave the memory untouched and ignore age, so an expired entry is still found until a
 * prune. Spans are offsets into decoded text, and nothing here moves them when the text is edited.
 */
#include "buildWindows/editor/core/recent_auto_apply.hpp"

#include <algorithm>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// The characters of `text` from `start` over `length`, cut at the text's end.
std::string slice(std::u32string_view text, std::int64_t start, std::int64_t length) {
    const auto size = static_cast<std::int64_t>(text.size());
    const std::int64_t from = std::clamp<std::int64_t>(start, 0, size);
    // The end is computed from the unclamped start and never falls before `from`. On 5 characters,
    // start 3 with length 10 gives [3, 5), start -2 with length 5 gives [0, 3), and start 9 gives
    // an empty string.
    const std::int64_t to = std::clamp<std::int64_t>(start + length, from, size);
    return morlisse::utf8_encode(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

void keep_last(std::vector<RecentAutoApply>& memory, std::size_t count) {
    // New entries are pushed at the back, so erasing from the front drops the oldest.
    if (memory.size() > count) memory.erase(memory.begin(), memory.end() - static_cast<std::ptrdiff_t>(count));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> recent_auto_apply_pair(const morlisse::EventResult& result,
                                                                          const morlisse::EngineState& state) {
    if (!is_commit_correction(result.action, result.reason)) return std::nullopt;
    // Without a decision the typed form stays empty, and the function returns nothing even if the
    // result carries a replacement.
    const morlisse::Decision* decision = state.last_decision ? &*state.last_decision : nullptr;
    std::string typed = decision != nullptr ? morlisse::safe_token_clean(decision->typed) : std::string();
    std::string corrected = morlisse::safe_token_clean(result.replacement);
    if (corrected.empty() && decision != nullptr) corrected = morlisse::safe_token_clean(decision->replacement);
    // A correction that yields several tokens is refused, since an entry describes the span of a
    // single word.
    if (typed.empty() || corrected.empty() || morlisse::extract_tokens(corrected).size() != 1) return std::nullopt;
    return std::pair{std::move(typed), std::move(corrected)};
}

void remember_recent_auto_applied_token(std::vector<RecentAutoApply>& memory, std::u32string_view text,
                                        std::string_view typed, std::string_view suggested, std::string_view reason,
                                        std::string_view provenance, std::int64_t now_ms) {
    const std::string typed_clean = morlisse::safe_token_clean(typed);
    const std::string suggested_clean = morlisse::safe_token_clean(suggested);
    if (typed_clean.empty() || suggested_clean.empty()) return;
    if (morlisse::same_surface_form(typed_clean, suggested_clean)) return;
    // The caller must pass the text as it stands after the correction. In the earlier text the
    // last word would still be the typed form, and nothing would be remembered.
    const SelectionSpan last = last_word_span(text);
    if (last.text.empty() || !morlisse::same_surface_form(last.text, suggested_clean)) return;
    prune_recent_auto_applied_tokens(memory, now_ms);
    const std::string key = morlisse::surface_form_key(suggested_clean);
    // The same correction at another span, or another correction at this span, is kept. A repeated
    // one is erased and pushed again, which makes it the newest and renews its time.
    std::erase_if(memory, [&](const RecentAutoApply& item) {
        return item.start == last.left && item.end == last.right && morlisse::surface_form_key(item.suggested) == key;
    });
    memory.push_back({typed_clean, suggested_clean, last.left, last.right, now_ms, std::string(reason),
                      std::string(provenance)});
    // Pruning leaves at most 12 entries and the push can make 13, so the oldest goes here.
    keep_last(memory, RECENT_AUTO_APPLY_LIMIT);
}

void prune_recent_auto_applied_tokens(std::vector<RecentAutoApply>& memory, std::int64_t now_ms) {
    // The count is cut before the ages are looked at, so an expired entry among the last 12 takes
    // a place that no older entry gets back.
    keep_last(memory, RECENT_AUTO_APPLY_LIMIT);
    std::erase_if(memory, [now_ms](const RecentAutoApply& item) {
        // An entry exactly as old as the window stays. One stamped 0 or less is dropped whatever
        // the clock says.
        return item.ts_ms <= 0 || now_ms - item.ts_ms > RECENT_AUTO_APPLY_WINDOW_MS;
    });
}

std::optional<RecentAutoApply> recent_auto_applied_match(const std::vector<RecentAutoApply>& memory,
                                                         std::int64_t start, std::int64_t end, std::string_view word) {
    const std::string key = morlisse::normalized_token(word);
    if (key.empty()) return std::nullopt;
    // Going backwards makes the latest correction win when several entries share the span.
    for (auto item = memory.rbegin(); item != memory.rend(); ++item) {
        if (item->start != start || item->end != end) continue;
        const std::string suggested = morlisse::safe_token_clean(item->suggested);
        if (!suggested.empty() && morlisse::normalized_token(suggested) == key) return *item;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> auto_apply_rejection_restored_by_snapshot(
    const std::vector<RecentAutoApply>& memory, std::u32string_view current_text, std::u32string_view snapshot_text) {
    for (auto item = memory.rbegin(); item != memory.rend(); ++item) {
        std::string typed = morlisse::safe_token_clean(item->typed);
        std::string corrected = morlisse::safe_token_clean(item->suggested);
        // An entry with a negative start or an empty span cannot be located in the text, so it is
        // passed over.
        if (typed.empty() || corrected.empty() || item->start < 0 || item->end <= item->start) continue;
        const std::string now_there = morlisse::safe_token_clean(slice(current_text, item->start,
                                                                       item->end - item->start));
        // If the corrected word is no longer at its span, the undo cannot be taking this
        // correction back, and an older entry is tried.
        if (morlisse::normalized_token(now_there) != morlisse::normalized_token(corrected)) continue;
        // The two forms may differ in length, so the snapshot is read over the typed length. With
        // "bonjuorr" corrected to "bonjour" at [3, 10), the current text is read over 3 to 10 and
        // the snapshot over 3 to 11. Both reads use the same start, which relies on the text
        // before the word having the same length in both.
        const auto typed_length = static_cast<std::int64_t>(morlisse::utf8_length(typed));
        const std::string restored = morlisse::safe_token_clean(slice(snapshot_text, item->start, typed_length));
        if (morlisse::normalized_token(restored) != morlisse::normalized_token(typed)) continue;
        return std::pair{std::move(typed), std::move(corrected)};
    }
    return std::nullopt;
}

}  // namespace ostrane
