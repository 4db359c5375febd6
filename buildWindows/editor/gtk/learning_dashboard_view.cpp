/*
 * Draws the learning state onto widgets it does not own, any of which may be null. A refresh
 * derives a summary from the stage, updates the pill and its classes, then hands the rank to
 * tiles_, which calls back into show_tiles as it climbs; pulse_ likewise calls back to switch the
 * blinking class. show_removed_words is independent of the class: it redraws its panel from its
 * arguments and returns the resulting expansion state.
 */
#include "buildWindows/editor/gtk/learning_dashboard_view.hpp"

#include "buildWindows/editor/core/learning_maintenance.hpp"
#include "buildWindows/editor/core/removed_words.hpp"

namespace ostrane {

namespace {

// Accepts a null widget, which lets callers pass optional widgets straight from the structs.
void set_class(Gtk::Widget* widget, const char* style_class, bool on) {
    if (widget == nullptr) return;
    if (on) {
        widget->get_style_context()->add_class(style_class);
    } else {
        widget->get_style_context()->remove_class(style_class);
    }
}

}  // namespace

// tiles_ and pulse_ hold references to the timers and callbacks that read widgets_. Those members
// are declared first, so they are built before and destroyed after the two objects that use them;
// keep that order.
LearningDashboardView::LearningDashboardView(DashboardWidgets widgets, std::function<bool()> engine_ready,
                                             std::function<std::int64_t()> toxic_pairs)
    : widgets_(std::move(widgets)),
      tiles_(step_timer_, boot_timer_,
             {.show = [this](int rank) { show_tiles(rank); },
              .engine_ready = std::move(engine_ready),
              .boot_started =
                  [this] {
                      if (widgets_.stage_panel) widgets_.stage_panel->show();
                      if (widgets_.detail) widgets_.detail->set_text(std::string(LEARNING_STAGE_BOOT_TEXT));
                  }}),
      pulse_(pulse_timer_, std::move(toxic_pairs), [this](bool on) { set_class(widgets_.runtime_pill, "warn-pulse", on); }) {}

// With rank 2, tiles 0 and 1 are done, tile 2 is active and the rest are plain. A negative rank
// clears every tile, and a rank equal to the tile count marks them all done with none active.
void LearningDashboardView::show_tiles(int rank) {
    for (int i = 0; i < static_cast<int>(widgets_.tiles.size()); ++i) {
        Gtk::EventBox* tile = widgets_.tiles[static_cast<std::size_t>(i)];
        set_class(tile, "done", rank >= 0 && i < rank);
        set_class(tile, "active", rank >= 0 && i == rank);
    }
}

void LearningDashboardView::set_phase5(bool on) {
    set_class(widgets_.runtime_pill, "phase5", on);
    set_class(widgets_.qdrant_pill, "phase5", on);
}

void LearningDashboardView::refresh_runtime_pill(const RuntimePillInputs& in) {
    if (widgets_.maintenance_status) widgets_.maintenance_status->set_text(in.storage_text);
    const RuntimePillView view = runtime_pill_view(in);
    if (widgets_.runtime_pill) {
        widgets_.runtime_pill->set_label(view.label);
        widgets_.runtime_pill->set_tooltip_text(view.tooltip);
    }
    // The steady "warn" class is separate from the "warn-pulse" class that pulse_ switches, so a
    // warning can be shown without blinking.
    set_class(widgets_.runtime_pill, "warn", view.warn);
    if (view.pulse) {
        pulse_.start();
    } else {
        pulse_.stop();
    }
}

void LearningDashboardView::refresh(const DashboardRefresh& in) {
    const StageSummary summary = learning_stage_summary(in.stage, in.confirmed_targets, in.entities);
    const std::int64_t pending = pending_sync_observations(in.stage, in.synced_observations);
    const std::int64_t threshold = learned_sync_threshold_for_stage(static_cast<morlisse::StageRank>(in.stage.rank));

    if (widgets_.stage_panel) widgets_.stage_panel->show();
    if (widgets_.stage_row) widgets_.stage_row->set_visible(summary.tiles_visible);
    // The input is const and its `mature` is not relied on, so a copy takes the value computed
    // from the stage.
    RuntimePillInputs pill = in.pill;
    pill.mature = summary.mature;
    refresh_runtime_pill(pill);
    set_phase5(summary.phase5);

    tiles_.animate_to(static_cast<int>(in.stage.rank));

    // Evaluated afresh at each call, and an absent callback counts as not running. If 12
    // observations wait and the trigger below starts a synchronisation, the second call sees it
    // and the detail text reflects it in the same refresh.
    auto running = [&in] { return in.sync_running && in.sync_running(); };
    if (pending > 0 && !running() && in.maybe_schedule_sync) in.maybe_schedule_sync();
    if (widgets_.detail) {
        widgets_.detail->set_text(summary.text + qdrant_sync_text(pending, threshold, running()));
        if (summary.tooltip) {
            widgets_.detail->set_tooltip_text(*summary.tooltip);
        } else {
            // Without this, the tooltip of an earlier stage would stay on the label.
            widgets_.detail->set_has_tooltip(false);
        }
    }
}

void LearningDashboardView::start_boot() { tiles_.start_boot(); }

void LearningDashboardView::stop_boot() { tiles_.stop_boot(); }

// The view is computed from the word count and the requested expansion, so the returned flag can
// differ from `expanded`; both revealers follow the view, not the request.
bool show_removed_words(const RemovedWordsWidgets& w, const std::vector<std::string>& words, bool expanded,
                        const std::function<void(const std::string&)>& on_chip) {
    if (w.flow) {
        // A FlowBox wraps each added button in its own child widget, so these are the wrappers;
        // removing one releases the managed chip inside it. get_children returns a separate list,
        // which makes removal during the loop valid.
        for (Gtk::Widget* child : w.flow->get_children()) w.flow->remove(*child);
        for (const std::string& word : words) {
            auto* chip = Gtk::make_managed<Gtk::Button>();
            chip->set_relief(Gtk::RELIEF_NONE);
            // A chip keeps its own height whatever room the panel's row has.
            chip->set_valign(Gtk::ALIGN_START);
            chip->get_style_context()->add_class("camborin-removed-token");
            auto* label = Gtk::make_managed<Gtk::Label>(word);
            label->get_style_context()->add_class("camborin-removed-token-label");
            chip->add(*label);
            // on_chip and word refer to the caller's data, which may be gone by the time of a
            // click, so the lambda stores its own copies.
            chip->signal_clicked().connect([on_chip, word] {
                // The handler rebuilds the chips, this one included: it works on copies.
                const auto handler = on_chip;
                const std::string clicked = word;
                if (handler) handler(clicked);
            });
            w.flow->add(*chip);
        }
        w.flow->show_all();
    }
    const RemovedPanelView view = removed_panel_view(words.size(), expanded);
    if (w.count) {
        w.count->set_text(view.count_label);
        w.count->set_visible(view.details_visible);
    }
    if (w.clear) {
        w.clear->set_sensitive(view.clear_sensitive);
        w.clear->set_visible(view.details_visible);
    }
    if (w.title) w.title->set_visible(view.details_visible);
    if (w.toggle) {
        // The toggle and the footer stay clickable even with no words; only the clear button's
        // sensitivity depends on the view.
        w.toggle->set_sensitive(true);
        w.toggle->set_label(view.toggle_label);
    }
    if (w.footer) {
        w.footer->set_sensitive(true);
        w.footer->set_label(view.footer_label);
        w.footer->set_tooltip_text(view.footer_tooltip);
        set_class(w.footer, "active", view.footer_active);
    }
    if (w.revealer) w.revealer->set_reveal_child(view.revealed);
    if (w.content) w.content->set_reveal_child(view.revealed);
    return view.expanded;
}

}  // namespace ostrane
