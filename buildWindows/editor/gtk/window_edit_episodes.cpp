// Editing inside the text. The word (or short span) the user edits in place is followed while the cursor stays on
// it and closes after a pause or when the cursor leaves it; the engine then learns what the user changed, and
// learns against an automatic correction the user edited back. A new word typed in front of existing text runs
// through the engine on a state of its own and is written back within its own span; two words joined by deleting
// the space between them become the word the engine state is rebuilt around. Also the pointer release and the
// guard of the last accepted suggestion.
#include <algorithm>
#include <exception>
#include <iostream>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/recent_auto_apply.hpp"
#include "buildWindows/editor/core/recomposition.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

// ---- Recompositions ----------------------------------------------------------------------------------------------

std::optional<SelectionSpan> CamborinWindow::_refresh_recomposition_episode() {
    if (!recomposition_episode) return std::nullopt;
    // The cursor, selection and time decide whether the episode survives. The located word is
    // returned even on the call that drops the episode, so a result does not mean that one is
    // still open.
    const Relocation where = relocate_recomposition(*recomposition_episode, _current_chars(),
                                                    _cursor_offset(), _has_selection(), _now_ms());
    if (!where.keep) recomposition_episode.reset();
    return where.word;
}

void CamborinWindow::_clear_recomposition_episode() { recomposition_episode.reset(); }

// Episodes begun by a deleted space share the same field. Testing for an episode alone is
// therefore not enough to choose the bounded path, which needs the separate engine state set up
// for an inserted word.
bool CamborinWindow::_is_inserted_word_recomposition() const {
    return recomposition_episode && recomposition_episode->source == INSERTED_WORD;
}

// Returns true only when this call opened an episode. False also covers one that is already
// running, so callers cannot read it as "no recomposition".
bool CamborinWindow::_maybe_begin_bounded_recomposition() {
    if (recomposition_episode || _has_selection() || !engine) return false;
    std::optional<morlisse::RecompositionEpisode> episode =
        begin_inserted_word(_current_chars(), _cursor_offset(), _now_ms());
    if (!episode) return false;
    _clear_native_edit_episode();
    // The word's own state is made from the text as it stands: a rebuild still asked for by an earlier edit would
    // replace it with a state of the whole text.
    _pending_native_text_state_sync = false;
    morlisse::EngineState bounded =
        engine->use([](morlisse::RealTimeEngine& core) { return core.new_state("gtk-main-bounded"); });
    // The fragment left of the cursor is seeded as already committed, in both the raw and the
    // corrected text, so the engine starts the new word after it instead of after the whole
    // document. It must be read before the episode is moved away below.
    bounded.committed_text = episode->left_fragment;
    bounded.raw_committed_text = episode->left_fragment;
    recomposition_episode = std::move(episode);
    // Replacing the state also sets the composition tail to zero; from here the span offsets in
    // the episode say where the word is written, not the tail.
    _replace_state(std::move(bounded));
    return true;
}

void CamborinWindow::_process_bounded_recomposition_event(std::string_view kind, std::string_view value,
                                                          std::optional<std::int64_t> preserve_cursor) {
    // The state and configuration are dereferenced by the engine call further down, so both must
    // exist before anything is changed.
    if (!_is_inserted_word_recomposition() || !engine || !state || !config) return;
    morlisse::RecompositionEpisode& episode = *recomposition_episode;
    const auto size = _buffer_text().size();
    // The stored offsets may be stale if the buffer shrank. Clamping start first and end against
    // it keeps the span ordered: with 10 characters, 8..14 becomes 8..10 and 12..14 becomes the
    // empty 10..10.
    const std::int64_t start = std::clamp<std::int64_t>(episode.start_offset, 0, size);
    const std::int64_t end = std::clamp<std::int64_t>(episode.end_offset, start, size);
    // Copied before the event, because processing works directly on the state and the commit plan
    // needs the active word as it stood beforehand.
    const std::string raw_word = state->raw_active;
    // A delimiter with no value but with a cursor to keep closes the word without the user having
    // typed anything. The engine still needs a delimiter, so it is sent a space, and the plan is
    // told that the space is synthetic.
    const bool synthetic = kind == EVENT_DELIMITER && preserve_cursor && value.empty();
    const std::string sent = synthetic ? std::string(" ") : std::string(value);

    // Decided before the undo snapshot and the engine event, so this way out neither commits the
    // word nor adds an undo step.
    if (synthetic && is_prefix_edit(episode)) {
        // Typed against the next word: the two read as one word now, edited in place.
        recomposition_episode.reset();
        _rebuild_state_from_cursor_context();
        _hide_inline_suggestion();
        return;
    }
    // Taken before the engine changes the state and before the buffer is written, so that undo
    // returns to the text preceding this event.
    _push_undo_snapshot("bounded_" + std::string(kind));
    const morlisse::EventResult& result = last_result.emplace(_process_engine_event(kind, sent));

    // A character keeps the episode open: the whole span is rewritten from the bounded state and
    // its end follows the new length. For a span 4..7 whose projection has 4 characters, the end
    // becomes 8, and the next event replaces 4..8.
    if (kind == EVENT_CHAR) {
        const std::int64_t after = _replace_buffer_span(start, end, bounded_projection(episode, *state));
        episode.end_offset = after;
        episode.updated_ts_ms = _now_ms();
        edit_anchor_offset = start;
        edit_anchor_end = after;
        _reposition_cursor(after);
        _refresh_inline_suggestion();
        _update_status_label(morlisse::action_text(result.action), morlisse::reason_text(result.reason),
                             result.latency_ms);
        return;
    }

    // Every other kind of event ends the episode: the word is written once, then the state is
    // rebuilt from the text around the cursor.
    _remember_commit_diagnostics(result);
    const BoundedCommit commit = plan_bounded_commit(episode, *state, raw_word, sent, synthetic, result);
    // The plan may start writing before the episode's own start, so only the text's beginning and
    // the span's end bound it.
    const std::int64_t write_offset = std::clamp<std::int64_t>(commit.write_offset, 0, end);
    const std::int64_t after = _replace_buffer_span(write_offset, end, commit.text);
    // The local reference to the episode is invalid from here on; anything needed from it must be
    // read above.
    recomposition_episode.reset();
    std::int64_t cursor = after;
    if (preserve_cursor) {
        // The caller's cursor was measured before the write, so it is carried over using the
        // replaced span and the new length. Writing from 5 and ending at 10 gives a length of 5.
        cursor = morlisse::offset_after_bounded_replacement(*preserve_cursor, write_offset, end, after - write_offset);
    }
    _reposition_cursor(std::clamp<std::int64_t>(cursor, 0, static_cast<std::int64_t>(buffer->get_char_count())));
    // Runs after the write and the cursor move, since it reads the context at the cursor. The
    // plan's raw text and projection are handed over because the buffer holds only the rendered
    // word.
    _rebuild_state_from_cursor_context(commit.preserved_raw_text, commit.projection);
    _hide_inline_suggestion();
    _refresh_learning_progress();
    _schedule_toxic_pair_check();
    _update_status_label(morlisse::action_text(result.action), morlisse::reason_text(result.reason), result.latency_ms);
}

// A selection ends any running episode. Without one, finding no joined word leaves the current
// episode alone, while a found one replaces it and closes the in-place edit without learning from
// it.
void CamborinWindow::_maybe_begin_recomposition_from_space(bool backward) {
    if (_has_selection()) {
        _clear_recomposition_episode();
        return;
    }
    std::optional<morlisse::RecompositionEpisode> episode =
        begin_deleted_space(_current_chars(), _cursor_offset(), backward, _now_ms());
    if (!episode) return;
    _clear_native_edit_episode();
    recomposition_episode = std::move(episode);
}

// ---- The word edited in place ------------------------------------------------------------------------------------

bool CamborinWindow::_keep_native_edit_episode_on_current_token(const OffsetRange& span, std::int64_t cursor) {
    // On false the episode is left untouched, neither moved nor closed; what happens to it is up
    // to the caller.
    if (!native_edit_episode || !episode_follows_span(*native_edit_episode, span, cursor, _has_selection())) {
        return false;
    }
    native_edit_episode->start = span.start;
    native_edit_episode->end = span.end;
    // Measured from the end because typing inside the word moves both ends alike: with the text
    // ending at 40 and the word at 32 it is 8, and still 8 after one more letter.
    native_edit_episode->distance_to_end = std::max<std::int64_t>(0, _logical_text_end_offset() - span.end);
    return true;
}

// Unlike the start from a token, a usable selection replaces an episode that is already open.
void CamborinWindow::_begin_native_edit_episode_from_selection() {
    const std::optional<OffsetRange> selection = _selection_offsets();
    if (!selection) return;
    // Pruned first, so that the lookup for an automatic correction behind this text sees only the
    // entries still kept.
    _prune_recent_auto_applied_tokens();
    std::optional<NativeEditEpisode> episode = episode_from_selection(
        _current_chars(), *selection, _recent_auto_applied_tokens,
        [](std::string_view text) { return morlisse::RealTimeEngine::_is_short_span_source(text); }, _now_ms());
    if (!episode) return;
    native_edit_episode = std::move(episode);
    _schedule_native_edit_finalize();
}

void CamborinWindow::_begin_native_edit_episode_from_token() {
    // An open episode keeps its original word; starting again here would take the half-edited word
    // as the original.
    if (native_edit_episode || _has_selection()) return;
    _prune_recent_auto_applied_tokens();
    std::optional<NativeEditEpisode> episode = episode_from_token(
        _current_chars(), _cursor_offset(), _recent_auto_applied_tokens, _now_ms());
    if (!episode) return;
    native_edit_episode = std::move(episode);
    _schedule_native_edit_finalize();
}

void CamborinWindow::_schedule_native_edit_finalize() {
    if (!native_edit_episode) return;
    native_edit_episode->updated_ts_ms = _now_ms();
    _native_edit_finalize_source.start_timeout(NATIVE_EDIT_FINALIZE_DELAY_MS, [this] {
        _finalize_native_edit_episode();
        // Returning false makes the timeout run once; a later edit has to schedule it again.
        return false;
    });
}

void CamborinWindow::_finalize_native_edit_episode() {
    // This can also be called before the delay has run out, and a timeout left pending could then
    // close a later episode too early.
    _native_edit_finalize_source.cancel();
    if (!native_edit_episode || !engine || !config) return;
    // Taken out of the window before any learning, so that neither an exception nor a second call
    // can learn the same edit twice.
    const NativeEditEpisode episode = std::move(*native_edit_episode);
    native_edit_episode.reset();
    const std::int64_t now = _now_ms();
    const EditClosurePlan plan =
        plan_edit_closure(episode, episode_replacement(_current_chars(), episode,
                                                       _cursor_offset()),
                          now);
    try {
        // A rewritten span goes to its own learning call and never reaches the word classification
        // below. If nothing was learned, the status line stays as it was.
        if (plan.kind == EditClosurePlan::Kind::span_rewrite) {
            const bool learned = engine->use([&](morlisse::RealTimeEngine& core) {
                return core.observe_manual_span_rewrite(plan.learning_source, plan.replacement,
                                                        {.now_ms = now, .provenance = plan.provenance});
            });
            if (learned) {
                _pictures.pulse();
                _update_status_label(STATUS_KEEP, "edition_span_apprise");
            }
            return;
        }
        if (plan.kind == EditClosurePlan::Kind::nothing_left) {
            _update_status_label(STATUS_KEEP, "edition_tardive_non_apprise");
            return;
        }
        const morlisse::EditClosureReplacementOptions options{.now_ms = now,
                                                              .config = &*config,
                                                              .close_reason = plan.close_reason,
                                                              .selection_mode = episode.selection_mode,
                                                              .late_re_read_edit = plan.late_re_read,
                                                              .provenance = plan.provenance};
        bool unlearned = false;
        // Both attempts and the feedback run inside one use of the engine, and the classification
        // returned is that of the last attempt made.
        const std::string classification = engine->use([&](morlisse::RealTimeEngine& core) {
            std::string first =
                core.observe_edit_closure_replacement(plan.learning_source, plan.replacement, options).first;
            // The second attempt, from the word as it stood when the edit began, needs three
            // things: the first was not a correction, the plan allows it, and the lexicon lacks
            // that word. An original the lexicon knows is therefore not retried as a mistake.
            if (first != morlisse::CLASSIFICATION_CORRECTION && plan.second_try_candidate &&
                !core.lexicon->contains(episode.original)) {
                first = core.observe_edit_closure_replacement(episode.original, plan.replacement, options).first;
            }
            // Independent of the classification: learning against the automatic correction can
            // succeed even when the user's own edit is not learned as one.
            if (plan.reedit_feedback) {
                unlearned = core.observe_injected_reedit_negative_feedback(
                    state ? &*state : nullptr, episode.source_override, episode.original, plan.replacement,
                    {.now_ms = now,
                     .config = &*config,
                     .close_reason = plan.close_reason,
                     .selection_mode = episode.selection_mode,
                     .late_re_read_edit = plan.late_re_read,
                     .same_span = plan.same_span,
                     .elapsed_ms = plan.elapsed_ms});
            }
            return first;
        });
        // Only a change made by the negative feedback forces a resynchronisation; a learned
        // correction alone just refreshes the dashboard.
        if (unlearned) {
            _refresh_learning_progress();
            _force_qdrant_resync();
        }
        if (classification == morlisse::CLASSIFICATION_CORRECTION) {
            _refresh_learning_progress();
            _pictures.pulse();
            _update_status_label(STATUS_KEEP, "edition_apprise");
        } else {
            _update_status_label(STATUS_KEEP, "edition_tardive_non_apprise");
        }
    } catch (const std::exception& error) {
        // A learning file that cannot be written: the engine rolled the change back, so nothing was learned.
        std::cerr << "[ostrane] apprentissage de l'\u00e9dition impossible: " << error.what() << std::endl;
        _update_status_label(STATUS_KEEP, "edition_tardive_non_apprise");
    }
}

// Drops the edit without learning from it, unlike finalizing. The close reason returns to its
// default so that one set by a click does not carry over.
void CamborinWindow::_clear_native_edit_episode() {
    _native_edit_finalize_source.cancel();
    native_edit_episode.reset();
    _pending_native_edit_close_reason = CLOSE_IDLE_SAME_WORD;
}

// ---- The last accepted suggestion ----------------------------------------------------------------------------------

void CamborinWindow::_remember_recent_inline_accept(std::int64_t start, const std::string& accepted) {
    _recent_inline_accept_guard = inline_accept_guard(start, accepted, _now_ms());
}

// Not a pure test: the first call that fails, for whatever span, drops the guard, and later calls
// return false until another suggestion is accepted.
bool CamborinWindow::_recent_inline_accept_guard_matches(std::int64_t left, std::int64_t right) {
    if (!_recent_inline_accept_guard) return false;
    const bool holds = inline_accept_guard_holds(*_recent_inline_accept_guard, _current_text(), left, right, _now_ms());
    if (!holds) _recent_inline_accept_guard.reset();
    return holds;
}

void CamborinWindow::_consume_inline_accept_state() {
    _open_suggestion_after_navigation = false;
    _pending_native_text_state_sync = false;
    // A refresh scheduled by earlier input would otherwise still run after the accepted text is in
    // place.
    _post_native_refresh_source.cancel();
    _clear_native_edit_episode();
}

// ---- Pointer -------------------------------------------------------------------------------------------------------

bool CamborinWindow::on_pointer_release(GdkEventButton*) {
    _inline_arrow_mode_active = false;
    _last_navigation_ts_ms = _now_ms();
    _pending_native_edit_close_reason = CLOSE_LEAVE_WORD_CLICK;
    _schedule_post_native_refresh();
    // While a word is being edited in place, a click does not open the menu. Otherwise it opens
    // from an idle callback, once GTK has finished with the release and the cursor has settled.
    if (!native_edit_episode) {
        _pointer_release_menu_source.start_idle([this] {
            _open_suggestion_menu_at_cursor(false);
            return false;
        });
    }
    // False lets GTK carry on with its own handling of the release.
    return false;
}

}  // namespace ostrane
