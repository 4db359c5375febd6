// Puts widgets of the shared window back as they were: tests that draw on the window's own widgets (the dashboard,
// the removed-words panel, the suggestion bubble) leave it for the next test as they found it.
//
//   WidgetStateKeeper keep({window.runtime_pill, window.learning_stage_detail});
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrane::test_support {

// The constructor takes the snapshot and the destructor puts it back, so the state also returns
// when a failed ASSERT leaves the test early. The widgets are not owned: each pointer must be
// non-null and outlive the keeper.
class WidgetStateKeeper {
public:
    explicit WidgetStateKeeper(std::vector<Gtk::Widget*> widgets) {
        for (Gtk::Widget* widget : widgets) {
            Saved saved{widget, {}, {}, widget->get_has_tooltip(), widget->get_tooltip_markup(),
                        widget->get_visible(), std::nullopt};
            for (const auto& name : widget->get_style_context()->list_classes()) saved.classes.push_back(name);
            // get_label keeps markup and mnemonic underscores, which the displayed text would
            // lose, so set_label can restore the same source string.
            if (auto* label = dynamic_cast<Gtk::Label*>(widget)) saved.text = label->get_label();
            if (auto* button = dynamic_cast<Gtk::Button*>(widget)) saved.text = button->get_label();
            if (auto* revealer = dynamic_cast<Gtk::Revealer*>(widget)) saved.revealed = revealer->get_reveal_child();
            saved_.push_back(std::move(saved));
        }
    }
    ~WidgetStateKeeper() {
        for (const Saved& saved : saved_) {
            Gtk::Widget* widget = saved.widget;
            const auto style = widget->get_style_context();
            // Clearing first removes classes that the test added; adding the saved ones alone
            // would leave those in place. The list is a copy, so removing while going through it
            // is fine.
            for (const auto& name : style->list_classes()) style->remove_class(name);
            for (const auto& name : saved.classes) style->add_class(name);
            if (auto* label = dynamic_cast<Gtk::Label*>(widget)) label->set_label(saved.text);
            if (auto* button = dynamic_cast<Gtk::Button*>(widget)) button->set_label(saved.text);
            // The value is present here, because the constructor filled it under the same cast of
            // the same widget.
            if (auto* revealer = dynamic_cast<Gtk::Revealer*>(widget)) revealer->set_reveal_child(*saved.revealed);
            widget->set_tooltip_markup(saved.tooltip);
            // Setting the markup changes this flag as well, so the saved flag is written after it.
            widget->set_has_tooltip(saved.has_tooltip);
            widget->set_visible(saved.visible);
        }
    }
    // A copy would restore the same widgets a second time, over whatever had changed in between.
    WidgetStateKeeper(const WidgetStateKeeper&) = delete;
    WidgetStateKeeper& operator=(const WidgetStateKeeper&) = delete;

private:
    struct Saved {
        Gtk::Widget* widget;
        std::vector<std::string> classes;
        std::string text;
        bool has_tooltip;
        std::string tooltip;
        bool visible;
        // Empty for a widget that is not a revealer.
        std::optional<bool> revealed;
    };
    std::vector<Saved> saved_;
};

}  // namespace ostrane::test_support
