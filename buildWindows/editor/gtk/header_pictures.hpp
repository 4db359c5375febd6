// The window's pictures: the logo and the header picture, each loaded once from the resource root, trimmed of its
// transparent border and scaled on demand; and the header bar's title picture, which pulses after a learned gesture.
// Without a readable picture every image is null and the title has nothing to pulse.
//
//   HeaderPictures pictures;
//   if (Gtk::Box* title = pictures.build_title()) header->set_custom_title(*title);
//   pictures.pulse();   // a gesture was just learned
#pragma once

#include <gtkmm.h>

#include <initializer_list>
#include <string_view>

#include "buildWindows/editor/core/picture_geometry.hpp"
#include "buildWindows/editor/gtk/main_loop_source.hpp"

namespace ostrane {

class HeaderPictures {
public:
    HeaderPictures() = default;
    HeaderPictures(const HeaderPictures&) = delete;
    HeaderPictures& operator=(const HeaderPictures&) = delete;

    // An image of the logo whose longer side is `pixel_size`, or nullptr without a readable picture.
    Gtk::Image* logo_image(int pixel_size);
    // An image of the header picture `height_px` high and at most `max_width_px` wide, or nullptr.
    Gtk::Image* header_image(int height_px = ENTETE_REST_HEIGHT, int max_width_px = ENTETE_MAX_WIDTH);
    // The header bar's title: a box holding the header picture at its resting height; nullptr without the picture.
    Gtk::Box* build_title();
    // Shows the title picture `height_px` high; false without a title.
    bool set_title_height(int height_px);
    // Tells the user that a gesture was just learned: the title grows and shrinks back to its resting height.
    void pulse();

    Gtk::Box* title_holder() const { return title_holder_; }
    int title_height() const { return title_height_; }
    MainLoopSource& pulse_source() { return pulse_source_; }

    // The picture cropped to its non-transparent content plus a margin (sharing its pixels), or the picture.
    static Glib::RefPtr<Gdk::Pixbuf> trim_transparent(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, int threshold = 10,
                                                      int padding = 6);

private:
    // A picture under the resource root, trimmed; nothing when it is missing or unreadable.
    static Glib::RefPtr<Gdk::Pixbuf> load_trimmed(std::initializer_list<std::string_view> parts);

    Glib::RefPtr<Gdk::Pixbuf> logo_;
    Glib::RefPtr<Gdk::Pixbuf> header_;
    Gtk::Box* title_holder_ = nullptr;  // owned by the header bar
    int title_height_ = ENTETE_REST_HEIGHT;
    MainLoopSource pulse_source_;
};

}  // namespace ostrane
