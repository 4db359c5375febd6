// The editor's side of projection: the registration row of the native-messaging host, the start of the bridge
// server (or of a simulated target in laboratory mode), the list of armed browser fields built from the bridge's
// events, one send at a time to the active field with its outcome in the status label, and the request to arm the
// field again 350 ms after a committed send.
//
// Everything runs on the main loop. The transport calls back on threads of its own; each callback only posts its
// argument to the main loop, in the order it happened (so a dropped connection's failed sends are applied before
// its "target_lost"), and nothing posted reaches a panel that is gone. Texts that come from the browser (labels,
// errors) go to the view as they are: the view shows them as plain text.
//
//   ProjectionPanel panel(scheduler, view, registration, {.socket_enabled = true});
//   panel.refresh_install_status();     // the integration row
//   panel.start();                      // once the engine is ready
//   panel.on_send_clicked();            // the send button
//   panel.close();                      // before the application quits
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buildWindows/editor/core/task_scheduler.hpp"
#include "morlisse/integrations/bridge_server.hpp"
#include "morlisse/integrations/chromium_install.hpp"
#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/projection_transport.hpp"

namespace ostrane {

struct ProjectionTargetEntry {
    std::string id;    // the target's session id
    std::string text;  // its label, numbered when several targets share it
    bool operator==(const ProjectionTargetEntry&) const = default;
};

// What a send takes from the buffer.
struct ProjectionText {
    std::string text;
    bool selection = false;
};

// The widgets of the two projection rows; called on the main loop only.
class ProjectionPanelView {
public:
    virtual ~ProjectionPanelView() = default;
    virtual void set_install_status(const std::string& text) = 0;
    virtual void set_install_button_label(const std::string& label) = 0;
    virtual void set_install_buttons_sensitive(bool sensitive) = 0;
    virtual void show_integration_row() = 0;
    virtual void hide_integration_row() = 0;
    virtual void set_projection_status(const std::string& text) = 0;
    virtual void set_send_sensitive(bool sensitive) = 0;
    virtual void set_send_label(const std::string& label) = 0;
    virtual void reveal_projection_row() = 0;
    // Replaces the target list (entries in order), selects `active_id` when given, and makes the list sensitive or
    // not. The panel ignores the list's change signals meanwhile.
    virtual void set_targets(const std::vector<ProjectionTargetEntry>& entries,
                             const std::optional<std::string>& active_id, bool sensitive) = 0;
    virtual void present_window() = 0;
    // The selection (hidden characters included) when there is one, else the whole text.
    virtual ProjectionText text_to_send() = 0;
};

// The native host's registration with the browsers.
class NativeHostRegistration {
public:
    virtual ~NativeHostRegistration() = default;
    virtual morlisse::ChromiumInstallStatus check() = 0;
    // Throws with a message on failure.
    virtual void install() = 0;
};

struct ProjectionPanelOptions {
    bool socket_enabled = true;
    bool lab_enabled = false;
    // Builds the bridge server (default: the loopback bridge with its default descriptor path).
    std::function<std::shared_ptr<morlisse::ProjectionBridgeServer>()> make_bridge = {};
};

inline constexpr int REARM_AFTER_COMMIT_MS = 350;
inline constexpr const char* SEND_LABEL = "Insérer dans zone liée";
inline constexpr const char* SEND_AND_SUBMIT_LABEL = "Envoyer + lancer";

// The entries of the target list: labels shared by several targets get " · ong. n", n counting from 1 among them.
std::vector<ProjectionTargetEntry> target_entries(const std::vector<morlisse::TargetDescriptor>& targets);

// The status line after a send was handed over.
std::string send_status_text(bool submit_after, bool selection);

class ProjectionPanel {
public:
    ProjectionPanel(std::shared_ptr<TaskScheduler> scheduler, ProjectionPanelView& view,
                    std::shared_ptr<NativeHostRegistration> registration, ProjectionPanelOptions options);
    // Closes the bridge.
    ~ProjectionPanel();
    ProjectionPanel(const ProjectionPanel&) = delete;
    ProjectionPanel& operator=(const ProjectionPanel&) = delete;

    // ---- Registration row ----
    void refresh_install_status();
    void on_verify_clicked() { refresh_install_status(); }
    void on_install_clicked();

    // ---- Projection ----
    // Once, when the engine is ready.
    void start();
    void apply_event(const morlisse::ProjectionInboundEvent& event);
    void apply_ack(const morlisse::ProjectionAck& ack);
    void refresh_target_list();
    // The list's "changed" signal with the id of the chosen entry (absent: none chosen).
    void on_target_changed(const std::optional<std::string>& session_id);
    // A mouse press on the send button, and Alt+Enter before it emits the click.
    void on_send_pressed(bool alt_held) { submit_after_click_ = alt_held; }
    void on_send_clicked();
    void rearm_after_success(const std::string& session_id);
    void set_alt_visual(bool active);
    // Stops the bridge server and forgets the transport; the pending re-arm goes too.
    void close();

    // ---- State ----
    morlisse::ProjectionManager& manager() noexcept { return manager_; }
    morlisse::ProjectionTargetRegistry& registry() noexcept { return registry_; }
    const std::shared_ptr<morlisse::ProjectionTransport>& transport() const noexcept { return transport_; }
    bool install_inflight() const noexcept { return install_inflight_; }
    bool target_list_refreshing() const noexcept { return refreshing_; }
    bool submit_after_click() const noexcept { return submit_after_click_; }
    bool alt_visual_active() const noexcept { return alt_visual_active_; }
    bool rearm_pending() const noexcept { return rearm_timer_.pending(); }

    // Tests put a transport of their own in place.
    void use_transport_for_tests(std::shared_ptr<morlisse::ProjectionTransport> transport) {
        transport_ = std::move(transport);
    }

private:
    void finish_install(const std::string& error);
    void show_target_armed(const morlisse::TargetDescriptor& target);
    morlisse::AckCallback ack_poster();

    std::shared_ptr<TaskScheduler> scheduler_;
    ProjectionPanelView& view_;
    std::shared_ptr<NativeHostRegistration> registration_;
    ProjectionPanelOptions options_;

    morlisse::ProjectionManager manager_;
    morlisse::ProjectionTargetRegistry registry_;
    std::shared_ptr<morlisse::ProjectionTransport> transport_;
    std::shared_ptr<morlisse::ProjectionBridgeServer> bridge_;  // the transport when it is the bridge server
    bool install_inflight_ = false;
    bool refreshing_ = false;
    bool submit_after_click_ = false;
    bool alt_visual_active_ = false;
    SchedulerTimer rearm_timer_;
    MainLoopLifeline lifeline_;
};

}  // namespace ostrane
