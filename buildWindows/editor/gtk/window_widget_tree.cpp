// The window's widget tree, top to bottom, with every label, tooltip, style class, first state and signal.
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

namespace {

// Returns the same pointer with its own type, so a widget can be created, styled and stored in one
// expression. Classes add up: a second call keeps the first one's class.
template <typename W>
W* styled(W* widget, const char* style_class) {
    widget->get_style_context()->add_class(style_class);
    return widget;
}

// The label is managed: the container it is packed into takes charge of its lifetime. A null class
// adds none, and xalign places the text from 0.0 at the left to 1.0 at the right.
Gtk::Label* make_label(const Glib::ustring& text, const char* style_class, float xalign) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    if (style_class != nullptr) styled(label, style_class);
    label->set_xalign(xalign);
    return label;
}

// A label that wraps at words, then inside words, up to `width_chars` characters wide.
Gtk::Label* make_wrapping_label(const Glib::ustring& text, const char* style_class, int width_chars) {
    auto* label = make_label(text, style_class, 0.0F);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // Without this cap the label's natural width would be that of its whole text on one line, and
    // a long message could widen the window.
    label->set_max_width_chars(width_chars);
    return label;
}

// The button comes back enabled and unconnected; its callers set the handler and, where needed,
// the first sensitivity. With a null class, as for "Nettoyer", it keeps the look of the general
// stylesheet.
Gtk::Button* make_button(const Glib::ustring& text, const char* style_class) {
    auto* button = Gtk::make_managed<Gtk::Button>(text);
    if (style_class != nullptr) styled(button, style_class);
    return button;
}

// Spacing is the gap in pixels between neighbours only; the outer edge gets none. How children
// share spare room is decided at each pack call, by its expand and fill arguments.
Gtk::Box* make_box(Gtk::Orientation orientation, int spacing) {
    return Gtk::make_managed<Gtk::Box>(orientation, spacing);
}

// Starts closed, so a panel built with it stays out of sight until other code calls
// set_reveal_child(true). The child remains in the tree meanwhile, and its labels can be updated
// while closed.
Gtk::Revealer* make_revealer(Gtk::RevealerTransitionType transition) {
    auto* revealer = Gtk::make_managed<Gtk::Revealer>();
    revealer->set_transition_type(transition);
    revealer->set_reveal_child(false);
    return revealer;
}

// The frame's own shadow is turned off so that the border comes from the style class. A frame
// holds a single child, which is why the cards with several parts put a box inside it.
Gtk::Frame* make_card(const char* style_class) {
    auto* frame = Gtk::make_managed<Gtk::Frame>();
    frame->set_shadow_type(Gtk::SHADOW_NONE);
    styled(frame, style_class);
    return frame;
}

constexpr auto H = Gtk::ORIENTATION_HORIZONTAL;
constexpr auto V = Gtk::ORIENTATION_VERTICAL;

}  // namespace

// Each builder packs its row at the start of the shell, so the order of the calls is the order on
// screen. The header goes to the title bar instead, and the help overlay is built without being
// packed into the shell.
void CamborinWindow::_build_ui() {
    _build_header_bar();

    // ---- Content -------------------------------------------------------------------------------------------------
    auto* outer = make_box(V, 0);
    outer->property_margin() = 18;
    auto* shell = styled(make_box(V, 8), "camborin-shell");
    shell->set_hexpand(true);
    shell->set_vexpand(true);
    outer->pack_start(*shell, true, true, 0);
    add(*outer);

    _build_setup_panel(shell);
    _build_suggestion_row(shell);
    _build_editor(shell);
    _build_removed_panel(shell);
    _build_runtime_row(shell);
    _build_browser_row(shell);
    _build_projection_row(shell);
    _build_footer(shell);
    _build_help_overlay();

    // Comes last because the browser row's status label and buttons must exist before their state
    // can be refreshed.
    _refresh_chromium_install_status();
}

// The header bar: the title picture, the copy and erase buttons.
void CamborinWindow::_build_header_bar() {
    auto* header = styled(Gtk::make_managed<Gtk::HeaderBar>(), "camborin-headerbar");
    header->set_show_close_button(true);
    // A header bar passes its own title to the window it heads: it carries the window's title along, under the
    // custom title that is shown.
    header->set_title(get_title());
    // A null title selects the two text labels instead, so the header has a visible title in both
    // cases.
    if (Gtk::Box* title = _pictures.build_title()) {
        header->set_custom_title(*title);
    } else {
        auto* titles = make_box(V, 2);
        titles->pack_start(*make_label("Ostrane", "camborin-title", 0.5F), false, false, 0);
        titles->pack_start(*make_label("saisie brute corrigee en temps reel", "camborin-subtitle", 0.5F), false,
                           false, 0);
        header->set_custom_title(*titles);
    }
    copy_button = make_button("Copier la composition", "camborin-copy");
    // Disabled at first, like the erase button: other code has to enable them once there is
    // something to act on.
    copy_button->set_sensitive(false);
    copy_button->signal_clicked().connect(sigc::mem_fun(*this, &CamborinWindow::on_copy_clicked));
    header->pack_end(*copy_button);
    erase_zone_button = make_button("erase zone edtion", "camborin-erase");
    erase_zone_button->set_sensitive(false);
    erase_zone_button->signal_clicked().connect(sigc::mem_fun(*this, &CamborinWindow::on_erase_zone_clicked));
    header->pack_start(*erase_zone_button);
    // GTK expects a custom title bar to be set before the window is realized, so this belongs to
    // the construction phase and not to a later refresh.
    set_titlebar(*header);
}

// 1. The Qdrant setup panel.
void CamborinWindow::_build_setup_panel(Gtk::Box* shell) {
    // The whole panel sits in one revealer, and the troubleshooting text in a second one inside
    // it. The help can thus open and close on its own, but is seen only while the outer revealer
    // is open.
    setup_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    auto* setup_wrap = styled(make_box(V, 10), "camborin-setup-wrap");
    auto* setup_title_row = make_box(H, 8);
    setup_title_label = make_label(std::string(QDRANT_SETUP_TITLE), "camborin-setup-title", 0.0F);
    setup_title_label->set_hexpand(true);
    setup_title_row->pack_start(*setup_title_label, true, true, 0);
    // The logo is optional: with a null picture the title simply takes the full row.
    if (Gtk::Image* logo = _pictures.logo_image(52)) setup_title_row->pack_end(*logo, false, false, 0);
    setup_wrap->pack_start(*setup_title_row, false, false, 0);
    setup_text_label = make_wrapping_label("", "camborin-setup-text", 72);
    setup_wrap->pack_start(*setup_text_label, false, false, 0);
    setup_error_label = make_wrapping_label("", "camborin-setup-error", 72);
    // Keeps a show_all() on the window from bringing up this empty label. Code that reports an
    // error must therefore call show() on the label itself, besides setting its text.
    setup_error_label->set_no_show_all(true);
    setup_error_label->hide();
    setup_wrap->pack_start(*setup_error_label, false, false, 0);
    auto* setup_buttons = make_box(H, 8);
    setup_retry_button = make_button("Relancer Qdrant", "camborin-setup-secondary");
    setup_retry_button->set_tooltip_text("Tente de démarrer Qdrant natif puis revérifie son état.");
    setup_retry_button->signal_clicked().connect(sigc::mem_fun(*this, &CamborinWindow::on_setup_retry_clicked));
    setup_help_button = make_button("Dépannage", "camborin-setup-secondary");
    setup_help_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_setup_toggle_help_clicked));
    setup_buttons->pack_start(*setup_retry_button, false, false, 0);
    setup_buttons->pack_start(*setup_help_button, false, false, 0);
    setup_wrap->pack_start(*setup_buttons, false, false, 0);
    setup_help_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    setup_help_label = make_wrapping_label("", "camborin-setup-text", 72);
    // The text and help labels are created empty; their wording has to be set before the panel is
    // revealed, or it opens with blank lines.
    setup_help_revealer->add(*setup_help_label);
    setup_wrap->pack_start(*setup_help_revealer, false, false, 0);
    setup_revealer->add(*setup_wrap);
    shell->pack_start(*setup_revealer, false, false, 0);
}

// 2. The suggestion bubble row.
void CamborinWindow::_build_suggestion_row(Gtk::Box* shell) {
    suggestion_overlay_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_CROSSFADE);
    // The fade takes 760 ms, so after a request to close, the bubble can remain partly visible for
    // that time.
    suggestion_overlay_revealer->set_transition_duration(760);
    suggestion_overlay_revealer->set_halign(Gtk::ALIGN_FILL);
    suggestion_overlay_revealer->set_valign(Gtk::ALIGN_CENTER);
    // A label has no window of its own to receive input, so the event box around both labels is
    // what catches the wheel and the clicks.
    suggestion_event_box = styled(Gtk::make_managed<Gtk::EventBox>(), "camborin-suggest-box");
    suggestion_event_box->set_halign(Gtk::ALIGN_FILL);
    suggestion_event_box->set_margin_start(6);
    suggestion_event_box->set_margin_end(6);
    // GDK delivers only the event types in a widget's mask; without these bits the two handlers
    // below might not be called.
    suggestion_event_box->add_events(Gdk::SCROLL_MASK | Gdk::BUTTON_PRESS_MASK);
    // The false argument connects the handler ahead of the default one, and a true result stops
    // the event there. The other event handlers in the editor and projection rows are connected
    // the same way.
    suggestion_event_box->signal_scroll_event().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_suggestion_scroll), false);
    suggestion_event_box->signal_button_press_event().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_suggestion_box_pressed), false);
    auto* suggestion_column = make_box(V, 1);
    suggestion_label = make_label("", "camborin-suggest", 0.0F);
    // With markup on, text given through set_label() is parsed as Pango markup. A literal
    // ampersand or less-than sign in a suggested word must be escaped first, or parsing fails.
    suggestion_label->set_use_markup(true);
    suggestion_label->set_line_wrap(false);
    // Together with the 34-character limit below, this shortens a long suggestion at its end,
    // where wrapping would change the row's height and move the editor under the user's hands.
    suggestion_label->set_ellipsize(Pango::ELLIPSIZE_END);
    suggestion_label->set_max_width_chars(34);
    suggestion_hint_label = make_label("Tab pour accepter", "camborin-suggest-hint", 0.0F);
    suggestion_hint_label->set_line_wrap(false);
    suggestion_column->pack_start(*suggestion_label, false, false, 0);
    suggestion_column->pack_start(*suggestion_hint_label, false, false, 0);
    suggestion_event_box->add(*suggestion_column);
    suggestion_overlay_revealer->add(*suggestion_event_box);
    // The row starts both hidden and unrevealed: a suggestion appears only when the revealer is
    // visible and its child is revealed.
    suggestion_overlay_revealer->hide();
    shell->pack_start(*suggestion_overlay_revealer, false, false, 0);
}

// 3. The editor.
void CamborinWindow::_build_editor(Gtk::Box* shell) {
    // The nesting is frame, overlay, scrolled window, text view. The overlay lies outside the
    // scrolled window, so whatever is laid over the text stays in place while the text scrolls.
    auto* editor_frame = make_card("camborin-editor-wrap");
    editor_frame->set_hexpand(true);
    editor_frame->set_vexpand(true);
    editor_overlay = Gtk::make_managed<Gtk::Overlay>();
    editor_overlay->set_hexpand(true);
    editor_overlay->set_vexpand(true);
    auto* editor_scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No horizontal scrolling, so lines wrap at the view's width. The vertical bar is permanent
    // and, with overlay scrolling off, has its own space: the text does not rewrap when it grows
    // past one page.
    editor_scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
    editor_scroll->set_overlay_scrolling(false);
    editor_scroll->set_hexpand(true);
    editor_scroll->set_vexpand(true);
    text_view = styled(Gtk::make_managed<Gtk::TextView>(), "camborin-editor");
    text_view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    text_view->set_pixels_above_lines(2);
    text_view->set_pixels_below_lines(3);
    text_view->set_left_margin(18);
    text_view->set_right_margin(18);
    text_view->set_top_margin(18);
    // The room under the last line lets it be scrolled up from the lower edge of the view.
    text_view->set_bottom_margin(EDITOR_BOTTOM_BREATHING_SPACE);
    // Tab is left to the view rather than moving the focus. on_key_press is connected before the
    // default handler, so it sees the key first and can use it before a tab is inserted.
    text_view->set_accepts_tab(true);
    text_view->set_editable(true);
    text_view->set_cursor_visible(true);
    // No typing is possible until other code makes the view sensitive, although it is already
    // marked editable.
    text_view->set_sensitive(false);
    text_view->signal_key_press_event().connect(sigc::mem_fun(*this, &CamborinWindow::on_key_press), false);
    text_view->signal_button_release_event().connect(sigc::mem_fun(*this, &CamborinWindow::on_pointer_release),
                                                     false);
    text_view->add_events(Gdk::SCROLL_MASK);
    text_view->signal_scroll_event().connect(sigc::mem_fun(*this, &CamborinWindow::on_editor_scroll), false);
    // The buffer is the one the view created. Its signals also fire for changes made by the
    // program: set_text() in _apply_snapshot reaches on_buffer_changed too, which is why such
    // writes are marked with _buffer_update.
    buffer = text_view->get_buffer();
    buffer->signal_mark_set().connect(sigc::mem_fun(*this, &CamborinWindow::on_mark_set));
    buffer->signal_changed().connect(sigc::mem_fun(*this, &CamborinWindow::on_buffer_changed));
    // These two signals bracket one edit by the user. Pasting over a selection, for example,
    // deletes and then inserts, giving two changed signals inside a single begin and end pair.
    buffer->signal_begin_user_action().connect(sigc::mem_fun(*this, &CamborinWindow::on_begin_user_action));
    buffer->signal_end_user_action().connect(sigc::mem_fun(*this, &CamborinWindow::on_end_user_action));
    // A tag name must be unique in its buffer, so this creation must run once per buffer. The tag
    // shows nothing until it is applied to a range.
    proofread_trace_tag = buffer->create_tag("proofread_trace");
    proofread_trace_tag->property_underline() = Pango::UNDERLINE_ERROR;
    Gdk::RGBA underline;
    underline.set_rgba(0.95, 0.35, 0.35, 1.0);
    // The property is set by name through GObject, whose argument list must end with nullptr. The
    // colour is copied during the call, so the local variable may go out of scope.
    g_object_set(proofread_trace_tag->gobj(), "underline-rgba", underline.gobj(), nullptr);
    editor_scroll->add(*text_view);
    editor_overlay->add(*editor_scroll);
    editor_frame->add(*editor_overlay);
    shell->pack_start(*editor_frame, true, true, 0);
}

// 4. The removed-words panel.
void CamborinWindow::_build_removed_panel(Gtk::Box* shell) {
    // The outer revealer shows or hides the whole panel, the inner one only the list of words. The
    // header with its count can thus stay visible while the list is folded.
    removed_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    auto* removed_wrap = styled(make_box(V, 8), "camborin-removed-wrap");
    auto* removed_header = make_box(H, 6);
    removed_title_label = make_label("Mots retirés", "camborin-removed-title", 0.0F);
    removed_title_label->set_hexpand(true);
    removed_header->pack_start(*removed_title_label, true, true, 0);
    removed_count_label = make_label("0", "camborin-removed-count", 1.0F);
    removed_toggle_button = make_button("Dérouler", "camborin-removed-toggle");
    removed_toggle_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_toggle_removed_clicked));
    removed_clear_button = make_button("Nettoyer", nullptr);
    removed_clear_button->signal_clicked().connect(sigc::mem_fun(*this, &CamborinWindow::on_clear_removed_clicked));
    // From the right end: the count, then "Dérouler", then "Nettoyer".
    removed_header->pack_end(*removed_count_label, false, false, 0);
    removed_header->pack_end(*removed_toggle_button, false, false, 0);
    removed_header->pack_end(*removed_clear_button, false, false, 0);
    removed_wrap->pack_start(*removed_header, false, false, 0);
    removed_content_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    auto* removed_scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    removed_scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    removed_scroll->set_hexpand(true);
    removed_scroll->set_min_content_height(64);
    // The list is between 64 and 82 pixels high and scrolls beyond that. GTK refuses a maximum
    // below the minimum already set, so the two values must be changed together.
    removed_scroll->set_max_content_height(82);
    removed_flow = Gtk::make_managed<Gtk::FlowBox>();
    // The words cannot be selected as items of the list. Up to ten stand on a line, fewer when the
    // width does not allow it.
    removed_flow->set_selection_mode(Gtk::SELECTION_NONE);
    removed_flow->set_max_children_per_line(10);
    removed_flow->set_row_spacing(6);
    removed_flow->set_column_spacing(6);
    removed_scroll->add(*removed_flow);
    removed_content_revealer->add(*removed_scroll);
    removed_wrap->pack_start(*removed_content_revealer, false, false, 0);
    removed_revealer->add(*removed_wrap);
    shell->pack_start(*removed_revealer, false, false, 0);
}

// 5. The runtime row with the learning-stage panel.
void CamborinWindow::_build_runtime_row(Gtk::Box* shell) {
    // The two pills are packed from the left and the stage panel from the right, so spare width
    // falls between them.
    runtime_row = make_box(H, 8);
    // This pill is a button without relief, so it looks like its neighbour but can be clicked; the
    // qdrant pill is a plain label.
    runtime_pill = make_button("moteur: attente", "camborin-pill");
    runtime_pill->set_relief(Gtk::RELIEF_NONE);
    runtime_pill->signal_clicked().connect(sigc::mem_fun(*this, &CamborinWindow::on_runtime_pill_clicked));
    qdrant_pill = make_label("qdrant: en attente", "camborin-pill", 0.5F);
    runtime_row->pack_start(*runtime_pill, false, false, 0);
    runtime_row->pack_start(*qdrant_pill, false, false, 0);
    learning_stage_panel = styled(make_box(V, 4), "camborin-stage-panel");
    learning_stage_row = styled(make_box(H, 6), "camborin-stage-row");
    for (const char* text : {"1 · appr.", "2 · guidé", "3 · fluide", "4 · perso", "5 · auto"}) {
        auto* tile = styled(Gtk::make_managed<Gtk::EventBox>(), "camborin-stage-chip");
        // With a visible window of its own, the tile has a surface on which the background of its
        // style class can be drawn.
        tile->set_visible_window(true);
        tile->set_hexpand(true);
        auto* tile_label = make_label(text, nullptr, 0.5F);
        tile_label->set_halign(Gtk::ALIGN_CENTER);
        tile_label->set_hexpand(true);
        tile->add(*tile_label);
        learning_stage_row->pack_start(*tile, true, true, 0);
        // Tiles are stored in the order shown, so index i is stage i + 1: "4 · perso" is at index
        // 3. Running this builder twice would append five more and break that correspondence.
        learning_stage_tiles.push_back(tile);
    }
    learning_stage_panel->pack_start(*learning_stage_row, false, false, 0);
    learning_stage_detail = make_wrapping_label("phase 1 · 0/8 observations", "camborin-stage-detail", 38);
    // Overrides the left alignment given by the helper. xalign moves the block of text to the
    // right edge, while the justification below aligns its wrapped lines with one another.
    learning_stage_detail->set_xalign(1.0F);
    learning_stage_detail->set_justify(Gtk::JUSTIFY_RIGHT);
    learning_stage_panel->pack_start(*learning_stage_detail, false, false, 0);
    runtime_row->pack_end(*learning_stage_panel, false, false, 0);
    shell->pack_start(*runtime_row, false, false, 0);
}

// 6. The browser integration row.
void CamborinWindow::_build_browser_row(Gtk::Box* shell) {
    chromium_integration_row = styled(make_box(H, 8), "camborin-help");
    chromium_integration_row->pack_start(*make_label("Intégration Chromium", "camborin-help-title", 0.5F), false,
                                         false, 0);
    chromium_install_status = make_label("Vérification…", "camborin-footer", 0.0F);
    // The status takes all the spare width and so pushes both buttons to the right edge, whatever
    // the length of its text.
    chromium_install_status->set_hexpand(true);
    chromium_integration_row->pack_start(*chromium_install_status, true, true, 0);
    chromium_install_button = make_button("Installer", "camborin-copy");
    chromium_install_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_chromium_install_clicked));
    chromium_integration_row->pack_start(*chromium_install_button, false, false, 0);
    chromium_verify_button = make_button("Vérifier", "camborin-setup-secondary");
    chromium_verify_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_chromium_verify_clicked));
    chromium_integration_row->pack_start(*chromium_verify_button, false, false, 0);
    shell->pack_start(*chromium_integration_row, false, false, 0);
}

// 7. The projection row.
void CamborinWindow::_build_projection_row(Gtk::Box* shell) {
    // The row is complete but closed, with its button and combo disabled: revealing it is not
    // enough to make it usable, each control has to be enabled as well.
    chromium_projection_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    auto* projection_row = make_box(H, 8);
    chromium_projection_status = make_label("Chromium : aucune cible", "camborin-footer", 0.0F);
    chromium_projection_status->set_hexpand(true);
    projection_row->pack_start(*chromium_projection_status, true, true, 0);
    chromium_projection_send_button = make_button("Insérer dans zone liée", "camborin-copy");
    chromium_projection_send_button->set_tooltip_text(
        "Clic : insérer la sélection ou la composition. Alt+clic ou Alt+Enter: insérer puis lancer la requête.");
    // A button made from text holds a label, but the cast is checked before use. The present
    // caption has 22 characters, so a width of 23 fits it, and a shorter caption will not shrink
    // the button.
    if (auto* send_label = dynamic_cast<Gtk::Label*>(chromium_projection_send_button->get_child())) {
        send_label->set_width_chars(23);
        send_label->set_xalign(0.5F);
    }
    chromium_projection_send_button->set_sensitive(false);
    // The press comes before clicked and carries the modifier keys, which clicked does not, so
    // this is where Alt can be seen. Activation from the keyboard gives clicked without a button
    // press.
    chromium_projection_send_button->signal_button_press_event().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_chromium_projection_send_pressed), false);
    chromium_projection_send_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_chromium_projection_send_clicked));
    projection_row->pack_start(*chromium_projection_send_button, false, false, 0);
    chromium_target_combo = styled(Gtk::make_managed<Gtk::ComboBoxText>(), "camborin-target-combo");
    chromium_target_combo->set_sensitive(false);
    chromium_target_combo->set_tooltip_text("Zone navigateur active");
    // This signal fires for changes made by the program too: filling the combo or selecting an
    // entry from code also reaches the handler.
    chromium_target_combo->signal_changed().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_chromium_target_changed));
    projection_row->pack_start(*chromium_target_combo, false, false, 0);
    chromium_projection_revealer->add(*projection_row);
    shell->pack_start(*chromium_projection_revealer, false, false, 0);
}

// 8. The footer.
void CamborinWindow::_build_footer(Gtk::Box* shell) {
    auto* footer = make_box(V, 4);
    auto* footer_row = make_box(H, 10);
    status_label = make_label("Initialisation…", "camborin-footer", 0.0F);
    status_label->set_hexpand(true);
    // A long reason (the name of a learning file set aside, with its copy's) wraps inside the footer's width, on
    // three lines at most, and is shortened beyond them: the window keeps its width.
    status_label->set_line_wrap(true);
    status_label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // The line limit takes effect only with both wrapping and ellipsizing on; removing either one
    // would let it lapse.
    status_label->set_lines(3);
    status_label->set_ellipsize(Pango::ELLIPSIZE_END);
    footer_row->pack_start(*status_label, true, true, 0);
    auto* controls = make_box(H, 8);
    removed_footer_button = make_button("Retirés", "camborin-removed-toggle");
    removed_footer_button->set_tooltip_text(
        "Mots retirés par votre Ostrane lors de son assistance correcteur de frappe.");
    // Shares its handler with the toggle in the panel's header, so that handler must not assume
    // which of the two buttons was pressed.
    removed_footer_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_toggle_removed_clicked));
    proofread_switch = styled(Gtk::make_managed<Gtk::Switch>(), "camborin-switch");
    proofread_switch->set_active(false);
    proofread_switch->set_valign(Gtk::ALIGN_CENTER);
    proofread_switch->set_tooltip_text(
        "Trace orthographique : souligne les formes non lexicales avec correction plausible.");
    // Connected after the first state is set, so that setting raises no call. Later the handler
    // runs on every change of the property, from a click or from code.
    proofread_switch->property_active().signal_changed().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_proofread_switch_changed));
    suggestion_stop_button = make_button("×", "camborin-stop");
    suggestion_stop_button->set_tooltip_text("Quitter Ostrane");
    suggestion_stop_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_suggestion_stop_clicked));
    controls->pack_start(*removed_footer_button, false, false, 0);
    controls->pack_start(*proofread_switch, false, false, 0);
    controls->pack_start(*suggestion_stop_button, false, false, 0);
    footer_row->pack_end(*controls, false, false, 0);
    footer->pack_start(*footer_row, false, false, 0);
    // The text is read once, here. If the shortcuts change later, this label has to be given the
    // new text.
    shortcuts_label = make_wrapping_label(_shortcuts_text(), "camborin-shortcuts", 84);
    footer->pack_start(*shortcuts_label, false, false, 0);
    shell->pack_start(*footer, false, false, 0);
}

// The help overlay: laid over the editor only while it is shown.
void CamborinWindow::_build_help_overlay() {
    // Owned by the window and not managed, so the box outlives its removal from a container and
    // can be laid over the editor again. help_overlay_pass is only a plain pointer to it, valid as
    // long as the owner holds it.
    help_overlay_owner_ = std::make_unique<Gtk::Box>(V, 0);
    help_overlay_pass = help_overlay_owner_.get();
    help_overlay_pass->set_halign(Gtk::ALIGN_FILL);
    help_overlay_pass->set_valign(Gtk::ALIGN_FILL);
    help_overlay_pass->set_hexpand(true);
    help_overlay_pass->set_vexpand(true);
    help_overlay_pass->property_margin() = 10;
    // A show_all() on a parent passes over this box, so the help stays hidden until it is shown by
    // name.
    help_overlay_pass->set_no_show_all(true);
    help_overlay_pass->hide();
    help_overlay_revealer = make_revealer(Gtk::REVEALER_TRANSITION_TYPE_CROSSFADE);
    help_overlay_revealer->set_transition_duration(220);
    help_overlay_revealer->set_halign(Gtk::ALIGN_FILL);
    help_overlay_revealer->set_valign(Gtk::ALIGN_FILL);
    help_overlay_revealer->set_hexpand(true);
    help_overlay_revealer->set_vexpand(true);
    auto* help_frame = make_card("camborin-help");
    help_frame->set_hexpand(true);
    help_frame->set_vexpand(true);
    auto* help_column = make_box(V, 6);
    help_column->set_hexpand(true);
    help_column->set_vexpand(true);
    auto* help_title_row = make_box(H, 8);
    auto* help_title = make_label("Aide", "camborin-help-title", 0.0F);
    help_title->set_hexpand(true);
    help_title_row->pack_start(*help_title, true, true, 0);
    auto* help_hint = make_label("", "camborin-help-hint", 1.0F);
    help_hint->set_markup("<b>F1</b> ou <b>Esc</b> pour fermer");
    help_title_row->pack_end(*help_hint, false, false, 0);
    // The title row is packed outside the scrolled part, so the reminder of the closing keys stays
    // in view however far the help is scrolled.
    help_column->pack_start(*help_title_row, false, false, 0);
    auto* help_scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    help_scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    help_scroll->set_overlay_scrolling(false);
    help_scroll->set_hexpand(true);
    help_scroll->set_vexpand(true);
    // The cards and the help text share this one column and scroll together.
    auto* help_parts = make_box(V, 0);

    // The theme card.
    auto* theme_card = make_card("camborin-theme-card");
    theme_card->set_margin_bottom(12);
    auto* theme_row = make_box(H, 12);
    auto* theme_texts = make_box(V, 2);
    theme_texts->set_hexpand(true);
    theme_texts->pack_start(*make_label("Apparence", "camborin-theme-title", 0.0F), false, false, 0);
    auto* theme_hint = make_label("Système suit la préférence claire ou sombre du bureau.", "camborin-theme-hint", 0.0F);
    theme_hint->set_line_wrap(true);
    theme_texts->pack_start(*theme_hint, false, false, 0);
    theme_row->pack_start(*theme_texts, true, true, 0);
    help_theme_combo = styled(Gtk::make_managed<Gtk::ComboBoxText>(), "camborin-theme-combo");
    help_theme_combo->append("dark", "Sombre");
    help_theme_combo->append("light", "Clair");
    // The ids, not the captions, are what on_theme_choice_changed reads and looks up in
    // THEME_CHOICES. An id added here but not there would be ignored when chosen.
    help_theme_combo->append("system", "Système");
    _theme_combo_refreshing = true;
    // The entries must exist before one can be selected by id. The handler is connected only
    // afterwards and also returns while the flag is set, so showing the stored preference does not
    // count as a new choice.
    help_theme_combo->set_active_id(theme_preference);
    _theme_combo_refreshing = false;
    help_theme_combo->signal_changed().connect(sigc::mem_fun(*this, &CamborinWindow::on_theme_choice_changed));
    theme_row->pack_end(*help_theme_combo, false, false, 0);
    theme_card->add(*theme_row);
    help_parts->pack_start(*theme_card, false, false, 0);

    // The help text.
    help_label = make_label("", "camborin-help-text", 0.0F);
    // The help text must be valid Pango markup: if parsing fails, GTK logs a warning and the label
    // stays empty.
    help_label->set_markup(_help_text());
    help_label->set_line_wrap(true);
    help_label->set_max_width_chars(72);
    help_parts->pack_start(*help_label, false, false, 0);

    // The maintenance card.
    auto* maintenance_card = make_card("camborin-help-danger-card");
    maintenance_card->set_margin_top(12);
    auto* maintenance_column = make_box(V, 8);
    maintenance_column->pack_start(
        *make_label("Maintenance de l’apprentissage", "camborin-help-danger-title", 0.0F), false, false, 0);
    // A first wording only, kept in a member so that the engine's state can be written here later.
    help_maintenance_status = make_label("État du moteur en cours de lecture…", "camborin-help-danger-text", 0.0F);
    help_maintenance_status->set_line_wrap(true);
    maintenance_column->pack_start(*help_maintenance_status, false, false, 0);
    help_deep_audit_button = make_button("Nettoyage profond", "camborin-help-danger-action");
    help_deep_audit_button->set_tooltip_text(
        "Force l’audit complet de toutes les paires. La fermeture normale ne traite que le journal courant.");
    help_deep_audit_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_help_deep_audit_clicked));
    maintenance_column->pack_start(*help_deep_audit_button, false, false, 0);
    maintenance_card->add(*maintenance_column);
    help_parts->pack_start(*maintenance_card, false, false, 0);

    // The transfer card.
    auto* transfer_card = make_card("camborin-help-danger-card");
    transfer_card->set_margin_top(12);
    auto* transfer_column = make_box(V, 8);
    auto* transfer_title = make_label(
        "Ostrane présente des dysfonctionnements ? Vous souhaitez déplacer vos données d'entraînement sur une "
        "nouvelle machine ?",
        "camborin-help-danger-title", 0.0F);
    // make_label does not wrap by itself. As the help never scrolls sideways, this long sentence
    // on a single line would impose its full width on the overlay.
    transfer_title->set_line_wrap(true);
    transfer_column->pack_start(*transfer_title, false, false, 0);
    auto* transfer_text = make_label(
        "Exporter crée une archive ZIP. Importer et réinitialiser écrasent l'entraînement local actuel après "
        "confirmation.",
        "camborin-help-danger-text", 0.0F);
    transfer_text->set_line_wrap(true);
    transfer_column->pack_start(*transfer_text, false, false, 0);
    auto* transfer_buttons = make_box(H, 8);
    help_export_button = make_button("Exporter", "camborin-help-danger-action");
    help_import_button = make_button("Importer", "camborin-help-danger-action");
    // Reset has a style class of its own, so the stylesheet can set it apart from the export and
    // import buttons beside it.
    help_reset_button = make_button("Réinitialiser", "camborin-help-danger-reset");
    help_export_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_help_export_learning_clicked));
    help_import_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_help_import_learning_clicked));
    help_reset_button->signal_clicked().connect(
        sigc::mem_fun(*this, &CamborinWindow::on_help_reset_learning_clicked));
    transfer_buttons->pack_start(*help_export_button, false, false, 0);
    transfer_buttons->pack_start(*help_import_button, false, false, 0);
    transfer_buttons->pack_start(*help_reset_button, false, false, 0);
    transfer_column->pack_start(*transfer_buttons, false, false, 0);
    transfer_card->add(*transfer_column);
    help_parts->pack_start(*transfer_card, false, false, 0);

    // A box cannot scroll by itself, so GTK puts a viewport between it and the scrolled window;
    // the column's parent is that viewport.
    help_scroll->add(*help_parts);
    help_column->pack_start(*help_scroll, true, true, 0);
    help_frame->add(*help_column);
    help_overlay_revealer->add(*help_frame);
    // The box now holds the whole help but has no parent yet. Showing it takes three steps: place
    // it over the editor, make it visible, and open the revealer.
    help_overlay_pass->pack_start(*help_overlay_revealer, true, true, 0);
}

}  // namespace ostrane
