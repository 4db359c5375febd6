// The window tests' entry: a sandboxed home and data folder, engines over the fixture word list, one registered
// application, then the tests. Run with OSTRANE_WINDOW_TEST_CHILD=quit-during-load, the program is instead the
// editor whose window is closed while its engine is still loading (the quit test starts it as a child process).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "buildWindows/editor/core/daemon_thread.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/lexicon_fixture.hpp"

namespace ostrane::test_support {

namespace {

// Hosts the window tests in one process where the main loop is not run by the application: the
// helpers step the default GLib context by hand, so timers, idles and redraws happen only while a
// test pumps. main sets up the sandbox, then the engine builder, then the application, and takes
// them down with the engine threads finished before the sandbox goes. Tests share the
// application's main window, and ready_window brings it back to a blank state between them.
// HeldEngineBuilder swaps the builder for one that blocks, which lets a test observe a window
// whose engine is not there yet.
std::unique_ptr<morlisse::test_support::DataDirSandbox> sandbox;
Glib::RefPtr<CamborinApplication> application;

// The real engine over the fixture word list (built in a few milliseconds), hints off.
std::shared_ptr<morlisse::RealTimeEngine> fixture_engine_for(const morlisse::EngineConfig& config) {
    morlisse::QdrantSettings hints;
    hints.enabled = false;
    return std::make_shared<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{
        .config = config,
        .lexicon = morlisse::LexiconStore::build(config, morlisse::test_support::fixture_word_list()),
        .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
}

// The editor as a person closes it while its engine still loads: the engine never finishes.
int quit_during_load() {
    // This builder never returns, so the thread that calls it can never be joined.
    use_engine_builder([](const morlisse::EngineConfig&) -> std::shared_ptr<morlisse::RealTimeEngine> {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    auto app = CamborinApplication::create({}, Gio::APPLICATION_NON_UNIQUE);
    // Polls every 20 ms: returning true keeps the timer until the window is mapped, and returning
    // false after the close removes it.
    Glib::signal_timeout().connect(
        [app] {
            if (!app->main_window || !app->main_window->get_mapped()) return true;
            app->main_window->close();
            return false;
        },
        20);
    char name[] = "ostrane";
    char* argv[] = {name, nullptr};
    return end_process(app->run(1, argv));
}

}  // namespace

Glib::RefPtr<CamborinApplication> test_application() { return application; }

// Activates the application only when it has no main window, so a test that leaves none behind
// does not break the next one.
CamborinWindow& shared_window() {
    if (!application->main_window) application->activate();
    pump_until([] { return application->main_window && application->main_window->get_mapped(); });
    return *application->main_window;
}

CamborinWindow& ready_window() {
    CamborinWindow& window = shared_window();
    pump_until([&] { return window.engine != nullptr; }, std::chrono::seconds(20));
    window.present();
    window.on_erase_zone_clicked();
    pump_for(std::chrono::milliseconds(5));
    // Cleared after the erase and the short pump, so that undo entries left by either do not reach
    // the test.
    window.undo_history.undo_stack.clear();
    window.undo_history.redo_stack.clear();
    window.pending_dead_key.reset();
    window.last_result.reset();
    window.recent_commit_diagnostics.clear();
    CamborinWindowProbe::recent_auto_applied_tokens(window).clear();
    window.text_view->grab_focus();
    return window;
}

EngineBuilder fixture_engine_builder(std::function<void(morlisse::EngineConfig&)> adjust) {
    // The returned builder owns `adjust` and applies it to a fresh copy at each build, so changes
    // do not pile up from one engine to the next.
    return [adjust = std::move(adjust)](const morlisse::EngineConfig& given) {
        morlisse::EngineConfig config = given;
        adjust(config);
        return fixture_engine_for(config);
    };
}

HeldEngineBuilder::HeldEngineBuilder() {
    previous_ = use_engine_builder([this](const morlisse::EngineConfig& config) {
        std::unique_lock hold(mutex_);
        ++started_;
        // The wait gives up the mutex, so started() and release() can run while a build is held;
        // started_ is raised before it, so a blocked build is already counted.
        released_.wait(hold, [this] { return open_; });
        if (!failure_.empty()) throw std::runtime_error(failure_);
        auto built = fixture_engine_for(config);
        last_built = built;
        return built;
    });
}

// The installed builder captures `this`: held builds must be let go and given time to finish
// before the members they use are destroyed.
HeldEngineBuilder::~HeldEngineBuilder() {
    release();
    wait_for_daemon_threads(std::chrono::seconds(20));
    use_engine_builder(previous_);
}

void HeldEngineBuilder::release(std::string failure) {
    const std::lock_guard hold(mutex_);
    // The first release decides: after release("x"), the destructor's own call changes nothing,
    // and later builds still throw "x".
    if (open_) return;
    failure_ = std::move(failure);
    open_ = true;
    released_.notify_all();
}

int HeldEngineBuilder::started() {
    const std::lock_guard hold(mutex_);
    return started_;
}

const std::filesystem::path& sandbox_root() { return sandbox->root(); }

// Runs until nothing is ready, without blocking; a source that is always ready would keep it here,
// where pump_for has a deadline.
void pump_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        // Sleeps only when nothing was dispatched, which avoids a busy loop without slowing queued
        // work.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked again after the deadline, so a condition met by the last iteration counts. `done`
    // therefore runs at least twice and must have no side effects.
    return done();
}

bool refreshed(CamborinWindow& window) {
    return pump_until([&] { return !CamborinWindowProbe::post_native_refresh_source(window).pending(); });
}

void click_at(CamborinWindow& window, int offset) {
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(offset));
    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    // gdk_event_free drops a reference on the event's window, hence the extra one taken here.
    release->button.window = GDK_WINDOW(g_object_ref(gtk_text_view_get_window(window.text_view->gobj(),
                                                                               GTK_TEXT_WINDOW_TEXT)));
    release->button.button = 1;
    release->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(release, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(window.text_view->gobj()), release);
    gdk_event_free(release);
}

int shown_entete_height(CamborinWindow& window) {
    Gtk::Box* holder = CamborinWindowProbe::entete_title_holder(window);
    if (holder == nullptr) return 0;
    const auto children = holder->get_children();
    // A negative result tells a wrong number of children from a missing picture: three children
    // give -3, while an empty holder gives 0.
    if (children.size() != 1) return -static_cast<int>(children.size());
    auto* image = dynamic_cast<Gtk::Image*>(children.front());
    if (image == nullptr || !image->get_pixbuf()) return 0;
    return image->get_pixbuf()->get_height();
}

Glib::RefPtr<Gdk::Pixbuf> save_screenshot(Gtk::Window& window, const std::string& name) {
    const Glib::RefPtr<Gdk::Window> surface = window.get_window();
    if (!surface) throw std::runtime_error("the window is not shown: no screenshot of it");
    const Glib::RefPtr<Gdk::Pixbuf> shot =
        Gdk::Pixbuf::create(surface, 0, 0, surface->get_width(), surface->get_height());
    if (!shot) throw std::runtime_error("the window's picture could not be taken");
    std::filesystem::create_directories(OSTRANE_WINDOW_ARTIFACT_DIR);
    shot->save(std::string(OSTRANE_WINDOW_ARTIFACT_DIR) + "/" + name, "png");
    return shot;
}

Glib::RefPtr<Gdk::Pixbuf> present_and_save_screenshot(Gtk::Window& window, const std::string& name) {
    window.present();
    // Leaves the loop time to map and draw the window, since the capture reads what is on the
    // surface.
    pump_for(std::chrono::milliseconds(400));
    return save_screenshot(window, name);
}

}  // namespace ostrane::test_support

int main(int argc, char** argv) {
    using namespace ostrane::test_support;
    // Tested before anything is set up, so the child makes no sandbox of its own here.
    if (const char* child = std::getenv("OSTRANE_WINDOW_TEST_CHILD");
        child != nullptr && std::string_view(child) == "quit-during-load") {
        return quit_during_load();
    }
    ::testing::InitGoogleTest(&argc, argv);
    sandbox = std::make_unique<morlisse::test_support::DataDirSandbox>();
    // Set before the application exists, because GLib remembers the configuration folder it first
    // reads.
    sandbox->set_env("XDG_CONFIG_HOME", (sandbox->root() / "config").string());
    ostrane::use_engine_builder(&fixture_engine_for);
    application = ostrane::CamborinApplication::create({}, Gio::APPLICATION_NON_UNIQUE);
    // Registers without run(), which would take over the loop the helpers step themselves.
    application->register_application();
    const int status = RUN_ALL_TESTS();
    application->main_window.reset();
    application.reset();
    // Engines still loading for windows the tests closed finish before the sandbox goes.
    ostrane::wait_for_daemon_threads(std::chrono::seconds(30));
    sandbox.reset();
    return status;
}
