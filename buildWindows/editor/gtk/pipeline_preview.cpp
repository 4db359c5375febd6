/*
 * Builds two display-only windows and refreshes their text panels on each update. The constructors
 * stack labels and scrolled text panels in a vertical shell and create the text tags in the
 * panels' buffers, so update finds everything ready. An update first asks whether a panel's view
 * is at its end, then rewrites the whole buffer, and scrolls only if the text grew and the view
 * was already following. The text lengths kept between updates are what growth is measured
 * against.
 */
#include "buildWindows/editor/gtk/pipeline_preview.hpp"

#include <sstream>

#include "buildWindows/editor/core/pipeline_feed.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

// The label is managed: the container it is packed into owns it, and the caller holds only a
// borrowed pointer.
Gtk::Label* make_label(const std::string& text, const char* style_class, bool wrap) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->get_style_context()->add_class(style_class);
    label->set_xalign(0.0F);
    if (wrap) label->set_line_wrap(true);
    return label;
}

// Closing a preview window hides it: the editor keeps feeding the same window for the application's life.
bool hide_instead_of_closing(Gtk::Window& window) {
    window.hide();
    // True marks the delete event as handled, so GTK does not go on with its own handling of the
    // close request.
    return true;
}

// A window takes a single child, so the shell is that child and everything else is packed into it.
// The margin goes around the shell, the spacing between its rows.
Gtk::Box* window_shell(Gtk::Window& window, int spacing, int margin, const char* style_class) {
    auto* shell = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, spacing);
    shell->property_margin() = margin;
    shell->get_style_context()->add_class(style_class);
    window.add(*shell);
    return shell;
}

// The tag is added to this buffer's tag table, so it can only be applied to text of this buffer,
// and its name must be new there. A weight of 0 leaves the weight unset, and the text then keeps
// the view's own.
Glib::RefPtr<Gtk::TextTag> make_tag(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const char* name,
                                    const char* foreground, int weight) {
    Glib::RefPtr<Gtk::TextTag> tag = buffer->create_tag(name);
    tag->property_foreground() = foreground;
    if (weight > 0) tag->property_weight() = weight;
    return tag;
}

}  // namespace

// The returned panel has no parent yet: the caller must pack it into a container, which then owns
// the whole subtree. The view and scrolled window pointers stay valid only as long as that subtree
// does.
std::tuple<Gtk::Box*, Glib::RefPtr<Gtk::TextBuffer>, Gtk::TextView*, Gtk::ScrolledWindow*> _build_text_panel(
    const std::string& title, const std::string& panel_classes, const std::string& view_class, int left, int right,
    int top, int bottom) {
    auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    std::istringstream classes(panel_classes);
    // A style context takes one class per call, so the list is split on spaces:
    // "camborin-preview-panel raw" adds "camborin-preview-panel" and then "raw".
    for (std::string name; classes >> name;) panel->get_style_context()->add_class(name);
    auto* heading = make_label(title, "camborin-preview-panel-title", false);
    heading->set_hexpand(false);
    panel->pack_start(*heading, false, false, 0);
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrolled->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled->set_hexpand(true);
    scrolled->set_vexpand(true);
    auto* view = Gtk::make_managed<Gtk::TextView>();
    // This blocks the user's typing only; the program still writes through the buffer.
    view->set_editable(false);
    view->set_cursor_visible(false);
    // Lines break between words, and inside a word only when it is too long for a line of its own.
    view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    view->set_left_margin(left);
    view->set_right_margin(right);
    view->set_top_margin(top);
    view->set_bottom_margin(bottom);
    view->get_style_context()->add_class(view_class);
    scrolled->add(*view);
    panel->pack_start(*scrolled, true, true, 0);
    return {panel, view->get_buffer(), view, scrolled};
}

void _render_plain_text(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& text,
                        const Glib::RefPtr<Gtk::TextTag>& tag) {
    // Clearing comes before the empty check, so an empty text wipes what was shown before.
    buffer->set_text("");
    if (text.empty()) return;
    // A null tag, the default, inserts the text without any styling.
    if (tag) {
        buffer->insert_with_tag(buffer->end(), text, tag);
    } else {
        buffer->insert(buffer->end(), text);
    }
}

void _render_masked_text(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& text,
                         const std::optional<std::vector<bool>>& mask, const Glib::RefPtr<Gtk::TextTag>& keep_tag,
                         const Glib::RefPtr<Gtk::TextTag>& changed_tag) {
    buffer->set_text("");
    if (text.empty()) return;
    // A missing mask is replaced by an empty one. It is static, so both branches of the choice
    // below are existing vectors and the mask is not copied.
    static const std::vector<bool> no_mask;
    for (const MaskedRun& run : masked_runs(text, mask ? *mask : no_mask)) {
        // Each run is appended at the current end with exactly one tag, so the runs must come in
        // reading order.
        buffer->insert_with_tag(buffer->end(), run.text, run.changed ? changed_tag : keep_tag);
    }
}

void _scroll_to_end(Gtk::TextView& view, const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
    // A view that is not realized has no window to scroll yet, so the request is dropped.
    if (!view.get_realized()) return;
    // The named mark is created once per buffer and moved afterwards; creating it again under the
    // same name would fail.
    Glib::RefPtr<Gtk::TextMark> mark = buffer->get_mark("camborin-end");
    if (!mark) {
        // False gives the mark right gravity: text inserted at its position lands before it, and
        // it stays at the end.
        mark = buffer->create_mark("camborin-end", buffer->end(), false);
    } else {
        buffer->move_mark(mark, buffer->end());
    }
    gtk_text_view_scroll_mark_onscreen(view.gobj(), mark->gobj());
    // The view lays a long text out in steps, after this scroll: once it is done (the idle runs after the view's
    // own layout work), the adjustment goes to the bottom. It holds the adjustment, never the view.
    Glib::RefPtr<Gtk::Adjustment> adjustment = view.get_vadjustment();
    // The highest value an adjustment can take is its upper bound less one page: with 1200 and a
    // page of 300, the view goes to 900.
    Glib::signal_idle().connect_once(
        [adjustment] { adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size()); },
        Glib::PRIORITY_LOW);
}

// Must be asked before the buffer is rewritten, because a rewrite changes the height and position
// this answer is drawn from.
bool _should_follow_end(Gtk::ScrolledWindow& scrolled) {
    const Glib::RefPtr<Gtk::Adjustment> adjustment = scrolled.get_vadjustment();
    return should_follow_end(adjustment->get_upper(), adjustment->get_page_size(), adjustment->get_value());
}

// ---- Preview window ---------------------------------------------------------------------------------------------

PipelinePreviewWindow::PipelinePreviewWindow(const Glib::RefPtr<Gtk::Application>& app) {
    app->add_window(*this);
    set_title("Ostrane Apercu");
    set_default_size(980, 360);
    set_resizable(true);
    get_style_context()->add_class("camborin-preview-window");
    // False connects the handler ahead of the default one, so its result can still stop the event.
    signal_delete_event().connect([this](GdkEventAny*) { return hide_instead_of_closing(*this); }, false);

    Gtk::Box* shell = window_shell(*this, 12, 16, "camborin-preview-shell");
    shell->pack_start(*make_label("Apercu pipeline", "camborin-preview-title", false), false, false, 0);
    shell->pack_start(*make_label("sequence brute avant traitement · rouge = lettres corrigees ou retirees par Ostrane",
                                  "camborin-preview-subtitle", true),
                      false, false, 0);
    // Kept in a member because update rewrites it; the title and subtitle never change.
    trace_label = make_label("touches: -", "camborin-preview-trace", true);
    shell->pack_start(*trace_label, false, false, 0);
    Gtk::Box* panel = nullptr;
    // The tie must follow the order of the returned tuple: panel, buffer, view, scrolled window.
    // The margins are the defaults from the header, 14 on three sides and 20 at the bottom.
    std::tie(panel, raw_buffer, raw_view, raw_scrolled) =
        _build_text_panel("Saisie brute coloree", "camborin-preview-panel raw", "camborin-preview-raw");
    shell->pack_start(*panel, true, true, 0);
    // The tags need raw_buffer, so they can only be made after the panel.
    raw_keep_tag = make_tag(raw_buffer, "raw_keep", "#f3f4f6", 0);
    raw_changed_tag = make_tag(raw_buffer, "raw_changed", "#f87171", 700);
}

// Takes the same arguments as the demo window's update; the corrected text and the status are
// ignored here.
void PipelinePreviewWindow::update(const std::string& raw_text, const std::string&, const std::string& key_stream,
                                   const std::string&, const std::optional<std::vector<bool>>& changed_mask) {
    const bool follow = _should_follow_end(*raw_scrolled);
    const std::size_t length = morlisse::utf8_length(raw_text);
    // Only a longer text counts as growth: going from 5 to 6 characters may scroll, while a
    // correction that keeps the length or shortens it leaves the view alone.
    const bool grew = length > _last_raw_length;
    _render_masked_text(raw_buffer, raw_text, changed_mask, raw_keep_tag, raw_changed_tag);
    // Stored after a shrink too, so when 10 characters drop to 4, the next update with 5 counts as
    // growth again.
    _last_raw_length = length;
    trace_label->set_text(key_stream.empty() ? "touches: -" : key_stream);
    if (grew && follow) _scroll_to_end(*raw_view, raw_buffer);
}

// ---- Demo window ------------------------------------------------------------------------------------------------

PipelineCinemaWindow::PipelineCinemaWindow(const Glib::RefPtr<Gtk::Application>& app) {
    app->add_window(*this);
    set_title("Ostrane Demo");
    set_default_size(1280, 820);
    set_resizable(true);
    get_style_context()->add_class("camborin-cinema-window");
    signal_delete_event().connect([this](GdkEventAny*) { return hide_instead_of_closing(*this); }, false);

    Gtk::Box* shell = window_shell(*this, 18, 22, "camborin-cinema-shell");
    shell->pack_start(*make_label("Ostrane · rendu video", "camborin-cinema-title", false), false, false, 0);
    shell->pack_start(
        *make_label("haut : saisie originale · bas : sortie moteur en direct", "camborin-cinema-subtitle", true),
        false, false, 0);
    Gtk::Box* raw_panel = nullptr;
    // Same panel as in the preview window, with wider margins: 24 on three sides and 28 at the
    // bottom.
    std::tie(raw_panel, raw_buffer, raw_view, raw_scrolled) = _build_text_panel(
        "Saisie brute", "camborin-cinema-panel input", "camborin-cinema-input", 24, 24, 24, 28);
    shell->pack_start(*raw_panel, true, true, 0);
    Gtk::Box* output_panel = nullptr;
    std::tie(output_panel, corrected_buffer, corrected_view, corrected_scrolled) = _build_text_panel(
        "Sortie moteur", "camborin-cinema-panel output", "camborin-cinema-output", 24, 24, 24, 28);
    shell->pack_start(*output_panel, true, true, 0);
    status_label = make_label("pipeline preview actif", "camborin-cinema-status", true);
    shell->pack_start(*status_label, false, false, 0);
    raw_keep_tag = make_tag(raw_buffer, "cinema_raw_keep", "#f8fafc", 0);
    raw_changed_tag = make_tag(raw_buffer, "cinema_raw_changed", "#ff6b6b", 700);
    // The output panel has its own buffer, so it needs a tag of its own; the raw tags cannot be
    // applied there.
    corrected_tag = make_tag(corrected_buffer, "cinema_corrected", "#f8fafc", 500);
}

void PipelineCinemaWindow::update(const std::string& raw_text, const std::string& corrected_text,
                                  const std::string&, const std::string& status_text,
                                  const std::optional<std::vector<bool>>& changed_mask) {
    // Each panel is judged on its own: a reader who scrolled up in one keeps that position while
    // the other goes on following its end.
    const bool raw_follow = _should_follow_end(*raw_scrolled);
    const bool corrected_follow = _should_follow_end(*corrected_scrolled);
    const std::size_t raw_length = morlisse::utf8_length(raw_text);
    const std::size_t corrected_length = morlisse::utf8_length(corrected_text);
    const bool raw_grew = raw_length > _last_raw_length;
    const bool corrected_grew = corrected_length > _last_corrected_length;
    _render_masked_text(raw_buffer, raw_text, changed_mask, raw_keep_tag, raw_changed_tag);
    _render_plain_text(corrected_buffer, corrected_text, corrected_tag);
    _last_raw_length = raw_length;
    _last_corrected_length = corrected_length;
    // An empty status brings back the text the label was built with, so the line is never blank.
    status_label->set_text(status_text.empty() ? "pipeline preview actif" : status_text);
    if (raw_grew && raw_follow) _scroll_to_end(*raw_view, raw_buffer);
    if (corrected_grew && corrected_follow) _scroll_to_end(*corrected_view, corrected_buffer);
}

}  // namespace ostrane
