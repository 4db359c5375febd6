/*
 * Computes what the composition shows and changes, as values returned to the caller with nothing
 * written to a display. Edits are planned on UTF-8 bytes and then expressed in characters too, so
 * that one plan serves both a byte string and a buffer addressed by character. The remaining
 * functions pick the active word, measure a backward deletion and build the French status and
 * start-up messages.
 */
#include "buildWindows/editor/core/composition_render.hpp"

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

bool continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The buffer's characters in `bytes` (the buffer holds valid UTF-8).
std::int64_t chars_in(std::string_view bytes) { return static_cast<std::int64_t>(morlisse::utf8_length(bytes)); }

}  // namespace

// Relies on current_chars being the true length of current: character offsets are derived from it
// backwards, so a wrong count would shift them all while the byte offsets stayed right.
TextEdit plan_text_edit(std::string_view current, std::string_view target, std::int64_t current_chars) {
    TextEdit edit;
    if (current == target) {
        edit.chars.unchanged = true;
        // All offsets sit at the end of the text, so the edit deletes and inserts nothing even if
        // the flag is not read.
        edit.chars.prefix = edit.chars.old_end = edit.chars.new_end = current_chars;
        edit.byte_prefix = edit.byte_old_end = edit.byte_new_end = current.size();
        return edit;
    }
    std::size_t prefix = morlisse::common_prefix_bytes(current, target);
    // A character both texts begin alike but end differently (é and è share their first byte) is not shared.
    while (prefix > 0 && ((prefix < current.size() && continuation_byte(current[prefix])) ||
                          (prefix < target.size() && continuation_byte(target[prefix])))) {
        --prefix;
    }
    std::size_t old_end = current.size();
    std::size_t new_end = target.size();
    // Stopping at the prefix keeps a repeated letter from being counted twice: from "aa" to "aaa"
    // the prefix is 2, the loop ends at once, and one "a" is inserted at 2.
    while (old_end > prefix && new_end > prefix && current[old_end - 1] == target[new_end - 1]) {
        --old_end;
        --new_end;
    }
    // The shared tail starts on a whole character (its bytes are the same in both texts).
    while (old_end < current.size() && continuation_byte(current[old_end])) {
        ++old_end;
        ++new_end;
    }
    const std::int64_t suffix_chars = chars_in(current.substr(old_end));
    edit.byte_prefix = prefix;
    edit.byte_old_end = old_end;
    edit.byte_new_end = new_end;
    // Counted from the end so that the prefix is never scanned for characters. From "le chat noir"
    // to "le chien noir", 12 characters less the 5 of " noir" give old_end 7, less the 2 of "at"
    // give prefix 5, plus the 3 of "ien" give new_end 8.
    edit.chars.old_end = current_chars - suffix_chars;
    edit.chars.prefix = edit.chars.old_end - chars_in(current.substr(prefix, old_end - prefix));
    edit.chars.new_end = edit.chars.prefix + chars_in(target.substr(prefix, new_end - prefix));
    // Also true when exactly one of the texts is empty, as nothing can be shared then.
    edit.chars.replace_all = prefix == 0 && old_end == current.size() && new_end == target.size();
    return edit;
}

MinimalEdit plan_minimal_edit(std::string_view current, std::string_view target) {
    return plan_text_edit(current, target, chars_in(current)).chars;
}

std::string preview_source_for_event(const morlisse::EngineState* state, std::string_view kind,
                                     std::string_view value) {
    if (state == nullptr) return {};
    const std::string& typed = state->raw_preview_active.empty() ? state->raw_active : state->raw_preview_active;
    if (kind == EVENT_CHAR) return typed + std::string(value);
    if (kind == EVENT_DELIMITER) return typed;
    return {};
}

std::int64_t ctrl_backspace_count(std::u32string_view text) {
    const auto end = static_cast<std::int64_t>(text.size());
    // Placing the cursor at the end makes the deletion's length the count: "le chat " gives 5, one
    // space and four letters.
    const OffsetRange range = previous_word_deletion(text, end);
    return range.end - range.start;
}

std::string_view status_mode_name(bool recomposition_active, bool edit_mode) {
    if (recomposition_active) return MODE_RECOMPOSITION;
    return edit_mode ? MODE_EDITION : MODE_COMPOSITION;
}

std::string status_line(std::string_view mode, std::string_view action, std::string_view reason,
                        std::optional<double> latency_ms, const std::optional<std::string>& visible_suggestion) {
    std::string line;
    line.append(mode).append(" | ").append(action).append(" | ").append(reason);
    if (latency_ms) line.append(" | ").append(morlisse::format_real(*latency_ms)).append(" ms");
    // Tests presence, not content: an empty suggestion still writes the label.
    if (visible_suggestion) line.append(" | Tab: ").append(*visible_suggestion);
    return line;
}

std::string learning_file_problems_reason(const std::vector<morlisse::LearningFileProblem>& problems) {
    std::string reason;
    for (const morlisse::LearningFileProblem& problem : problems) {
        if (!reason.empty()) reason += ", ";
        // Each kind needs its own case, since one without a case would add no text beyond the
        // separator. No problems at all give an empty reason.
        switch (problem.kind) {
            case morlisse::LearningFileProblem::Kind::set_aside:
                reason += "fichier_apprentissage_mis_de_cote:" + problem.file.filename().string() + ">" +
                          problem.copy.filename().string();
                break;
            case morlisse::LearningFileProblem::Kind::left_in_place:
                reason += "fichier_apprentissage_intact:" + problem.file.filename().string();
                break;
            case morlisse::LearningFileProblem::Kind::write_failed:
                reason += "apprentissage_non_enregistre:" + problem.file.filename().string();
                break;
        }
    }
    return reason;
}

std::string startup_buffer_text(std::string_view message) {
    return "Montage de Ostrane v2.0.0\u2026\n\n" + std::string(message);
}

std::string boot_failure_status(std::string_view message) {
    return "\u00c9chec d\u2019initialisation: " + std::string(message);
}

std::string boot_failure_buffer_text(std::string_view message) {
    return "\u00c9chec d\u2019initialisation du moteur.\n\n" + std::string(message);
}

}  // namespace ostrane
