// The editor window as a person meets it: the widget tree and its first state, one main window per process, the
// header picture with its pulse, copy and quit, and a screenshot that shows the header and the rows drawn.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "buildWindows/bundle/resource_layout.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "support/data_dir_sandbox.hpp"

namespace ostrane {
namespace {

using test_support::pump_for;
using test_support::pump_pending;
using test_support::pump_until;
using test_support::shared_window;
using test_support::shown_entete_height;

// Anything that is neither a label nor a button gives "?", and so does a null pointer, since a
// dynamic_cast of null is null. That matches no expected text, so a widget of the wrong kind shows
// up as a failed comparison.
std::string label_of(Gtk::Widget* widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(widget)) return label->get_text();
    if (auto* button = dynamic_cast<Gtk::Button*>(widget)) return button->get_label();
    return "?";
}

bool has_class(Gtk::Widget* widget, const char* style_class) {
    return widget->get_style_context()->has_class(style_class);
}

// The x of a widget in the window, for left-to-right order.
int x_in_window(Gtk::Widget& widget, Gtk::Window& window) {
    // The translation fails and stores nothing when a widget is not realized, so the zeros stay.
    // Two such widgets would both give 0 and a strict left-to-right comparison would fail, which
    // is why callers wait for the widgets to be mapped first.
    int x = 0;
    int y = 0;
    widget.translate_coordinates(window, 0, 0, x, y);
    return x;
}

TEST(EditorWindowTest, BuildsTheWidgetTreeInItsFirstState) {
    // Seen while the engine still loads.
    test_support::HeldEngineBuilder held;
    // A window of its own, because the shared one may already be past its first state. The held
    // builder is declared before it and so outlives it: the engine stays held for as long as this
    // window exists.
    auto owned = std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(test_support::test_application()));
    CamborinWindow& window = *owned;
    window.show_all();
    pump_until([&] { return window.get_mapped(); });
    // The first start-up message is expected in three places while the engine is held: at the end
    // of the editor's text, in the stage detail and on the status line.
    const std::string loading(STARTUP_ENGINE_MESSAGES[0]);
    EXPECT_EQ(window.get_title(), "Ostrane");
    EXPECT_TRUE(has_class(&window, "camborin-window"));
    int width = 0;
    int height = 0;
    window.get_default_size(width, height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(980, 700));

    // Until the engine is ready, nothing can be typed, copied or erased.
    EXPECT_FALSE(window.text_view->get_sensitive());
    EXPECT_FALSE(window.copy_button->get_sensitive());
    EXPECT_FALSE(window.erase_zone_button->get_sensitive());
    EXPECT_EQ(window.buffer->get_text(), "Montage de Ostrane v2.0.0…\n\n" + loading);
    EXPECT_EQ(window.text_view->get_wrap_mode(), Gtk::WRAP_WORD_CHAR);
    EXPECT_EQ(window.text_view->get_bottom_margin(), EDITOR_BOTTOM_BREATHING_SPACE);
    EXPECT_TRUE(window.text_view->get_accepts_tab());

    // Each entry gives a widget, the text it shows and the style class it must carry. A new
    // labelled widget can be covered by adding an entry, provided label_of can read its type.
    const std::vector<std::tuple<Gtk::Widget*, std::string, const char*>> texts = {
        {window.copy_button, "Copier la composition", "camborin-copy"},
        {window.erase_zone_button, "erase zone edtion", "camborin-erase"},
        {window.setup_title_label, "Diagnostic Qdrant local", "camborin-setup-title"},
        {window.setup_retry_button, "Relancer Qdrant", "camborin-setup-secondary"},
        {window.suggestion_hint_label, "Tab pour accepter", "camborin-suggest-hint"},
        {window.removed_title_label, "Mots retirés", "camborin-removed-title"},
        {window.removed_count_label, "0", "camborin-removed-count"},
        {window.runtime_pill, "moteur: chargement…", "camborin-pill"},
        {window.qdrant_pill, "qdrant: en attente", "camborin-pill"},
        {window.learning_stage_detail, loading, "camborin-stage-detail"},
        // The registration is checked as the last step of the build: nothing is registered in the sandbox.
        {window.chromium_install_status, "Non installé · native host absent ou non exécutable", "camborin-footer"},
        {window.chromium_projection_status, "Chromium : aucune cible", "camborin-footer"},
        {window.chromium_projection_send_button, "Insérer dans zone liée", "camborin-copy"},
        {window.status_label, loading, "camborin-footer"},
        {window.removed_footer_button, "Retirés", "camborin-removed-toggle"},
        {window.suggestion_stop_button, "×", "camborin-stop"},
        {window.help_deep_audit_button, "Nettoyage profond", "camborin-help-danger-action"},
        {window.help_reset_button, "Réinitialiser", "camborin-help-danger-reset"},
    };
    // The trace names the entry by its text when a check fails. The null check is an ASSERT
    // because has_class follows the pointer.
    for (const auto& [widget, text, style_class] : texts) {
        SCOPED_TRACE(text);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(label_of(widget), text);
        EXPECT_TRUE(has_class(widget, style_class));
    }
    EXPECT_EQ(window.shortcuts_label->get_text(), CamborinWindowProbe::shortcuts_text());
    EXPECT_EQ(window.suggestion_stop_button->get_tooltip_text(), "Quitter Ostrane");

    // The stage tiles, in order.
    std::vector<std::string> tiles;
    // A tile is an event box without text of its own, so the style class is checked on the tile
    // and the text on its child. Collecting the texts first lets one comparison cover their number
    // and order.
    for (Gtk::EventBox* tile : window.learning_stage_tiles) {
        EXPECT_TRUE(has_class(tile, "camborin-stage-chip"));
        tiles.push_back(label_of(tile->get_child()));
    }
    EXPECT_EQ(tiles, (std::vector<std::string>{"1 · appr.", "2 · guidé", "3 · fluide", "4 · perso", "5 · auto"}));

    // The removed-words header reads, left to right: title, "Nettoyer", "Dérouler", count.
    window.removed_revealer->set_reveal_child(true);
    // Positions mean something once the header is mapped, so the panel is opened and the main loop
    // pumped before comparing. The three comparisons chain, each widget with its right-hand
    // neighbour, and so settle the whole order.
    test_support::pump_until([&] { return window.removed_count_label->get_mapped(); });
    EXPECT_LT(x_in_window(*window.removed_title_label, window), x_in_window(*window.removed_clear_button, window));
    EXPECT_LT(x_in_window(*window.removed_clear_button, window), x_in_window(*window.removed_toggle_button, window));
    EXPECT_LT(x_in_window(*window.removed_toggle_button, window), x_in_window(*window.removed_count_label, window));
    // Has to be closed again here: the loop below expects this revealer, among others, to be
    // closed.
    window.removed_revealer->set_reveal_child(false);

    // Panels hidden until their behaviours reveal them; the help overlay is in no container.
    for (Gtk::Revealer* revealer : {window.setup_revealer, window.setup_help_revealer, window.removed_revealer,
                                    window.removed_content_revealer, window.chromium_projection_revealer,
                                    window.suggestion_overlay_revealer, window.help_overlay_revealer}) {
        // Reads the state asked for, not the progress of the transition, so the closing just above
        // needs no wait.
        EXPECT_FALSE(revealer->get_reveal_child());
    }
    EXPECT_FALSE(window.setup_error_label->get_visible());
    EXPECT_EQ(window.help_overlay_pass->get_parent(), nullptr);
    EXPECT_FALSE(window.help_overlay_pass->get_visible());
    EXPECT_FALSE(window.chromium_projection_send_button->get_sensitive());
    EXPECT_FALSE(window.chromium_target_combo->get_sensitive());
    EXPECT_FALSE(window.proofread_switch->get_active());

    // The theme combo shows the preference; setting it at construction went through the refresh flag.
    EXPECT_EQ(window.help_theme_combo->get_active_id(), "dark");
    EXPECT_FALSE(CamborinWindowProbe::theme_combo_refreshing(window));

    // The proofread underline.
    ASSERT_TRUE(window.proofread_trace_tag);
    EXPECT_EQ(window.proofread_trace_tag->property_name().get_value(), "proofread_trace");
    EXPECT_EQ(window.proofread_trace_tag->property_underline().get_value(), Pango::UNDERLINE_ERROR);

    // Fields read from the environment and from the data folder.
    EXPECT_FALSE(CamborinWindowProbe::debug_input_trace_enabled(window));
    EXPECT_EQ(CamborinWindowProbe::debug_input_trace_path(window),
              test_support::sandbox_root() / "data" / "runtime" / "ostrane_input_trace.log");
    // With nothing set in the environment, the socket is enabled and the laboratory is not. The
    // projection manager is still idle at this point, even with the socket enabled.
    EXPECT_TRUE(window.chromium_projection_socket_enabled);
    EXPECT_FALSE(window.chromium_projection_lab_enabled);
    EXPECT_TRUE(window.skip_shutdown_prune_if_journal_empty);
    EXPECT_EQ(CamborinWindowProbe::projection_panel(window).manager().state(), morlisse::ProjectionState::idle);
    // Takes the window off the application's list before it is destroyed; the next test expects
    // exactly one window there.
    test_support::test_application()->remove_window(window);
}

TEST(EditorWindowTest, ASecondActivationPresentsTheSameWindow) {
    // Fetched before activating, so that a main window already exists. Comparing addresses then
    // proves that the same object is presented, and the window count shows that no second one was
    // added beside it.
    CamborinWindow& first = shared_window();
    auto app = test_support::test_application();
    app->activate();
    pump_pending();
    EXPECT_EQ(app->main_window.get(), &first);
    EXPECT_EQ(app->get_windows().size(), 1U);
    EXPECT_TRUE(first.get_visible());
}

TEST(EditorWindowTest, HeaderShowsItsPictureAndPulsesBackToRest) {
    CamborinWindow& window = shared_window();
    // The holder is null when the header fell back to its labels, and the heights below would then
    // have no picture to measure.
    ASSERT_NE(CamborinWindowProbe::entete_title_holder(window), nullptr);
    EXPECT_EQ(shown_entete_height(window), 34);

    CamborinWindowProbe::pulse_entete_learning(window);
    EXPECT_EQ(shown_entete_height(window), 40);
    ASSERT_TRUE(CamborinWindowProbe::entete_pulse_source(window).pending());
    // The result is dropped on purpose: this lets the first pulse come back to 34, or run for 500
    // ms, before the second one starts. The checks that follow hold in either case.
    pump_until([&] { return shown_entete_height(window) == 34; }, std::chrono::milliseconds(500));
    // A second learned gesture starts the pulse over.
    CamborinWindowProbe::pulse_entete_learning(window);
    EXPECT_EQ(shown_entete_height(window), 40);
    // Waits for the source to end instead of for the height, since 34 shown while the source is
    // still pending would not be the end of the pulse. The shown and the stored height must then
    // agree.
    EXPECT_TRUE(pump_until([&] { return !CamborinWindowProbe::entete_pulse_source(window).pending(); },
                           std::chrono::seconds(2)));
    EXPECT_EQ(shown_entete_height(window), 34);
    EXPECT_EQ(CamborinWindowProbe::entete_title_height(window), 34);

    // Rebuilding at a given height, and the width limit.
    EXPECT_TRUE(CamborinWindowProbe::set_entete_title_height(window, 72));
    EXPECT_EQ(shown_entete_height(window), 72);
    // Puts the resting height back, because later tests use the same shared window.
    EXPECT_TRUE(CamborinWindowProbe::set_entete_title_height(window, 34));
    // Asks for a height of 400 with a width limit of 520. The picture is more than 1.3 times as
    // wide as it is high (520 / 400), so the width is what limits it and the height comes out
    // below 400.
    Gtk::Image* wide = CamborinWindowProbe::build_entete_image(window, 400, 520);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->get_pixbuf()->get_width(), 520);
    EXPECT_LT(wide->get_pixbuf()->get_height(), 400);
    Gtk::Image* logo = CamborinWindowProbe::build_logo_image(window, 52);
    ASSERT_NE(logo, nullptr);
    // The larger side has to be 52, whichever way the logo is oriented.
    EXPECT_EQ(std::max(logo->get_pixbuf()->get_width(), logo->get_pixbuf()->get_height()), 52);
    // Neither image was put into a container that would own it, so both are deleted here.
    delete wide;
    delete logo;
}

TEST(EditorWindowTest, WithoutPicturesTheHeaderShowsItsTwoLabels) {
    morlisse::test_support::DataDirSandbox empty_tree;
    // The resource layout is shared by the whole process, so the current one is kept and put back
    // at the end. The empty tree must be in place before the window is built, and stay there for
    // the logo request further down.
    const ResourceLayout saved = running_resource_layout();
    use_resource_layout({std::nullopt, empty_tree.root()});
    auto window = std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(test_support::test_application()));

    EXPECT_EQ(CamborinWindowProbe::entete_title_holder(*window), nullptr);
    // With no picture the custom title is a box of two labels. Each cast is asserted before its
    // result is used, so a header of another shape stops the test instead of crashing it.
    auto* header = dynamic_cast<Gtk::HeaderBar*>(window->get_titlebar());
    ASSERT_NE(header, nullptr);
    auto* titles = dynamic_cast<Gtk::Box*>(header->get_custom_title());
    ASSERT_NE(titles, nullptr);
    std::vector<std::string> texts;
    for (Gtk::Widget* child : titles->get_children()) texts.push_back(label_of(child));
    EXPECT_EQ(texts, (std::vector<std::string>{"Ostrane", "saisie brute corrigee en temps reel"}));
    // A learned gesture changes nothing, and no logo stands in the setup panel.
    CamborinWindowProbe::pulse_entete_learning(*window);
    // With no picture to resize, the pulse starts no timer, the height change reports false and
    // the logo builder returns null. Callers therefore have to accept a null logo.
    EXPECT_FALSE(CamborinWindowProbe::entete_pulse_source(*window).pending());
    EXPECT_FALSE(CamborinWindowProbe::set_entete_title_height(*window, 40));
    EXPECT_EQ(CamborinWindowProbe::build_logo_image(*window, 52), nullptr);
    use_resource_layout(saved);
    test_support::test_application()->remove_window(*window);
}

TEST(EditorWindowTest, CopyPutsTheWholeTextOnTheClipboardAndSaysSoForAWhile) {
    CamborinWindow& window = test_support::ready_window();
    auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);

    // The first text has apostrophes, accents and a line break, which must all survive the copy.
    // The empty one comes second to show that copying nothing still replaces the earlier text and
    // still changes the button's label.
    for (const std::string text : {"Ce n'est qu'un début,\nl'été vient.", ""}) {
        window.buffer->set_text(text);
        window.copy_button->clicked();
        EXPECT_EQ(clipboard->wait_for_text(), text);
        EXPECT_EQ(window.copy_button->get_label(), "Copié");
    }
    // The text view is the window's focus widget again (whether the window itself has the display's focus depends
    // on a window manager, which Xvfb has not).
    EXPECT_TRUE(window.text_view->is_focus());

    // A second click within the delay starts the delay over: one pending reset, a new one.
    MainLoopSource& reset = CamborinWindowProbe::copy_reset_source(window);
    // The id is copied while reset stays a reference to the window's own source, so reset.id()
    // below gives the new timer and first still names the old one. GLib does not give out 0 as a
    // source id, so 0 would mean that nothing was scheduled.
    const guint first = reset.id();
    ASSERT_NE(first, 0U);
    window.copy_button->clicked();
    EXPECT_NE(reset.id(), first);
    // The old timer must be gone from the default main context, not just forgotten by the window.
    // Left running, it would put the label back too early, counted from the first click.
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, first), nullptr);
    EXPECT_NE(g_main_context_find_source_by_id(nullptr, reset.id()), nullptr);

    // Calls the timer's function directly instead of waiting out the delay. False is what tells
    // GLib to drop a timeout, and the source must no longer count as pending afterwards.
    EXPECT_FALSE(CamborinWindowProbe::reset_copy_button(window));
    EXPECT_EQ(window.copy_button->get_label(), "Copier la composition");
    EXPECT_FALSE(reset.pending());

    window.buffer->set_text("");
}

TEST(EditorWindowTest, QuitButtonClosesTheWindowLikeTheTitleBar) {
    auto app = test_support::test_application();
    // A window of its own, since closing the shared one would take it away from the tests that
    // still use it.
    auto window = std::make_unique<CamborinWindow>(Glib::RefPtr<Gtk::Application>(app));
    window->show_all();
    pump_until([&] { return window->get_mapped(); });
    // Counted here and compared as a difference, so the result does not depend on whether the
    // shared window exists already.
    const std::size_t windows_before = app->get_windows().size();

    window->suggestion_stop_button->clicked();
    pump_until([&] { return !window->get_visible(); });
    EXPECT_FALSE(window->get_visible());
    // Hidden, it no longer keeps the application running.
    EXPECT_EQ(app->get_windows().size(), windows_before - 1);
}

// ---- Screenshot ---------------------------------------------------------------------------------------------------

struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Position in the window's coordinates, with the allocated size. The pixel readers below use these
// values directly as picture coordinates, so the screenshot must have the window's origin and one
// pixel per unit.
Region region_of(Gtk::Widget& widget, Gtk::Window& window) {
    Region region;
    widget.translate_coordinates(window, 0, 0, region.x, region.y);
    region.width = widget.get_allocated_width();
    region.height = widget.get_allocated_height();
    return region;
}

// Colours of the region's pixels.
std::set<std::uint32_t> colours_in(const Glib::RefPtr<Gdk::Pixbuf>& shot, const Region& region) {
    std::set<std::uint32_t> colours;
    const int channels = shot->get_n_channels();
    const guint8* pixels = shot->get_pixels();
    // Both loops are cut to the picture's bounds: a region with y = -5 and height 30 reads rows 0
    // to 24. A region wholly outside the picture gives an empty set and reads no memory beyond it.
    for (int y = std::max(0, region.y); y < std::min(shot->get_height(), region.y + region.height); ++y) {
        for (int x = std::max(0, region.x); x < std::min(shot->get_width(), region.x + region.width); ++x) {
            // Rows are stepped by the rowstride, which can be larger than width times channels
            // because of padding. The channel count steps over an alpha byte if there is one.
            const guint8* p = pixels + y * shot->get_rowstride() + x * channels;
            // Packs red, green and blue into one number, so 0x12, 0x34, 0x56 becomes 0x123456.
            // Alpha is left out, so pixels that differ just in alpha count as one colour.
            colours.insert((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
        }
    }
    return colours;
}

// Pixels of the header picture's teal (the text and the mark), not of any theme colour of a plain header.
int teal_pixels_in(const Glib::RefPtr<Gdk::Pixbuf>& shot, const Region& region) {
    // The count runs over the set of distinct colours, so a shade counts once however many pixels
    // have it. The threshold used by the caller is therefore a number of shades, not an area.
    int count = 0;
    for (std::uint32_t colour : colours_in(shot, region)) {
        // Converted to int because g - r can be negative; in unsigned arithmetic it would wrap to
        // a huge value and pass the last test below.
        const int r = int(colour >> 16);
        const int g = int((colour >> 8) & 0xFF);
        const int b = int(colour & 0xFF);
        // For example (40, 160, 150) counts, as green leads red by 120, while the grey (128, 128,
        // 128) fails both on its red and on the lead of 0.
        if (g > 120 && b > 110 && r < 110 && g - r > 60) ++count;
    }
    return count;
}

TEST(EditorWindowScreenshotTest, HeaderAndRowsAreDrawn) {
    CamborinWindow& window = shared_window();
    window.present();
    pump_for(std::chrono::milliseconds(400));  // first frames, revealer transitions settle

    const Glib::RefPtr<Gdk::Pixbuf> shot = test_support::save_screenshot(window, "ostrane_window.png");

    Gtk::Widget* header = window.get_titlebar();
    ASSERT_NE(header, nullptr);
    const Region header_region = region_of(*header, window);
    // The picture rests at a height of 34, so a header of 30 or less could not hold it.
    EXPECT_GT(header_region.height, 30);
    // Teal shades tell the picture from a header with plain labels, and the total number of
    // colours below tells it from a nearly flat area.
    EXPECT_GT(teal_pixels_in(shot, header_region), 20) << "the header picture is not drawn";
    EXPECT_GT(colours_in(shot, header_region).size(), 40U);

    // Each row shows text or frames: many colours, not a flat background.
    struct Row {
        const char* name;
        Gtk::Widget* widget;
    };
    const std::vector<Row> rows = {
        {"editor frame", window.editor_overlay},
        {"runtime row", window.runtime_row},
        {"integration row", window.chromium_integration_row},
        {"status line", window.status_label},
        {"shortcuts", window.shortcuts_label},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Region region = region_of(*row.widget, window);
        // The size is checked first, so that a collapsed row is reported as such; without it, the
        // colour count would fail with no hint of the cause.
        EXPECT_GT(region.width, 0);
        EXPECT_GT(region.height, 0);
        // A flat background would give a single colour, while drawn text or frames add shades of
        // their own.
        EXPECT_GT(colours_in(shot, region).size(), 5U);
    }
}

}  // namespace
}  // namespace ostrane
