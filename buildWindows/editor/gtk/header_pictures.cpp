/*
 * Loads two pictures from disk, crops their transparent border and scales them into new Gtk
 * images. The trimmed pictures are cached unscaled, so each request scales from the full-size
 * pixels and repeated resizing loses no quality. build_title must succeed before set_title_height
 * or pulse has any effect, because both work on the box it creates. The pulse is a timeout that
 * calls set_title_height once per tick.
 */
#include "buildWindows/editor/gtk/header_pictures.hpp"

#include <filesystem>
#include <system_error>

#include "buildWindows/bundle/resource_layout.hpp"

namespace ostrane {

namespace {

// A null result and a Glib::Error both become nullptr, so callers have one failure to test. The
// image is managed: the container it is packed into owns it.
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

Glib::RefPtr<Gdk::Pixbuf> HeaderPictures::trim_transparent(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, int threshold,
                                                           int padding) {
    if (!pixbuf) return pixbuf;
    // The view borrows the pixbuf's pixels. The byte length is passed as well because the last row
    // may be shorter than the rowstride, so height times rowstride can exceed the buffer.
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
        // The sub-pixbuf holds a reference to its parent, so the uncropped pixels stay in memory
        // as long as the crop does.
        Glib::RefPtr<Gdk::Pixbuf> trimmed = Gdk::Pixbuf::create_subpixbuf(pixbuf, box->x, box->y, box->width,
                                                                         box->height);
        return trimmed ? trimmed : pixbuf;
    } catch (const Glib::Error&) {
        return pixbuf;
    }
}

Glib::RefPtr<Gdk::Pixbuf> HeaderPictures::load_trimmed(std::initializer_list<std::string_view> parts) {
    const std::filesystem::path path = resource_path(parts);
    // With an error code, a filesystem failure counts as a missing picture instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    try {
        return trim_transparent(Gdk::Pixbuf::create_from_file(path.string()));
    } catch (const Glib::Error&) {
        return {};
    }
}

Gtk::Image* HeaderPictures::logo_image(int pixel_size) {
    // A failed load leaves the cache null, so the next call tries the file again.
    if (!logo_) logo_ = load_trimmed({"visus", "logo_sys.png"});
    if (!logo_) return nullptr;
    Gtk::Image* image = scaled_image(logo_, logo_target_size(logo_->get_width(), logo_->get_height(), pixel_size));
    if (image == nullptr) return nullptr;
    image->get_style_context()->add_class("camborin-logo");
    image->set_halign(Gtk::ALIGN_END);
    image->set_valign(Gtk::ALIGN_CENTER);
    return image;
}

Gtk::Image* HeaderPictures::header_image(int height_px, int max_width_px) {
    if (!header_) header_ = load_trimmed({"visus", "App_Entete.png"});
    if (!header_) return nullptr;
    Gtk::Image* image = scaled_image(
        header_, entete_target_size(header_->get_width(), header_->get_height(), height_px, max_width_px));
    if (image == nullptr) return nullptr;
    image->set_halign(Gtk::ALIGN_CENTER);
    image->set_valign(Gtk::ALIGN_CENTER);
    return image;
}

Gtk::Box* HeaderPictures::build_title() {
    Gtk::Image* picture = header_image(title_height_);
    if (picture == nullptr) return nullptr;
    title_holder_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    title_holder_->pack_start(*picture, false, false, 0);
    return title_holder_;
}

// Replaces the picture inside the holder and leaves title_height_ alone, which is how pulse can
// return to the resting height afterwards.
bool HeaderPictures::set_title_height(int height_px) {
    if (title_holder_ == nullptr) return false;
    // The new image is built before the old one is removed, so a failure leaves the current title
    // in place.
    Gtk::Image* image = header_image(height_px, ENTETE_MAX_WIDTH);
    if (image == nullptr) return false;
    for (Gtk::Widget* child : title_holder_->get_children()) title_holder_->remove(*child);
    title_holder_->pack_start(*image, false, false, 0);
    // GTK 3 widgets start hidden, and this one may join a header bar that is already on screen.
    image->show();
    return true;
}

// Frame 0 is shown at once and each tick shows the next one; the tick after the last frame
// restores title_height_ and ends the timeout. With N frames that makes N ticks.
void HeaderPictures::pulse() {
    if (title_holder_ == nullptr) return;
    // A pulse still running is cancelled, so a second call restarts the animation from frame 0.
    pulse_source_.cancel();
    set_title_height(ENTETE_PULSE_FRAMES[0]);
    std::size_t next_frame = 1;
    pulse_source_.start_timeout(ENTETE_PULSE_TICK_MS, [this, next_frame]() mutable {
        if (next_frame < ENTETE_PULSE_FRAMES.size()) {
            set_title_height(ENTETE_PULSE_FRAMES[next_frame++]);
            return true;
        }
        set_title_height(title_height_);
        return false;
    });
}

}  // namespace ostrane
