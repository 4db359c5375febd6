/*
 * Drives the editor's projection row: installing the browser host, arming targets, sending text
 * and showing what came of it. Bridge events, acknowledgements and installation results come back
 * through the lifeline's poster and are applied in apply_event, apply_ack and finish_install. The
 * registry holds the targets offered in the list, while the manager holds the session a send goes
 * through, so a change of target has to reach both. start must have set up a transport before a
 * send does anything, and close drops it again.
 */
#include "buildWindows/editor/core/projection_panel.hpp"

#include <exception>
#include <map>
#include <utility>

#include "morlisse/integrations/windows_projection_server.hpp"

namespace ostrane {

using morlisse::AckStatus;
using morlisse::ProjectionAck;
using morlisse::ProjectionError;
using morlisse::ProjectionInboundEvent;
using morlisse::ProjectionState;
using morlisse::TargetDescriptor;

namespace {

TargetDescriptor simulated_target() {
    return TargetDescriptor::new_target({.field_id = "dark-lab-textarea",
                                         .tab_id = 0,
                                         .frame_id = 0,
                                         .field_kind = "textarea",
                                         .target_label = "Chromium simulé"});
}

// The status is the acknowledgement's own, looked at once the session is committed; the default
// covers an insertion with nothing to say about submitting.
std::string committed_status_text(AckStatus status) {
    switch (status) {
        case AckStatus::applied_submitted:
            return "✓ Requête lancée";
        case AckStatus::applied_submit_ambiguous:
            return "✓ Inséré · plusieurs boutons d’envoi possibles";
        case AckStatus::applied_submit_unavailable:
            return "✓ Inséré · bouton d’envoi introuvable";
        default:
            return "✓ Inséré";
    }
}

// Sets a flag for a scope and clears it at the end, whatever happens.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// The first pass counts the labels so that the second knows from the first entry on whether a
// label needs a number. Labels A, B, A become "A · ong. 1", "B" and "A · ong. 2". The numbers
// follow the order of the given targets, so they can shift when one goes away.
std::vector<ProjectionTargetEntry> target_entries(const std::vector<TargetDescriptor>& targets) {
    std::map<std::string, int> bearers;
    for (const TargetDescriptor& target : targets) ++bearers[target.target_label()];
    std::map<std::string, int> numbered;
    std::vector<ProjectionTargetEntry> out;
    out.reserve(targets.size());
    for (const TargetDescriptor& target : targets) {
        std::string text = target.target_label();
        if (bearers[text] > 1) text += " · ong. " + std::to_string(++numbered[target.target_label()]);
        out.push_back({target.session_id(), std::move(text)});
    }
    return out;
}

std::string send_status_text(bool submit_after, bool selection) {
    if (submit_after) return selection ? "Insertion de la sélection et lancement…" : "Insertion et lancement…";
    return selection ? "Envoi de la sélection…" : "Envoi…";
}

ProjectionPanel::ProjectionPanel(std::shared_ptr<TaskScheduler> scheduler, ProjectionPanelView& view,
                                 std::shared_ptr<NativeHostRegistration> registration, ProjectionPanelOptions options)
    : scheduler_(scheduler),
      view_(view),
      registration_(std::move(registration)),
      options_(std::move(options)),
      rearm_timer_(scheduler),
      lifeline_(scheduler) {
    // A caller can supply its own bridge factory; the real server is the default, and it is
    // created in start, not here.
    if (!options_.make_bridge) {
        options_.make_bridge = [] { return std::make_shared<morlisse::WindowsProjectionServerTransport>(); };
    }
}

ProjectionPanel::~ProjectionPanel() { close(); }

// ---- Registration row -------------------------------------------------------------------------------------------

void ProjectionPanel::refresh_install_status() {
    // A check that throws is shown like a missing installation, with its message as the reason, so
    // the user can still try to install.
    try {
        const morlisse::ChromiumInstallStatus status = registration_->check();
        if (status.installed) {
            view_.set_install_status("● installé · Chromium et Firefox vérifiés");
            view_.set_install_button_label("Réparer");
        } else {
            view_.set_install_status("Non installé · " +
                                     (status.problems.empty() ? std::string("non installé") : status.problems.front()));
            view_.set_install_button_label("Installer");
        }
    } catch (...) {
        view_.set_install_status("Non installé · " + failure_message(std::current_exception()));
        view_.set_install_button_label("Installer");
    }
    view_.show_integration_row();
    // A refresh during an installation must not turn the buttons back on, or a second one would
    // seem possible.
    view_.set_install_buttons_sensitive(!install_inflight_);
}

void ProjectionPanel::on_install_clicked() {
    // The flag stays set until finish_install, so clicks in between start no second installation.
    if (install_inflight_) return;
    install_inflight_ = true;
    view_.set_install_status("Installation…");
    view_.set_install_buttons_sensitive(false);
    // The installation runs in the worker, which holds its own shared pointer to the registration.
    // The panel itself is touched only in the posted call, not in the worker's body.
    scheduler_->run_worker("ostrane-chromium-install", [registration = registration_, post = lifeline_.poster(), this] {
        // An empty string tells finish_install that the installation succeeded.
        std::string error;
        try {
            registration->install();
        } catch (...) {
            error = failure_message(std::current_exception());
        }
        post([this, error] { finish_install(error); });
    });
}

void ProjectionPanel::finish_install(const std::string& error) {
    // Cleared before the refresh below, which reads it to decide whether the buttons can be used.
    install_inflight_ = false;
    if (!error.empty()) {
        view_.set_install_status("Installation échouée : " + error);
        view_.set_install_buttons_sensitive(true);
        return;
    }
    refresh_install_status();
}

// ---- Start ------------------------------------------------------------------------------------------------------

void ProjectionPanel::start() {
    // Lab mode arms a made-up target directly in the manager, without the registry, and sends into
    // a memory transport. It returns before the socket part, so no bridge is opened.
    if (options_.lab_enabled) {
        const TargetDescriptor target = simulated_target();
        manager_.arm(target);
        morlisse::MemoryProjectionTransportOptions lab;
        lab.auto_status = AckStatus::applied;
        transport_ = std::make_shared<morlisse::MemoryProjectionTransport>(lab);
        view_.hide_integration_row();
        view_.set_projection_status("Chromium simulé : cible armée");
        view_.set_send_sensitive(true);
        view_.reveal_projection_row();
        return;
    }
    // With neither mode enabled transport_ stays empty, and on_send_clicked returns at once.
    if (!options_.socket_enabled) return;
    try {
        std::shared_ptr<morlisse::ProjectionBridgeServer> bridge = options_.make_bridge();
        // The callback is set before the bridge starts, so the first event already finds it. It
        // only copies the event and posts it; the work is done in apply_event.
        bridge->set_event_callback([post = lifeline_.poster(), this](const ProjectionInboundEvent& event) {
            post([this, event] { apply_event(event); });
        });
        bridge->start();
        // The members are set only after start has returned. If it throws, both stay empty and
        // sends do nothing. One object then serves as transport_ for sending and as bridge_ for
        // closing.
        bridge_ = std::move(bridge);
        transport_ = bridge_;
        view_.set_projection_status("Chromium : en attente du Dock…");
    } catch (...) {
        // Nothing can be sent during this run.
        view_.set_projection_status("Socket Chromium indisponible : " + failure_message(std::current_exception()));
        view_.reveal_projection_row();
    }
}

// ---- Events -----------------------------------------------------------------------------------------------------

void ProjectionPanel::apply_event(const ProjectionInboundEvent& event) {
    // Taken before the manager is changed, so the tests below compare the event with the session
    // as it was on arrival.
    const std::shared_ptr<morlisse::ProjectionSession> current = manager_.session();
    if (event.type == "target_armed") {
        if (!event.target) return;
        const TargetDescriptor& target = *event.target;
        // A new target does not take over while another session awaits its acknowledgement. If A
        // is waiting and B arms, B is only remembered in the list; if A itself arms again,
        // activation goes ahead.
        const bool activate = !(current && current->state == ProjectionState::waiting_ack &&
                                current->session_id() != event.session_id);
        registry_.discover(target, activate);
        // A target that is already the live session is not selected again, which leaves that
        // session as it is. One whose session has ended is selected anew.
        if (activate && (!current || current->session_id() != target.session_id() || current->terminal())) {
            try {
                manager_.select(target);
            } catch (const ProjectionError& error) {
                view_.set_projection_status(std::string("Cible Chromium refusée : ") + error.what());
                return;
            }
        }
        refresh_target_list();
        if (!activate) {
            view_.set_projection_status("Nouvelle zone mémorisée · envoi en cours sur l’autre cible");
            return;
        }
        show_target_armed(target);
        return;
    }
    if (event.type != "cancel" && event.type != "target_lost" && event.type != "target_conflict") return;
    // The target leaves the list even when it is not the current one; the status and the send
    // button change only when the event concerns the live current session.
    const std::optional<TargetDescriptor> removed = registry_.remove_session(event.session_id);
    refresh_target_list();
    if (!current || current->terminal() || current->session_id() != event.session_id) return;
    std::string text;
    try {
        if (event.type == "target_lost") {
            manager_.target_lost();
            text = "Cible Chromium perdue";
        } else if (event.type == "target_conflict") {
            manager_.target_conflict();
            text = "Cible Chromium modifiée : envoi suspendu";
        } else {
            manager_.cancel();
            text = "Cible Chromium annulée";
        }
    } catch (const ProjectionError&) {
        return;  // a cancel while the acknowledgement is awaited: the session keeps waiting
    }
    view_.set_projection_status(text);
    view_.set_send_sensitive(false);
    // Another target takes over only if this event really removed one from the registry and the
    // registry still has an active target. Otherwise the send button stays off.
    if (!removed) return;
    const std::optional<TargetDescriptor> fallback = registry_.active_target();
    if (!fallback) return;
    try {
        manager_.select(*fallback);
        view_.set_projection_status(fallback->target_label() + " : cible active");
        view_.set_send_sensitive(true);
    } catch (const ProjectionError&) {
    }
}

void ProjectionPanel::show_target_armed(const TargetDescriptor& target) {
    view_.hide_integration_row();
    view_.set_projection_status(target.target_label() + " : cible armée");
    view_.set_send_sensitive(true);
    view_.reveal_projection_row();
    if (target.request_ostrane_present()) view_.present_window();
}

void ProjectionPanel::refresh_target_list() {
    // Filling the list may make the view report a selection change; while the flag is set
    // on_target_changed ignores it, so a refresh is not taken for a choice by the user.
    const FlagScope refreshing(refreshing_);
    const std::vector<TargetDescriptor> targets = registry_.targets();
    const std::optional<TargetDescriptor> active = registry_.active_target();
    view_.set_targets(target_entries(targets),
                      active ? std::optional<std::string>(active->session_id()) : std::nullopt, targets.size() >= 2);
}

void ProjectionPanel::on_target_changed(const std::optional<std::string>& session_id) {
    if (refreshing_ || !session_id) return;
    try {
        // The registry comes first because it turns the id into a target; the transport is told
        // next and the manager last. An exception from any of them ends in the message below.
        const TargetDescriptor target = registry_.activate(*session_id);
        if (transport_) transport_->select_target(*session_id);
        const std::shared_ptr<morlisse::ProjectionSession> current = manager_.session();
        // The ended session of the same target is not selected again here. A later target_armed
        // event for it passes the terminal test in apply_event and selects it there.
        if (current && current->session_id() == *session_id && current->terminal()) {
            view_.set_projection_status("Réarmement de la zone…");
            return;
        }
        manager_.select(target);
        view_.set_projection_status(target.target_label() + " : cible active");
        view_.set_send_sensitive(true);
    } catch (...) {
        view_.set_projection_status("Sélection impossible : " + failure_message(std::current_exception()));
    }
}

// ---- Sends ------------------------------------------------------------------------------------------------------

morlisse::AckCallback ProjectionPanel::ack_poster() {
    // The acknowledgement is copied into the posted call, because the reference is only good
    // during the callback.
    return [post = lifeline_.poster(), this](const ProjectionAck& ack) { post([this, ack] { apply_ack(ack); }); };
}

void ProjectionPanel::on_send_clicked() {
    if (!transport_) return;
    const bool submit_after = submit_after_click_;
    // The request to submit holds for one click. It is cleared before begin_send, so a refused
    // send does not pass it on to the next click.
    submit_after_click_ = false;
    const ProjectionText source = view_.text_to_send();
    morlisse::SendText message;
    try {
        // On a refusal nothing has gone to the transport and the send button keeps its state.
        message = manager_.begin_send(source.text, submit_after);
    } catch (const ProjectionError& error) {
        view_.set_projection_status(std::string("Envoi impossible : ") + error.what());
        return;
    }
    // The view is updated before the text leaves, so whatever the acknowledgement shows comes
    // after it. The button then stays off until apply_ack or a newly armed or selected target
    // turns it on.
    view_.set_projection_status(send_status_text(submit_after, source.selection));
    view_.set_send_sensitive(false);
    transport_->send_text(message, ack_poster());
}

void ProjectionPanel::apply_ack(const ProjectionAck& ack) {
    bool applied = false;
    try {
        applied = manager_.acknowledge(ack.session_id, ack.seq, ack.status, ack.error);
    } catch (const ProjectionError& error) {
        view_.set_projection_status(std::string("ACK invalide : ") + error.what());
        return;
    }
    // An acknowledgement the manager did not apply leaves the view and the timer alone.
    if (!applied) return;
    // The branch follows the session's state after the acknowledgement, not the raw status, which
    // only refines the wording.
    switch (manager_.state()) {
        case ProjectionState::committed: {
            view_.set_projection_status(committed_status_text(ack.status));
            // The session id travels with the timer so that rearm_after_success can tell whether
            // the same session is still current when the delay is over.
            rearm_timer_.start(REARM_AFTER_COMMIT_MS,
                               [this, session_id = ack.session_id] { rearm_after_success(session_id); });
            return;
        }
        // The target can no longer be used, so it leaves the registry and the list; the send
        // button, turned off at the send, stays off.
        case ProjectionState::lost:
            view_.set_projection_status("Cible Chromium perdue");
            registry_.remove_session(ack.session_id);
            refresh_target_list();
            return;
        case ProjectionState::conflict:
            view_.set_projection_status("Cible Chromium modifiée : envoi refusé");
            registry_.remove_session(ack.session_id);
            refresh_target_list();
            return;
        // Other outcomes turn the button back on for another try. The status name stands in when
        // the acknowledgement carries no error text.
        default:
            view_.set_projection_status("Échec d’envoi : " +
                                        (ack.error.empty() ? std::string(morlisse::to_text(ack.status)) : ack.error));
            view_.set_send_sensitive(true);
            return;
    }
}

void ProjectionPanel::rearm_after_success(const std::string& session_id) {
    const std::shared_ptr<morlisse::ProjectionSession> current = manager_.session();
    // During the delay the user may have chosen another target or close may have dropped the
    // transport; re-arming then would pull the transport back to the old target.
    if (!current || current->session_id() != session_id || current->state != ProjectionState::committed ||
        !transport_) {
        return;
    }
    try {
        // This only tells the transport which target is wanted. The send button comes back through
        // show_target_armed once a target_armed event arrives.
        transport_->select_target(session_id);
        view_.set_projection_status("Réarmement de la zone…");
    } catch (...) {
        view_.set_projection_status("Réarmement impossible : " + failure_message(std::current_exception()));
    }
}

void ProjectionPanel::set_alt_visual(bool active) {
    // Repeated reports of the same state stop here, so the label is set only on a real change.
    if (active == alt_visual_active_) return;
    alt_visual_active_ = active;
    view_.set_send_label(active ? SEND_AND_SUBMIT_LABEL : SEND_LABEL);
}

// The timer is cancelled first so that no re-arming runs against a closed bridge. Errors from
// closing are swallowed because the destructor calls this, and an exception leaving a destructor
// ends the program. After an explicit close, the destructor's call finds both pointers empty.
void ProjectionPanel::close() {
    rearm_timer_.cancel();
    if (bridge_) {
        try {
            bridge_->close();
        } catch (...) {
        }
    }
    bridge_.reset();
    transport_.reset();
}

}  // namespace ostrane
