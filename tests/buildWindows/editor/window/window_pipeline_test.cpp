// The pipeline preview windows fed by the editor as it is typed in (keys, raw text, the letters a correction
// changed, the engine's output, the status line), and the input trace written by F12 in and outside the editor.
#include <gtest/gtest.h>

#include <filesystem>

#include "buildWindows/editor/gtk/pipeline_preview.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/atomic_file.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using Probe = CamborinWindowProbe;
using test_support::press_key;
using test_support::ready_window;
using test_support::type_text;

// One character per letter of the buffer: '^' under the tag, '.' elsewhere.
std::string tagged(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Glib::RefPtr<Gtk::TextTag>& tag) {
    std::string marks;
    for (auto it = buffer->begin(); it != buffer->end(); ++it) marks += it.has_tag(tag) ? '^' : '.';
    return marks;
}

TEST(WindowPipelineTest, ThePreviewWindowsFollowTheTypingAndShowTheCorrectedLetters) {
    CamborinWindow& window = ready_window();
    PipelinePreviewWindow preview(test_support::test_application());
    PipelineCinemaWindow cinema(test_support::test_application());
    window.preview_window = &preview;
    window.cinema_window = &cinema;
    struct Unhook {
        CamborinWindow& w;
        ~Unhook() {
            w.preview_window = nullptr;
            w.cinema_window = nullptr;
        }
    } unhook{window};

    type_text(window, "le theatre ");
    EXPECT_EQ(preview.raw_buffer->get_text(), "le theatre ");
    // Earlier tests' keys may come before these: the trace keeps the last 140.
    EXPECT_TRUE(preview.trace_label->get_text().raw().ends_with(" l e \u2420 t h e a t r e \u2420"))
        << preview.trace_label->get_text();
    // The engine rewrote "theatre" as "le théâtre": its e and a are red, and its first letter, where the
    // replacement's "le " comes in, in both windows.
    EXPECT_EQ(tagged(preview.raw_buffer, preview.raw_changed_tag), "...^.^^....");
    EXPECT_EQ(tagged(cinema.raw_buffer, cinema.raw_changed_tag), "...^.^^....");
    EXPECT_EQ(cinema.corrected_buffer->get_text(), "le th\u00e9\u00e2tre ");
    EXPECT_EQ(cinema.status_label->get_text(), window.status_label->get_text());

    // Return goes into the raw text; the key trace holds its glyph.
    press_key(window, GDK_KEY_Return);
    EXPECT_EQ(preview.raw_buffer->get_text(), "le theatre \n");
    EXPECT_TRUE(preview.trace_label->get_text().raw().ends_with(" \u21b5"));

    // Erase empties the raw text: the preview shows the editor's (empty) text, the key trace stays.
    window.erase_zone_button->clicked();
    EXPECT_EQ(preview.raw_buffer->get_text(), "");
    EXPECT_EQ(cinema.status_label->get_text(), "composition | keep | saisie_effacee");
    EXPECT_NE(preview.trace_label->get_text(), "touches: -");
}

TEST(WindowInputTraceTest, F12WritesTheTraceFromTheEditorAndFromTheWindow) {
    CamborinWindow& window = ready_window();
    const fs::path saved_path = Probe::debug_input_trace_path(window);
    const fs::path path = test_support::sandbox_root() / "trace" / "runtime" / "ostrane_input_trace.log";
    fs::remove_all(test_support::sandbox_root() / "trace");
    Probe::set_input_trace(window, true, path);
    struct Off {
        CamborinWindow& w;
        fs::path saved;
        ~Off() {
            Probe::set_input_trace(w, false, saved);
            w.text_view->grab_focus();
        }
    } off{window, saved_path};

    type_text(window, "le chat ");
    EXPECT_TRUE(press_key(window, GDK_KEY_F12));
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | debug_input_dump:ostrane_input_trace.log");
    std::string written = morlisse::read_file_contents(path);
    EXPECT_TRUE(written.starts_with("reason=editor_hotkey\ncursor=8\nedit_mode=False\n")) << written;
    EXPECT_NE(written.find("\ntext_tail=\"le chat \"\n\n"), std::string::npos) << written;
    EXPECT_NE(written.find(" event=composition_delimiter char=\" \" cursor="), std::string::npos) << written;

    // Outside the editor the window's own handler writes it; the ring is kept by a dump.
    const std::size_t lines = Probe::input_trace_lines(window).size();
    ASSERT_GT(lines, 0u);
    window.set_focus(*window.copy_button);
    GdkEventKey f12 = test_support::key_event(window, GDK_KEY_F12);
    EXPECT_TRUE(window.on_window_key_press(&f12));
    written = morlisse::read_file_contents(path);
    EXPECT_TRUE(written.starts_with("reason=window_hotkey\n")) << written;
    EXPECT_EQ(Probe::input_trace_lines(window).size(), lines);

    // A file where the folder should be: the status line tells why, and the editor goes on.
    morlisse::write_file_atomic(test_support::sandbox_root() / "trace" / "blocked", "x");
    Probe::set_input_trace(window, true, test_support::sandbox_root() / "trace" / "blocked" / "trace.log");
    EXPECT_TRUE(window.on_window_key_press(&f12));
    EXPECT_TRUE(window.status_label->get_text().raw().starts_with("composition | keep | debug_input_dump_echec:"))
        << window.status_label->get_text();
}

}  // namespace
}  // namespace ostrane
