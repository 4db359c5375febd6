// The help overlay over the editor: a layer laid on the editor's overlay only while it is shown, with a revealer
// that cross-fades it in and out. Hiding takes the layer off 250 ms later (the fade plus 30 ms), unless it was shown
// again in between.
//
//   HelpOverlay help(*editor_overlay, *help_overlay_pass, *help_overlay_revealer, [this] { soft_hide_bubble(); });
//   help.toggle();            // shows it
//   help.toggle(false);       // hides it
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "buildWindows/editor/gtk/main_loop_source.hpp"

namespace ostrane {

inline constexpr unsigned HELP_OVERLAY_DETACH_EXTRA_MS = 30;

class HelpOverlay {
public:
    // `before_show` runs at every showing, before the layer is attached (the editor soft-hides its suggestion).
    HelpOverlay(Gtk::Overlay& host, Gtk::Box& layer, Gtk::Revealer& revealer, std::function<void()> before_show = {});

    bool visible() const;
    // Shows with true, hides with false, switches without a value.
    void toggle(std::optional<bool> show = std::nullopt);
    bool attached() const;

private:
    void show();
    void hide();
    bool detach_if_hidden();

    Gtk::Overlay& host_;
    Gtk::Box& layer_;
    Gtk::Revealer& revealer_;
    std::function<void()> before_show_;
    MainLoopSource detach_source_;
};

}  // namespace ostrane
