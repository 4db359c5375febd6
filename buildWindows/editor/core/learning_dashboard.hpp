// The learning dashboard of the editor's runtime row, without the toolkit: the stage text with its targets and the
// Qdrant backlog, the runtime pill (engine state, toxic learned pairs, this session's pairs, the learning files),
// the storage lines, and the timed parts (the stage tiles' climb, their boot animation, the pill's blinking) on
// OneShotTimer, re-armed at each step.
//
//   const StageSummary summary = learning_stage_summary(stage, confirmed, entities);
//   detail->set_text(summary.text + qdrant_sync_text(pending, threshold, sync_running));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/one_shot_timer.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/engine/learning_guard.hpp"
#include "morlisse/records/models.hpp"

namespace ostrane {

inline constexpr int LEARNING_STAGE_TILE_COUNT = 5;
inline constexpr unsigned LEARNING_STAGE_STEP_MS = 320;
inline constexpr unsigned LEARNING_STAGE_BOOT_STEP_MS = 260;
inline constexpr std::string_view LEARNING_STAGE_BOOT_TEXT = "lecture apprentissage…";

// A whole number, halves to even (7.5 -> 8, 0.625 x 100 -> 62).
std::int64_t rounded_count(double value);

struct StageSummary {
    std::string text;                    // stage text, entities included
    std::optional<std::string> tooltip;  // only for the last two stages
    bool tiles_visible = true;           // the expert stage shows the detail alone
    bool mature = false;                 // rank 3 and up
    bool phase5 = false;                 // stage "expert"
};

// `confirmed`: corrected targets confirmed by at least two typed variants; `entities`: quoted entities learned.
StageSummary learning_stage_summary(const morlisse::LearningStage& stage, std::int64_t confirmed,
                                    std::int64_t entities);

// Rounded observations not yet pushed to Qdrant, never below 0.
std::int64_t pending_sync_observations(const morlisse::LearningStage& stage, std::int64_t synced_observations);

// The detail label's Qdrant part: " · sync qdrant… {pending}", " · qdrant à jour" or " · qdrant {pending}/{threshold}".
std::string qdrant_sync_text(std::int64_t pending, std::int64_t threshold, bool sync_running);

// The three storage lines from the engine's storage statistics (missing keys count as 0 or false). `last_check_ms`
// is the time of the last finished toxic check, 0 before the first.
std::string learning_storage_status_text(const morlisse::Json& stats, std::int64_t last_check_ms,
                                         std::int64_t now_ms);

// One line per pair learned this session: "• {typed} -> {corrected}", " ×{count}" when the count is above 1.
std::vector<std::string> session_learning_lines(const morlisse::SessionLearningPreview& preview);

struct RuntimePillInputs {
    bool mature = false;
    bool detox_running = false;
    std::int64_t toxic_pairs = 0;
    std::vector<morlisse::ToxicPair> toxic_examples;
    std::int64_t session_pairs = 0;
    std::vector<std::string> session_lines;
    std::string storage_text;
};

struct RuntimePillView {
    std::string label;
    std::string tooltip;
    bool warn = false;   // style class "warn"
    bool pulse = false;  // blinking on (else off)
};

RuntimePillView runtime_pill_view(const RuntimePillInputs& inputs);

// The five stage tiles: the climb to the stage's rank, one tile every 320 ms (a drop shows at once), and the boot
// animation that fills them one by one every 260 ms while the engine loads.
class LearningStageTiles {
public:
    struct Hooks {
        std::function<void(int rank)> show;          // tiles before `rank` done, the tile at `rank` active
        std::function<bool()> engine_ready;          // ends the boot animation at its next tick
        std::function<void()> boot_started;          // shows the panel and the boot text
    };

    LearningStageTiles(OneShotTimer& step_timer, OneShotTimer& boot_timer, Hooks hooks);
    ~LearningStageTiles();
    LearningStageTiles(const LearningStageTiles&) = delete;
    LearningStageTiles& operator=(const LearningStageTiles&) = delete;

    void set_tiles(int rank);
    void animate_to(int rank);
    void start_boot();
    void stop_boot();

    int display_rank() const { return display_rank_; }
    int target_rank() const { return target_rank_; }
    int boot_rank() const { return boot_rank_; }
    bool intro_pending() const { return intro_pending_; }
    bool climbing() const { return step_timer_.pending(); }
    bool booting() const { return boot_timer_.pending(); }

private:
    void step();
    void boot_step();

    OneShotTimer& step_timer_;
    OneShotTimer& boot_timer_;
    Hooks hooks_;
    int display_rank_ = -1;
    int target_rank_ = -1;
    int boot_rank_ = -1;
    bool intro_pending_ = true;
};

// The runtime pill's blinking while toxic pairs exist: every 720 ms the "warn-pulse" phase flips; the first tick
// that sees no toxic pair ends it.
class ToxicPulse {
public:
    ToxicPulse(OneShotTimer& timer, std::function<std::int64_t()> toxic_pairs, std::function<void(bool on)> show);
    ~ToxicPulse();
    ToxicPulse(const ToxicPulse&) = delete;
    ToxicPulse& operator=(const ToxicPulse&) = delete;

    void start();
    void stop();
    bool running() const { return timer_.pending(); }
    bool on() const { return on_; }

private:
    void tick();

    OneShotTimer& timer_;
    std::function<std::int64_t()> toxic_pairs_;
    std::function<void(bool)> show_;
    bool on_ = false;
};

}  // namespace ostrane
