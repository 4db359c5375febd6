// The editor's single main window: every widget and every piece of per-session state of the editor. Its
// definitions are split by concern:
//   camborin_window.cpp      construction, fields, stylesheet, clock
// and the window's parts with a class of their own: its key router (editor_key_router.hpp), its pictures
// (header_pictures.hpp), the messages while the engine loads (startup_messages.hpp), its clean-up window
// (cleanup_window.hpp), the help overlay, the learning dashboard, the theme.
//   window_widget_tree.cpp   the widget tree and its signal connections
//   window_buffer.cpp        reading and editing the buffer by character offsets, keeping the cursor in view
//   window_actions.cpp       copy and quit
//   window_engine.cpp        engine start-up, applying the engine's results to the buffer, status line, erase
//   window_keys.cpp          the keys: the editor's go to its router (editor_key_router.hpp), the window's own
//                            (Alt+Enter, F12, F1, Esc) are decided before the focused widget sees them
//   window_undo.cpp          undo and redo with the engine's learning put back with the text
//   window_mode.cpp          refresh after the text view's own edits and cursor moves, mode from the cursor,
//                            engine state rebuilt from the buffer
//   window_theme.cpp         the stylesheet of the chosen theme, the desktop's light or dark preference
//   window_suggestions.cpp   the suggestion bubble, its menu, rotation and accept; the proofread trace
//   window_edit_episodes.cpp the word edited in place and what is learned from it, the recomposition of words
//                            inside the text, the pointer release
//   window_panels.cpp        the help overlay, the removed words
//   window_dashboard.cpp     the learning dashboard of the runtime row
//   window_pipeline.cpp      the pipeline preview feed and the input trace
//   window_maintenance.cpp   the Qdrant panel and status poll, the toxic-pair check, the detox, the Qdrant sync
//   window_close.cpp         the close rules and the clean-up window (cleanup_window.hpp)
//   window_archive.cpp       export, import and reset of the learning, with their dialogs
//   window_projection.cpp    the browser integration row and the projection panel
//   window_panel_views.cpp   the widgets as the maintenance, close, archive and projection work sees them
//
//   auto window = std::make_unique<CamborinWindow>(app, nullptr, nullptr, bigdico, grammar);   // joins `app`
//   window->show_all();
//
// Signal handlers are public; the window's inner steps (names with a leading underscore) and its private fields are
// reached by the window's own parts, the application, and tests through CamborinWindowProbe.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/buffer_text.hpp"
#include "buildWindows/editor/core/engine_boot.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/input_trace.hpp"
#include "buildWindows/editor/core/learning_archive_actions.hpp"
#include "buildWindows/editor/core/learning_maintenance.hpp"
#include "buildWindows/editor/core/native_edit_episode.hpp"
#include "buildWindows/editor/core/picture_geometry.hpp"
#include "buildWindows/editor/core/pipeline_feed.hpp"
#include "buildWindows/editor/core/removed_words.hpp"
#include "buildWindows/editor/core/projection_panel.hpp"
#include "buildWindows/editor/core/shared_engine.hpp"
#include "buildWindows/editor/core/shutdown_cleanup.hpp"
#include "buildWindows/editor/core/suggestion_bubble.hpp"
#include "buildWindows/editor/core/task_scheduler.hpp"
#include "buildWindows/editor/core/undo_history.hpp"
#include "buildWindows/editor/core/window_constants.hpp"
#include "buildWindows/editor/core/window_records.hpp"
#include "buildWindows/editor/gtk/cleanup_window.hpp"
#include "buildWindows/editor/gtk/editor_key_router.hpp"
#include "buildWindows/editor/gtk/header_pictures.hpp"
#include "buildWindows/editor/gtk/main_loop_mailbox.hpp"
#include "buildWindows/editor/gtk/main_loop_source.hpp"
#include "buildWindows/editor/gtk/help_overlay.hpp"
#include "buildWindows/editor/gtk/learning_dashboard_view.hpp"
#include "buildWindows/editor/gtk/theme_controller.hpp"
#include "buildWindows/editor/gtk/main_loop_timer.hpp"
#include "buildWindows/editor/gtk/startup_messages.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/projection_transport.hpp"

namespace ostrane {

class PipelinePreviewWindow;
class PipelineCinemaWindow;
class CamborinWindowProbe;  // tests
class CamborinPanelViews;

class CamborinWindow : public Gtk::ApplicationWindow {
public:
    static constexpr const auto& STARTUP_ENGINE_MESSAGES = ostrane::STARTUP_ENGINE_MESSAGES;
    static constexpr const auto& SHUTDOWN_CLEANUP_MESSAGES = ostrane::SHUTDOWN_CLEANUP_MESSAGES;

    CamborinWindow(const Glib::RefPtr<Gtk::Application>& app, PipelinePreviewWindow* preview_window = nullptr,
                   PipelineCinemaWindow* cinema_window = nullptr, bool bigdico_enabled = false,
                   bool grammar_enabled = true);
    ~CamborinWindow() override;

    // ---- Engine and session --------------------------------------------------------------------------------------
    // Set together on the main thread once the engine is loaded; keys are ignored until then. The engine is shared
    // with the window's workers and used only through its lock (see SharedEngine).
    std::shared_ptr<SharedEngine> engine;
    std::optional<morlisse::EngineState> state;
    std::optional<morlisse::EngineConfig> config;
    std::optional<morlisse::EventResult> last_result;
    // The learning-file problems of the engine already shown on the status line, by id.
    std::set<std::uint64_t> learning_file_problems_shown;

    // ---- Editing ------------------------------------------------------------------------------------------------
    bool edit_mode = false;
    std::int64_t edit_anchor_offset = 0;
    std::int64_t edit_anchor_end = 0;
    bool suggestions_enabled = true;
    std::optional<InlineSuggestion> inline_suggestion;
    std::vector<CommitDiagnosticsEntry> recent_commit_diagnostics;
    bool inline_suggestion_visible = false;
    MainLoopTimer inline_suggestion_hide_source;
    std::optional<std::string> dismissed_suggestion_token;
    bool proofread_trace_enabled = false;
    std::optional<std::string> pending_dead_key;
    std::optional<NativeEditEpisode> native_edit_episode;
    std::optional<morlisse::RecompositionEpisode> recomposition_episode;
    RemovedWords removed_tokens;
    bool removed_panel_expanded = false;
    // Undo and redo stacks (`undo_history.undo_stack`, `undo_history.redo_stack`).
    UndoHistory undo_history;

    // ---- Options, preview windows, projection, theme ----------------------------------------------------------
    PipelinePreviewWindow* preview_window = nullptr;
    PipelineCinemaWindow* cinema_window = nullptr;
    bool bigdico_enabled = false;
    bool grammar_enabled = true;
    // The key trace, the raw text typed in composition and its changed letters.
    PipelineFeed pipeline_feed;
    bool chromium_projection_lab_enabled = false;
    bool chromium_projection_socket_enabled = true;
    bool skip_shutdown_prune_if_journal_empty = true;
    std::string theme_preference = "dark";

    // ---- Widgets (built by _build_ui; owned by their containers) ----------------------------------------------
    Gtk::Button* copy_button = nullptr;
    Gtk::Button* erase_zone_button = nullptr;
    Gtk::Revealer* setup_revealer = nullptr;
    Gtk::Label* setup_title_label = nullptr;
    Gtk::Label* setup_text_label = nullptr;
    Gtk::Label* setup_error_label = nullptr;
    Gtk::Button* setup_retry_button = nullptr;
    Gtk::Button* setup_help_button = nullptr;
    Gtk::Revealer* setup_help_revealer = nullptr;
    Gtk::Label* setup_help_label = nullptr;
    Gtk::Revealer* suggestion_overlay_revealer = nullptr;
    Gtk::EventBox* suggestion_event_box = nullptr;
    Gtk::Label* suggestion_label = nullptr;
    Gtk::Label* suggestion_hint_label = nullptr;
    Gtk::Overlay* editor_overlay = nullptr;
    Gtk::TextView* text_view = nullptr;
    Glib::RefPtr<Gtk::TextBuffer> buffer;
    Glib::RefPtr<Gtk::TextTag> proofread_trace_tag;
    Gtk::Revealer* removed_revealer = nullptr;
    Gtk::Label* removed_title_label = nullptr;
    Gtk::Label* removed_count_label = nullptr;
    Gtk::Button* removed_toggle_button = nullptr;
    Gtk::Button* removed_clear_button = nullptr;
    Gtk::Revealer* removed_content_revealer = nullptr;
    Gtk::FlowBox* removed_flow = nullptr;
    Gtk::Box* runtime_row = nullptr;
    Gtk::Button* runtime_pill = nullptr;
    Gtk::Label* qdrant_pill = nullptr;
    Gtk::Box* learning_stage_panel = nullptr;
    Gtk::Box* learning_stage_row = nullptr;
    std::vector<Gtk::EventBox*> learning_stage_tiles;
    Gtk::Label* learning_stage_detail = nullptr;
    Gtk::Box* chromium_integration_row = nullptr;
    Gtk::Label* chromium_install_status = nullptr;
    Gtk::Button* chromium_install_button = nullptr;
    Gtk::Button* chromium_verify_button = nullptr;
    Gtk::Revealer* chromium_projection_revealer = nullptr;
    Gtk::Label* chromium_projection_status = nullptr;
    Gtk::Button* chromium_projection_send_button = nullptr;
    Gtk::ComboBoxText* chromium_target_combo = nullptr;
    Gtk::Label* status_label = nullptr;
    Gtk::Button* removed_footer_button = nullptr;
    Gtk::Switch* proofread_switch = nullptr;
    Gtk::Button* suggestion_stop_button = nullptr;
    Gtk::Label* shortcuts_label = nullptr;
    // The help overlay is in no container until it is shown over the editor: the window owns it.
    Gtk::Box* help_overlay_pass = nullptr;
    Gtk::Revealer* help_overlay_revealer = nullptr;
    Gtk::ComboBoxText* help_theme_combo = nullptr;
    Gtk::Label* help_label = nullptr;
    Gtk::Label* help_maintenance_status = nullptr;
    Gtk::Button* help_deep_audit_button = nullptr;
    Gtk::Button* help_export_button = nullptr;
    Gtk::Button* help_import_button = nullptr;
    Gtk::Button* help_reset_button = nullptr;

    // ---- Signal handlers ----------------------------------------------------------------------------------------
    // Copy and quit (window_actions.cpp).
    void on_copy_clicked();
    void on_suggestion_stop_clicked();
    // The editor's keys, handed to its router (window_keys.cpp): true when the key is consumed.
    bool on_key_press(GdkEventKey* event);
    // Erasing the whole text (window_engine.cpp).
    void on_erase_zone_clicked();
    // The text view's own edits and cursor moves (window_mode.cpp).
    void on_mark_set(const Gtk::TextBuffer::iterator& location, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark);
    void on_buffer_changed();
    // An edit the text view makes on its own (a cut, Ctrl+Delete, a middle-click paste, a drop) is one undo step:
    // the editor's state is taken as the edit begins and pushed at its first change of the text.
    void on_begin_user_action();
    void on_end_user_action();
    // A mouse button released in the editor (window_edit_episodes.cpp): false, the text view handles it too.
    bool on_pointer_release(GdkEventButton* event);
    // The window's own keys, seen before the focused widget (window_keys.cpp).
    bool on_window_key_press(GdkEventKey* event);
    bool on_window_key_release(GdkEventKey* event);
    // The removed words (window_panels.cpp).
    void on_toggle_removed_clicked();
    void on_clear_removed_clicked();
    void on_removed_chip_clicked(const std::string& word);
    // The theme chosen in the help (window_theme.cpp).
    void on_theme_choice_changed();
    // The Qdrant panel and the learning maintenance (window_maintenance.cpp).
    void on_setup_retry_clicked();
    void on_setup_toggle_help_clicked();
    void on_runtime_pill_clicked();
    void on_help_deep_audit_clicked();
    // The close request (window_close.cpp): true when the close is stopped.
    bool on_window_delete(GdkEventAny* event);
    // The learning archive (window_archive.cpp).
    void on_help_export_learning_clicked();
    void on_help_import_learning_clicked();
    void on_help_reset_learning_clicked();
    // The browser integration row and the projection panel (window_projection.cpp).
    void on_chromium_install_clicked();
    void on_chromium_verify_clicked();
    bool on_chromium_projection_send_pressed(GdkEventButton* event);
    void on_chromium_projection_send_clicked();
    void on_chromium_target_changed();
    // The suggestion bubble and the proofread switch (window_suggestions.cpp): the wheel over the bubble or the
    // editor and a click on the bubble give true when they are consumed.
    bool on_suggestion_scroll(GdkEventScroll* event);
    bool on_editor_scroll(GdkEventScroll* event);
    bool on_suggestion_box_pressed(GdkEventButton* event);
    void on_proofread_switch_changed();

private:
    friend class CamborinWindowProbe;
    friend class CamborinApplication;
    // The key router runs its actions on the window's inner steps and fields.
    friend class EditorKeyRouter;

    // Wall-clock milliseconds since the Unix epoch, fraction dropped.
    static std::int64_t _now_ms();

    // ---- Buffer helpers (window_buffer.cpp) ---------------------------------------------------------------------
    // The buffer's text and its characters, from the window's copy (read from the buffer when the copy forgot).
    const std::string& _current_text() const;
    const std::u32string& _current_chars() const;
    const BufferTextCopy& _buffer_text() const;
    std::int64_t _cursor_offset() const;
    std::optional<OffsetRange> _selection_offsets() const;
    bool _has_selection() const;
    std::int64_t _logical_text_end_offset() const;
    bool _selection_allows_suggestion_menu() const;
    SelectionSpan _last_word_span(const std::optional<std::string>& text = std::nullopt) const;
    SelectionSpan _token_span_around_cursor() const;
    SelectionSpan _token_span_at_offset(std::int64_t offset) const;
    bool _cursor_inside_quotes() const;
    std::string _capture_short_span_replacement(std::int64_t start_offset) const;
    SelectionSpan _suggestion_span_for_edit();
    std::int64_t _normalize_buffer_window(std::int64_t start, std::int64_t end);
    std::int64_t _replace_buffer_span(std::int64_t start, std::int64_t end, const std::string& text);
    void _insert_text_at_cursor(const std::string& text);
    void _delete_selection_in_buffer();
    void _delete_previous_word_in_buffer();
    void _reposition_cursor(std::int64_t offset);
    void _ensure_cursor_visible();
    void _scroll_cursor_onscreen(bool align_bottom);

    // ---- Copy (window_actions.cpp) ------------------------------------------------------------------------------
    bool _reset_copy_button();

    // ---- Engine start-up and rendering (window_engine.cpp) ------------------------------------------------------
    void _boot_engine_async();
    // The worker's body: builds the configuration, the engine and its first state, and hands them (or the error's
    // message) to the window through `poster`. Touches no widget and no field of the window.
    static void _init_engine_worker(bool bigdico_enabled, bool grammar_enabled, const EngineBuilder& builder,
                                    const MainLoopMailbox::Poster& poster, CamborinWindow* window);
    void _finish_engine_boot(std::shared_ptr<morlisse::RealTimeEngine> loaded, morlisse::EngineState first_state,
                             morlisse::EngineConfig loaded_config);
    void _engine_boot_failed(const std::string& message);
    // One of the messages shown in turn while the engine loads (_startup_messages), on the stage panel, the status
    // line and in the editor.
    void _show_startup_message(const std::string& message);
    // One engine event on the window's state, through the engine's lock.
    morlisse::EventResult _process_engine_event(std::string_view kind, std::string_view value);
    void _apply_event(std::string_view kind, std::string_view value);
    std::string _preview_source_for_event(std::string_view kind, std::string_view value) const;
    // Shows a result, which becomes last_result (moved there: it holds the whole text three times).
    void _apply_result(morlisse::EventResult applied, const std::string& preview_source = {});
    void _remember_commit_diagnostics(const morlisse::EventResult& result);
    std::optional<CommitDiagnosticsEntry> _historical_commit_diagnostics(std::int64_t left, std::int64_t right,
                                                                         std::string_view token) const;
    void _render_current_state();
    void _set_buffer_text(const std::string& text);
    // Writes `edit` (planned from the current text to `text`) into the buffer and the window's copy; the cursor is
    // put before the composition's tail (at the end when there is none) unless the edit left it there.
    void _write_buffer_edit(const TextEdit& edit, const std::string& text);
    // The engine's rendering as the buffer shows it: followed by the composition's tail, when there is one.
    std::string _rendering_with_tail(const std::string& rendered) const;
    // The window's engine state from now on; the composition's tail goes with the state it was kept for.
    void _replace_state(morlisse::EngineState fresh);
    // A learning file set aside or not written since the last status takes the reason's place, once.
    void _update_status_label(std::string_view action, std::string_view reason,
                              std::optional<double> latency_ms = std::nullopt);
    // The status reason for the learning-file problems not shown yet, which count as shown; "" when none.
    std::string _take_learning_file_problems_reason();

    // ---- Undo and redo (window_undo.cpp) ----------------------------------------------------------------------------
    UndoSnapshot _capture_undo_snapshot();
    void _push_undo_snapshot(std::string_view reason);
    void _restore_undo_snapshot();
    void _restore_redo_snapshot();
    void _apply_snapshot(const UndoSnapshot& snapshot, const std::string& status_reason);
    std::optional<std::pair<std::string, std::string>> _auto_apply_rejection_restored_by_snapshot(
        const UndoSnapshot& snapshot);
    void _defer_auto_apply_undo_rejection(const std::string& typed, const std::string& corrected);

    // ---- Native edits, mode and engine state (window_mode.cpp) -----------------------------------------------------
    void _schedule_post_native_refresh(bool immediate = false, bool sync_state = false);
    bool _run_post_native_refresh();
    // `suggestion_refresh_follows`: the caller refreshes the suggestion once its key ran (a key sent to the engine).
    void _refresh_mode_from_cursor(bool suggestion_refresh_follows = false);
    void _rebuild_state_from_cursor_context(std::optional<std::string> preserved_raw_text = std::nullopt,
                                            std::optional<morlisse::GrammarProjection> projection = std::nullopt);
    void _rebuild_state_from_buffer();
    std::optional<morlisse::Decision> _analyze_token_for_ui(std::string_view token);
    void _remember_recent_auto_apply_for_result(const morlisse::EventResult& result);
    void _remember_recent_auto_applied_token(std::string_view typed, std::string_view suggested,
                                             std::string_view reason = {}, std::string_view provenance = {});
    void _prune_recent_auto_applied_tokens();

    // ---- Edits in place and recompositions (window_edit_episodes.cpp) -------------------------------------------
    // Recompositions: a word typed in front of existing text, two words joined by deleting a space.
    std::optional<SelectionSpan> _refresh_recomposition_episode();
    void _clear_recomposition_episode();
    bool _is_inserted_word_recomposition() const;
    bool _maybe_begin_bounded_recomposition();
    // One "char" or "delimiter" of the inserted word; a "delimiter" with an empty value and a preserved cursor is
    // the window's own boundary when the cursor left the word.
    void _process_bounded_recomposition_event(std::string_view kind, std::string_view value,
                                              std::optional<std::int64_t> preserve_cursor = std::nullopt);
    void _maybe_begin_recomposition_from_space(bool backward);
    // The word edited in place: followed, closed after a pause or when the cursor leaves it, learned from.
    bool _keep_native_edit_episode_on_current_token(const OffsetRange& span, std::int64_t cursor);
    void _begin_native_edit_episode_from_selection();
    void _begin_native_edit_episode_from_token();
    void _schedule_native_edit_finalize();
    void _finalize_native_edit_episode();
    void _clear_native_edit_episode();
    // The guard on a suggestion just accepted: armed on the accepted text, read by the bubble and its menu.
    void _remember_recent_inline_accept(std::int64_t start, const std::string& accepted);
    bool _recent_inline_accept_guard_matches(std::int64_t left, std::int64_t right);
    // Pending refresh and navigation flags cleared, the open edit episode dropped without learning.
    void _consume_inline_accept_state();

    // ---- Help overlay and removed words (window_panels.cpp) ---------------------------------------------------
    bool _help_overlay_visible() const;
    // Shows the help, or hides it when it is shown.
    void _toggle_help_overlay();
    void _hide_help_overlay();
    // The same from a key, the status line saying whether the help opened or closed.
    void _toggle_help_overlay_and_report();
    void _close_help_overlay_and_report();
    HelpOverlay& _help_overlay();
    // Records the words a rewrite from `old_text` to `new_text` took out.
    void _record_removed_tokens(const std::string& old_text, const std::string& new_text);
    void _push_removed_words(const std::vector<std::string>& removed);
    void _refresh_removed_tokens_view();
    // Puts `word` back at the cursor, with blanks around it as needed.
    void _restore_removed_token(const std::string& word);

    // ---- Learning dashboard (window_dashboard.cpp) ------------------------------------------------------------
    void _start_learning_stage_boot_animation();
    void _stop_learning_stage_boot_animation();
    // Recomputes the whole dashboard; does nothing before the engine is ready.
    void _refresh_learning_progress();
    LearningDashboardView& _dashboard();
    // The engine's storage statistics, read again only when the learning revision moved (a copy).
    morlisse::Json _learning_storage_stats_cached();
    // (distinct pairs learned this session, the newest as lines); (0, none) when the engine cannot tell.
    std::pair<std::int64_t, std::vector<std::string>> _runtime_session_learning_preview(std::int64_t limit = 5);

    // ---- Pipeline preview feed and input trace (window_pipeline.cpp) ----------------------------------------
    void _record_pipeline_key(std::string_view label);
    void _append_pipeline_preview_text(std::string_view text);
    void _mark_pipeline_preview_recent(std::string_view typed, std::string_view replacement = {});
    void _clear_pipeline_preview();
    void _sync_pipeline_preview();
    // Input trace: `fields` is only built when the trace is on.
    void _debug_input_trace(std::string_view event, const std::function<morlisse::Json()>& fields);
    void _dump_debug_input_trace(std::string_view reason);

    // ---- Suggestions and the proofread trace (window_suggestions.cpp) --------------------------------------------
    void _refresh_inline_suggestion();
    void _open_suggestion_menu_at_cursor(bool explicit_request = true);
    void _show_inline_suggestion(const std::string& text);
    void _hide_inline_suggestion(bool soft = false);
    void _finish_hide_inline_suggestion();
    void _accept_inline_suggestion();
    void _rotate_inline_suggestion(int step);
    bool _inline_arrow_capture_ready() const;
    bool _inline_suggestion_is_explicit() const;
    std::optional<std::string> _visible_inline_suggestion_text() const;
    void _schedule_proofread_trace_refresh(bool immediate = false);
    void _refresh_proofread_trace();
    void _clear_proofread_trace();
    void _set_proofread_trace_enabled(bool enabled, bool announce = false);
    void _disable_proofread_trace_after_edit();
    // Runs `work` with the engine's suggestion services (null without an engine), the engine held meanwhile.
    template <typename Work>
    decltype(auto) _with_suggestion_services(Work&& work);
    // Fills what the passive refresh and the menu read alike (quotes, selection, mode, accept guard, the engine and
    // the collectors) and runs `step`(services, the span the suggestion works on) with the engine held.
    template <typename Request, typename Step>
    void _with_bubble_request(Request& request, Step&& step);
    // Runs `step` on the bubble's rules over the window's fields, drawing into the bubble's widgets.
    void _with_bubble(const std::function<void(SuggestionBubble&)>& step);

    // ---- Stylesheet, fixed texts, widget tree -------------------------------------------------------------------
    // Appearance (window_theme.cpp).
    void _setup_css();
    void _apply_theme();
    bool _system_prefers_dark() const;
    void _on_system_theme_changed();
    static std::string _shortcuts_text();
    static std::string _help_text();
    // The widget tree, region by region from the top (window_widget_tree.cpp); each region packs itself into the
    // window's shell.
    void _build_ui();
    void _build_header_bar();
    void _build_setup_panel(Gtk::Box* shell);
    void _build_suggestion_row(Gtk::Box* shell);
    void _build_editor(Gtk::Box* shell);
    void _build_removed_panel(Gtk::Box* shell);
    void _build_runtime_row(Gtk::Box* shell);
    void _build_browser_row(Gtk::Box* shell);
    void _build_projection_row(Gtk::Box* shell);
    void _build_footer(Gtk::Box* shell);
    void _build_help_overlay();

    // Every key the text view receives goes through it (window_keys.cpp).
    EditorKeyRouter _key_router{*this};

    bool _buffer_update = false;
    // The buffer's text as the window last wrote or read it; forgotten at any change (on_buffer_changed).
    mutable BufferTextCopy _text_copy;
    MainLoopSource _copy_reset_source;
    MainLoopSource _post_native_refresh_source;
    bool _debug_input_trace_enabled = false;
    // Records whatever it is given: `_debug_input_trace_enabled` decides.
    InputTrace _debug_input_trace_buffer{true};
    std::filesystem::path _debug_input_trace_path;
    bool _pending_native_text_state_sync = false;
    // The editor's state as the text view's own edit began, until the edit's first change pushes it.
    std::optional<UndoSnapshot> _native_edit_undo_step;
    // Composing before the end of the text: how many characters at the end of the buffer (those after the cursor
    // when the last key began) the engine's state leaves out. Each rendering is shown followed by them and the
    // cursor stays before them, so a key typed there never deletes them. 0 at the live end.
    std::int64_t _composition_tail_chars = 0;
    bool _pending_cursor_refresh_immediate = false;
    std::string _pending_native_edit_close_reason{CLOSE_IDLE_SAME_WORD};
    MainLoopSource _native_edit_finalize_source;
    // The passive suggestion menu opened at the next idle turn after a pointer release.
    MainLoopSource _pointer_release_menu_source;
    MainLoopSource _cursor_scroll_source;
    bool _cursor_scroll_align_bottom = false;
    std::optional<InlineAcceptGuard> _recent_inline_accept_guard;
    bool _proofread_switch_syncing = false;
    MainLoopTimer _proofread_trace_source;
    bool _inline_arrow_mode_active = false;
    std::int64_t _last_navigation_ts_ms = 0;
    bool _open_suggestion_after_navigation = false;
    std::vector<RecentAutoApply> _recent_auto_applied_tokens;
    bool _undo_restore_inflight = false;
    std::int64_t _runtime_storage_stats_revision = -1;
    morlisse::Json _runtime_storage_stats = morlisse::Json::object();
    // The clean-up window of the close and the detox (_cleanup_window()).
    std::unique_ptr<CleanupWindow> _cleanup_view;
    StartupMessages _startup_messages{[this](const std::string& message) { _show_startup_message(message); }};
    // The Qdrant status poll, every 3 s once the engine is ready.
    MainLoopSource _qdrant_status_poll_source;
    // The logo, the header picture and the header bar's title, which pulses when a gesture is learned.
    HeaderPictures _pictures;
    bool _theme_combo_refreshing = false;
    Glib::RefPtr<Gtk::CssProvider> _theme_provider;
    Glib::RefPtr<Gio::Settings> _system_color_settings;
    std::unique_ptr<GtkDesktopAppearance> _desktop_appearance;
    std::unique_ptr<ThemeController> _theme;

    // ---- Learning maintenance, close and learning archive, browser projection ----------------------------------
    // The work itself lives in its modules (learning_maintenance, shutdown_cleanup, learning_archive_actions,
    // projection_panel); the window holds them, hands them the engine once it is ready, and reads their state
    // (`_maintenance->toxic_pairs()`, `_maintenance->detox_inflight()`, `_maintenance->learned_sync_inflight()`,
    // `_shutdown_cleanup->inflight()`, `_projection_panel->manager()`, ...).
    friend class CamborinPanelViews;
    // Builds the modules; the first step of the construction, so that they exist for every later step.
    void _build_panel_modules();
    // Hands the loaded engine to the modules (end of the engine start-up).
    void _attach_engine_to_panels();
    // Maintenance (window_maintenance.cpp). The three below are what the window's other parts call.
    void _schedule_toxic_pair_check(int delay_ms = TOXIC_CHECK_DELAY_MS);
    // Starts one status poll; true, so that the 3 s timer calling it repeats.
    bool _refresh_qdrant_status();
    void _force_qdrant_resync();
    // Starts a Qdrant synchronisation when enough observations wait (the learning dashboard calls it).
    void _maybe_schedule_qdrant_sync(bool force = false);
    // The clean-up window (window_close.cpp), shared by the shutdown clean-up and the detox; built on first use.
    CleanupWindow& _cleanup_window();
    // Hides it and gives the focus back to the editor.
    void _hide_cleanup_window();
    // The application's end, once the close is decided (replaced by tests).
    void _quit_application();
    // Projection (window_projection.cpp).
    void _refresh_chromium_install_status();
    void _start_chromium_projection_lab();
    void _close_chromium_projection_transport();
    // The send button's label: "Envoyer + lancer" while Alt is held (the window's key handlers call it).
    void _set_chromium_alt_visual(bool active);
    // Alt+Enter: the next click of the send button also submits the page's form.
    void _set_chromium_submit_after_click(bool submit);

    std::shared_ptr<TaskScheduler> _task_scheduler;
    std::unique_ptr<CamborinPanelViews> _panel_views;
    std::unique_ptr<ArchiveDialogs> _archive_dialogs;
    std::unique_ptr<LearningMaintenance> _maintenance;
    std::unique_ptr<ShutdownCleanup> _shutdown_cleanup;
    std::unique_ptr<LearningArchiveActions> _learning_archive;
    std::unique_ptr<ProjectionPanel> _projection_panel;
    // The application the window was built for (it outlives the window): the one to quit, and the clean-up
    // window's while the editor is hidden (a hidden editor is no longer in the application's list).
    Gtk::Application* _application = nullptr;
    // Replaces the application's quit (tests); empty: quit the application.
    std::function<void()> _quit_override;

    std::unique_ptr<Gtk::Box> help_overlay_owner_;

    // ---- Help overlay and learning dashboard: built on first use, once the widget tree exists ---------------
    std::unique_ptr<HelpOverlay> _help_overlay_view;
    // The stage tiles' climb and boot animation and the runtime pill's blinking run on its timers.
    std::unique_ptr<LearningDashboardView> _dashboard_view;
    // Work handed back to the main loop (the engine start-up, deferred reports, the clipboard's answer); closed
    // first when the window goes, so nothing arrives for a window that is gone.
    MainLoopMailbox _mailbox;
};

// Sets the window's buffer-update flag for a scope and puts back the value it found.
class BufferUpdateScope {
public:
    explicit BufferUpdateScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    ~BufferUpdateScope() { flag_ = saved_; }
    BufferUpdateScope(const BufferUpdateScope&) = delete;
    BufferUpdateScope& operator=(const BufferUpdateScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// Writes a failure that one of the window's handlers caught to the error output, "[ostrane] where: message"; with
// no std::exception (`error` null) the message is "erreur inconnue".
void report_handler_failure(const char* where, const std::exception* error);

}  // namespace ostrane
