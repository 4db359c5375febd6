/*
 * Builds GDK key events by hand and gives them to GTK without a real keyboard. Text is decoded
 * into characters, each becomes a key value, and each key value is sent as a heap-allocated press
 * and release that are freed after delivery. An event for a direct handler call is a plain value
 * instead. Both kinds need a realized window, since there is no GDK window before that.
 */
#include "buildWindows/editor/window/synthetic_keys.hpp"

#include "morlisse/base/utf8.hpp"

namespace ostrane::test_support {

namespace {

GdkEvent* new_key_event(Gtk::Window& window, GdkEventType type, guint keyval, guint modifiers) {
    GdkDisplay* display = gdk_display_get_default();
    // The text view's key bindings look keys up by their hardware code: take it from the display's key map (keys
    // that the map lacks, such as dead keys under Xvfb, keep code 0; the editor handles those itself).
    guint16 keycode = 0;
    guint8 group = 0;
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) &&
        count > 0) {
        keycode = static_cast<guint16>(entries[0].keycode);
        group = static_cast<guint8>(entries[0].group);
    }
    // The pointer stays null when the lookup finds nothing, which g_free accepts.
    g_free(entries);
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so the event must own one.
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    // gdk_event_free also frees this string, so it has to be a heap copy and not a literal.
    event->key.string = g_strdup("");
    event->key.hardware_keycode = keycode;
    event->key.group = group;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    return event;
}

}  // namespace

bool press_key(Gtk::Window& window, guint keyval, guint modifiers) {
    bool consumed = false;
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = new_key_event(window, type, keyval, modifiers);
        const bool handled = gtk_widget_event(GTK_WIDGET(window.gobj()), event) != FALSE;
        // The release is delivered too, but its result does not count in the answer.
        if (type == GDK_KEY_PRESS) consumed = handled;
        gdk_event_free(event);
    }
    return consumed;
}

GdkEventKey key_event(Gtk::Window& window, guint keyval, guint modifiers) {
    GdkEventKey event{};
    event.type = GDK_KEY_PRESS;
    // Borrowed without a reference: this event is a plain value that must not go to
    // gdk_event_free, and it is valid only while the window keeps its GDK window.
    event.window = window.get_window()->gobj();
    event.send_event = TRUE;
    event.time = GDK_CURRENT_TIME;
    event.state = modifiers;
    event.keyval = keyval;
    return event;
}

guint keyval_for_char(char32_t c) {
    return c == U' ' ? GDK_KEY_space : c == U'\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(c);
}

void type_text(Gtk::Window& window, std::string_view text) {
    // Decoding first makes "é" one press rather than one for each of its two bytes.
    for (const char32_t c : morlisse::utf8_decode(text)) press_key(window, keyval_for_char(c));
}

}  // namespace ostrane::test_support
