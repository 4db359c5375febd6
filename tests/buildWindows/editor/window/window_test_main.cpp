// The window tests' entry: a sandboxed home and data folder, engines over the fixture word list, one registered
// application, then the tests. Run with OSTRANE_WINDOW_TEST_CHILD=quit-during-load, the program is instead the
// editor whose window is closed while its engine is still loading (the quit test starts it as a child process).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "buildWindows/editor/core/daemon_thread.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/utf8.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/lexicon_fixture.hpp"

namespace ostrane::testing {

namespace {

std::unique_ptr<morlisse::testing::DataDirSandbox> sandbox;
Glib::RefPtr<CamborinApplication> application;

// The real engine over the fixture word list (built in a few milliseconds), hints off.
std::shared_ptr<morlisse::RealTimeEngine> fixture_engine_for(const morlisse::EngineConfig& config) {
    morlisse::QdrantSettings hints;
    hints.enabled = false;
    return std::make_shared<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{
        .config = config,
        .lexicon = morlisse::LexiconStore::build(config, morlisse::testing::fixture_word_list()),
        .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
}

// The editor as a person closes it while its engine still loads: the engine never finishes.
int quit_during_load() {
    use_engine_builder([](const morlisse::EngineConfig&) -> std::shared_ptr<morlisse::RealTimeEngine> {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    auto app = CamborinApplication::create({}, Gio::APPLICATION_NON_UNIQUE);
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
    window.undo_history.undo_stack.clear();
    window.undo_history.redo_stack.clear();
    window.pending_dead_key.reset();
    window.last_result.reset();
    window.recent_commit_diagnostics.clear();
    CamborinWindowProbe::recent_auto_applied_tokens(window).clear();
    window.text_view->grab_focus();
    return window;
}

bool press_key(CamborinWindow& window, guint keyval, guint modifiers) {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    // The text view's key bindings look keys up by their hardware code: take it from the display's key map (keys
    // that the map lacks, such as dead keys under Xvfb, keep code 0; the editor handles those itself).
    guint16 keycode = 0;
    guint8 group = 0;
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) &&
        count > 0) {
        keycode = static_cast<guint16>(entries[0].keycode);
        group = static_cast<guint8>(entries[0].group);
    }
    g_free(entries);
    bool consumed = false;
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.string = g_strdup("");
        event->key.hardware_keycode = keycode;
        event->key.group = group;
        gdk_event_set_device(event, keyboard);
        const bool handled = gtk_widget_event(GTK_WIDGET(window.gobj()), event) != FALSE;
        if (type == GDK_KEY_PRESS) consumed = handled;
        gdk_event_free(event);
    }
    return consumed;
}

GdkEventKey key_event(CamborinWindow& window, guint keyval, guint modifiers) {
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    event.window = window.get_window()->gobj();
    event.send_event = TRUE;
    event.time = GDK_CURRENT_TIME;
    event.state = modifiers;
    event.keyval = keyval;
    return event;
}

void type_text(CamborinWindow& window, std::string_view text) {
    for (const char32_t c : morlisse::utf8_decode(text)) {
        const guint keyval = c == U' ' ? GDK_KEY_space : c == U'\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(c);
        press_key(window, keyval);
    }
}

HeldEngineBuilder::HeldEngineBuilder() {
    previous_ = use_engine_builder([this](const morlisse::EngineConfig& config) {
        std::unique_lock hold(mutex_);
        ++started_;
        released_.wait(hold, [this] { return open_; });
        if (!failure_.empty()) throw std::runtime_error(failure_);
        auto built = fixture_engine_for(config);
        last_built = built;
        return built;
    });
}

HeldEngineBuilder::~HeldEngineBuilder() {
    release();
    wait_for_daemon_threads(std::chrono::seconds(20));
    use_engine_builder(previous_);
}

void HeldEngineBuilder::release(std::string failure) {
    const std::lock_guard hold(mutex_);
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

}  // namespace ostrane::testing

int main(int argc, char** argv) {
    using namespace ostrane::testing;
    if (const char* child = std::getenv("OSTRANE_WINDOW_TEST_CHILD");
        child != nullptr && std::string_view(child) == "quit-during-load") {
        return quit_during_load();
    }
    ::testing::InitGoogleTest(&argc, argv);
    sandbox = std::make_unique<morlisse::testing::DataDirSandbox>();
    sandbox->set_env("XDG_CONFIG_HOME", (sandbox->root() / "config").string());
    ostrane::use_engine_builder(&fixture_engine_for);
    application = ostrane::CamborinApplication::create({}, Gio::APPLICATION_NON_UNIQUE);
    application->register_application();
    const int status = RUN_ALL_TESTS();
    application->main_window.reset();
    application.reset();
    // Engines still loading for windows the tests closed finish before the sandbox goes.
    ostrane::wait_for_daemon_threads(std::chrono::seconds(30));
    sandbox.reset();
    return status;
}
