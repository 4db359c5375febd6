// The memory of the automatic corrections of the last 8 minutes (12 at most, oldest first): what the engine
// changed at a word boundary, and where the corrected word stands in the buffer. An undo that brings back the word
// as typed, or a later edit of the corrected word, is recognised through it.
//
//   std::vector<RecentAutoApply> memory;
//   if (auto pair = recent_auto_apply_pair(result, state)) {
//       remember_recent_auto_applied_token(memory, text, pair->first, pair->second, reason_text(result.reason),
//                                          result.rewrite_provenance, now_ms);
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buildWindows/editor/core/window_records.hpp"
#include "morlisse/records/models.hpp"

namespace ostrane {

// (typed, corrected) of a result that applied a correction at a word boundary (the action apply, the reason of a
// commit that corrected the word: is_commit_correction):
// the state's last decision as typed and the result's replacement (the decision's when the result has none), both
// cleaned, non-empty, the correction one token. Nothing for any other result.
std::optional<std::pair<std::string, std::string>> recent_auto_apply_pair(const morlisse::EventResult& result,
                                                                          const morlisse::EngineState& state);

// Remembers the correction when the two forms differ and the last word of `text` reads the corrected form: it
// replaces an entry for the same span and word, and the memory keeps its last 12 entries.
void remember_recent_auto_applied_token(std::vector<RecentAutoApply>& memory, std::u32string_view text,
                                        std::string_view typed, std::string_view suggested, std::string_view reason,
                                        std::string_view provenance, std::int64_t now_ms);

// Keeps, among the last 12 entries, those stamped and at most 8 minutes old.
void prune_recent_auto_applied_tokens(std::vector<RecentAutoApply>& memory, std::int64_t now_ms);

// The newest remembered correction at exactly [start, end) whose corrected form is `word` (by normalised key);
// nothing for a word without a key. `memory` is read as it is (prune it first).
std::optional<RecentAutoApply> recent_auto_applied_match(const std::vector<RecentAutoApply>& memory,
                                                         std::int64_t start, std::int64_t end, std::string_view word);

// The (typed, corrected) pair of the newest remembered correction that an undo from `current_text` to
// `snapshot_text` takes back: the corrected word stands at its span now, and the word as typed stands there in the
// snapshot. `memory` is read as it is (prune it first).
std::optional<std::pair<std::string, std::string>> auto_apply_rejection_restored_by_snapshot(
    const std::vector<RecentAutoApply>& memory, std::u32string_view current_text, std::u32string_view snapshot_text);

}  // namespace ostrane
