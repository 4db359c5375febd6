// The editor's appearance on screen: one stylesheet provider for the whole screen, loaded with the stylesheet of
// the chosen theme ("system" follows the desktop), reloaded when the desktop changes while the choice is "system",
// and the choice saved at each change.
//
//   GtkDesktopAppearance desktop;                                    // or a stand-in in tests
//   ThemeController theme(desktop, load_theme_preference());          // installs the provider and loads the theme
//   theme.choose("light");                                           // saves, then loads light.css
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

#include "buildWindows/editor/core/theme_preferences.hpp"

namespace ostrane {

// The desktop's appearance through the toolkit: its "gtk-theme-name" setting, and the colour scheme of the
// "org.gnome.desktop.interface" settings when that schema is installed with the key "color-scheme".
class GtkDesktopAppearance : public DesktopAppearance {
public:
    GtkDesktopAppearance();
    ~GtkDesktopAppearance() override;
    GtkDesktopAppearance(const GtkDesktopAppearance&) = delete;
    GtkDesktopAppearance& operator=(const GtkDesktopAppearance&) = delete;
    std::optional<std::string> color_scheme() const override;
    std::string theme_name() const override;
    void watch(std::function<void()> changed) override;

    // The desktop's interface settings when they offer a colour scheme.
    const Glib::RefPtr<Gio::Settings>& color_settings() const { return color_settings_; }

private:
    Glib::RefPtr<Gio::Settings> color_settings_;
    std::function<void()> changed_;
    sigc::connection theme_name_connection_;
    sigc::connection color_scheme_connection_;
};

class ThemeController {
public:
    // Installs the provider for the default screen above the theme's own styles, watches the desktop and applies
    // the theme. `env` is handed to save_theme_preference.
    ThemeController(DesktopAppearance& desktop, std::string preference, OptionalEnv env = std::nullopt);
    ~ThemeController();
    ThemeController(const ThemeController&) = delete;
    ThemeController& operator=(const ThemeController&) = delete;

    const std::string& preference() const { return preference_; }
    // Loads the resolved stylesheet; on a failure writes "[theme] chargement impossible: {error}" on standard error
    // and keeps what the provider held.
    void apply();
    // The desktop changed: reloads only while the choice is "system".
    void on_desktop_changed();
    // The user chose `id` (anything but the three ids is ignored): stored, saved, applied even when it could not
    // be saved ("[theme] préférence non enregistrée: {error}" on standard error).
    void choose(const std::string& id);

    // The concrete theme last loaded into the provider, empty before the first success.
    const std::string& loaded_theme() const { return loaded_theme_; }
    // How many stylesheets were loaded into the provider.
    int load_count() const { return load_count_; }
    const Glib::RefPtr<Gtk::CssProvider>& provider() const { return provider_; }

private:
    DesktopAppearance& desktop_;
    std::string preference_;
    OptionalEnv env_;
    Glib::RefPtr<Gtk::CssProvider> provider_;
    std::string loaded_theme_;
    int load_count_ = 0;
};

}  // namespace ostrane
