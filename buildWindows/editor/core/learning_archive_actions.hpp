// The learning archive actions of the help overlay: export the learning files to a ZIP archive, import such an
// archive over the current learning, or reset the learning after a safety snapshot. Each runs on the main loop,
// asks through the dialogs it is given, and ends with one status reason ("apprentissage_exporte:{name}",
// "import_apprentissage_erreur:{message}", ...); a cancelled dialog does nothing.
//
//   LearningArchiveActions actions(dialogs, view);
//   actions.set_engine(port);            // once the engine is ready; without one the files are handled directly
//   actions.export_learning();           // the "Exporter" button
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "morlisse/base/json_io.hpp"

namespace ostrane {

// "ostrane-learning-20250314-093005.zip" for the given time (milliseconds since the epoch), in local time.
std::string default_archive_name(std::int64_t at_ms);

// The chooser's answer as the archive's path: "~" expanded, absolute, links resolved; when saving, the last
// extension replaced by ".zip" unless it is already ".zip" in any case, and ".zip" added when there is none.
std::filesystem::path complete_archive_path(const std::string& chosen, bool save);

class ArchiveDialogs {
public:
    virtual ~ArchiveDialogs() = default;
    // The file chooser (save: "Exporter", with its own question before replacing the file named); absent when
    // cancelled.
    virtual std::optional<std::string> choose_archive_path(bool save) = 0;
    // Whether to replace an existing file that the chooser did not ask about.
    virtual bool confirm_overwrite(const std::filesystem::path& path) = 0;
    // The warning dialog; true only when confirmed.
    virtual bool confirm(const std::string& title, const std::string& body, const std::string& confirm_label) = 0;
};

class ArchiveEngine {
public:
    virtual ~ArchiveEngine() = default;
    // The learned-corrections store's snapshot written and its journal emptied.
    virtual void checkpoint_learned() = 0;
    virtual morlisse::Json reset_learning(bool reset_qdrant) = 0;
    virtual morlisse::Json reload_learning_stores(bool sync_qdrant) = 0;
};

class ArchiveView {
public:
    virtual ~ArchiveView() = default;
    virtual void report_status(const std::string& reason) = 0;
    // After the stores were read again: storage statistics forgotten, engine state rebuilt from the buffer,
    // dashboard and suggestion refreshed, toxic check scheduled, Qdrant status polled.
    virtual void after_learning_reload() = 0;
};

class LearningArchiveActions {
public:
    LearningArchiveActions(ArchiveDialogs& dialogs, ArchiveView& view) : dialogs_(dialogs), view_(view) {}

    void set_engine(std::shared_ptr<ArchiveEngine> engine) { engine_ = std::move(engine); }

    void export_learning();
    void import_learning();
    void reset_learning();

private:
    void reload_after_external_change(bool sync_qdrant);

    ArchiveDialogs& dialogs_;
    ArchiveView& view_;
    std::shared_ptr<ArchiveEngine> engine_;
};

}  // namespace ostrane
