// The logo and the header picture: loaded once, trimmed of their transparent border, scaled on demand; and the
// header's pulse after a learned gesture.

#include "buildWindows/bundle/resource_layout.hpp"
#include "buildWindows/editor/core/picture_geometry.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

namespace {

// Gives null when the scaler returns no picture and when it throws, so the callers test one value.
// On success the image is managed: it belongs to the container it is packed into, and the caller
// has to pack it.
Gtk::Image* scaled_image(const Glib::RefPtr<Gdk::Pixbuf>& picture, const ScaledSize& size) {
    try {
        const Glib::RefPtr<Gdk::Pixbuf> scaled = picture->scale_simple(size.width, size.height, Gdk::INTERP_BILINEAR);
        if (!scaled) return nullptr;
        return Gtk::make_managed<Gtk::Image>(scaled);
    } catch (const Glib::Error&) {
        return nullptr;
    }
}

}  // namespace

Glib::RefPtr<Gdk::Pixbuf> CamborinWindow::_trim_transparent_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf,
                                                                   int threshold, int padding) {
    if (!pixbuf) return pixbuf;
    // The view points into the pixbuf's own pixels and copies nothing, so it is valid while the
    // pixbuf lives. The byte length is asked from the library because the last row may lack the
    // row padding: 10 RGB pixels by 4 rows with a rowstride of 32 take 3 * 32 + 30 = 126 bytes,
    // not 128.
    const PixelView view{pixbuf->get_width(),
                         pixbuf->get_height(),
                         pixbuf->get_rowstride(),
                         pixbuf->get_n_channels(),
                         pixbuf->get_bits_per_sample(),
                         pixbuf->get_has_alpha(),
                         pixbuf->get_pixels(),
                         static_cast<std::size_t>(gdk_pixbuf_get_byte_length(pixbuf->gobj()))};
    const auto box = transparent_trim_box(view, threshold, padding);
    if (!box) return pixbuf;
    try {
        // The sub-pixbuf shares the pixels of the full picture and keeps it alive, so trimming
        // costs no second copy. When there is no box, or the cut fails, the untrimmed picture is
        // returned instead.
        Glib::RefPtr<Gdk::Pixbuf> trimmed = Gdk::Pixbuf::create_subpixbuf(pixbuf, box->x, box->y, box->width,
                                                                         box->height);
        return trimmed ? trimmed : pixbuf;
    } catch (const Glib::Error&) {
        return pixbuf;
    }
}

Glib::RefPtr<Gdk::Pixbuf> CamborinWindow::load_trimmed_picture(std::initializer_list<std::string_view> parts) {
    const std::filesystem::path path = resource_path(parts);
    std::error_code ec;
    // The error_code form does not throw: a path that is missing or cannot be examined gives an
    // empty reference, as a file that does not decode does below.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    try {
        return _trim_transparent_pixbuf(Gdk::Pixbuf::create_from_file(path.string()));
    } catch (const Glib::Error&) {
        return {};
    }
}

Gtk::Image* CamborinWindow::_build_logo_image(int pixel_size) {
    // A failed load leaves the member empty, so the next call tries the file again. Scaling starts
    // from this cached full-size picture, so repeated size changes do not add up their blur.
    if (!_logo_pixbuf) _logo_pixbuf = load_trimmed_picture({"visus", "logo_sys.png"});
    if (!_logo_pixbuf) return nullptr;
    Gtk::Image* image = scaled_image(
        _logo_pixbuf, logo_target_size(_logo_pixbuf->get_width(), _logo_pixbuf->get_height(), pixel_size));
    if (image == nullptr) return nullptr;
    image->get_style_context()->add_class("camborin-logo");
    image->set_halign(Gtk::ALIGN_END);
    image->set_valign(Gtk::ALIGN_CENTER);
    return image;
}

Gtk::Image* CamborinWindow::_build_entete_image(int height_px, int max_width_px) {
    if (!_entete_pixbuf) _entete_pixbuf = load_trimmed_picture({"visus", "App_Entete.png"});
    if (!_entete_pixbuf) return nullptr;
    // Unlike the logo, the header picture is bounded both by a height and by a maximum width.
    Gtk::Image* image = scaled_image(_entete_pixbuf, entete_target_size(_entete_pixbuf->get_width(),
                                                                        _entete_pixbuf->get_height(), height_px,
                                                                        max_width_px));
    if (image == nullptr) return nullptr;
    image->set_halign(Gtk::ALIGN_CENTER);
    image->set_valign(Gtk::ALIGN_CENTER);
    return image;
}

bool CamborinWindow::_set_entete_title_height(int height_px) {
    if (_entete_title_holder == nullptr) return false;
    // The new picture is built before the old one is taken out: if it cannot be built, the header
    // keeps what it shows.
    Gtk::Image* image = _build_entete_image(height_px, ENTETE_MAX_WIDTH);
    if (image == nullptr) return false;
    for (Gtk::Widget* child : _entete_title_holder->get_children()) _entete_title_holder->remove(*child);
    _entete_title_holder->pack_start(*image, false, false, 0);
    // GTK 3 widgets start hidden, and this one joins a holder that may already be on screen.
    image->show();
    return true;
}

void CamborinWindow::_pulse_entete_learning() {
    if (_entete_title_holder == nullptr) return;
    // A pulse still running is stopped first, or two timers would set the height in turn.
    _entete_pulse_source.cancel();
    _set_entete_title_height(ENTETE_PULSE_FRAMES[0]);
    std::size_t next_frame = 1;
    // The closure keeps its own frame index between ticks. With three frames, frame 0 shows at
    // once, frames 1 and 2 on the first two ticks, and the third tick restores the resting height,
    // read at that moment, and ends the timer by returning false.
    _entete_pulse_source.start_timeout(ENTETE_PULSE_TICK_MS, [this, next_frame]() mutable {
        if (next_frame < ENTETE_PULSE_FRAMES.size()) {
            _set_entete_title_height(ENTETE_PULSE_FRAMES[next_frame++]);
            return true;
        }
        _set_entete_title_height(_entete_title_height);
        return false;
    });
}

}  // namespace ostrane
