/*
 * Builds the window's modules and carries their requests to its widgets. The maintenance,
 * close-time clean-up, archive and projection modules receive view and dialog interfaces instead
 * of the window, and the methods here turn those calls into label, button, revealer and dialog
 * changes. The modules are built first and the engine is attached afterwards, to the three that
 * take it. Some calls go back the other way: a view method may ask another module, through the
 * window, whether its work is running. The file dialogs block until answered and return a path or
 * nothing.
 */
#include "buildWindows/editor/gtk/window_panel_views.hpp"

#include <system_error>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/core/native_host_registration.hpp"
#include "buildWindows/editor/core/shared_engine_ports.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"
#include "buildWindows/editor/gtk/glib_task_scheduler.hpp"
#include "buildWindows/qdrant_server/qdrant_windows_runtime.hpp"
#include "morlisse/base/clock.hpp"

namespace ostrane {

namespace {

// Safe to repeat with the same value: a style context holds a class once, and removing an absent
// class does nothing.
void set_style_class(Gtk::Widget& widget, const char* name, bool on) {
    auto style = widget.get_style_context();
    if (on) {
        style->add_class(name);
    } else {
        style->remove_class(name);
    }
}

// A modal warning over `parent` with "Annuler" (the default, so that Enter cancels) and `confirm_label`; true only
// when confirmed. Both texts are plain text.
bool run_warning(Gtk::Window& parent, const std::string& title, const std::string& body,
                 const std::string& confirm_label) {
    // The dialog starts without stock buttons so that the two added below carry their own labels
    // and responses. run() blocks in a nested main loop, so other events of the program are still
    // served while it waits.
    Gtk::MessageDialog dialog(parent, title, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
    dialog.set_secondary_text(body, false);
    dialog.add_button("Annuler", Gtk::RESPONSE_CANCEL);
    dialog.add_button(confirm_label, Gtk::RESPONSE_ACCEPT);
    dialog.set_default_response(Gtk::RESPONSE_CANCEL);
    // Closing the dialog with Escape or the window manager gives another response, and so counts
    // as a refusal.
    return dialog.run() == Gtk::RESPONSE_ACCEPT;
}

// The local server of this machine, found and started as the program's start-up does.
class LocalQdrantServer final : public QdrantServerControl {
public:
    morlisse::Json diagnose() override {
        morlisse::Json diagnostic = diagnose_qdrant().as_dict();
        // The path of the bundled server is added to the diagnosis, so whoever shows it can name
        // the file.
        diagnostic["bundled_executable"] = bundled_qdrant_executable().string();
        return diagnostic;
    }
    void start() override { bootstrap_qdrant(); }
};

std::filesystem::path running_executable() {
    std::error_code error;
    // The link names the program being run, whatever the working directory. With the error_code
    // form, a failed read gives an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

// ---- The modules and their engine ------------------------------------------------------------------------------

void CamborinWindow::_build_panel_modules() {
    // The scheduler, the views and the dialogs come first because the modules below are
    // constructed from them. The modules receive the views by reference, so the views object must
    // outlive their use of it.
    _task_scheduler = std::make_shared<GlibTaskScheduler>();
    _panel_views = std::make_unique<CamborinPanelViews>(*this);
    _archive_dialogs = std::make_unique<GtkArchiveDialogs>(*this);
    _maintenance = std::make_unique<LearningMaintenance>(_task_scheduler, *_panel_views,
                                                         std::make_shared<LocalQdrantServer>());
    _shutdown_cleanup =
        std::make_unique<ShutdownCleanup>(_task_scheduler, *_panel_views, skip_shutdown_prune_if_journal_empty);
    _learning_archive = std::make_unique<LearningArchiveActions>(*_archive_dialogs, *_panel_views);
    // The native host is located from the path of the running executable. The two switches are
    // copied from the window's settings, and make_bridge is left empty.
    _projection_panel = std::make_unique<ProjectionPanel>(
        _task_scheduler, *_panel_views,
        std::make_shared<LinuxNativeHostRegistration>(bundled_native_host_path(running_executable())),
        ProjectionPanelOptions{.socket_enabled = chromium_projection_socket_enabled,
                               .lab_enabled = chromium_projection_lab_enabled,
                               .make_bridge = {}});
}

void CamborinWindow::_attach_engine_to_panels() {
    // One ports object is shared by the three modules, so they reach the same engine. The modules
    // are dereferenced here, so _build_panel_modules must have run before. The projection panel
    // takes no engine.
    auto ports = std::make_shared<SharedEnginePorts>(engine);
    _maintenance->set_engine(ports);
    _shutdown_cleanup->set_engine(ports);
    _learning_archive->set_engine(ports);
}

// ---- Maintenance -------------------------------------------------------------------------------------------------

void CamborinPanelViews::set_qdrant_pill(const std::string& text) { window_.qdrant_pill->set_text(text); }

void CamborinPanelViews::set_qdrant_warn(bool warn) { set_style_class(*window_.qdrant_pill, "warn", warn); }

void CamborinPanelViews::show_setup_panel(const SetupPanelTexts& texts) {
    window_.setup_text_label->set_text(texts.text);
    window_.setup_error_label->set_text(texts.error);
    // hide_setup_panel hides this label on its own, so opening the panel must show it again. The
    // help part is filled but left folded or open as it stands.
    window_.setup_error_label->show();
    window_.setup_help_label->set_text(texts.help);
    window_.setup_revealer->set_reveal_child(true);
}

void CamborinPanelViews::hide_setup_panel() {
    // The help part is folded and the error emptied along with the panel, so the next opening
    // starts without the previous error and with the help closed.
    window_.setup_help_revealer->set_reveal_child(false);
    window_.setup_error_label->hide();
    window_.setup_error_label->set_text("");
    window_.setup_revealer->set_reveal_child(false);
}

void CamborinPanelViews::set_retry_sensitive(bool sensitive) { window_.setup_retry_button->set_sensitive(sensitive); }

void CamborinPanelViews::set_deep_audit_sensitive(bool sensitive) {
    window_.help_deep_audit_button->set_sensitive(sensitive);
}

void CamborinPanelViews::report_status(const std::string& reason) { window_._update_status_label(STATUS_KEEP, reason); }

void CamborinPanelViews::refresh_learning_dashboard() { window_._refresh_learning_progress(); }

void CamborinPanelViews::invalidate_storage_stats() {
    // The revision and the figures are reset together, so that old figures are not left beside a
    // fresh revision.
    window_._runtime_storage_stats_revision = -1;
    window_._runtime_storage_stats = morlisse::Json::object();
}

// The answer comes from the clean-up module through the window, so a module that holds just the
// views can ask it. detox_running does the same for the maintenance module.
bool CamborinPanelViews::shutdown_cleanup_running() { return window_._shutdown_cleanup->inflight(); }

void CamborinPanelViews::show_cleanup(const std::string& title, const std::string& detail, const std::string& lines) {
    // This call and finish_cleanup address the window that _cleanup_window() returns: one opens it
    // with a title, the other puts the result in it.
    window_._cleanup_window().show(title, detail, lines);
}

void CamborinPanelViews::finish_cleanup(const std::string& detail, const std::string& lines) {
    window_._cleanup_window().show_result(detail, lines);
}

void CamborinPanelViews::hide_cleanup() { window_._hide_cleanup_window(); }

// ---- Close ---------------------------------------------------------------------------------------------------------

bool CamborinPanelViews::detox_running() { return window_._maintenance->detox_inflight(); }

// The clean-up window joins the application first, so that hiding the editor does not end it.
void CamborinPanelViews::hide_editor() {
    window_._cleanup_window().ensure();
    window_.hide();
}

void CamborinPanelViews::close_projection() { window_._close_chromium_projection_transport(); }

void CamborinPanelViews::quit_application() { window_._quit_application(); }

// ---- Archive -------------------------------------------------------------------------------------------------------

void CamborinPanelViews::after_learning_reload() {
    // The cached figures are dropped before the dashboard is refreshed. The engine state is
    // rebuilt before the suggestion is refreshed, because the rebuild analyses the words again
    // with the reloaded learning; in the other order the suggestion could come from decisions made
    // before the reload. The toxic-pair check is scheduled for later, and the Qdrant status is
    // read last.
    invalidate_storage_stats();
    if (window_.state) window_._rebuild_state_from_buffer();
    window_._refresh_learning_progress();
    window_._refresh_inline_suggestion();
    window_._schedule_toxic_pair_check();
    window_._refresh_qdrant_status();
}

// ---- Projection ----------------------------------------------------------------------------------------------------

void CamborinPanelViews::set_install_status(const std::string& text) {
    window_.chromium_install_status->set_text(text);
}

void CamborinPanelViews::set_install_button_label(const std::string& label) {
    window_.chromium_install_button->set_label(label);
}

void CamborinPanelViews::set_install_buttons_sensitive(bool sensitive) {
    // Installing and verifying are enabled and disabled together, so one cannot be started while
    // the other is greyed out.
    window_.chromium_install_button->set_sensitive(sensitive);
    window_.chromium_verify_button->set_sensitive(sensitive);
}

void CamborinPanelViews::show_integration_row() {
    // The flag is cleared first: GTK's show_all returns at once on a widget that has it set, and
    // the row would stay hidden.
    window_.chromium_integration_row->set_no_show_all(false);
    window_.chromium_integration_row->show_all();
}

void CamborinPanelViews::hide_integration_row() {
    // With the flag set, a later show_all on a parent does not bring the row back.
    window_.chromium_integration_row->set_no_show_all(true);
    window_.chromium_integration_row->hide();
}

void CamborinPanelViews::set_projection_status(const std::string& text) {
    window_.chromium_projection_status->set_text(text);
}

void CamborinPanelViews::set_send_sensitive(bool sensitive) {
    window_.chromium_projection_send_button->set_sensitive(sensitive);
}

// The button's own label keeps its fixed width, so the button does not move when the text changes.
void CamborinPanelViews::set_send_label(const std::string& label) {
    // A button without a child, or whose child is not a label, gives null here and takes the
    // ordinary set_label path.
    if (auto* child = dynamic_cast<Gtk::Label*>(window_.chromium_projection_send_button->get_child())) {
        child->set_text(label);
    } else {
        window_.chromium_projection_send_button->set_label(label);
    }
}

void CamborinPanelViews::reveal_projection_row() { window_.chromium_projection_revealer->set_reveal_child(true); }

void CamborinPanelViews::set_targets(const std::vector<ProjectionTargetEntry>& entries,
                                     const std::optional<std::string>& active_id, bool sensitive) {
    Gtk::ComboBoxText& combo = *window_.chromium_target_combo;
    // The list is rebuilt from nothing, which also clears the active entry. With entries "a" and
    // "b", an active id of "b" selects the second; no id, or one that matches no entry, leaves the
    // box without a selection.
    combo.remove_all();
    for (const ProjectionTargetEntry& entry : entries) combo.append(entry.id, entry.text);
    if (active_id) combo.set_active_id(*active_id);
    combo.set_sensitive(sensitive);
}

void CamborinPanelViews::present_window() {
    window_.deiconify();
    // The time of the current event lets the window manager see that the request follows a user
    // action, which can decide whether the window gets the focus. Outside an event GTK returns 0,
    // which stands for the current time.
    window_.present(gtk_get_current_event_time());
}

ProjectionText CamborinPanelViews::text_to_send() {
    Gtk::TextBuffer::iterator start;
    Gtk::TextBuffer::iterator end;
    // An empty selection gives false, so a plain cursor sends the whole text. With "tout" selected
    // in "Bonjour tout", the result is "tout" with selection set to true. The last argument of
    // get_text keeps invisible characters in.
    if (window_.buffer->get_selection_bounds(start, end)) {
        return {.text = window_.buffer->get_text(start, end, true), .selection = true};
    }
    return {.text = window_._current_text(), .selection = false};
}

// ---- Dialogs -------------------------------------------------------------------------------------------------------

std::optional<std::string> GtkArchiveDialogs::choose_archive_path(bool save) {
    Gtk::FileChooserDialog dialog(parent_, save ? "Exporter l'entraînement Ostrane" : "Importer un entraînement Ostrane",
                                  save ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN);
    dialog.set_modal(true);
    dialog.add_button("Annuler", Gtk::RESPONSE_CANCEL);
    dialog.add_button(save ? "Exporter" : "Importer", Gtk::RESPONSE_ACCEPT);
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Archive ZIP");
    // The pattern limits what the chooser lists, not what may be typed: a name entered without
    // .zip is returned as it stands.
    filter->add_pattern("*.zip");
    dialog.add_filter(filter);
    if (save) {
        // GTK itself asks before accepting an existing name. The proposed name is derived from the
        // current time, and is set for an export alone because an import picks a file that exists.
        dialog.set_do_overwrite_confirmation(true);
        dialog.set_current_name(default_archive_name(morlisse::now_ms()));
    }
    // Cancelling and closing the dialog both end here with no path.
    if (dialog.run() != Gtk::RESPONSE_ACCEPT) return std::nullopt;
    const std::string chosen = dialog.get_filename();
    // The chooser gives an empty name when the choice has no local file path, and that is treated
    // as no choice.
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

bool GtkArchiveDialogs::confirm_overwrite(const std::filesystem::path& path) {
    // The title carries the file name and the body its folder: for /tmp/essai.zip they show
    // essai.zip and /tmp. Enter keeps the existing file, since run_warning makes cancelling the
    // default.
    return run_warning(parent_, "Remplacer « " + path.filename().string() + " » ?",
                       "Un fichier de ce nom existe déjà dans " + path.parent_path().string() +
                           ". L'exporter ici remplace son contenu.",
                       "Remplacer");
}

bool GtkArchiveDialogs::confirm(const std::string& title, const std::string& body, const std::string& confirm_label) {
    return run_warning(parent_, title, body, confirm_label);
}

}  // namespace ostrane
