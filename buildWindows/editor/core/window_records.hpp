// The plain records the editor window keeps: what it remembers of evaluated commits, and its undo snapshots.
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
    std::string action;
    std::string reason;
    double confidence = 0.0;
    morlisse::Json diagnostics = morlisse::Json::object();
};

// One state of the editor, taken before an action that changes the text.
struct UndoSnapshot {
    std::string text;
    std::int64_t cursor = 0;
    std::optional<OffsetRange> selection;
    std::int64_t learning_rev = 0;
    std::optional<morlisse::RecompositionEpisode> recomposition_episode;
    std::vector<morlisse::Json> removed_tokens;
    std::string reason;
};

}  // namespace ostrane
