/*
 * Drives the projection panel through its whole life: registering the native host, arming browser
 * fields, sending text, handling acknowledgements, re-arming and closing. A rig joins the panel to
 * a scheduler the test steps by hand, a view that records what it is told, and a registration and
 * transport whose outcomes the test sets. Events go in through the panel's methods, and the
 * results are read back from the view, the transport and the panel's session state.
 * Acknowledgements reach the panel through the scheduler, so a test has to drain it before looking
 * at their effect. The last test replaces the scripted transport with a real bridge and host
 * process.
 */
#include "buildWindows/editor/core/projection_panel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "morlisse/integrations/extension_identity.hpp"
#include "morlisse/integrations/windows_projection_server.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/driven_scheduler.hpp"
#include "support/native_host_process.hpp"

namespace ostrane {
namespace {

using namespace std::chrono_literals;
using morlisse::AckStatus;
using morlisse::ProjectionAck;
using morlisse::ProjectionInboundEvent;
using morlisse::ProjectionState;
using morlisse::TargetDescriptor;
using morlisse::TargetFields;
using test_support::DrivenScheduler;

// The field id is derived from the session id, so arming the same session twice describes the same
// field. Different tabs have to be given explicitly, since the default is tab 1.
TargetDescriptor target(const std::string& session, const std::string& label = "Chromium", bool present = true,
                        std::int64_t tab = 1) {
    return TargetDescriptor(TargetFields{.session_id = session, .field_id = "f-" + session, .tab_id = tab,
                                         .frame_id = 0, .field_kind = "textarea", .target_label = label,
                                         .request_ostrane_present = present});
}

ProjectionInboundEvent armed(const TargetDescriptor& t) { return {"target_armed", t.session_id(), t}; }
// Carries no target descriptor, unlike armed(): the session id alone tells the panel which field
// is meant.
ProjectionInboundEvent event(const std::string& type, const std::string& session) { return {type, session, {}}; }

// A transport that keeps what it is handed; the test answers the sends itself.
class ScriptedTransport final : public morlisse::ProjectionTransport {
public:
    std::vector<morlisse::SendText> sent;
    // Grows in step with sent, one callback for each message, which is what lets answer() pair the
    // two last elements.
    std::vector<morlisse::AckCallback> callbacks;
    std::vector<std::string> selected;
    bool select_fails = false;
    void send_text(const morlisse::SendText& message, morlisse::AckCallback callback) override {
        sent.push_back(message);
        callbacks.push_back(std::move(callback));
    }
    void select_target(const std::string& session_id) override {
        // Throws before recording, so selected lists the selections that went through and not the
        // refused ones.
        if (select_fails) throw morlisse::ProjectionConnectionError("pont navigateur non connecté à cette cible");
        selected.push_back(session_id);
    }
    // Acknowledges the latest send with its own session and sequence number, as a browser would.
    // At least one send has to have happened, or back() would be called on empty vectors.
    void answer(AckStatus status, const std::string& error = {}) {
        callbacks.back()(ProjectionAck{sent.back().session_id, sent.back().seq, status, error});
    }
};

class RecordingView final : public ProjectionPanelView {
public:
    // The full history is kept, not just the last text, so that tests can check that nothing new
    // was shown or in which order two messages came.
    std::vector<std::string> statuses;
    std::string install_status, install_label;
    bool install_sensitive = true, integration_shown = true, revealed = false, send_sensitive = false;
    std::string send_label = SEND_LABEL;
    std::vector<ProjectionTargetEntry> entries;
    std::optional<std::string> active;
    bool list_sensitive = false;
    int presented = 0;
    ProjectionText text{"Bonjour", false};
    // Null while the panel is being constructed; Rig fills it in afterwards, and set_targets()
    // checks it before calling back.
    ProjectionPanel* panel = nullptr;  // the list's change signal goes back to it, as the toolkit's would

    void set_install_status(const std::string& t) override { install_status = t; }
    void set_install_button_label(const std::string& l) override { install_label = l; }
    void set_install_buttons_sensitive(bool s) override { install_sensitive = s; }
    void show_integration_row() override { integration_shown = true; }
    void hide_integration_row() override { integration_shown = false; }
    void set_projection_status(const std::string& t) override { statuses.push_back(t); }
    void set_send_sensitive(bool s) override { send_sensitive = s; }
    void set_send_label(const std::string& l) override { send_label = l; }
    void reveal_projection_row() override { revealed = true; }
    void set_targets(const std::vector<ProjectionTargetEntry>& e, const std::optional<std::string>& a,
                     bool s) override {
        entries = e;
        active = a;
        list_sensitive = s;
        // Calls back into the panel while it is still inside its own list refresh. The fields
        // above are stored first, so the view is already up to date when the panel is re-entered.
        if (panel != nullptr) panel->on_target_changed(a);
    }
    void present_window() override { ++presented; }
    ProjectionText text_to_send() override { return text; }
    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
};

// Reports whatever status the test has put in it. A successful install sets the installed flag but
// leaves the listed problems alone, so the panel has to let the flag win over them.
class StandInRegistration final : public NativeHostRegistration {
public:
    morlisse::ChromiumInstallStatus status;
    std::string install_error;
    morlisse::ChromiumInstallStatus check() override { return status; }
    void install() override {
        if (!install_error.empty()) throw std::runtime_error(install_error);
        status.installed = true;
    }
};

struct Rig {
    std::shared_ptr<DrivenScheduler> scheduler = std::make_shared<DrivenScheduler>();
    RecordingView view;
    std::shared_ptr<StandInRegistration> registration = std::make_shared<StandInRegistration>();
    // Declared after the view, scheduler and registration, so it is destroyed before them: members
    // go in reverse order, and the panel works with all three.
    std::unique_ptr<ProjectionPanel> panel;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();

    // The default leaves the socket off, because tests that need a transport put the scripted one
    // in directly and do not call start().
    explicit Rig(ProjectionPanelOptions options = {.socket_enabled = false}) {
        panel = std::make_unique<ProjectionPanel>(scheduler, view, registration, std::move(options));
        view.panel = panel.get();
    }
    void with_scripted_transport() { panel->use_transport_for_tests(transport); }
    void arm(const TargetDescriptor& t) {
        panel->apply_event(armed(t));
    }
    // Clicks and then runs what is queued on the scheduler. Tests that look at the moment between
    // click and queue call on_send_clicked() themselves.
    void send() {
        panel->on_send_clicked();
        scheduler->drain();
    }
};

TEST(ProjectionPanelTest, TargetListTextsAndSendStatuses) {
    const std::vector<TargetDescriptor> targets = {target("a"), target("b", "Gmail", true, 2), target("c", "Chromium",
                                                                                                       true, 3)};
    // A label shared by several targets gets a number counted within that label, in list order,
    // and not the tab id: the second Chromium is in tab 3 but shows as 2. A label that occurs once
    // stays bare.
    EXPECT_EQ(target_entries(targets), (std::vector<ProjectionTargetEntry>{
                                           {"a", "Chromium · ong. 1"}, {"b", "Gmail"}, {"c", "Chromium · ong. 2"}}));
    // The first flag says that the page's request is launched after the insertion, the second that
    // the text comes from a selection.
    EXPECT_EQ(send_status_text(true, true), "Insertion de la sélection et lancement…");
    EXPECT_EQ(send_status_text(true, false), "Insertion et lancement…");
    EXPECT_EQ(send_status_text(false, true), "Envoi de la sélection…");
    EXPECT_EQ(send_status_text(false, false), "Envoi…");
}

TEST(ProjectionPanelTest, RegistrationRow) {
    Rig rig;
    // Hidden beforehand, so the check below proves that an incomplete installation brings the row
    // back.
    rig.view.integration_shown = false;
    rig.registration->status.problems = {"manifeste Chromium absent", "hôte absent"};
    rig.panel->refresh_install_status();
    // Of the two problems reported, the row names the first.
    EXPECT_EQ(rig.view.install_status, "Non installé · manifeste Chromium absent");
    EXPECT_EQ(rig.view.install_label, "Installer");
    EXPECT_TRUE(rig.view.integration_shown);

    rig.registration->install_error = "Permission non accordée";
    rig.panel->on_install_clicked();
    rig.panel->on_install_clicked();  // ignored while the first runs
    EXPECT_EQ(rig.view.install_status, "Installation…");
    EXPECT_FALSE(rig.view.install_sensitive);
    // A single worker for two clicks: the button is insensitive meanwhile, but the panel also
    // guards itself, since the test calls the handler directly.
    EXPECT_EQ(rig.scheduler->started_workers, std::vector<std::string>{"ostrane-chromium-install"});
    rig.scheduler->settle();
    // The failure text stays on the row instead of being replaced by a fresh check, and the button
    // comes back for another try.
    EXPECT_EQ(rig.view.install_status, "Installation échouée : Permission non accordée");
    EXPECT_TRUE(rig.view.install_sensitive);

    rig.registration->install_error.clear();
    rig.panel->on_install_clicked();
    rig.scheduler->settle();
    EXPECT_EQ(rig.view.install_status, "● installé · Chromium et Firefox vérifiés");
    EXPECT_EQ(rig.view.install_label, "Réparer");
    // A status that is not installed and lists no problem still needs a reason after the dot, so a
    // general one is shown.
    rig.registration->status = {};
    rig.panel->on_verify_clicked();
    EXPECT_EQ(rig.view.install_status, "Non installé · non installé");
}

TEST(ProjectionPanelTest, StartBySwitches) {
    {
        SCOPED_TRACE("both off");
        Rig rig({.socket_enabled = false, .lab_enabled = false});
        rig.panel->start();
        EXPECT_EQ(rig.panel->transport(), nullptr);
        EXPECT_FALSE(rig.view.revealed);
        // Without a transport a click is ignored in silence: no status is written at all.
        rig.panel->on_send_clicked();
        EXPECT_TRUE(rig.view.statuses.empty());
    }
    {
        SCOPED_TRACE("the bridge cannot start");
        Rig rig({.socket_enabled = true, .make_bridge = [] {
                     // Directories cannot be created under /proc, even by root, so the bridge
                     // fails to write its descriptor whoever runs the test.
                     return std::make_shared<morlisse::WindowsProjectionServerTransport>(
                         morlisse::WindowsProjectionServerOptions{.descriptor_path = "/proc/ostrane/projection.json"});
                 }});
        rig.panel->start();
        EXPECT_EQ(rig.panel->transport(), nullptr);
        EXPECT_TRUE(rig.view.revealed);
        EXPECT_FALSE(rig.view.send_sensitive);
        // rfind() with position 0 matches at the start alone, so it tests the prefix. The reason
        // after it depends on the system, hence the next line just asks that there is one.
        EXPECT_EQ(rig.view.status().rfind("Socket Chromium indisponible : ", 0), 0u) << rig.view.status();
        EXPECT_GT(rig.view.status().size(), std::string("Socket Chromium indisponible : ").size());
    }
    {
        SCOPED_TRACE("laboratory");
        Rig rig({.socket_enabled = true, .lab_enabled = true});
        // With both switches on the laboratory wins: the simulated browser is armed at once, and
        // the registration row is not needed.
        rig.panel->start();
        EXPECT_NE(rig.panel->transport(), nullptr);
        EXPECT_EQ(rig.view.status(), "Chromium simulé : cible armée");
        EXPECT_TRUE(rig.view.send_sensitive);
        EXPECT_TRUE(rig.view.revealed);
        EXPECT_FALSE(rig.view.integration_shown);
        // The simulated field is a session without an entry in the registry, so sending must work
        // from the session and not from the target list.
        EXPECT_TRUE(rig.panel->registry().targets().empty());
        rig.panel->on_send_clicked();
        EXPECT_EQ(rig.view.status(), "Envoi…");
        EXPECT_TRUE(rig.scheduler->drain_until([&] { return rig.view.status() == "✓ Inséré"; }));
        EXPECT_FALSE(rig.view.send_sensitive);
        // The re-arm waits 350 ms: at 349 the success text is still there, and one more
        // millisecond replaces it. The clock is the scheduler's, so no real time passes.
        rig.scheduler->advance(349);
        EXPECT_EQ(rig.view.status(), "✓ Inséré");
        rig.scheduler->advance(1);
        EXPECT_EQ(rig.view.status(), "Réarmement de la zone…");
        EXPECT_FALSE(rig.view.send_sensitive);
    }
}

TEST(ProjectionPanelTest, ArmedFieldsAndTheirList) {
    Rig rig;
    rig.with_scripted_transport();
    rig.arm(target("s1"));
    EXPECT_EQ(rig.view.status(), "Chromium : cible armée");
    EXPECT_TRUE(rig.view.send_sensitive);
    EXPECT_TRUE(rig.view.revealed);
    EXPECT_FALSE(rig.view.integration_shown);
    EXPECT_EQ(rig.view.presented, 1);
    EXPECT_EQ(rig.panel->manager().state(), ProjectionState::armed);
    // This field does not ask for the window to be presented, so the count stays at 1 although the
    // field becomes the active one.
    rig.arm(target("s2", "Chromium", false, 2));
    EXPECT_EQ(rig.view.entries, (std::vector<ProjectionTargetEntry>{{"s1", "Chromium · ong. 1"},
                                                                    {"s2", "Chromium · ong. 2"}}));
    EXPECT_TRUE(rig.view.list_sensitive);
    EXPECT_EQ(rig.view.active, "s2");
    EXPECT_EQ(rig.view.presented, 1);
    EXPECT_FALSE(rig.panel->target_list_refreshing());
    // The refresh's own change signal did nothing.
    EXPECT_TRUE(rig.transport->selected.empty());

    // A field armed while a send to another waits joins the list without becoming active.
    rig.send();
    EXPECT_EQ(rig.panel->manager().state(), ProjectionState::waiting_ack);
    rig.arm(target("s3", "Gmail", true, 3));
    EXPECT_EQ(rig.view.status(), "Nouvelle zone mémorisée · envoi en cours sur l’autre cible");
    EXPECT_EQ(rig.view.entries.size(), 3u);
    EXPECT_EQ(rig.view.active, "s2");
    EXPECT_EQ(rig.panel->manager().session()->session_id(), "s2");

    // A cancel of the waiting session: the field leaves the list, the session keeps waiting.
    rig.panel->apply_event(event("cancel", "s2"));
    // The status line is left alone as well: the pending acknowledgement will decide what is shown
    // next.
    EXPECT_EQ(rig.view.entries.size(), 2u);
    EXPECT_EQ(rig.panel->manager().state(), ProjectionState::waiting_ack);
    EXPECT_EQ(rig.view.status(), "Nouvelle zone mémorisée · envoi en cours sur l’autre cible");
}

TEST(ProjectionPanelTest, LosingTheActiveFieldSelectsTheRemainingOne) {
    Rig rig;
    rig.with_scripted_transport();
    rig.arm(target("s1", "Notes", true, 1));
    rig.arm(target("s2", "Gmail", true, 2));
    // s2 was armed last and is therefore the active one. Losing it falls back to s1 and keeps the
    // button on, instead of leaving the panel without a target.
    rig.panel->apply_event(event("target_lost", "s2"));
    EXPECT_EQ(rig.view.status(), "Notes : cible active");
    EXPECT_TRUE(rig.view.send_sensitive);
    EXPECT_EQ(rig.panel->manager().session()->session_id(), "s1");
    EXPECT_EQ(rig.view.entries, (std::vector<ProjectionTargetEntry>{{"s1", "Notes"}}));
    // With a single field left there is nothing to choose between, so the list is insensitive.
    EXPECT_FALSE(rig.view.list_sensitive);
    // An event for a session that is not current changes only the list.
    rig.arm(target("s3", "Docs", true, 3));
    rig.panel->apply_event(event("target_conflict", "s1"));
    EXPECT_EQ(rig.view.status(), "Docs : cible armée");
    EXPECT_EQ(rig.view.entries.size(), 1u);
    // Now the conflict hits the current session with no other field to fall back to, so sending is
    // switched off.
    rig.panel->apply_event(event("target_conflict", "s3"));
    EXPECT_EQ(rig.view.status(), "Cible Chromium modifiée : envoi suspendu");
    EXPECT_FALSE(rig.view.send_sensitive);
}

// Runs through the outcomes of a send. Committed texts keep the button off and schedule a re-arm;
// errors give the button back for a retry; a lost or changed target drops its entry from the list.
// Where an error brings no text, the name of the status stands in for it.
TEST(ProjectionPanelTest, Acknowledgements) {
    struct Case {
        AckStatus status;
        std::string error;
        std::string text;
        bool send_sensitive;
        bool rearms;
        std::size_t entries_left;
    };
    const std::vector<Case> cases = {
        {AckStatus::applied, "", "✓ Inséré", false, true, 1},
        {AckStatus::applied_submitted, "", "✓ Requête lancée", false, true, 1},
        {AckStatus::applied_submit_ambiguous, "", "✓ Inséré · plusieurs boutons d’envoi possibles", false, true, 1},
        {AckStatus::applied_submit_unavailable, "", "✓ Inséré · bouton d’envoi introuvable", false, true, 1},
        {AckStatus::error, "", "Échec d’envoi : error", true, false, 1},
        {AckStatus::error, "délai ACK Chromium dépassé", "Échec d’envoi : délai ACK Chromium dépassé", true, false, 1},
        {AckStatus::unsupported_field, "", "Échec d’envoi : unsupported_field", true, false, 1},
        {AckStatus::target_lost, "", "Cible Chromium perdue", false, false, 0},
        {AckStatus::target_conflict, "", "Cible Chromium modifiée : envoi refusé", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh rig for each case, because an outcome leaves behind timers, list entries and a
        // session state that would alter the next.
        Rig rig;
        rig.with_scripted_transport();
        rig.arm(target("s1"));
        rig.send();
        EXPECT_FALSE(rig.view.send_sensitive);
        rig.transport->answer(c.status, c.error);
        EXPECT_EQ(rig.view.status(), "Envoi…");  // applied on the main loop only
        rig.scheduler->drain();
        EXPECT_EQ(rig.view.status(), c.text);
        EXPECT_EQ(rig.view.send_sensitive, c.send_sensitive);
        EXPECT_EQ(rig.panel->rearm_pending(), c.rearms);
        EXPECT_EQ(rig.view.entries.size(), c.entries_left);
        // A stale acknowledgement changes nothing.
        const std::size_t shown = rig.view.statuses.size();
        // Sequence 1 has already been answered. The repeat must be ignored even after an error,
        // when the session could send again, or a failed send would turn into a success.
        rig.panel->apply_ack(ProjectionAck{"s1", 1, AckStatus::applied, ""});
        EXPECT_EQ(rig.view.statuses.size(), shown);
    }
}

TEST(ProjectionPanelTest, ReArmingAfterACommittedSend) {
    Rig rig;
    rig.with_scripted_transport();
    rig.arm(target("s1"));
    rig.send();
    rig.transport->answer(AckStatus::applied);
    rig.scheduler->drain();
    rig.scheduler->advance(350);
    // The timer asks the browser to select the field again exactly once; the panel does not arm
    // the field on its own.
    EXPECT_EQ(rig.transport->selected, std::vector<std::string>{"s1"});
    EXPECT_EQ(rig.view.status(), "Réarmement de la zone…");
    // The browser arms the field again: a new session on it, its sequence from 1, the button back on.
    rig.arm(target("s1"));
    EXPECT_EQ(rig.panel->manager().state(), ProjectionState::armed);
    EXPECT_TRUE(rig.view.send_sensitive);
    rig.send();
    EXPECT_EQ(rig.transport->sent.back().seq, 1);

    // A re-arm that cannot reach the browser says so.
    rig.transport->answer(AckStatus::applied);
    rig.scheduler->drain();
    // Set before the clock moves, since the selection is attempted when the timer fires and not
    // when the acknowledgement arrives.
    rig.transport->select_fails = true;
    rig.scheduler->advance(350);
    EXPECT_EQ(rig.view.status(), "Réarmement impossible : pont navigateur non connecté à cette cible");

    // Closing removes a pending re-arm.
    rig.transport->select_fails = false;
    rig.arm(target("s1"));
    rig.send();
    rig.transport->answer(AckStatus::applied);
    rig.scheduler->drain();
    // Makes sure there is a timer to remove; otherwise the checks after close() would pass without
    // proving anything.
    ASSERT_TRUE(rig.panel->rearm_pending());
    rig.panel->close();
    EXPECT_FALSE(rig.panel->rearm_pending());
    EXPECT_TRUE(rig.scheduler->timers().empty());
}

TEST(ProjectionPanelTest, SendingTakesTheAltFlagOnceAndRefusesTooLongATextBeforeSending) {
    Rig rig;
    rig.with_scripted_transport();
    rig.arm(target("s1"));
    // The modifier is noted at the press and used up by the click that follows. The second send
    // below has no press of its own, so its submit_after is false.
    rig.panel->on_send_pressed(true);
    rig.view.text = {"mot choisi", true};
    rig.send();
    EXPECT_TRUE(rig.transport->sent.back().submit_after);
    EXPECT_EQ(rig.transport->sent.back().text, "mot choisi");
    EXPECT_EQ(rig.view.statuses[rig.view.statuses.size() - 1], "Insertion de la sélection et lancement…");
    rig.transport->answer(AckStatus::error, "page fermée");
    rig.scheduler->drain();
    rig.view.text = {"Bonjour", false};
    rig.send();
    EXPECT_FALSE(rig.transport->sent.back().submit_after);
    EXPECT_EQ(rig.view.status(), "Envoi…");
    // Ends the second send, since the panel would otherwise still be waiting for it and the button
    // would be off for the length check.
    rig.transport->answer(AckStatus::error);
    rig.scheduler->drain();

    rig.view.text = {std::string(65537, 'a'), true};
    rig.send();
    EXPECT_EQ(rig.view.status(), "Envoi impossible : texte projeté trop volumineux");
    // The count stays at the two earlier sends: the long text is refused before the transport sees
    // it, and the button stays on so that a shorter one can be tried.
    EXPECT_EQ(rig.transport->sent.size(), 2u);
    EXPECT_TRUE(rig.view.send_sensitive);

    rig.panel->set_alt_visual(true);
    EXPECT_EQ(rig.view.send_label, "Envoyer + lancer");
    rig.panel->set_alt_visual(false);
    EXPECT_EQ(rig.view.send_label, "Insérer dans zone liée");
}

TEST(ProjectionPanelTest, ChoosingATarget) {
    Rig rig;
    rig.with_scripted_transport();
    rig.arm(target("s1", "Notes", true, 1));
    rig.arm(target("s2", "Gmail", true, 2));
    // An empty choice, as a list gives when it has no selection, is ignored and reaches neither
    // the transport nor the session.
    rig.panel->on_target_changed(std::nullopt);
    EXPECT_TRUE(rig.transport->selected.empty());
    rig.panel->on_target_changed("s1");
    EXPECT_EQ(rig.transport->selected, std::vector<std::string>{"s1"});
    EXPECT_EQ(rig.view.status(), "Notes : cible active");
    EXPECT_EQ(rig.panel->manager().session()->session_id(), "s1");
    // An id that is not in the registry is reported on the status line and does not throw out of
    // the handler.
    rig.panel->on_target_changed("inconnue");
    EXPECT_EQ(rig.view.status(), "Sélection impossible : cible navigateur inconnue");
    rig.transport->select_fails = true;
    rig.panel->on_target_changed("s2");
    EXPECT_EQ(rig.view.status(), "Sélection impossible : pont navigateur non connecté à cette cible");
    // The registry has moved to s2 although the transport refused, so a failed selection does not
    // roll the choice back.
    EXPECT_EQ(rig.panel->registry().active_target()->session_id(), "s2");
}

TEST(ProjectionPanelTest, CallbacksAfterThePanelIsGoneAreDropped) {
    Rig rig;
    rig.with_scripted_transport();
    rig.arm(target("s1"));
    rig.send();
    // Queues the result on the scheduler without applying it, so the panel is destroyed between
    // the acknowledgement and its handling. Running the queue afterwards must touch neither the
    // view nor start a re-arm.
    rig.transport->answer(AckStatus::applied);
    rig.panel.reset();
    rig.scheduler->drain();
    EXPECT_EQ(rig.view.status(), "Envoi…");
    EXPECT_TRUE(rig.scheduler->timers().empty());
}

// The whole way: the panel's bridge, the native host program, and the scripted extension behind it.
TEST(ProjectionPanelTest, TextReachesTheFieldThroughTheBridgeAndTheHost) {
    // Declared before the rig and the browser, so the directory outlives both the bridge and the
    // host process that use the descriptor in it.
    morlisse::test_support::DataDirSandbox sandbox;
    const std::filesystem::path descriptor = sandbox.root() / "runtime" / "projection.json";
    // The path is captured by value, because the factory is kept in the options and is called
    // later, from start().
    Rig rig({.socket_enabled = true, .make_bridge = [descriptor] {
                 return std::make_shared<morlisse::WindowsProjectionServerTransport>(
                     morlisse::WindowsProjectionServerOptions{.descriptor_path = descriptor});
             }});
    rig.panel->start();
    ASSERT_NE(rig.panel->transport(), nullptr);
    EXPECT_EQ(rig.view.status(), "Chromium : en attente du Dock…");
    EXPECT_FALSE(rig.view.revealed);

    // The host gets the extension's origin as its first argument, as a browser passes it, and
    // finds the bridge through the descriptor the panel has written. Hence start() has to come
    // first.
    morlisse::test_support::ExtensionThroughHost browser(
        {std::string(morlisse::ALLOWED_EXTENSION_ORIGIN), "--descriptor", descriptor.string()});
    ASSERT_TRUE(browser.wait_frames(1, 10s));
    browser.extension().arm(TargetFields{.session_id = "s1", .field_id = "message", .tab_id = 7, .frame_id = 0,
                                         .field_kind = "textarea", .target_label = "Messagerie <b>"});
    // The tag in the label has to come through unchanged: the panel hands over plain text and does
    // not escape it.
    ASSERT_TRUE(rig.scheduler->drain_until([&] { return rig.view.status() == "Messagerie <b> : cible armée"; }, 10s));
    EXPECT_TRUE(rig.view.revealed);

    rig.view.text = {"Voilà, c'est « envoyé ».", false};
    rig.panel->on_send_clicked();
    ASSERT_TRUE(rig.scheduler->drain_until([&] { return rig.view.status() == "✓ Inséré"; }, 10s));
    ASSERT_TRUE(browser.extension().wait_received(2, 10s));
    // Messages are counted from the start of the connection: the sent text is at index 1, the
    // re-arm's select_target at 2, and the unanswered send further down makes the fourth.
    EXPECT_EQ(browser.extension().received()[1]["text"], "Voilà, c'est « envoyé ».");

    // The re-arm reaches the extension, which arms the field again: the button comes back.
    rig.scheduler->advance(350);
    ASSERT_TRUE(rig.scheduler->drain_until([&] { return rig.view.send_sensitive; }, 10s));
    EXPECT_EQ(browser.extension().received()[2]["type"], "select_target");

    // The browser goes away with a send pending: its failure comes before the loss of the field.
    browser.extension().stay_silent();
    rig.panel->on_send_clicked();
    ASSERT_TRUE(browser.extension().wait_received(4, 10s));
    browser.host().kill();
    ASSERT_TRUE(rig.scheduler->drain_until([&] { return rig.view.status() == "Cible Chromium perdue"; }, 10s));
    const auto failed = std::find(rig.view.statuses.begin(), rig.view.statuses.end(),
                                  "Échec d’envoi : bridge Chromium déconnecté");
    ASSERT_NE(failed, rig.view.statuses.end());
    // The failure has to be the last status but one, directly before the loss: the pending send is
    // settled first, while its session still exists.
    EXPECT_EQ(failed + 1, rig.view.statuses.end() - 1);
    EXPECT_TRUE(rig.view.entries.empty());

    rig.panel->close();
    // Closing the panel also takes the descriptor away, so a host started later does not find a
    // bridge that is gone.
    EXPECT_FALSE(std::filesystem::exists(descriptor));
}

}  // namespace
}  // namespace ostrane
