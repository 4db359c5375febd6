// The plain records the editor window keeps: what it remembers of evaluated commits and of recent automatic
// corrections, and its undo snapshots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/records/models.hpp"

namespace ostrane {

// One evaluated word-boundary commit, from its EventResult.
struct CommitDiagnosticsEntry {
    std::int64_t start = -1;  // first character index at which the committed text changed
    std::int64_t end = -1;    // length of the committed text after the commit
    std::string token;
    morlisse::DecisionAction action = morlisse::DecisionAction::unset;
    morlisse::DecisionReason reason;
    double confidence = 0.0;
    morlisse::Json diagnostics = morlisse::Json::object();
};

// An automatic correction applied at a word boundary, remembered for a while so that a later edit or undo of the
// word is recognised.
struct RecentAutoApply {
    std::string typed;      // the word as typed, cleaned
    std::string suggested;  // the word as corrected, cleaned
    std::int64_t start = 0;  // span of the corrected word in the buffer
    std::int64_t end = 0;
    std::int64_t ts_ms = 0;
    std::string reason;      // the engine's reason, as text
    std::string provenance;  // the result's rewrite provenance, may be empty

    bool operator==(const RecentAutoApply&) const = default;
};

// One state of the editor, taken before an action that changes the text.
struct UndoSnapshot {
    std::string text;
    std::int64_t cursor = 0;
    std::optional<OffsetRange> selection;
    std::int64_t learning_rev = 0;
    std::optional<morlisse::RecompositionEpisode> recomposition_episode;
    std::vector<std::string> removed_tokens;
    std::string reason;
};

}  // namespace ostrane
