// Key presses sent to a window as the toolkit delivers them (the window's own handler first, then the focused
// widget's), for the window tests and the window benchmark. The events go through gtk_widget_event, so no key code
// is needed: dead keys work whatever the display's key map holds.
//
//   press_key(window, GDK_KEY_dead_circumflex);
//   press_key(window, GDK_KEY_E, GDK_SHIFT_MASK);   // Ê
//   type_text(window, "le chat ");                   // one press per character
#pragma once

#include <gtkmm.h>

#include <string_view>

namespace ostrane::test_support {

// One key press and its release; gives whether the press was handled by anyone.
bool press_key(Gtk::Window& window, guint keyval, guint modifiers = 0);
// A key press event for calling a handler directly.
GdkEventKey key_event(Gtk::Window& window, guint keyval, guint modifiers = 0);
// The key value that types one character: a space, a line end (Return) or the character's own.
guint keyval_for_char(char32_t c);
// One key press per character.
void type_text(Gtk::Window& window, std::string_view text);

}  // namespace ostrane::test_support
