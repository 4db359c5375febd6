#include "buildWindows/editor/core/composition_render.hpp"

#include <algorithm>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "morlisse/base/numbers.hpp"

namespace ostrane {

MinimalEdit plan_minimal_edit(std::u32string_view current, std::u32string_view target) {
    MinimalEdit edit;
    if (current == target) {
        edit.unchanged = true;
        edit.prefix = edit.old_end = edit.new_end = static_cast<std::int64_t>(current.size());
        return edit;
    }
    const auto mismatch = std::mismatch(current.begin(), current.end(), target.begin(), target.end());
    const auto prefix = static_cast<std::int64_t>(mismatch.first - current.begin());
    auto old_end = static_cast<std::int64_t>(current.size());
    auto new_end = static_cast<std::int64_t>(target.size());
    while (old_end > prefix && new_end > prefix &&
           current[static_cast<std::size_t>(old_end - 1)] == target[static_cast<std::size_t>(new_end - 1)]) {
        --old_end;
        --new_end;
    }
    edit.prefix = prefix;
    edit.old_end = old_end;
    edit.new_end = new_end;
    edit.replace_all = prefix == 0 && old_end == static_cast<std::int64_t>(current.size()) &&
                       new_end == static_cast<std::int64_t>(target.size());
    return edit;
}

std::string preview_source_for_event(const morlisse::EngineState* state, std::string_view kind,
                                     std::string_view value) {
    if (state == nullptr) return {};
    const std::string& typed = state->raw_preview_active.empty() ? state->raw_active : state->raw_preview_active;
    if (kind == "char") return typed + std::string(value);
    if (kind == "delimiter") return typed;
    return {};
}

std::int64_t ctrl_backspace_count(std::u32string_view text) {
    const auto end = static_cast<std::int64_t>(text.size());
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
    if (visible_suggestion) line.append(" | Tab: ").append(*visible_suggestion);
    return line;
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
