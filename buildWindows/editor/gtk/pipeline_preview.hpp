// The two pipeline preview windows that follow the typing live for demonstrations and debugging: the preview
// window (the last keys and the raw sequence typed, corrected letters in red) and the demo window (the raw
// sequence above, the engine's output below, the editor's status line). They only receive; closing one hides it,
// so the editor can go on feeding it.
//
//   auto* preview = new PipelinePreviewWindow(app);   // joins `app`, which keeps it for its life
//   preview->update(raw, corrected, keys, status, mask);
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ostrane {

// (panel box, buffer, view, scrolled window) of a titled, read-only text panel; `panel_classes` space-separated.
std::tuple<Gtk::Box*, Glib::RefPtr<Gtk::TextBuffer>, Gtk::TextView*, Gtk::ScrolledWindow*> _build_text_panel(
    const std::string& title, const std::string& panel_classes, const std::string& view_class, int left = 14,
    int right = 14, int top = 14, int bottom = 20);
void _render_plain_text(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& text,
                        const Glib::RefPtr<Gtk::TextTag>& tag = {});
void _render_masked_text(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const std::string& text,
                         const std::optional<std::vector<bool>>& mask, const Glib::RefPtr<Gtk::TextTag>& keep_tag,
                         const Glib::RefPtr<Gtk::TextTag>& changed_tag);
void _scroll_to_end(Gtk::TextView& view, const Glib::RefPtr<Gtk::TextBuffer>& buffer);
bool _should_follow_end(Gtk::ScrolledWindow& scrolled);

class PipelinePreviewWindow : public Gtk::ApplicationWindow {
public:
    explicit PipelinePreviewWindow(const Glib::RefPtr<Gtk::Application>& app);

    void update(const std::string& raw_text, const std::string& corrected_text, const std::string& key_stream,
                const std::string& status_text, const std::optional<std::vector<bool>>& changed_mask = std::nullopt);

    std::size_t _last_raw_length = 0;
    Gtk::Label* trace_label = nullptr;
    Glib::RefPtr<Gtk::TextBuffer> raw_buffer;
    Gtk::TextView* raw_view = nullptr;
    Gtk::ScrolledWindow* raw_scrolled = nullptr;
    Glib::RefPtr<Gtk::TextTag> raw_keep_tag;
    Glib::RefPtr<Gtk::TextTag> raw_changed_tag;
};

class PipelineCinemaWindow : public Gtk::ApplicationWindow {
public:
    explicit PipelineCinemaWindow(const Glib::RefPtr<Gtk::Application>& app);

    void update(const std::string& raw_text, const std::string& corrected_text, const std::string& key_stream,
                const std::string& status_text, const std::optional<std::vector<bool>>& changed_mask = std::nullopt);

    std::size_t _last_raw_length = 0;
    std::size_t _last_corrected_length = 0;
    Glib::RefPtr<Gtk::TextBuffer> raw_buffer;
    Gtk::TextView* raw_view = nullptr;
    Gtk::ScrolledWindow* raw_scrolled = nullptr;
    Glib::RefPtr<Gtk::TextBuffer> corrected_buffer;
    Gtk::TextView* corrected_view = nullptr;
    Gtk::ScrolledWindow* corrected_scrolled = nullptr;
    Gtk::Label* status_label = nullptr;
    Glib::RefPtr<Gtk::TextTag> raw_keep_tag;
    Glib::RefPtr<Gtk::TextTag> raw_changed_tag;
    Glib::RefPtr<Gtk::TextTag> corrected_tag;
};

}  // namespace ostrane
