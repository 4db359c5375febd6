/*
 * Keeps the learned data healthy and its Qdrant copy current, through a server poll, a count of
 * toxic pairs, a detox and an upload of learned pairs. Each job starts on the main loop, does its
 * slow engine calls in a worker, then posts a result to a finish method that updates state and
 * view. In-flight flags prevent two detoxes or two uploads from overlapping. A successful poll
 * triggers an upload when enough observations are pending, and a failed upload sets a hold time
 * that automatic attempts respect. The functions before the class work are stateless and build
 * texts and thresholds.
 */
#include "buildWindows/editor/core/learning_maintenance.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "buildWindows/editor/core/window_constants.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/engine/progressive_learning.hpp"

namespace ostrane {

using morlisse::Json;

namespace {

constexpr std::string_view QDRANT_UNREACHABLE_TEXT = "Qdrant ne répond pas sur 127.0.0.1:6333";
constexpr std::size_t REMOVED_LINES_SHOWN = 8;
constexpr int DETOX_HIDE_WITH_LINES_MS = 1400;
constexpr int DETOX_HIDE_MS = 900;

// Only a real JSON true counts: 1, "true", a missing key or a non-object map all give false.
bool flag(const Json& map, std::string_view key) {
    const Json* value = map.is_object() ? morlisse::json_find(map, key) : nullptr;
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Missing or non-text members become an empty string, which callers treat as absent.
std::string text_member(const Json& map, std::string_view key) {
    const Json* value = map.is_object() ? morlisse::json_find(map, key) : nullptr;
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Fractions are cut (2.9 gives 2). The fallback applies when the member is missing or not a
// number, not when it is 0.
std::int64_t count_member(const Json& map, std::string_view key, std::int64_t fallback = 0) {
    const Json* value = map.is_object() ? morlisse::json_find(map, key) : nullptr;
    if (value == nullptr || !value->is_number()) return fallback;
    return value->is_number_float() ? static_cast<std::int64_t>(value->get<double>()) : value->get<std::int64_t>();
}

// The reasons of a Qdrant step that did not run: the detox left it out (no server answered), the vector hints are
// switched off, or no server could be reached. Any other reason without "ok" is a failure.
constexpr std::string_view SYNC_SKIPPED = "skipped";
constexpr std::string_view SYNC_DISABLED = "disabled";
constexpr std::string_view SYNC_UNAVAILABLE = "unavailable";
// The detox's reason when the learned collection could not be emptied before the upload.
constexpr std::string_view SYNC_RESET_FAILED = "reset_failed";

// Separates "nothing was attempted" from a real failure. An empty reason is not in the list, so a
// result with neither "ok" nor a reason counts as a failure.
bool sync_never_ran(std::string_view reason) {
    return reason == SYNC_SKIPPED || reason == SYNC_DISABLED || reason == SYNC_UNAVAILABLE;
}

Json skipped() { return Json{{"ok", false}, {"reason", SYNC_SKIPPED}}; }

// A whole number of observations, halves to even.
std::int64_t whole_observations(double total) { return static_cast<std::int64_t>(morlisse::round_half_even(total)); }

}  // namespace

// ---- Rules without state ----------------------------------------------------------------------------------------

int learned_sync_threshold_for_stage(morlisse::StageRank rank) {
    // Later stages synchronise after fewer pending observations. With 3 pending, expert uploads (3
    // is at least 2) while mature waits for a fourth.
    if (rank == morlisse::StageRank::expert) return 2;
    if (rank == morlisse::StageRank::mature) return 4;
    return LEARNED_SYNC_THRESHOLD;
}

// An unknown stage name falls back to the default threshold instead of failing.
int learned_sync_threshold_for_stage(std::string_view stage_id) {
    const std::optional<morlisse::StageRank> rank = morlisse::stage_rank_named(stage_id);
    return rank ? learned_sync_threshold_for_stage(*rank) : LEARNED_SYNC_THRESHOLD;
}

// Builds the panel shown when Qdrant can't be used. The main text depends on whether an executable
// was found: one that exists but doesn't answer needs a restart, a missing one needs installing.
// Absent fields in the diagnostic give default or empty text, so an empty object still yields a
// usable panel.
SetupPanelTexts setup_panel_texts(const Json& diagnostic) {
    SetupPanelTexts out;
    if (flag(diagnostic, "executable_found")) {
        out.text = "Qdrant local ne répond pas sur 127.0.0.1:6333.";
    } else {
        // Where the start-up looked, in its order, so that the user knows where to put a server.
        const std::string bundled = text_member(diagnostic, "bundled_executable");
        out.text = "Qdrant local est introuvable. Emplacements cherchés : la variable OSTRANE_QDRANT_EXECUTABLE, "
                   "le bundle (" + (bundled.empty() ? std::string("bin/qdrant/qdrant") : bundled) +
                   "), puis qdrant dans le PATH.";
    }
    // The same error feeds two places: the short error line, which has a default text, and a
    // closing paragraph of the help, which is left out when there is no error.
    const std::string error = text_member(diagnostic, "error");
    out.error = error.empty() ? std::string(QDRANT_UNREACHABLE_TEXT) : error;
    const std::string executable = text_member(diagnostic, "executable_path");
    out.help = "Serveur attendu : Qdrant local sur http://127.0.0.1:6333\n"
               "Binaire : " + (executable.empty() ? std::string("introuvable") : executable) + "\n" +
               "Configuration : " + text_member(diagnostic, "config_path") + "\n" +
               "Stockage : " + text_member(diagnostic, "storage_path") + "\n" +
               "L'instance démarrée par Ostrane reste active après la fermeture de l'interface.";
    if (!error.empty()) out.help += "\n\nDiagnostic : " + error;
    return out;
}

// One line per removed pair, up to the limit, with no trailing newline. Anything but an array
// gives an empty string, which the caller also uses to choose how long the result stays visible.
std::string removed_lines_text(const Json& removed_details) {
    std::string out;
    if (!removed_details.is_array()) return out;
    std::size_t shown = 0;
    for (const Json& row : removed_details) {
        // Further rows are dropped silently; the total in the detail text still counts them.
        if (shown == REMOVED_LINES_SHOWN) break;
        if (shown > 0) out += '\n';
        out += "• " + text_member(row, "typed") + " -> " + text_member(row, "corrected") + " (" +
               text_member(row, "reason") + ")";
        ++shown;
    }
    return out;
}

bool DetoxResult::changed() const { return flag(prune, "changed"); }

std::int64_t DetoxResult::entities_removed() const { return count_member(prune, "entities_removed"); }

// Prefers the engine's own total and otherwise counts the listed rows: three rows without
// "removed_total" give 3, but an explicit 0 stays 0.
std::int64_t DetoxResult::removed_total() const {
    const Json* rows = prune.is_object() ? morlisse::json_find(prune, "removed_details") : nullptr;
    const auto listed = rows != nullptr && rows->is_array() ? static_cast<std::int64_t>(rows->size()) : 0;
    return count_member(prune, "removed_total", listed);
}

// Failure comes first, since the counts mean nothing then. Remaining pairs come next, so a detox
// that removed 5 and left 2 reads as partial rather than finished.
std::string detox_detail_text(const DetoxResult& result) {
    if (!result.ok) return "Désintoxication échouée. Le moteur continue avec l'état courant.";
    const std::string counts = std::to_string(result.removed_total()) + " correctif(s) retiré(s), " +
                               std::to_string(result.entities_removed()) + " entité(s) nettoyée(s)";
    if (result.remaining > 0) {
        return "Désintoxication partielle. " + counts + ", " + std::to_string(result.remaining) +
               " paire(s) toxique(s) restante(s).";
    }
    // "changed" is tested as well because a prune may alter the learning without removing a pair
    // or an entity.
    if (result.removed_total() > 0 || result.entities_removed() > 0 || result.changed()) {
        return "Désintoxication terminée. " + counts + ".";
    }
    return "Aucune paire toxique restante. Rien à retirer.";
}

// ---- The work ---------------------------------------------------------------------------------------------------

LearningMaintenance::LearningMaintenance(std::shared_ptr<TaskScheduler> scheduler, MaintenanceView& view,
                                         std::shared_ptr<QdrantServerControl> server)
    : scheduler_(scheduler),
      view_(view),
      server_(std::move(server)),
      toxic_check_timer_(scheduler),
      detox_hide_timer_(scheduler),
      lifeline_(scheduler) {}

// Workers already running hold their own shared pointer, so they finish on the engine they started
// with.
void LearningMaintenance::set_engine(std::shared_ptr<MaintenanceEngine> engine) { engine_ = std::move(engine); }

// Lets main-loop callers choose what a failed read means. An engine must be set, which the callers
// check beforehand.
std::int64_t LearningMaintenance::revision_or(std::int64_t fallback) const {
    try {
        return engine_->learning_revision();
    } catch (...) {
        return fallback;
    }
}

// -- Status poll and retry --

bool LearningMaintenance::refresh_qdrant_status() {
    // The result is true with or without an engine, so it doesn't tell whether a poll was started.
    if (!engine_) return true;
    // Status and diagnosis are gathered in the worker because they may wait on the server. The
    // engine and server are captured as shared pointers to keep them alive, and this is used only
    // inside the posted callback.
    scheduler_->run_worker("camborin-qdrant-status",
                           [engine = engine_, server = server_, post = lifeline_.poster(), this] {
                               Json status;
                               try {
                                   status = engine->qdrant_status();
                               } catch (...) {
                                   // A failed status call is turned into an "unavailable" status,
                                   // so it takes the same path as a server that is down.
                                   status = Json{{"enabled", true}, {"available", false},
                                                 {"error", failure_message(std::current_exception())}};
                               }
                               // Caught separately so that a failing diagnosis doesn't discard the
                               // status. Without a server control the object stays empty.
                               Json diagnostic = Json::object();
                               try {
                                   if (server) diagnostic = server->diagnose();
                               } catch (...) {
                                   diagnostic = Json{{"error", failure_message(std::current_exception())}};
                               }
                               post([this, status = std::move(status), diagnostic = std::move(diagnostic)] {
                                   apply_qdrant_status(status, diagnostic);
                               });
                           });
    return true;
}

void LearningMaintenance::apply_qdrant_status(const Json& status, const Json& diagnostic) {
    // The order matters: available wins over bootstrapping, and everything else is treated as
    // down. Only that last case opens the setup panel; the other two close it.
    if (flag(status, "available")) {
        const Json* size = morlisse::json_find(status, "vector_size");
        // The pill shows "?" when the status carries no numeric vector size.
        const std::string shown = size != nullptr && size->is_number() ? std::to_string(size->get<std::int64_t>())
                                                                       : std::string("?");
        view_.set_qdrant_pill("qdrant: connecté (" + shown + "d)");
        view_.set_qdrant_warn(false);
        view_.hide_setup_panel();
        // Each successful poll is a chance to upload pending observations, including those left
        // over from an earlier failure once its hold has passed.
        maybe_schedule_qdrant_sync();
    } else if (flag(status, "bootstrapping")) {
        view_.set_qdrant_pill("qdrant: initialisation…");
        view_.set_qdrant_warn(false);
        view_.hide_setup_panel();
    } else {
        view_.set_qdrant_pill("qdrant: indisponible");
        view_.set_qdrant_warn(true);
        view_.show_setup_panel(setup_panel_texts(diagnostic));
    }
}

// The button is disabled here and enabled again in finish_qdrant_bootstrap, which is posted
// whether or not the start succeeded.
void LearningMaintenance::on_setup_retry_clicked() {
    view_.set_retry_sensitive(false);
    view_.set_qdrant_pill("qdrant: démarrage…");
    scheduler_->run_worker("ostrane-qdrant-bootstrap", [server = server_, post = lifeline_.poster(), this] {
        // The outcome shows in the next poll.
        try {
            if (server) server->start();
        } catch (...) {
        }
        post([this] { finish_qdrant_bootstrap(); });
    });
}

void LearningMaintenance::finish_qdrant_bootstrap() {
    view_.set_retry_sensitive(true);
    // The status is expired before the new poll so that the poll doesn't rely on what was known
    // before the start attempt.
    if (engine_) engine_->expire_qdrant_status();
    refresh_qdrant_status();
    view_.report_status("qdrant_windows_retest");
}

// -- Toxic-pair check --

void LearningMaintenance::schedule_toxic_pair_check(int delay_ms) {
    if (!engine_) return;
    const std::int64_t revision = revision_or(0);
    // Skips the count when this revision has already been counted. The timestamp is 0 until a
    // check has finished, so the first check runs even if the revisions happen to match.
    if (revision == toxic_last_rev_ && toxic_check_ts_ms_ != 0) return;
    // Conditions are tested again when the timer fires, because the engine or the in-flight flag
    // may have changed during the delay.
    toxic_check_timer_.start(delay_ms, [this, revision] {
        // A count already running re-checks the revision when it ends.
        if (!engine_ || toxic_worker_inflight_) return;
        start_toxic_count(revision);
    });
}

// Counts in a worker and posts the result to finish_toxic_pair_check, which clears the flag.
// Errors are posted too; otherwise the flag would stay set and block all later counts.
void LearningMaintenance::start_toxic_count(std::int64_t revision) {
    toxic_worker_inflight_ = true;
    scheduler_->run_worker("ostrane-toxic-check", [engine = engine_, post = lifeline_.poster(), revision, this] {
        ToxicCount result;
        try {
            const std::int64_t count = engine->toxic_pair_count();
            // Examples are collected only when there is something to show, and no more than the
            // limit.
            if (count > 0) result.examples = engine->collect_toxic_pairs(TOXIC_EXAMPLE_LIMIT);
            result.revision = engine->learning_revision();
            result.count = count;
        } catch (...) {
            // An empty count marks the failure, as opposed to 0, which means that no toxic pair
            // was found.
            result = ToxicCount{std::nullopt, {}, revision};
        }
        post([this, result = std::move(result)]() mutable { finish_toxic_pair_check(std::move(result)); });
    });
}

void LearningMaintenance::finish_toxic_pair_check(ToxicCount result) {
    toxic_worker_inflight_ = false;
    // After a failed count the previous figures stay on display instead of dropping to zero.
    if (result.count) {
        toxic_pairs_ = *result.count;
        toxic_examples_ = std::move(result.examples);
    }
    toxic_last_rev_ = result.revision;
    toxic_check_ts_ms_ = scheduler_->now_ms();
    view_.refresh_learning_dashboard();
    // Learning may have moved on while the count ran, which calls for another check. Passing the
    // recorded revision as the fallback makes an unreadable revision look unchanged, so an engine
    // error doesn't cause a loop of rechecks.
    if (engine_ && revision_or(toxic_last_rev_) != toxic_last_rev_) schedule_toxic_pair_check(TOXIC_RECHECK_DELAY_MS);
}

// -- Detox --

void LearningMaintenance::on_runtime_pill_clicked() {
    // A click means different things by state: during a detox it only reports progress, with toxic
    // pairs it starts one, and otherwise it reports that the learning is healthy.
    if (!engine_) return;
    if (detox_inflight_) {
        view_.report_status("desintoxication_en_cours");
    } else if (toxic_pairs_ > 0) {
        begin_runtime_detox();
    } else {
        view_.report_status("apprentissage_sain");
    }
}

void LearningMaintenance::on_deep_audit_clicked() {
    // Unlike the pill, this starts a detox even when no toxic pair is known.
    if (!engine_ || detox_inflight_ || view_.shutdown_cleanup_running()) return;
    begin_runtime_detox();
}

void LearningMaintenance::begin_runtime_detox() {
    // Repeated here because a click on the pill doesn't check for the shutdown cleanup.
    if (!engine_ || detox_inflight_ || view_.shutdown_cleanup_running()) return;
    detox_inflight_ = true;
    view_.set_deep_audit_sensitive(false);
    view_.show_cleanup("Désintoxication du moteur…",
                       "Nettoyage des paires apprises invalides en cours. Le moteur reste ouvert.", "");
    view_.refresh_learning_dashboard();
    view_.report_status("desintoxication_en_cours");
    // These values are what finish_runtime_detox sees if the worker fails: the old toxic count,
    // nothing removed and the Qdrant steps skipped.
    DetoxResult defaults;
    defaults.remaining = toxic_pairs_;
    defaults.examples = toxic_examples_;
    defaults.qdrant_reset = skipped();
    defaults.qdrant = skipped();
    defaults.prune = Json{{"changed", false},         {"entities_removed", 0}, {"removed_details", Json::array()},
                          {"surface_updates", Json::array()}, {"dedup_removed", 0}};
    // Prunes, recounts, then rebuilds the Qdrant copy if the server is available. Each step relies
    // on the one before, and an exception from any of them replaces the whole result with the
    // defaults plus an error.
    scheduler_->run_worker("ostrane-runtime-detox", [engine = engine_, post = lifeline_.poster(), defaults, this] {
        DetoxResult result = defaults;
        try {
            const Json pruned = engine->prune_learning_fast();
            // The engine's members overwrite the defaults one by one, so those it leaves out keep
            // their default. Its "ok" is left aside because success is held in result.ok.
            for (const auto& [key, value] : pruned.items()) {
                if (key != "ok") result.prune[key] = value;
            }
            // A prune whose save failed changed memory only: the files still hold the pairs.
            const std::string save_error = text_member(pruned, "error");
            if (!save_error.empty()) throw std::runtime_error(save_error);
            // Counted again after the prune, since some toxic pairs may remain; this number
            // decides between the partial and the complete message.
            result.remaining = engine->toxic_pair_count();
            result.examples = result.remaining > 0 ? engine->collect_toxic_pairs(TOXIC_EXAMPLE_LIMIT)
                                                   : std::vector<morlisse::ToxicPair>{};
            result.revision = engine->learning_revision();
            // When the server isn't available both steps keep their "skipped" reason, which is not
            // treated as a failure later.
            if (flag(engine->qdrant_status(), "available")) {
                result.qdrant_reset = engine->reset_learned_collection();
                // The collection must be emptied before the upload, or pruned pairs could stay in
                // it. If emptying fails the upload is left out, and the reason "reset_failed"
                // makes the finish step treat it as a sync failure.
                result.qdrant = flag(result.qdrant_reset, "ok")
                                    ? engine->sync_learned_snapshot(engine->snapshot_entries())
                                    : Json{{"ok", false}, {"reason", SYNC_RESET_FAILED}};
            }
        } catch (...) {
            // Partial results are discarded, so a failed detox doesn't show removals that may not
            // have been saved.
            result = defaults;
            result.ok = false;
            result.error = failure_message(std::current_exception());
            try {
                result.revision = engine->learning_revision();
            } catch (...) {
            }
        }
        post([this, result = std::move(result)]() mutable { finish_runtime_detox(std::move(result)); });
    });
}

// Runs for success and failure alike: it releases the in-flight flag and the button first, then
// updates toxic state, Qdrant state and the view.
void LearningMaintenance::finish_runtime_detox(DetoxResult result) {
    detox_inflight_ = false;
    view_.invalidate_storage_stats();
    view_.set_deep_audit_sensitive(true);
    const Json* rows = morlisse::json_find(result.prune, "removed_details");
    const std::string lines = rows != nullptr ? removed_lines_text(*rows) : std::string();

    toxic_pairs_ = result.remaining;
    toxic_examples_ = result.examples;
    // After a failure the stored count may describe pairs the prune already removed: forget which revision it
    // belongs to, so that the next check counts again.
    toxic_last_rev_ = result.ok ? result.revision : -1;
    toxic_check_ts_ms_ = scheduler_->now_ms();

    const std::string reason = text_member(result.qdrant, "reason");
    // Three outcomes: success clears the hold, a real failure sets one, and a step that never ran
    // leaves the pill and the hold as they were.
    if (flag(result.qdrant, "ok")) {
        learned_sync_retry_after_ms_ = 0;
        try {
            // The whole learning has just been uploaded, so nothing is pending any more. If the
            // total can't be read, the old mark stays and a later upload may repeat some
            // observations.
            learned_synced_observations_ = whole_observations(engine_->total_observations());
        } catch (...) {
        }
        view_.set_qdrant_pill("qdrant: sync ok");
        view_.set_qdrant_warn(false);
    } else if (!sync_never_ran(reason)) {
        learned_sync_retry_after_ms_ = scheduler_->now_ms() + SYNC_FAILURE_HOLD_MS;
        view_.set_qdrant_pill("qdrant: sync échec");
        view_.set_qdrant_warn(true);
    }

    view_.finish_cleanup(detox_detail_text(result), lines);
    view_.refresh_learning_dashboard();
    if (!result.ok) {
        view_.report_status("desintoxication_echec");
    } else if (result.remaining > 0) {
        view_.report_status("desintoxication_partielle:" + std::to_string(result.remaining));
    } else {
        view_.report_status("desintoxication_ok");
    }
    // A panel that lists removed pairs stays 1400 ms instead of 900 so that it can be read.
    detox_hide_timer_.start(lines.empty() ? DETOX_HIDE_MS : DETOX_HIDE_WITH_LINES_MS, [this] { view_.hide_cleanup(); });
}

// -- Synchronisation --

void LearningMaintenance::maybe_schedule_qdrant_sync(bool force) {
    // Even a forced call gives way to an upload in progress. Force skips the hold time and the
    // threshold, but not the availability test.
    if (!engine_ || learned_sync_inflight_) return;
    if (!force && scheduler_->now_ms() < learned_sync_retry_after_ms_) return;
    std::int64_t total = 0;
    try {
        const int threshold = learned_sync_threshold_for_stage(engine_->learning_stage_id());
        total = whole_observations(engine_->total_observations());
        // A total of 41.5 rounds to 42; with 38 already synchronised 4 are pending, which is
        // enough for the mature threshold of 4. With a total of 41 only 3 are, and the upload
        // waits.
        const std::int64_t pending = std::max<std::int64_t>(0, total - learned_synced_observations_);
        if (!force && pending < threshold) return;
        if (!flag(engine_->qdrant_status(), "available")) return;
    } catch (...) {
        return;  // the next poll or dashboard refresh tries again
    }
    // Set before the worker starts, so calls arriving in the meantime return at the top until
    // finish_qdrant_sync clears it.
    learned_sync_inflight_ = true;
    view_.set_qdrant_pill("qdrant: sync…");
    view_.set_qdrant_warn(false);
    view_.refresh_learning_dashboard();
    scheduler_->run_worker("camborin-qdrant-sync", [engine = engine_, post = lifeline_.poster(), total, this] {
        Json result;
        try {
            // The copy of every learned pair is taken here, not on the main loop: a key never waits for it. It may
            // hold a few observations more than `total`, which the next synchronisation then uploads again.
            result = engine->sync_learned_snapshot(engine->snapshot_entries());
        } catch (...) {
            // Turned into a result without "ok", so that the finish step always runs and clears
            // the in-flight flag.
            result = Json{{"ok", false}, {"error", failure_message(std::current_exception())}};
        }
        post([this, result = std::move(result), total] { finish_qdrant_sync(result, total); });
    });
}

void LearningMaintenance::finish_qdrant_sync(const Json& result, std::int64_t total) {
    learned_sync_inflight_ = false;
    if (flag(result, "ok")) {
        learned_sync_retry_after_ms_ = 0;
        // Uses the total read before the upload rather than the current one, so observations
        // learned in the meantime still count as pending.
        learned_synced_observations_ = std::max<std::int64_t>(0, total);
        view_.set_qdrant_pill("qdrant: sync ok");
        view_.set_qdrant_warn(false);
        view_.report_status("qdrant_sync_ok");
    } else {
        // Only automatic attempts wait for this time; the synchronised mark is unchanged, so the
        // same observations are pending again afterwards.
        learned_sync_retry_after_ms_ = scheduler_->now_ms() + SYNC_FAILURE_HOLD_MS;
        view_.set_qdrant_pill("qdrant: sync échec");
        view_.set_qdrant_warn(true);
        view_.report_status("qdrant_sync_echec");
    }
    view_.refresh_learning_dashboard();
}

void LearningMaintenance::force_qdrant_resync() {
    if (!engine_) return;
    // Cleared even though force ignores it: if the call below returns early, for instance because
    // the server is down, the next automatic attempt no longer has to wait.
    learned_sync_retry_after_ms_ = 0;
    maybe_schedule_qdrant_sync(true);
}

}  // namespace ostrane
