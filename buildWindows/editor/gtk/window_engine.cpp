// The window's correction engine: loaded on a worker thread while start-up messages rotate, then fed one input
// event at a time; each result is written into the buffer as the smallest change, remembered for the suggestion
// menu, and reported on the status line. Also the erase button.
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "buildWindows/editor/core/commit_memory.hpp"
#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/daemon_thread.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/failure_text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

constexpr unsigned QDRANT_STATUS_POLL_S = 3;
constexpr int FIRST_TOXIC_CHECK_DELAY_MS = 1400;
}  // namespace

// ---- Start-up ------------------------------------------------------------------------------------------------------

void CamborinWindow::_boot_engine_async() {
    runtime_pill->set_label("moteur: chargement\u2026");
    _start_learning_stage_boot_animation();
    learning_stage_panel->show();
    _startup_messages.start();
    // The worker gets copies of what it needs; it never touches the window, which may be gone before it ends.
    start_daemon_thread("camborin-engine-init",
                        [bigdico = bigdico_enabled, grammar = grammar_enabled, builder = current_engine_builder(),
                         poster = _mailbox.poster(), window = this] {
                            _init_engine_worker(bigdico, grammar, builder, poster, window);
                        });
}

void CamborinWindow::_init_engine_worker(bool bigdico, bool grammar, const EngineBuilder& builder,
                                         const MainLoopMailbox::Poster& poster, CamborinWindow* window) {
    std::string failure;
    try {
        morlisse::EngineConfig loaded_config = editor_engine_config(bigdico, grammar);
        std::shared_ptr<morlisse::RealTimeEngine> loaded = builder(loaded_config);
        if (!loaded) throw std::runtime_error("aucun moteur construit");
        morlisse::EngineState first_state = loaded->new_state("gtk-main");
        // `window` is only followed on the main loop, once the mailbox says it still lives.
        poster.post([window, loaded = std::move(loaded), first_state = std::move(first_state),
                     loaded_config = std::move(loaded_config)]() mutable {
            window->_finish_engine_boot(std::move(loaded), std::move(first_state), std::move(loaded_config));
        });
        return;
    } catch (const std::exception& error) {
        failure = morlisse::failure_text(error);
    } catch (...) {
        failure = "erreur inconnue";
    }
    poster.post([window, failure] { window->_engine_boot_failed(failure); });
}

void CamborinWindow::_finish_engine_boot(std::shared_ptr<morlisse::RealTimeEngine> loaded,
                                         morlisse::EngineState first_state, morlisse::EngineConfig loaded_config) {
    _startup_messages.stop();
    _stop_learning_stage_boot_animation();
    engine = std::make_shared<SharedEngine>(std::move(loaded));
    _replace_state(std::move(first_state));
    config = std::move(loaded_config);
    _attach_engine_to_panels();
    text_view->set_sensitive(true);
    copy_button->set_sensitive(true);
    erase_zone_button->set_sensitive(true);
    // Not under the update flag: the change handler rebuilds the state from the empty text on its next turn.
    buffer->set_text("");
    runtime_pill->set_label("moteur: pr\u00eat");
    // Learning files found damaged at the start are said at once, in place of the greeting.
    const std::string problems = _take_learning_file_problems_reason();
    status_label->set_text(problems.empty() ? std::string("Moteur charg\u00e9. Mode composition.")
                                            : status_line(MODE_COMPOSITION, STATUS_KEEP, problems, std::nullopt,
                                                          std::nullopt));
    _refresh_learning_progress();
    _schedule_toxic_pair_check(FIRST_TOXIC_CHECK_DELAY_MS);
    _refresh_removed_tokens_view();
    _start_chromium_projection_lab();
    text_view->grab_focus();
    _refresh_qdrant_status();
    _qdrant_status_poll_source.start_timeout_seconds(QDRANT_STATUS_POLL_S, [this] { return _refresh_qdrant_status(); });
}

void CamborinWindow::_engine_boot_failed(const std::string& message) {
    _startup_messages.stop();
    _stop_learning_stage_boot_animation();
    runtime_pill->set_label("moteur: erreur");
    runtime_pill->get_style_context()->add_class("warn");
    status_label->set_text(boot_failure_status(message));
    buffer->set_text(boot_failure_buffer_text(message));
}

// Not under the update flag: with no engine yet there is no state for the change handler to rebuild.
void CamborinWindow::_show_startup_message(const std::string& message) {
    learning_stage_detail->set_text(message);
    status_label->set_text(message);
    buffer->set_text(startup_buffer_text(message));
}

// ---- One event -----------------------------------------------------------------------------------------------------

morlisse::EventResult CamborinWindow::_process_engine_event(std::string_view kind, std::string_view value) {
    return engine->use([&](morlisse::RealTimeEngine& core) {
        return core.process_event(*state, kind, {.value = std::string(value), .config = &*config});
    });
}

void CamborinWindow::_apply_event(std::string_view kind, std::string_view value) {
    const std::string preview_source = _preview_source_for_event(kind, value);
    _apply_result(_process_engine_event(kind, value), preview_source);
}

std::string CamborinWindow::_preview_source_for_event(std::string_view kind, std::string_view value) const {
    return preview_source_for_event(state ? &*state : nullptr, kind, value);
}

void CamborinWindow::_apply_result(morlisse::EventResult applied, const std::string& preview_source) {
    const morlisse::EventResult& result = last_result.emplace(std::move(applied));
    const std::string replacement = morlisse::safe_token_clean(result.replacement);
    const std::string source = morlisse::safe_token_clean(preview_source);
    // Whether the replacement is another word than its source: normalized once, and only when a test needs it.
    std::optional<bool> other_word;
    const auto replaces_with_other_word = [&] {
        if (!other_word) other_word = morlisse::normalized_token(source) != morlisse::normalized_token(replacement);
        return *other_word;
    };
    if (_debug_input_trace_enabled &&
        (is_commit_reason(result.reason) || corrects_by_itself(result.action) ||
         (!preview_source.empty() && !replacement.empty() && replaces_with_other_word()))) {
        _debug_input_trace("apply_result", [&] {
            return morlisse::Json{{"action", std::string(morlisse::action_text(result.action))},
                                  {"reason", std::string(morlisse::reason_text(result.reason))},
                                  {"preview_source", preview_source},
                                  {"replacement", result.replacement},
                                  {"suggestion", result.suggestion ? morlisse::Json(*result.suggestion) : nullptr},
                                  {"rendered_tail", input_trace_tail(result.rendered_text)}};
        });
    }
    if (corrects_by_itself(result.action) && !recomposition_episode && !source.empty() && !replacement.empty() &&
        replaces_with_other_word()) {
        _mark_pipeline_preview_recent(source, replacement);
    }
    const std::string& old_text = _current_text();
    // At the live end the rendering is the whole text, shown without a copy.
    std::string with_tail;
    if (_composition_tail_chars > 0) with_tail = _rendering_with_tail(result.rendered_text);
    const std::string& shown = _composition_tail_chars > 0 ? with_tail : result.rendered_text;
    if (!old_text.empty() && shown.empty()) recent_commit_diagnostics.clear();
    _remember_commit_diagnostics(result);
    // Planned once on the bytes; the removed words are read around the changed stretch only.
    const TextEdit edit = plan_text_edit(old_text, shown, _buffer_text().size());
    const std::vector<std::string> removed = removed_words_in_edit(old_text, shown, edit);
    _push_removed_words(removed);
    _write_buffer_edit(edit, shown);
    _remember_recent_auto_apply_for_result(result);
    _refresh_inline_suggestion();
    _refresh_learning_progress();
    _schedule_toxic_pair_check();
    _update_status_label(morlisse::action_text(result.action), morlisse::reason_text(result.reason), result.latency_ms);
}

void CamborinWindow::_remember_commit_diagnostics(const morlisse::EventResult& result) {
    remember_commit_diagnostics(recent_commit_diagnostics, result);
}

std::optional<CommitDiagnosticsEntry> CamborinWindow::_historical_commit_diagnostics(std::int64_t left,
                                                                                     std::int64_t right,
                                                                                     std::string_view token) const {
    return historical_commit_diagnostics(recent_commit_diagnostics, _current_chars(), left,
                                         right, token);
}

void CamborinWindow::_render_current_state() {
    if (!state) return;
    _set_buffer_text(_rendering_with_tail(state->committed_text + state->display_active));
}

std::string CamborinWindow::_rendering_with_tail(const std::string& rendered) const {
    if (_composition_tail_chars <= 0) return rendered;
    const std::u32string_view chars = _current_chars();
    const std::size_t tail = std::min(static_cast<std::size_t>(_composition_tail_chars), chars.size());
    return rendered + morlisse::utf8_encode(chars.substr(chars.size() - tail));
}

void CamborinWindow::_replace_state(morlisse::EngineState fresh) {
    state = std::move(fresh);
    _composition_tail_chars = 0;
}

void CamborinWindow::_set_buffer_text(const std::string& text) {
    _write_buffer_edit(plan_text_edit(_current_text(), text, _buffer_text().size()), text);
}

void CamborinWindow::_write_buffer_edit(const TextEdit& edit, const std::string& text) {
    // The copy is brought up to date once the buffer is written (each write makes it forget).
    BufferTextCopy copy = std::move(_text_copy);
    _text_copy.forget();
    {
        const BufferUpdateScope writing(_buffer_update);
        if (edit.chars.replace_all) {
            buffer->set_text(text);
        } else if (!edit.chars.unchanged) {
            auto at = buffer->erase(buffer->get_iter_at_offset(static_cast<int>(edit.chars.prefix)),
                                    buffer->get_iter_at_offset(static_cast<int>(edit.chars.old_end)));
            if (edit.byte_new_end > edit.byte_prefix) {
                buffer->insert(at, text.data() + edit.byte_prefix, text.data() + edit.byte_new_end);
            }
        }
        // Moving the cursor makes the view lay its paragraph out again: only when the edit left it elsewhere.
        const int size = buffer->get_char_count();
        const int end = size - static_cast<int>(std::clamp<std::int64_t>(_composition_tail_chars, 0, size));
        if (buffer->get_insert()->get_iter().get_offset() != end ||
            buffer->get_selection_bound()->get_iter().get_offset() != end) {
            buffer->place_cursor(buffer->get_iter_at_offset(end));
        }
    }
    copy.apply(edit, text);
    _text_copy = std::move(copy);
    // Text the buffer would not take as given (never the engine's) is read back from it.
    if (_text_copy.size() != buffer->get_char_count()) _text_copy.forget();
    _sync_pipeline_preview();
    _scroll_cursor_onscreen(true);
}

void CamborinWindow::_update_status_label(std::string_view action, std::string_view reason,
                                          std::optional<double> latency_ms) {
    const std::optional<std::string> suggestion =
        suggestions_enabled ? _visible_inline_suggestion_text() : std::nullopt;
    const std::string problems = _take_learning_file_problems_reason();
    status_label->set_text(status_line(status_mode_name(recomposition_episode.has_value(), edit_mode), action,
                                       problems.empty() ? reason : std::string_view(problems), latency_ms,
                                       suggestion));
    _sync_pipeline_preview();
}

std::string CamborinWindow::_take_learning_file_problems_reason() {
    // The usual answer (nothing new) costs a few atomic reads.
    if (!engine) return {};
    return learning_file_problems_reason(engine->unseen_learning_file_problems(learning_file_problems_shown));
}

// ---- Erase ---------------------------------------------------------------------------------------------------------

void CamborinWindow::on_erase_zone_clicked() {
    if (!engine || !state || !config) return;
    try {
        const bool was_editing = edit_mode;
        _push_undo_snapshot("erase_all");
        _replace_state(engine->use([](morlisse::RealTimeEngine& core) { return core.new_state("gtk-main"); }));
        _refresh_learning_progress();
        last_result.reset();
        removed_tokens.clear();
        edit_mode = false;
        edit_anchor_offset = 0;
        edit_anchor_end = 0;
        _clear_native_edit_episode();
        _clear_recomposition_episode();
        _hide_inline_suggestion();
        if (was_editing) _disable_proofread_trace_after_edit();
        _refresh_removed_tokens_view();
        _clear_pipeline_preview();
        _set_buffer_text("");
        _update_status_label(STATUS_KEEP, "saisie_effacee");
        text_view->grab_focus();
    } catch (const std::exception& error) {
        std::cerr << "[ostrane] effacement: " << error.what() << std::endl;
    }
}

}  // namespace ostrane
