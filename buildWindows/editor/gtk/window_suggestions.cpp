// The suggestion bubble and the proofread trace in the window: the bubble's rules (core/suggestion_bubble.hpp) run
// over the window's fields and draw into its revealer; the trace's rules (core/proofread_trace.hpp) give the spans
// the buffer tag "proofread_trace" covers. Every call into the engine holds it through its lock for that step.
#include <iostream>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/proofread_trace.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// Draws the bubble into the window's revealer.
class WindowBubbleView final : public BubbleView {
public:
    WindowBubbleView(Gtk::Revealer& revealer, Gtk::EventBox& box, Gtk::Label& label, Gtk::Label& hint)
        : revealer_(revealer), box_(box), label_(label), hint_(hint) {}

    void show_bubble(const std::string& markup, const std::string& hint, const std::string& tooltip,
                     bool top1) override {
        // Parsed as Pango markup, so the caller must have escaped any user text in it. The hint
        // and its tooltip are set as plain text.
        label_.set_markup(markup);
        hint_.set_text(hint);
        hint_.set_tooltip_text(tooltip);
        set_top1(top1);
        revealer_.show_all();
        revealer_.set_reveal_child(true);
    }
    void hide_bubble() override {
        // Only the reveal target changes. The label keeps its text, so the bubble does not go
        // blank while it fades.
        revealer_.set_reveal_child(false);
        set_top1(false);
    }

private:
    void set_top1(bool top1) {
        const Glib::RefPtr<Gtk::StyleContext> style = box_.get_style_context();
        if (top1) {
            style->add_class("top1");
        } else {
            style->remove_class("top1");
        }
    }

    Gtk::Revealer& revealer_;
    Gtk::EventBox& box_;
    Gtk::Label& label_;
    Gtk::Label& hint_;
};

// The vertical step of a wheel event: -1 for a turn up, +1 for a turn down, the sign of a smooth scroll's vertical
// delta, else 0.
int wheel_step(const GdkEventScroll& event) {
    if (event.direction == GDK_SCROLL_UP) return -1;
    if (event.direction == GDK_SCROLL_DOWN) return 1;
    if (event.direction != GDK_SCROLL_SMOOTH) return 0;
    double dx = 0.0;
    double dy = event.delta_y;
    // Smooth events carry their movement as deltas; if GDK yields none, the event's own field is
    // used. Only the sign counts, so a delta of -0.3 gives -1 and 2.5 gives +1.
    if (!gdk_event_get_scroll_deltas(reinterpret_cast<const GdkEvent*>(&event), &dx, &dy)) dy = event.delta_y;
    return dy > 0.0 ? 1 : (dy < 0.0 ? -1 : 0);
}

}  // namespace

// ---- Engine access -------------------------------------------------------------------------------------------------

template <typename Work>
decltype(auto) CamborinWindow::_with_suggestion_services(Work&& work) {
    // Without an engine the work still runs, with a null pointer, so every callback passed here
    // must handle null.
    if (!engine) return std::forward<Work>(work)(static_cast<SuggestionServices*>(nullptr));
    const morlisse::EngineConfig* settings = config ? &*config : nullptr;
    const std::int64_t now = _now_ms();
    // The engine is held for as long as the work runs. The services object lives on this stack
    // frame, so the work must not keep the pointer after it returns.
    return engine->use([&](morlisse::RealTimeEngine& core) -> decltype(auto) {
        EngineSuggestionServices services(core, settings, now);
        return std::forward<Work>(work)(static_cast<SuggestionServices*>(&services));
    });
}

// ---- The bubble ----------------------------------------------------------------------------------------------------

void CamborinWindow::_with_bubble(const std::function<void(SuggestionBubble&)>& step) {
    // View and bubble are rebuilt for each step and dropped after it; what must last between steps
    // lives in the window's fields. The widgets must exist by now, since the pointers are
    // dereferenced.
    WindowBubbleView view(*suggestion_overlay_revealer, *suggestion_event_box, *suggestion_label,
                          *suggestion_hint_label);
    // The end of a hide can come after this bubble is gone, so the callback goes through the
    // window, which builds a fresh one.
    SuggestionBubble bubble({inline_suggestion, inline_suggestion_visible, _inline_arrow_mode_active,
                             dismissed_suggestion_token, _last_navigation_ts_ms},
                            view, inline_suggestion_hide_source, [this] { _finish_hide_inline_suggestion(); },
                            [] { return _now_ms(); });
    step(bubble);
}

void CamborinWindow::_show_inline_suggestion(const std::string& text) {
    _with_bubble([&](SuggestionBubble& bubble) { bubble.show(text); });
}

void CamborinWindow::_hide_inline_suggestion(bool soft) {
    _with_bubble([&](SuggestionBubble& bubble) { bubble.hide(soft); });
}

void CamborinWindow::_finish_hide_inline_suggestion() {
    _with_bubble([&](SuggestionBubble& bubble) { bubble.finish_hide(); });
}

void CamborinWindow::_rotate_inline_suggestion(int step) {
    _with_bubble([&](SuggestionBubble& bubble) { bubble.rotate(step); });
}

bool CamborinWindow::_inline_arrow_capture_ready() const {
    return inline_arrow_capture_ready(inline_suggestion ? &*inline_suggestion : nullptr, _inline_arrow_mode_active,
                                      _last_navigation_ts_ms, _now_ms());
}

bool CamborinWindow::_inline_suggestion_is_explicit() const {
    return inline_suggestion && inline_suggestion->is_explicit;
}

// A record alone is not enough: while it is kept but no longer marked visible, the answer is
// empty.
std::optional<std::string> CamborinWindow::_visible_inline_suggestion_text() const {
    if (!inline_suggestion || !inline_suggestion_visible) return std::nullopt;
    return inline_suggestion->suggestion;
}

template <typename Request, typename Step>
void CamborinWindow::_with_bubble_request(Request& request, Step&& step) {
    // Nothing below writes the buffer: the text is read from the window's copy without copying it.
    const std::string& text = _current_text();
    const bool has_selection = _has_selection();
    const SuggestionContext context{.text = text,
                                    .edit_span = _suggestion_span_for_edit(),
                                    .has_selection = has_selection,
                                    .grammar_enabled = grammar_enabled};
    // These answers are taken before the engine is held, so only the work that needs it runs under
    // the lock.
    request.inside_quotes = _cursor_inside_quotes();
    // A selection blocks the menu unless the window allows one for it; with no selection nothing
    // is blocked.
    request.selection_blocks_menu = has_selection && !_selection_allows_suggestion_menu();
    request.edit_mode = edit_mode;
    request.accept_guard_matches = [this](const SelectionSpan& span) {
        return _recent_inline_accept_guard_matches(span.left, span.right);
    };
    _with_suggestion_services([&](SuggestionServices* services) {
        // The collector and services live only inside this callback. The request points at both,
        // so it must not be used once the step has returned.
        const CandidateCollector collector(services, context);
        request.services = services;
        request.collector = &collector;
        step(services, context.edit_span);
    });
}

void CamborinWindow::_refresh_inline_suggestion() {
    if (!suggestions_enabled) return;
    PassiveRefreshRequest request;
    _with_bubble_request(request, [&](SuggestionServices* services, const SelectionSpan& edit_span) {
        // In edit mode the word comes from the edit span worked out for the request, otherwise
        // from the token around the cursor.
        request.span = [&] { return edit_mode ? edit_span : _token_span_around_cursor(); };
        request.decision = [&](const std::string& word) -> std::optional<morlisse::Decision> {
            // In edit mode the word is analyzed afresh; while typing, the decision already held by
            // the state is reused. Either way a missing source gives no decision.
            if (edit_mode) return services != nullptr ? services->analyze(word) : std::nullopt;
            return state ? state->last_decision : std::nullopt;
        };
        // Runs inside the engine step because the bubble calls the request's callbacks, and those
        // use the services.
        _with_bubble([&](SuggestionBubble& bubble) { bubble.refresh(request); });
    });
}

void CamborinWindow::_open_suggestion_menu_at_cursor(bool explicit_request) {
    MenuRequest request;
    request.explicit_request = explicit_request;
    _with_bubble_request(request, [&](SuggestionServices*, const SelectionSpan& edit_span) {
        request.span = [&] { return edit_span; };
        request.historical_commit = [this](const SelectionSpan& span) {
            return _historical_commit_diagnostics(span.left, span.right, span.text);
        };
        _with_bubble([&](SuggestionBubble& bubble) { bubble.open_menu(request); });
    });
}

void CamborinWindow::_accept_inline_suggestion() {
    if (!inline_suggestion) return;
    // Asked before the replacement, since the edit and the rebuild change what the answer rests
    // on.
    const bool inserted_word = _is_inserted_word_recomposition();
    // A copy, because the hide below works on the window's own record while the plan is still
    // being carried out.
    const InlineSuggestion record = *inline_suggestion;
    const std::optional<AcceptPlan> plan = plan_inline_accept(record, _current_text(), _selection_offsets());
    if (!plan) {
        // The word under the bubble changed while it faded: the candidate belongs to a word that is gone.
        _hide_inline_suggestion();
        return;
    }
    // Taken after the plan is known to hold, so a refused accept leaves no undo step, and before
    // the buffer changes.
    _push_undo_snapshot("accept_suggestion");
    _consume_inline_accept_state();
    dismissed_suggestion_token = morlisse::surface_form_key(plan->suggestion);
    _hide_inline_suggestion();
    // The replacement returns the offset where the cursor belongs, so the two calls must stay in
    // this order.
    _reposition_cursor(_replace_buffer_span(plan->start, plan->end, plan->suggestion));
    if (inserted_word) _clear_recomposition_episode();
    _remember_recent_inline_accept(plan->start, plan->suggestion);
    // A pure insertion replaces nothing, and a word with the same surface form shows no
    // correction, so neither is marked.
    if (!plan->replaced.empty() && !morlisse::same_surface_form(plan->replaced, plan->suggestion)) {
        _mark_pipeline_preview_recent(plan->replaced, plan->suggestion);
    }

    // The engine is held only for the learning itself; the interface updates that follow run after
    // its release.
    const AcceptLearning learning = _with_suggestion_services([&](SuggestionServices* services) {
        return learn_from_accepted_suggestion(services, config.has_value(), *plan, _now_ms());
    });
    if (!learning.error.empty()) std::cerr << "[ostrane] apprentissage: " << learning.error << std::endl;
    if (learning.confirmed_correction) _refresh_learning_progress();
    if (learning.pulse) _pictures.pulse();
    if (learning.confirmed_correction) _schedule_toxic_pair_check();
    if (!learning.status_reason.empty()) _update_status_label(STATUS_KEEP, learning.status_reason);

    // Edit mode rebuilds from the context around the cursor, and plain typing from the buffer.
    if (edit_mode) {
        _rebuild_state_from_cursor_context();
    } else {
        _rebuild_state_from_buffer();
    }
    // Comes after the rebuild so that the previews show the new text together with the replacement
    // marked above.
    _sync_pipeline_preview();
    _refresh_mode_from_cursor();
}

bool CamborinWindow::on_suggestion_scroll(GdkEventScroll* event) {
    if (!suggestions_enabled || event == nullptr) return false;
    bool consumed = false;
    _with_bubble([&](SuggestionBubble& bubble) { consumed = bubble.wheel(wheel_step(*event)); });
    // A wheel turn that was used gives the focus back to the text so typing can go on. An unused
    // one returns false and the event travels further.
    if (consumed) text_view->grab_focus();
    return consumed;
}

bool CamborinWindow::on_editor_scroll(GdkEventScroll* event) {
    // With fewer than two candidates there is nothing to rotate, so the wheel keeps scrolling the
    // editor.
    if (event == nullptr || !inline_suggestion || !inline_suggestion_visible ||
        inline_suggestion->candidates.size() < 2) {
        return false;
    }
    // Wheel turns with Control, Meta or Shift held are left to the editor's other handlers.
    if ((event->state & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SHIFT_MASK)) != 0) return false;
    return on_suggestion_scroll(event);
}

bool CamborinWindow::on_suggestion_box_pressed(GdkEventButton*) {
    bool taken = false;
    _with_bubble([&](SuggestionBubble& bubble) { taken = bubble.take_over(); });
    if (taken) text_view->grab_focus();
    return taken;
}

// ---- The proofread trace -------------------------------------------------------------------------------------------

void CamborinWindow::_schedule_proofread_trace_refresh(bool immediate) {
    if (!buffer) return;
    request_proofread_refresh(_proofread_trace_source, immediate, [this] { _refresh_proofread_trace(); });
}

void CamborinWindow::_clear_proofread_trace() {
    if (!buffer || !proofread_trace_tag) return;
    buffer->remove_tag(proofread_trace_tag, buffer->begin(), buffer->end());
}

void CamborinWindow::_refresh_proofread_trace() {
    // Old spans go before the checks, so a refresh with the trace switched off still wipes the
    // marks.
    _clear_proofread_trace();
    if (!proofread_trace_enabled || !engine || !config || !proofread_trace_tag) return;
    const std::string text = _current_text();
    // Only the ranges are computed while the engine is held; tagging the buffer waits until it is
    // released.
    const std::vector<OffsetRange> ranges = _with_suggestion_services(
        [&](SuggestionServices* services) { return proofread_trace_ranges(services, text); });
    for (const OffsetRange& range : ranges) {
        // Offsets count characters and the end is exclusive: a range from 4 to 9 marks characters
        // 4 to 8. They fit only the text read above, so the buffer must not change in between.
        buffer->apply_tag(proofread_trace_tag, buffer->get_iter_at_offset(static_cast<int>(range.start)),
                          buffer->get_iter_at_offset(static_cast<int>(range.end)));
    }
}

void CamborinWindow::on_proofread_switch_changed() {
    // Setting the switch from code fires this handler too; the flag stops it from being taken for
    // a user's click.
    if (_proofread_switch_syncing) return;
    _set_proofread_trace_enabled(proofread_switch->get_active(), true);
}

void CamborinWindow::_set_proofread_trace_enabled(bool enabled, bool announce) {
    // Compared before the field is overwritten, or the change could no longer be seen.
    const bool changed = proofread_trace_enabled != enabled;
    proofread_trace_enabled = enabled;
    if (proofread_switch != nullptr && proofread_switch->get_active() != enabled) {
        const BufferUpdateScope syncing(_proofread_switch_syncing);
        proofread_switch->set_active(enabled);
    }
    // Also needed when switching off, because the refresh is what removes the existing marks.
    _schedule_proofread_trace_refresh(true);
    // Switching on is announced even when it was already on, while switching off twice is
    // announced once.
    if (announce && (changed || enabled)) {
        _update_status_label(STATUS_KEEP, enabled ? "trace_orthographique_on" : "trace_orthographique_off");
    }
}

void CamborinWindow::_disable_proofread_trace_after_edit() {
    if (!proofread_trace_enabled) return;
    // An edit turns the whole trace off, switch included, rather than leaving marks on changed
    // text. No status is shown for it.
    _set_proofread_trace_enabled(false, false);
}

}  // namespace ostrane
