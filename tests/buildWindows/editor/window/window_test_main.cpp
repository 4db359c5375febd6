// The window tests' entry: a sandboxed home and data folder, one registered application, then the tests.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "buildWindows/editor/window/window_fixture.hpp"
#include "support/data_dir_sandbox.hpp"

namespace ostrane::test_support {

namespace {

std::unique_ptr<morlisse::test_support::DataDirSandbox> sandbox;
Glib::RefPtr<CamborinApplication> application;

}  // namespace

Glib::RefPtr<CamborinApplication> test_application() { return application; }

CamborinWindow& shared_window() {
    if (!application->main_window) application->activate();
    pump_until([] { return application->main_window && application->main_window->get_mapped(); });
    return *application->main_window;
}

const std::filesystem::path& sandbox_root() { return sandbox->root(); }

void pump_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

int shown_entete_height(CamborinWindow& window) {
    Gtk::Box* holder = CamborinWindowProbe::entete_title_holder(window);
    if (holder == nullptr) return 0;
    const auto children = holder->get_children();
    if (children.size() != 1) return -static_cast<int>(children.size());
    auto* image = dynamic_cast<Gtk::Image*>(children.front());
    if (image == nullptr || !image->get_pixbuf()) return 0;
    return image->get_pixbuf()->get_height();
}

}  // namespace ostrane::test_support

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    using namespace ostrane::test_support;
    sandbox = std::make_unique<morlisse::test_support::DataDirSandbox>();
    sandbox->set_env("XDG_CONFIG_HOME", (sandbox->root() / "config").string());
    application = ostrane::CamborinApplication::create({}, Gio::APPLICATION_NON_UNIQUE);
    application->register_application();
    const int status = RUN_ALL_TESTS();
    application->main_window.reset();
    application.reset();
    sandbox.reset();
    return status;
}
