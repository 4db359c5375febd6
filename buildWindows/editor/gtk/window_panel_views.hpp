// The editor window's widgets as the learning maintenance, the close, the learning archive and the projection
// panel see them. Every text that may come from outside (a browser's field label or error, a diagnosis, a file
// name) is set as plain text, never as markup. Called on the main loop only.
//
//   CamborinPanelViews views(window);
//   LearningMaintenance maintenance(scheduler, views, server);
//   GtkArchiveDialogs dialogs(window);
#pragma once

#include <gtkmm.h>

#include "buildWindows/editor/core/learning_archive_actions.hpp"
#include "buildWindows/editor/core/learning_maintenance.hpp"
#include "buildWindows/editor/core/projection_panel.hpp"
#include "buildWindows/editor/core/shutdown_cleanup.hpp"

namespace ostrane {

class CamborinWindow;

class CamborinPanelViews final : public MaintenanceView,
                                 public ShutdownView,
                                 public ArchiveView,
                                 public ProjectionPanelView {
public:
    explicit CamborinPanelViews(CamborinWindow& window) : window_(window) {}

    // MaintenanceView
    void set_qdrant_pill(const std::string& text) override;
    void set_qdrant_warn(bool warn) override;
    void show_setup_panel(const SetupPanelTexts& texts) override;
    void hide_setup_panel() override;
    void set_retry_sensitive(bool sensitive) override;
    void set_deep_audit_sensitive(bool sensitive) override;
    void report_status(const std::string& reason) override;
    void refresh_learning_dashboard() override;
    void invalidate_storage_stats() override;
    bool shutdown_cleanup_running() override;
    void show_cleanup(const std::string& title, const std::string& detail, const std::string& lines) override;
    void finish_cleanup(const std::string& detail, const std::string& lines) override;
    void hide_cleanup() override;

    // ShutdownView (show_cleanup and finish_cleanup above)
    bool detox_running() override;
    void hide_editor() override;
    void close_projection() override;
    void quit_application() override;

    // ArchiveView (report_status above)
    void after_learning_reload() override;

    // ProjectionPanelView
    void set_install_status(const std::string& text) override;
    void set_install_button_label(const std::string& label) override;
    void set_install_buttons_sensitive(bool sensitive) override;
    void show_integration_row() override;
    void hide_integration_row() override;
    void set_projection_status(const std::string& text) override;
    void set_send_sensitive(bool sensitive) override;
    void set_send_label(const std::string& label) override;
    void reveal_projection_row() override;
    void set_targets(const std::vector<ProjectionTargetEntry>& entries, const std::optional<std::string>& active_id,
                     bool sensitive) override;
    void present_window() override;
    ProjectionText text_to_send() override;

private:
    CamborinWindow& window_;
};

// The archive's file chooser and the warning dialogs, modal over the editor window.
class GtkArchiveDialogs final : public ArchiveDialogs {
public:
    explicit GtkArchiveDialogs(Gtk::Window& parent) : parent_(parent) {}

    std::optional<std::string> choose_archive_path(bool save) override;
    bool confirm_overwrite(const std::filesystem::path& path) override;
    bool confirm(const std::string& title, const std::string& body, const std::string& confirm_label) override;

private:
    Gtk::Window& parent_;
};

}  // namespace ostrane
