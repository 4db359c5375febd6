// The editor's short memory of the engine's evaluated word-boundary commits (the last 200, oldest first), which the
// suggestion menu asks about a span of the text.
//
//   std::vector<CommitDiagnosticsEntry> memory;
//   remember_commit_diagnostics(memory, result);   // kept when result.diagnostics["commit_evaluated"] is true
//   historical_commit_diagnostics(memory, text, 0, 4, "chat");   // the newest entry for that span, if the text
//                                                                 // there still reads the same word
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/window_records.hpp"
#include "morlisse/records/models.hpp"

namespace ostrane {

inline constexpr std::size_t COMMIT_DIAGNOSTICS_LIMIT = 200;

// The entry for an evaluated commit; nothing for any other result.
std::optional<CommitDiagnosticsEntry> commit_diagnostics_entry(const morlisse::EventResult& result);

// Appends the entry of an evaluated commit and drops the oldest beyond the limit.
void remember_commit_diagnostics(std::vector<CommitDiagnosticsEntry>& memory, const morlisse::EventResult& result);

// The newest entry whose span is exactly [left, right) and whose token has the surface key of `token`, while the
// text between left and right still has that key; nothing for an empty or out-of-text span.
std::optional<CommitDiagnosticsEntry> historical_commit_diagnostics(const std::vector<CommitDiagnosticsEntry>& memory,
                                                                    std::u32string_view text, std::int64_t left,
                                                                    std::int64_t right, std::string_view token);

}  // namespace ostrane
