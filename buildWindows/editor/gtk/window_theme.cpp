// The window's appearance: the stylesheet of the chosen theme for the whole screen, the desktop's light or dark
// preference for "system", and the theme combo of the help.
#include <algorithm>

#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

void CamborinWindow::_setup_css() {
    _desktop_appearance = std::make_unique<GtkDesktopAppearance>();
    _system_color_settings = _desktop_appearance->color_settings();
    _theme = std::make_unique<ThemeController>(*_desktop_appearance, theme_preference);
    _theme_provider = _theme->provider();
}

bool CamborinWindow::_system_prefers_dark() const {
    return _desktop_appearance && system_prefers_dark(*_desktop_appearance);
}

void CamborinWindow::_apply_theme() {
    if (_theme) _theme->apply();
}

void CamborinWindow::_on_system_theme_changed() {
    if (_theme) _theme->on_desktop_changed();
}

void CamborinWindow::on_theme_choice_changed() {
    if (_theme_combo_refreshing || !_theme || help_theme_combo == nullptr) return;
    const std::string id = help_theme_combo->get_active_id();
    if (std::find(THEME_CHOICES.begin(), THEME_CHOICES.end(), id) == THEME_CHOICES.end()) return;
    theme_preference = id;
    _theme->choose(id);
}

}  // namespace ostrane
