// The help overlay over the editor, and the removed words with their chips.
#include <exception>

#include "buildWindows/editor/core/composition_render.hpp"
#include "buildWindows/editor/gtk/camborin_window.hpp"

namespace ostrane {

// ---- Help ------------------------------------------------------------------------------------------------------

HelpOverlay& CamborinWindow::_help_overlay() {
    // The overlay is built on the first call and reused after that. Construction dereferences
    // three widget pointers, so the widgets must exist before anything asks for the overlay. The
    // callback gives the overlay a way to put the suggestion bubble away softly.
    if (!_help_overlay_view) {
        _help_overlay_view = std::make_unique<HelpOverlay>(*editor_overlay, *help_overlay_pass, *help_overlay_revealer,
                                                           [this] { _hide_inline_suggestion(true); });
    }
    return *_help_overlay_view;
}

// Reads the revealer itself and never builds the overlay, so it can be asked before the widgets
// exist and then answers false. The revealer reports its target state, which changes as soon as an
// opening or closing starts.
bool CamborinWindow::_help_overlay_visible() const {
    return help_overlay_revealer != nullptr && help_overlay_revealer->get_reveal_child();
}

void CamborinWindow::_toggle_help_overlay() { _help_overlay().toggle(); }

void CamborinWindow::_hide_help_overlay() { _help_overlay().toggle(false); }

void CamborinWindow::_toggle_help_overlay_and_report() {
    // Read before the toggle, which changes the answer: an overlay that was visible is now
    // closing, hence "aide_fermee".
    const bool was_visible = _help_overlay_visible();
    _toggle_help_overlay();
    _update_status_label(STATUS_KEEP, was_visible ? "aide_fermee" : "aide_ouverte");
}

void CamborinWindow::_close_help_overlay_and_report() {
    _hide_help_overlay();
    _update_status_label(STATUS_KEEP, "aide_fermee");
}

// ---- Removed words -------------------------------------------------------------------------------------------------

void CamborinWindow::_record_removed_tokens(const std::string& old_text, const std::string& new_text) {
    _push_removed_words(removed_words_between(old_text, new_text));
}

void CamborinWindow::_push_removed_words(const std::vector<std::string>& removed) {
    // With nothing removed the list is unchanged, so the redraw is skipped.
    if (removed.empty()) return;
    for (const std::string& word : removed) removed_tokens.push(word);
    _refresh_removed_tokens_view();
}

void CamborinWindow::_refresh_removed_tokens_view() {
    const RemovedWordsWidgets widgets{removed_revealer,     removed_title_label,      removed_count_label,
                                      removed_toggle_button, removed_clear_button,    removed_content_revealer,
                                      removed_flow,          removed_footer_button};
    // The drawing step returns the expanded state to keep, so the stored flag can differ from the
    // one passed in. Each chip calls back with its own word.
    removed_panel_expanded = show_removed_words(widgets, removed_tokens.words(), removed_panel_expanded,
                                                [this](const std::string& word) { on_removed_chip_clicked(word); });
}

void CamborinWindow::_restore_removed_token(const std::string& word) {
    // The snapshot comes first so that undo returns to the text without the restored word.
    _push_undo_snapshot("restore_removed_token");
    // The padding depends on the text around the cursor, so it is computed before the insertion
    // moves both. State and mode are then rebuilt from the changed buffer.
    const RestorePadding pad = restore_padding(_current_text(), _cursor_offset());
    _insert_text_at_cursor(pad.prefix + word + pad.suffix);
    _rebuild_state_from_buffer();
    _refresh_mode_from_cursor();
}

void CamborinWindow::on_removed_chip_clicked(const std::string& word) {
    if (!engine || !state) return;
    try {
        // The word goes back into the text before it leaves the list: if the restoration throws,
        // the list still holds it.
        _restore_removed_token(word);
        removed_tokens.remove_first(word);
        _refresh_removed_tokens_view();
        _update_status_label(STATUS_KEEP, "mot_retabli");
    } catch (const std::exception& error) {
        report_handler_failure("mot retiré", &error);
    } catch (...) {
        report_handler_failure("mot retiré", nullptr);
    }
}

void CamborinWindow::on_clear_removed_clicked() {
    removed_tokens.clear();
    _refresh_removed_tokens_view();
    _update_status_label(STATUS_KEEP, "mots_retires_nettoyes");
}

void CamborinWindow::on_toggle_removed_clicked() {
    if (removed_tokens.empty()) {
        _update_status_label(STATUS_KEEP, "aucun_mot_retire");
        return;
    }
    // The refresh stores its own result in this flag, so the status at the end reads the flag
    // after the refresh and not the value set here.
    removed_panel_expanded = !removed_panel_expanded;
    _refresh_removed_tokens_view();
    removed_revealer->show_all();
    removed_content_revealer->show_all();
    _update_status_label(STATUS_KEEP, removed_panel_expanded ? "mots_retires_ouverts" : "mots_retires_fermes");
}

}  // namespace ostrane
