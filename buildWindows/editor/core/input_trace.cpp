/*
 * Turns editor events into one-line text records, keeps the newest ones in memory and writes them
 * to a file on request. Each recorded event passes through trace_line, which formats its fields
 * with trace_value, and lands in the deque InputTrace owns. A dump reads that deque without
 * changing it, puts the snapshot's header above it and reports success or failure as a status
 * string.
 */
#include "buildWindows/editor/core/input_trace.hpp"

#include <exception>
#include <stdexcept>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {

std::string trace_value(const morlisse::Json& value, std::size_t limit) {
    std::string form;
    if (value.is_string()) {
        morlisse::json_append_string(form, value.get_ref<const std::string&>());
    } else {
        form = morlisse::dump_json_compact(value);
    }
    if (morlisse::utf8_length(form) <= limit) return form;
    // The limit counts the quotes and escapes too: with 96, a plain 100-letter string has a
    // 102-character form, so 93 characters and the dots remain and the closing quote is lost. A
    // limit under 3 still gives the three dots.
    const std::size_t kept = limit >= 3 ? limit - 3 : 0;
    return morlisse::utf8_substr(form, 0, kept) + "...";
}

std::string trace_line(std::int64_t now_ms, std::string_view event, const morlisse::Json& fields) {
    const std::int64_t millis = now_ms % 1000;
    // to_string does not pad, so the zeros are added by hand: 12045 ms gives 12 and 45, written
    // "12.045".
    std::string line = "ts=" + std::to_string(now_ms / 1000) + "." + (millis < 100 ? (millis < 10 ? "00" : "0") : "") +
                       std::to_string(millis) + " event=" + std::string(event);
    if (fields.is_object()) {
        for (const auto& [name, value] : fields.items()) {
            line += " " + name + "=" + trace_value(value);
        }
    }
    return line;
}

std::string input_trace_tail(const std::string& text) {
    const std::u32string decoded = morlisse::utf8_decode(text);
    if (decoded.size() <= INPUT_TRACE_TAIL_CHARS) return text;
    // The decoded text selects the u32string_view overload, so this is no recursion; cutting code
    // points rather than bytes never splits a UTF-8 sequence.
    return input_trace_tail(decoded);
}

std::string input_trace_tail(std::u32string_view text) {
    const std::size_t from = text.size() > INPUT_TRACE_TAIL_CHARS ? text.size() - INPUT_TRACE_TAIL_CHARS : 0;
    return morlisse::utf8_encode(text.substr(from));
}

void InputTrace::record(std::int64_t now_ms, std::string_view event, const morlisse::Json& fields) {
    if (!enabled_) return;
    lines_.push_back(trace_line(now_ms, event, fields));
    while (lines_.size() > INPUT_TRACE_LIMIT) lines_.pop_front();
}

// The header's values are written whole.
constexpr std::size_t UNCUT = static_cast<std::size_t>(-1);

std::string input_trace_file_text(const InputTraceSnapshot& snapshot, const std::deque<std::string>& lines) {
    // An absent dead key prints as null, while a present one prints in quotes, so the two stay
    // distinct.
    const morlisse::Json dead_key =
        snapshot.pending_dead_key ? morlisse::Json(*snapshot.pending_dead_key) : morlisse::Json(nullptr);
    std::string text = "reason=" + snapshot.reason + "\n";
    text += "cursor=" + std::to_string(snapshot.cursor) + "\n";
    text += std::string("edit_mode=") + (snapshot.edit_mode ? "True" : "False") + "\n";
    text += "pending_dead_key=" + trace_value(dead_key, UNCUT) + "\n";
    text += "raw_active=" + trace_value(snapshot.raw_active, UNCUT) + "\n";
    text += "raw_preview_active=" + trace_value(snapshot.raw_preview_active, UNCUT) + "\n";
    text += "display_active=" + trace_value(snapshot.display_active, UNCUT) + "\n";
    text += "text_tail=" + trace_value(snapshot.text_tail, UNCUT) + "\n";
    text += "\n";
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::string dump_input_trace(const std::filesystem::path& path, const InputTraceSnapshot& snapshot,
                             const InputTrace& trace) {
    try {
        // Thrown inside the try so that a missing folder path takes the same failure return as a
        // write error.
        if (path.empty()) throw std::runtime_error("dossier de données indisponible");
        morlisse::write_file_atomic(path, input_trace_file_text(snapshot, trace.lines()),
                                    {.sync = false, .create_parents = true});
        return "debug_input_dump:" + path.filename().string();
    } catch (const std::exception& error) {
        return std::string("debug_input_dump_echec:") + error.what();
    }
}

}  // namespace ostrane
