/*
 * Turns the stored preference and the desktop's appearance into one stylesheet held by a
 * screen-wide CSS provider. GtkDesktopAppearance reads the desktop and reports its changes through
 * one callback. ThemeController registers that callback when built and clears it when destroyed,
 * so the appearance object must outlive it.
 */
#include "buildWindows/editor/gtk/theme_controller.hpp"

#include <algorithm>
#include <iostream>

namespace ostrane {

GtkDesktopAppearance::GtkDesktopAppearance() {
    try {
        // Creating settings for a schema that is not installed ends the program, and so does
        // reading a key it lacks. Neither is a catchable error, so both are looked up first.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
        if (schema != nullptr) {
            const bool has_key = g_settings_schema_has_key(schema, "color-scheme");
            // The lookup returned a reference of its own, released here once the key has been
            // checked.
            g_settings_schema_unref(schema);
            if (has_key) color_settings_ = Gio::Settings::create("org.gnome.desktop.interface");
        }
    } catch (const Glib::Error&) {
        // Without the desktop's settings the theme name alone decides.
        color_settings_.reset();
    }
}

GtkDesktopAppearance::~GtkDesktopAppearance() {
    // Both handlers capture this object, while the toolkit's settings can outlive it.
    theme_name_connection_.disconnect();
    color_scheme_connection_.disconnect();
}

std::optional<std::string> GtkDesktopAppearance::color_scheme() const {
    if (!color_settings_) return std::nullopt;
    try {
        return std::string(color_settings_->get_string("color-scheme"));
    } catch (const Glib::Error&) {
        return std::nullopt;
    }
}

std::string GtkDesktopAppearance::theme_name() const {
    const Glib::RefPtr<Gtk::Settings> settings = Gtk::Settings::get_default();
    if (!settings) return {};
    return settings->property_gtk_theme_name().get_value();
}

void GtkDesktopAppearance::watch(std::function<void()> changed) {
    const bool first = !changed_;
    changed_ = std::move(changed);
    if (!first) return;
    // The handlers read changed_ when a signal fires, so a replaced callback takes effect without
    // new connections and an empty one silences them.
    auto notify = [this] {
        if (changed_) changed_();
    };
    if (const Glib::RefPtr<Gtk::Settings> settings = Gtk::Settings::get_default()) {
        theme_name_connection_ = settings->property_gtk_theme_name().signal_changed().connect(notify);
    }
    if (color_settings_) {
        color_scheme_connection_ = color_settings_->signal_changed("color-scheme").connect([notify](const Glib::ustring&) { notify(); });
    }
}

ThemeController::ThemeController(DesktopAppearance& desktop, std::string preference, OptionalEnv env)
    : desktop_(desktop), preference_(std::move(preference)), env_(std::move(env)) {
    provider_ = Gtk::CssProvider::create();
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    desktop_.watch([this] { on_desktop_changed(); });
    apply();
}

ThemeController::~ThemeController() {
    // The registered callback captures this controller, so it is cleared before the members go.
    desktop_.watch({});
    if (const Glib::RefPtr<Gdk::Screen> screen = Gdk::Screen::get_default()) {
        Gtk::StyleContext::remove_provider_for_screen(screen, provider_);
    }
}

void ThemeController::apply() {
    if (!provider_) return;
    try {
        const std::string theme = resolve_theme(preference_, system_prefers_dark(desktop_));
        const std::string css = load_theme_css(theme);
        provider_->load_from_data(css);
        // Reached only when the load did not throw, so the name and the count describe successful
        // loads.
        loaded_theme_ = theme;
        ++load_count_;
    } catch (const Glib::Error& error) {
        std::cerr << "[theme] chargement impossible: " << error.what() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "[theme] chargement impossible: " << error.what() << std::endl;
    }
}

void ThemeController::on_desktop_changed() {
    // A fixed choice does not depend on the desktop, so there is nothing to reload.
    if (preference_ == THEME_SYSTEM) apply();
}

void ThemeController::choose(const std::string& id) {
    if (std::find(THEME_CHOICES.begin(), THEME_CHOICES.end(), id) == THEME_CHOICES.end()) return;
    preference_ = id;
    try {
        save_theme_preference(id, env_);
    } catch (const std::exception& error) {
        std::cerr << "[theme] préférence non enregistrée: " << error.what() << std::endl;
    }
    apply();
}

}  // namespace ostrane
