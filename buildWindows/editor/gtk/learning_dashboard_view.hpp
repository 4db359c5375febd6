// The learning dashboard on the window's runtime row: stage tiles, detail label, runtime pill and Qdrant pill,
// drawn from what learning_dashboard computes, with the tiles' climb, their boot animation and the pill's blinking
// on the main loop.
//
//   LearningDashboardView dashboard(widgets, [this] { return engine != nullptr; }, [this] { return toxic; });
//   dashboard.start_boot();                 // while the engine loads
//   dashboard.stop_boot();
//   dashboard.refresh(inputs);              // after every change of learning
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "buildWindows/editor/core/learning_dashboard.hpp"
#include "buildWindows/editor/gtk/main_loop_timer.hpp"

namespace ostrane {

struct DashboardWidgets {
    Gtk::Button* runtime_pill = nullptr;
    Gtk::Label* qdrant_pill = nullptr;
    Gtk::Box* stage_panel = nullptr;
    Gtk::Box* stage_row = nullptr;
    std::vector<Gtk::EventBox*> tiles;
    Gtk::Label* detail = nullptr;
    Gtk::Label* maintenance_status = nullptr;  // the help's maintenance card; may be absent
};

struct DashboardRefresh {
    morlisse::LearningStage stage;
    std::int64_t confirmed_targets = 0;
    std::int64_t entities = 0;
    std::int64_t synced_observations = 0;
    // The runtime pill's figures; `mature` is set from the stage.
    RuntimePillInputs pill;
    // Whether a Qdrant synchronisation runs now (read again after the trigger).
    std::function<bool()> sync_running;
    // Called when observations wait and no synchronisation runs: it decides whether to start one.
    std::function<void()> maybe_schedule_sync;
};

class LearningDashboardView {
public:
    LearningDashboardView(DashboardWidgets widgets, std::function<bool()> engine_ready,
                          std::function<std::int64_t()> toxic_pairs);

    void refresh(const DashboardRefresh& in);
    void refresh_runtime_pill(const RuntimePillInputs& in);
    void set_phase5(bool on);
    void start_boot();
    void stop_boot();

    LearningStageTiles& tiles() { return tiles_; }
    ToxicPulse& pulse() { return pulse_; }

private:
    void show_tiles(int rank);

    DashboardWidgets widgets_;
    MainLoopTimer step_timer_;
    MainLoopTimer boot_timer_;
    MainLoopTimer pulse_timer_;
    LearningStageTiles tiles_;
    ToxicPulse pulse_;
};

// The removed-words panel's widgets.
struct RemovedWordsWidgets {
    Gtk::Revealer* revealer = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Label* count = nullptr;
    Gtk::Button* toggle = nullptr;
    Gtk::Button* clear = nullptr;
    Gtk::Revealer* content = nullptr;
    Gtk::FlowBox* flow = nullptr;
    Gtk::Button* footer = nullptr;
};

// Rebuilds the chips (one flat button per word, in order, each calling `on_chip` with its word) and the labels;
// gives whether the panel is expanded (never with no word).
bool show_removed_words(const RemovedWordsWidgets& widgets, const std::vector<std::string>& words, bool expanded,
                        const std::function<void(const std::string&)>& on_chip);

}  // namespace ostrane
