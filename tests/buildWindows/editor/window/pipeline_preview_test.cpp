// The two pipeline preview windows: their first state, the raw text in red where a correction changed it, the demo
// window's output and status, and a closed window that is hidden and can still be fed.
#include <gtest/gtest.h>

#include "buildWindows/editor/gtk/pipeline_preview.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"

namespace ostrane {
namespace {

using test_support::pump_for;
using test_support::pump_pending;
using test_support::test_application;

// One character per flag: 1 where the character carries `tag`.
std::string tagged(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Glib::RefPtr<Gtk::TextTag>& tag) {
    // The iterator moves by character, not by byte, so an accented letter gives one flag.
    std::string out;
    for (auto it = buffer->begin(); it != buffer->end(); ++it) out += it.has_tag(tag) ? '1' : '0';
    return out;
}

TEST(PipelinePreviewWindowTest, ShowsKeysAndRawTextWithChangedLettersInRed) {
    auto* preview = new PipelinePreviewWindow(test_application());
    EXPECT_EQ(preview->get_title(), "Ostrane Apercu");
    EXPECT_TRUE(preview->get_style_context()->has_class("camborin-preview-window"));
    EXPECT_EQ(preview->trace_label->get_text(), "touches: -");
    EXPECT_EQ(preview->raw_keep_tag->property_name().get_value(), "raw_keep");

    // The text has nine characters and the mask eight flags. Flags 6 and 7 fall on the "u" and "o"
    // of "juor", and the missing ninth counts as unchanged, which gives 000000110; the keep tag
    // covers exactly the other characters.
    preview->update("é bonjuor", "é bonjour", "touches: b o", "ignored", std::vector<bool>{0, 0, 0, 0, 0, 0, 1, 1});
    EXPECT_EQ(preview->raw_buffer->get_text(), "é bonjuor");
    EXPECT_EQ(tagged(preview->raw_buffer, preview->raw_changed_tag), "000000110");  // mask padded
    EXPECT_EQ(tagged(preview->raw_buffer, preview->raw_keep_tag), "111111001");
    EXPECT_EQ(preview->trace_label->get_text(), "touches: b o");
    // Counted in characters: "é" takes two bytes in UTF-8, so the same text is ten bytes long.
    EXPECT_EQ(preview->_last_raw_length, 9u);

    // Also shows that the red of the previous update does not carry over to the new text.
    preview->update("ab", "", "", "", std::nullopt);  // no mask: nothing red; empty trace
    EXPECT_EQ(tagged(preview->raw_buffer, preview->raw_changed_tag), "00");
    EXPECT_EQ(preview->trace_label->get_text(), "touches: -");

    // Closing hides the window; feeding it afterwards stays harmless.
    preview->show_all();
    pump_for(std::chrono::milliseconds(50));
    preview->close();
    // GTK sends the delete event of close() from the main loop, so the window is still visible
    // until pending events have run.
    pump_pending();
    EXPECT_FALSE(preview->get_visible());
    preview->update("abc", "", "touches: c", "", std::vector<bool>{false, false, true});
    EXPECT_EQ(preview->raw_buffer->get_text(), "abc");
    // The application lets go of the window while the object still exists; the delete comes last.
    test_application()->remove_window(*preview);
    delete preview;
}

TEST(PipelinePreviewWindowTest, DemoWindowShowsOutputAndStatus) {
    auto* demo = new PipelineCinemaWindow(test_application());
    EXPECT_EQ(demo->get_title(), "Ostrane Demo");
    EXPECT_EQ(demo->status_label->get_text(), "pipeline preview actif");
    // The mask concerns the raw text only: 010 marks the "a" of "jai". The corrected text is
    // tagged over its whole length, so "j'ai" gives 1111.
    demo->update("jai", "j'ai", "touches: j", "composition | apply | x", std::vector<bool>{false, true, false});
    EXPECT_EQ(demo->raw_buffer->get_text(), "jai");
    EXPECT_EQ(tagged(demo->raw_buffer, demo->raw_changed_tag), "010");
    EXPECT_EQ(demo->corrected_buffer->get_text(), "j'ai");
    EXPECT_EQ(tagged(demo->corrected_buffer, demo->corrected_tag), "1111");
    EXPECT_EQ(demo->status_label->get_text(), "composition | apply | x");
    EXPECT_EQ(demo->_last_corrected_length, 4u);
    // An empty status brings back the initial text instead of leaving the line blank.
    demo->update("", "", "", "", std::nullopt);
    EXPECT_EQ(demo->status_label->get_text(), "pipeline preview actif");
    EXPECT_EQ(demo->corrected_buffer->get_text(), "");
    test_application()->remove_window(*demo);
    delete demo;
}

TEST(PipelinePreviewWindowTest, FollowsTheEndOnlyWhileAtTheBottom) {
    auto* preview = new PipelinePreviewWindow(test_application());
    // The low height makes the 80 lines below overflow the view, so that it has something to
    // scroll.
    preview->set_default_size(600, 200);
    preview->show_all();
    pump_for(std::chrono::milliseconds(100));
    std::string text;
    for (int i = 0; i < 80; ++i) text += "ligne " + std::to_string(i) + "\n";
    preview->update(text, "", "", "", std::nullopt);
    // The text view computes line heights while the main loop runs, so the adjustment's range is
    // not settled right after the update.
    pump_for(std::chrono::milliseconds(200));
    const Glib::RefPtr<Gtk::Adjustment> adjustment = preview->raw_scrolled->get_vadjustment();
    // Without a clear overflow, top and bottom would be nearly the same place and the checks on
    // following the end would prove nothing.
    ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size() + 100);
    EXPECT_TRUE(_should_follow_end(*preview->raw_scrolled))
        << adjustment->get_value() << " " << adjustment->get_upper() << " " << adjustment->get_page_size() << " "
        << preview->raw_view->get_realized();

    adjustment->set_value(0);  // the user scrolled up
    // One more line makes the content longer; a view that followed the end regardless would leave
    // the top here.
    preview->update(text + "encore\n", "", "", "", std::nullopt);
    pump_for(std::chrono::milliseconds(200));
    EXPECT_LT(adjustment->get_value(), 1.0);
    EXPECT_FALSE(_should_follow_end(*preview->raw_scrolled));
    preview->hide();
    test_application()->remove_window(*preview);
    delete preview;
}

}  // namespace
}  // namespace ostrane
