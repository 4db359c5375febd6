/*
 * Uses the revealer's target state as the one record of whether the help is shown, while the
 * layer's attachment follows later. Showing attaches the layer if needed and then starts the fade;
 * hiding starts the opposite fade and leaves the removal to a timer that checks the target again.
 */
#include "buildWindows/editor/gtk/help_overlay.hpp"

namespace ostrane {

HelpOverlay::HelpOverlay(Gtk::Overlay& host, Gtk::Box& layer, Gtk::Revealer& revealer,
                         std::function<void()> before_show)
    : host_(host), layer_(layer), revealer_(revealer), before_show_(std::move(before_show)) {}

// This is the target, not the animation: it turns false as soon as hiding starts, while attached()
// stays true until the timer fires.
bool HelpOverlay::visible() const { return revealer_.get_reveal_child(); }

bool HelpOverlay::attached() const { return layer_.get_parent() != nullptr; }

void HelpOverlay::toggle(std::optional<bool> show_it) {
    const bool wanted = show_it.value_or(!visible());
    if (wanted) {
        show();
    } else {
        hide();
    }
}

void HelpOverlay::show() {
    if (before_show_) before_show_();
    if (layer_.get_parent() == nullptr) {
        host_.add_overlay(layer_);
        // The layer takes the pointer: clicks on the help do not reach the text view under it.
        host_.set_overlay_pass_through(layer_, false);
    }
    // show_all does nothing on a widget whose no-show-all flag is set, and detach_if_hidden sets
    // it, so it must be cleared first.
    layer_.set_no_show_all(false);
    layer_.show_all();
    revealer_.set_reveal_child(true);
}

void HelpOverlay::hide() {
    revealer_.set_reveal_child(false);
    detach_source_.start_timeout(revealer_.get_transition_duration() + HELP_OVERLAY_DETACH_EXTRA_MS,
                                 [this] { return detach_if_hidden(); });
}

bool HelpOverlay::detach_if_hidden() {
    if (revealer_.get_reveal_child()) return false;  // shown again in between
    layer_.hide();
    layer_.set_no_show_all(true);
    if (layer_.get_parent() == &host_) static_cast<Gtk::Container&>(host_).remove(layer_);
    return false;
}

}  // namespace ostrane
