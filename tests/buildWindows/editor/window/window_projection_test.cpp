// The projection panel in the window: the integration row over a stand-in registration, the laboratory target
// (one send, "✓ Inséré", the re-arm asked 350 ms later), the Alt label and the Alt press, browser labels kept as
// plain text with shared labels numbered in the list; and end to end, text typed in the window reaching the field
// of the scripted extension through the real bridge and the real native host. A screenshot of the rows is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "buildWindows/editor/window/panel_test_support.hpp"
#include "morlisse/integrations/extension_identity.hpp"
#include "morlisse/integrations/windows_projection_server.hpp"
#include "support/native_host_process.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morlisse::TargetDescriptor;
using morlisse::TargetFields;
using test_support::pump_for;
using test_support::pump_until;

// The button's text is read from the label it holds as a child. With no child, or a child that is
// not a label, the result is an empty string, so a comparison fails without a null pointer being
// followed.
std::string send_label(CamborinWindow& window) {
    auto* label = dynamic_cast<Gtk::Label*>(window.chromium_projection_send_button->get_child());
    return label != nullptr ? label->get_text().raw() : std::string();
}

// Reads column 0 of the combo's model in row order, so one comparison with a vector checks the
// texts, their order and their number together.
std::vector<std::string> combo_texts(CamborinWindow& window) {
    std::vector<std::string> texts;
    auto model = window.chromium_target_combo->get_model();
    for (const auto& row : model->children()) {
        Glib::ustring text;
        row.get_value(0, text);
        texts.push_back(text.raw());
    }
    return texts;
}

// Two targets made here differ in session, field id and label, while tab 1 and frame 0 are the
// same for all: target("a", "X") has the field id "f-a". Whatever tells two equal labels apart in
// the list therefore cannot come from the tab id.
TargetDescriptor target(const std::string& session, const std::string& label) {
    return TargetDescriptor(TargetFields{.session_id = session, .field_id = "f-" + session, .tab_id = 1,
                                         .frame_id = 0, .field_kind = "textarea", .target_label = label});
}

// Runs with the socket off and no bridge factory, so the laboratory target is the one that gets
// armed. The steps depend on each other: the target must be armed before the click, and the re-arm
// follows from the successful send.
TEST(WindowProjectionTest, LaboratoryTargetTakesOneSendAndTheRowsFollowTheRegistration) {
    CamborinWindow& window = test_support::ready_window();
    auto registration = std::make_shared<test_support::StandInRegistration>();
    // The angle brackets are deliberate: the problem text has to reach the status label as
    // written, which would not happen if it were parsed as markup.
    registration->status.problems = {"manifeste <chromium> absent"};
    CamborinWindowProbe::use_projection_panel(window, registration,
                                              {.socket_enabled = false, .lab_enabled = true, .make_bridge = {}});
    ProjectionPanel& panel = CamborinWindowProbe::projection_panel(window);
    window.chromium_verify_button->clicked();
    EXPECT_EQ(window.chromium_install_status->get_text(), "Non installé · manifeste <chromium> absent");
    EXPECT_EQ(window.chromium_install_button->get_label(), "Installer");
    EXPECT_TRUE(window.chromium_integration_row->get_visible());

    // Starting arms the laboratory target at once, without pumping the main loop. It also hides
    // the integration row that the check had left visible, and this is what gives the later return
    // of the row its meaning.
    panel.start();
    EXPECT_FALSE(window.chromium_integration_row->get_visible());
    EXPECT_EQ(window.chromium_projection_status->get_text(), "Chromium simulé : cible armée");
    EXPECT_TRUE(window.chromium_projection_send_button->get_sensitive());
    EXPECT_TRUE(window.chromium_projection_revealer->get_reveal_child());

    // Alt shows on the label; Alt held on the press asks for the submit.
    CamborinWindowProbe::set_chromium_alt_visual(window, true);
    EXPECT_EQ(send_label(window), "Envoyer + lancer");
    CamborinWindowProbe::set_chromium_alt_visual(window, false);
    EXPECT_EQ(send_label(window), "Insérer dans zone liée");
    // The event is zeroed and then given just a type, a button and a state. The handler returns
    // false so that GTK goes on with its own press handling and the click still happens. A click
    // carries no modifiers, so the press has to record whether Alt was held; the second press,
    // with state 0, shows that an earlier choice is overwritten.
    GdkEventButton press{};
    press.type = GDK_BUTTON_PRESS;
    press.button = 1;
    press.state = GDK_MOD1_MASK;
    EXPECT_FALSE(window.on_chromium_projection_send_pressed(&press));
    EXPECT_TRUE(panel.submit_after_click());
    press.state = 0;
    window.on_chromium_projection_send_pressed(&press);
    EXPECT_FALSE(panel.submit_after_click());

    CamborinWindowProbe::set_buffer_text(window, "Bonjour le monde");
    // The click returns before the send is done: the status reads "Envoi…" and the button is
    // disabled until the main loop delivers the result, which is why the next check has to pump.
    window.chromium_projection_send_button->clicked();
    EXPECT_EQ(window.chromium_projection_status->get_text(), "Envoi…");
    EXPECT_FALSE(window.chromium_projection_send_button->get_sensitive());
    ASSERT_TRUE(pump_until([&] { return window.chromium_projection_status->get_text() == "✓ Inséré"; }));
    // Has to be looked at right after "✓ Inséré" appears, because the re-arm fires 350 ms later
    // and changes the status. The 2 s limit below leaves ample room for that delay.
    EXPECT_TRUE(panel.rearm_pending());
    ASSERT_TRUE(pump_until(
        [&] { return window.chromium_projection_status->get_text() == "Réarmement de la zone…"; }, 2s));
    EXPECT_FALSE(window.chromium_projection_send_button->get_sensitive());

    // A successful installation shows the row again.
    window.chromium_install_button->clicked();
    EXPECT_EQ(window.chromium_install_status->get_text(), "Installation…");
    EXPECT_FALSE(window.chromium_verify_button->get_sensitive());
    // The installation finishes through the main loop, and the count and the labels are read once
    // it is no longer in flight. Before that the status still says "Installation…" and the check
    // button is disabled.
    ASSERT_TRUE(pump_until([&] { return !panel.install_inflight(); }));
    EXPECT_EQ(registration->installs.load(), 1);
    EXPECT_EQ(window.chromium_install_status->get_text(), "● installé · Chromium et Firefox vérifiés");
    EXPECT_EQ(window.chromium_install_button->get_label(), "Réparer");
    EXPECT_TRUE(window.chromium_integration_row->get_visible());
    EXPECT_TRUE(window.chromium_verify_button->get_sensitive());
    test_support::present_and_save_screenshot(window, "ostrane_projection_rows.png");
    panel.close();
}

// The panel is not started, and both socket and laboratory are off, so the events applied by hand
// are the sole source of targets.
TEST(WindowProjectionTest, BrowserLabelsArePlainTextAndSharedOnesAreNumbered) {
    CamborinWindow& window = test_support::ready_window();
    CamborinWindowProbe::use_projection_panel(window, std::make_shared<test_support::StandInRegistration>(),
                                              {.socket_enabled = false, .lab_enabled = false, .make_bridge = {}});
    ProjectionPanel& panel = CamborinWindowProbe::projection_panel(window);
    panel.apply_event({"target_armed", "a", target("a", "<b>Chromium</b>")});
    // If the label were treated as markup, get_text() would return "Chromium" without its tags.
    // One target leaves nothing to choose, so the list stays disabled until more are armed.
    EXPECT_EQ(window.chromium_projection_status->get_text(), "<b>Chromium</b> : cible armée");
    EXPECT_FALSE(window.chromium_projection_status->get_use_markup());
    EXPECT_FALSE(window.chromium_target_combo->get_sensitive());
    panel.apply_event({"target_armed", "b", target("b", "<b>Chromium</b>")});
    panel.apply_event({"target_armed", "c", target("c", "Gmail")});
    // Numbers are given just to labels that are shared, in arming order: "a" and "b" become 1 and
    // 2, while "Gmail" keeps its bare name. All three targets have tab id 1, so the number is a
    // count and not the tab id. The last one armed, "c", is the active choice.
    EXPECT_EQ(combo_texts(window),
              (std::vector<std::string>{"<b>Chromium</b> · ong. 1", "<b>Chromium</b> · ong. 2", "Gmail"}));
    EXPECT_TRUE(window.chromium_target_combo->get_sensitive());
    EXPECT_EQ(window.chromium_target_combo->get_active_id(), "c");

    // Choosing in the list makes that field the target.
    window.chromium_target_combo->set_active_id("a");
    EXPECT_EQ(panel.registry().active_target()->session_id(), "a");
    EXPECT_EQ(window.chromium_projection_status->get_text(), "<b>Chromium</b> : cible active");
    panel.close();
}

TEST(WindowProjectionTest, TextTypedInTheWindowReachesTheBrowserField) {
    CamborinWindow& window = test_support::ready_window();
    const fs::path descriptor = test_support::sandbox_root() / "runtime" / "projection-window-test.json";
    CamborinWindowProbe::use_projection_panel(
        window, std::make_shared<test_support::StandInRegistration>(),
        {.socket_enabled = true, .lab_enabled = false, .make_bridge = [descriptor] {
             // The path is captured by value, so the factory does not depend on the test's local
             // variable whenever the panel calls it.
             return std::make_shared<morlisse::WindowsProjectionServerTransport>(
                 morlisse::WindowsProjectionServerOptions{.descriptor_path = descriptor});
         }});
    ProjectionPanel& panel = CamborinWindowProbe::projection_panel(window);
    panel.start();
    ASSERT_NE(panel.transport(), nullptr);

    // The host gets the extension's origin as its first argument, as a browser would pass it, and
    // then the same descriptor path as the server. That shared path is how it finds this window's
    // server, so the panel is started first.
    morlisse::test_support::ExtensionThroughHost browser(
        {std::string(morlisse::ALLOWED_EXTENSION_ORIGIN), "--descriptor", descriptor.string()});
    ASSERT_TRUE(browser.wait_frames(1, 10s));
    browser.extension().arm(TargetFields{.session_id = "s1", .field_id = "message", .tab_id = 7, .frame_id = 0,
                                         .field_kind = "textarea", .target_label = "Messagerie"});
    ASSERT_TRUE(pump_until(
        [&] { return window.chromium_projection_status->get_text() == "Messagerie : cible armée"; }, 10s));
    EXPECT_TRUE(window.chromium_projection_send_button->get_sensitive());

    test_support::type_text(window, "Bonjour à tous ");
    // The text is read back from the window instead of being compared with the typed literal,
    // since the engine may rewrite what is typed.
    const std::string typed = CamborinWindowProbe::current_text(window);
    ASSERT_FALSE(typed.empty());
    window.chromium_projection_send_button->clicked();
    ASSERT_TRUE(pump_until([&] { return window.chromium_projection_status->get_text() == "✓ Inséré"; }, 10s));
    // The inserted text is the second message, at index 1; waiting for two messages makes sure
    // that index exists before it is read.
    ASSERT_TRUE(browser.extension().wait_received(2, 10s));
    EXPECT_EQ(browser.extension().received()[1]["text"], typed);
    // The field is armed again and the button comes back.
    ASSERT_TRUE(pump_until([&] { return window.chromium_projection_send_button->get_sensitive(); }, 10s));

    // Closing must also remove the descriptor file.
    panel.close();
    EXPECT_FALSE(fs::exists(descriptor));
}

}  // namespace
}  // namespace ostrane
