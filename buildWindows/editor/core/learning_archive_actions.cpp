/*
 * Runs the three archive commands and turns each outcome into a single status reason. Export and
 * import pass the chosen path through the same resolver before touching files, while reset asks
 * first and takes a snapshot before clearing anything. When an engine is set, it checkpoints
 * before files are read for an export or snapshot, and reloads its stores after an import or
 * reset. Failures arrive as exceptions and are caught in each command, so none of these steps
 * reports success after an error.
 */
#include "buildWindows/editor/core/learning_archive_actions.hpp"

#include <ctime>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "buildWindows/editor/core/task_scheduler.hpp"
#include "morlisse/learning/learning_archive.hpp"
#include "morlisse/learning/learning_snapshots.hpp"
#include "morlisse/records/paths.hpp"
#include <cctype>

namespace ostrane {

namespace fs = std::filesystem;
using morlisse::Json;

namespace {

// weakly_canonical accepts a path whose last parts don't exist yet, which a new archive needs. It
// can throw, so the commands call this inside their try blocks.
fs::path resolved(const std::string& text) { return fs::weakly_canonical(fs::absolute(morlisse::expand_user(text))); }

// Compares in lower case so that "Backup.ZIP" counts as a ZIP name. The cast to unsigned char is
// required because tolower is undefined for negative char values.
bool is_zip_extension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".zip";
}

// The first failure a learning reset recorded, or empty when every step went through.
std::string reset_failure(const Json& result) {
    // Named step errors take precedence over the file report below. A key holding null or another
    // non-string counts as no error.
    for (const char* key : {"local_learned_error", "local_completions_error", "local_span_rewrites_error",
                            "quoted_entities_error"}) {
        const Json* error = morlisse::json_find(result, key);
        if (error != nullptr && error->is_string()) return error->get<std::string>();
    }
    const Json* paths = morlisse::json_find(result, "paths_reset");
    if (paths != nullptr && paths->is_object()) {
        const Json* ok = morlisse::json_find(*paths, "ok");
        // Only an explicit false marks the file step as failed; a missing or non-boolean "ok"
        // passes.
        if (ok != nullptr && ok->is_boolean() && !ok->get<bool>()) {
            const Json* error = morlisse::json_find(*paths, "error");
            if (error != nullptr && error->is_string()) return error->get<std::string>();
            const Json* errors = morlisse::json_find(*paths, "errors");
            // Only the first entry is reported: {"path": "a.json", "error": "busy"} gives "a.json:
            // busy", and without a path just "busy".
            if (errors != nullptr && errors->is_array() && !errors->empty()) {
                const Json& first = (*errors)[0];
                const Json* text = first.is_object() ? morlisse::json_find(first, "error") : nullptr;
                const Json* path = first.is_object() ? morlisse::json_find(first, "path") : nullptr;
                if (text != nullptr && text->is_string()) {
                    return (path != nullptr && path->is_string() ? path->get<std::string>() + ": " : std::string()) +
                           text->get<std::string>();
                }
            }
            // A failure without usable text must still return something, since the caller reads an
            // empty string as success.
            return "réinitialisation incomplète";
        }
    }
    return {};
}

}  // namespace

std::string default_archive_name(std::int64_t at_ms) {
    // Milliseconds are dropped, so two calls within the same second give the same name.
    const std::time_t seconds = static_cast<std::time_t>(at_ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("ostrane-learning-") + stamp + ".zip";
}

fs::path complete_archive_path(const std::string& chosen, bool save) {
    // Links are resolved before the extension is changed, so the ".zip" rule applies to the link's
    // target name.
    fs::path path = resolved(chosen);
    if (save && !is_zip_extension(path)) path.replace_extension(".zip");
    return path;
}

void LearningArchiveActions::export_learning() {
    const std::optional<std::string> chosen = dialogs_.choose_archive_path(true);
    if (!chosen) return;
    try {
        const fs::path path = complete_archive_path(*chosen, true);
        // The chooser asked about the name as typed; a name completed with ".zip" may name another existing file.
        std::error_code ignored;
        // "backup" completed to "backup.zip" differs from the typed path and needs its own
        // question, whereas "backup.zip" was already covered by the chooser. Declining leaves
        // before the checkpoint, with no status.
        if (path != resolved(*chosen) && fs::exists(path, ignored) && !dialogs_.confirm_overwrite(path)) return;
        // The archive is built from files, so learned corrections still in the journal are written
        // to their snapshot first.
        if (engine_) engine_->checkpoint_learned();
        const morlisse::LearningExportResult result = morlisse::export_learning_archive(path.string());
        view_.report_status("apprentissage_exporte:" + fs::path(result.archive_path).filename().string());
    } catch (...) {
        view_.report_status("export_apprentissage_erreur:" + failure_message(std::current_exception()));
    }
}

void LearningArchiveActions::import_learning() {
    const std::optional<std::string> chosen = dialogs_.choose_archive_path(false);
    if (!chosen) return;
    if (!dialogs_.confirm("Importer un entraînement Ostrane",
                          "Cette importation va écraser l'entraînement actuel de cette machine. Utilisez-la seulement "
                          "si vous voulez restaurer un état sauvegardé ou déplacer vos données.",
                          "Importer et écraser")) {
        return;
    }
    try {
        const morlisse::LearningImportResult result =
            morlisse::import_learning_archive(complete_archive_path(*chosen, false).string());
        // The engine still holds the learning from before the import; passing true asks for the
        // Qdrant side to follow the restored files as well.
        reload_after_external_change(true);
        view_.report_status("apprentissage_importe:" + std::to_string(result.restored_file_count));
    } catch (...) {
        view_.report_status("import_apprentissage_erreur:" + failure_message(std::current_exception()));
    }
}

void LearningArchiveActions::reset_learning() {
    std::string snapshot_dir;
    // The folder is looked up before the dialog because its text names it; if the lookup fails,
    // the user is never asked.
    try {
        snapshot_dir = (morlisse::user_data_dir() / "snapshots").string();
    } catch (...) {
        view_.report_status("reset_apprentissage_erreur:" + failure_message(std::current_exception()));
        return;
    }
    if (!dialogs_.confirm("Réinitialiser l'entraînement Ostrane",
                          "Cette action efface les corrections apprises, complétions, entités et recompositions sur "
                          "cette machine. Un snapshot de secours sera d'abord enregistré dans " +
                              snapshot_dir + ".",
                          "Réinitialiser maintenant")) {
        return;
    }
    try {
        if (engine_) engine_->checkpoint_learned();
        // Must come before any clearing. If it throws, control jumps to the catch and the learning
        // stays untouched.
        morlisse::snapshot_learning_state("before-help-reset", true);
        std::string failure;
        if (engine_) {
            failure = reset_failure(engine_->reset_learning(true));
            // Reloads even when a step failed, so that memory matches whatever the files now hold.
            // Qdrant is not synchronised here because the reset call was already asked to handle
            // it.
            reload_after_external_change(false);
        } else {
            // Without an engine the files are cleared directly, and the result is wrapped under
            // "paths_reset" so that reset_failure reads both cases the same way.
            failure = reset_failure(Json{{"paths_reset", morlisse::to_json(morlisse::reset_learning_state_files(true))}});
        }
        // A step that could not clear its files is not a reset.
        if (!failure.empty()) throw std::runtime_error(failure);
        view_.report_status("apprentissage_reinitialise");
    } catch (...) {
        view_.report_status("reset_apprentissage_erreur:" + failure_message(std::current_exception()));
    }
}

void LearningArchiveActions::reload_after_external_change(bool sync_qdrant) {
    // With no engine there are no loaded stores to refresh, and the view is not notified either.
    if (!engine_) return;
    engine_->reload_learning_stores(sync_qdrant);
    view_.after_learning_reload();
}

}  // namespace ostrane
