/*
 * Handles closing the window: refuses, quits at once, or first checkpoints the session's learning
 * on a worker. on_window_delete gathers the inputs for decide_close; begin shows the cleanup and
 * starts the worker, whose result is posted to finish, and finish shows a summary and quits after
 * a short delay. The inflight_ flag makes a second close request wait while the worker runs.
 */
#include "buildWindows/editor/core/shutdown_cleanup.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "buildWindows/editor/core/learning_maintenance.hpp"

namespace ostrane {

using morlisse::Json;

namespace {

// A missing or non-numeric value gives the fallback; a float is cut towards zero, so 3.7 counts as
// 3.
std::int64_t count_of(const Json& result, std::string_view key, std::int64_t fallback = 0) {
    const Json* value = morlisse::json_find(result, key);
    if (value == nullptr || !value->is_number()) return fallback;
    return value->is_number_float() ? static_cast<std::int64_t>(value->get<double>()) : value->get<std::int64_t>();
}

// Only a JSON true counts: a number or a string reads as false.
bool flag_of(const Json& result, std::string_view key) {
    const Json* value = morlisse::json_find(result, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

Json failure_result(const std::string& message) {
    return Json{{"ok", false}, {"error", message}, {"changed", false}, {"entities_removed", 0}};
}

}  // namespace

CloseAction decide_close(const CloseInputs& inputs) {
    // Tested first, so running work blocks the close even when there is no engine.
    if (inputs.cleanup_inflight || inputs.detox_inflight) return CloseAction::refuse;
    if (!inputs.has_engine) return CloseAction::quit;
    if (!inputs.skip_if_journal_empty) return CloseAction::begin_cleanup;
    // Starts as true so that a journal check that throws leads to the cleanup rather than to a
    // quit that skips it. A missing check counts as pending too.
    bool pending = true;
    try {
        pending = !inputs.has_pending_journal || inputs.has_pending_journal();
    } catch (...) {
        // The checkpoint will say what is wrong with the journal.
    }
    return pending ? CloseAction::begin_cleanup : CloseAction::quit;
}

CheckpointSummary checkpoint_summary(const Json& result) {
    CheckpointSummary out;
    const Json* rows = result.is_object() ? morlisse::json_find(result, "removed_details") : nullptr;
    if (rows != nullptr) out.lines = removed_lines_text(*rows);
    // The window stays longer when there are removed words to read, and this holds for a failed
    // result as well.
    out.quit_after_ms = out.lines.empty() ? 500 : 1200;
    if (!result.is_object() || !flag_of(result, "ok")) {
        out.detail = "Nettoyage ignoré. Fermeture immédiate.";
        return out;
    }
    const std::int64_t listed = rows != nullptr && rows->is_array() ? static_cast<std::int64_t>(rows->size()) : 0;
    // The number of listed rows stands in when removed_total is absent: three rows and a
    // dedup_removed of 2 give 5.
    const std::int64_t removed_total = count_of(result, "removed_total", listed) + count_of(result, "dedup_removed");
    const std::int64_t removed_entities = count_of(result, "entities_removed");
    if (flag_of(result, "changed") || removed_total > 0 || removed_entities > 0) {
        out.detail = "JSON synchronisé. " + std::to_string(removed_total) + " correctif(s) retiré(s), " +
                     std::to_string(removed_entities) + " entité(s) nettoyée(s). Fermeture…";
    } else {
        out.detail = "JSON synchronisé · " + std::to_string(count_of(result, "checked_pairs")) +
                     " paire(s) récente(s) vérifiée(s). Fermeture…";
    }
    return out;
}

std::size_t cleanup_message_index(std::int64_t elapsed_ms) {
    // 0 to 899 ms gives 0, 900 to 1799 gives 1, and anything later stays at 2; a negative time
    // gives 0.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(elapsed_ms / 900, 0, 2));
}

ShutdownCleanup::ShutdownCleanup(std::shared_ptr<TaskScheduler> scheduler, ShutdownView& view,
                                 bool skip_if_journal_empty)
    : scheduler_(scheduler),
      view_(view),
      skip_if_journal_empty_(skip_if_journal_empty),
      quit_timer_(scheduler),
      lifeline_(scheduler) {}

void ShutdownCleanup::set_engine(std::shared_ptr<ShutdownEngine> engine) { engine_ = std::move(engine); }

bool ShutdownCleanup::on_window_delete() {
    CloseInputs inputs;
    inputs.cleanup_inflight = inflight_;
    inputs.detox_inflight = view_.detox_running();
    inputs.has_engine = engine_ != nullptr;
    inputs.skip_if_journal_empty = skip_if_journal_empty_;
    // The journal is not read here: decide_close calls this only once the earlier tests have
    // passed. The callback holds its own reference to the engine.
    if (engine_) inputs.has_pending_journal = [engine = engine_] { return engine->has_pending_learning_journal(); };
    switch (decide_close(inputs)) {
        case CloseAction::refuse:
            return true;
        case CloseAction::quit:
            view_.close_projection();
            view_.quit_application();
            return false;
        case CloseAction::begin_cleanup:
            begin();
            return true;
    }
    return true;
}

void ShutdownCleanup::begin() {
    if (inflight_) return;
    // Set before the worker starts, so a close request arriving meanwhile is refused.
    inflight_ = true;
    view_.hide_editor();
    view_.show_cleanup("Fermeture de Ostrane…", "Validation des changements de la session puis synchronisation du JSON…",
                       "");
    // The worker keeps its own reference to the engine, and the members reached through this are
    // used only inside the posted call, not in the worker's own body.
    scheduler_->run_worker("ostrane-shutdown-prune", [engine = engine_, post = lifeline_.poster(), this] {
        Json result;
        try {
            result = engine ? engine->checkpoint_learning_for_shutdown()
                            : Json{{"ok", true}, {"changed", false}, {"entities_removed", 0}};
        } catch (const std::exception& error) {
            // Exceptions become an ordinary failed result, so finish is still posted and the
            // application closes instead of staying on the cleanup screen.
            result = failure_result(error.what());
        } catch (...) {
            result = failure_result("erreur inconnue");
        }
        post([this, result = std::move(result)] { finish(result); });
    });
}

void ShutdownCleanup::finish(const Json& result) {
    inflight_ = false;
    const CheckpointSummary summary = checkpoint_summary(result);
    view_.finish_cleanup(summary.detail, summary.lines);
    // Quitting waits for the timer so the summary can be read, 500 or 1200 ms, and follows a
    // failed checkpoint just as it does a good one.
    quit_timer_.start(summary.quit_after_ms, [this] {
        view_.close_projection();
        view_.quit_application();
    });
}

}  // namespace ostrane
