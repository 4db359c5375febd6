// The developer's input trace: the last 220 low-level input events in memory, written on demand with a snapshot of
// the editor's state to runtime/ostrane_input_trace.log in the data folder.
//
//   InputTrace trace(enabled);
//   trace.record(now_ms, "composition_delimiter", {{"char", " "}, {"cursor", 12}});
//   const std::string reason = dump_input_trace(path, snapshot, trace);   // the status line's reason
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "morlisse/base/json_io.hpp"

namespace ostrane {

inline constexpr std::size_t INPUT_TRACE_LIMIT = 220;
inline constexpr std::size_t INPUT_TRACE_VALUE_LIMIT = 96;

// A value as one line of text: texts quoted with JSON escapes (so never two lines), numbers and flags as JSON
// writes them, absent values as null; a form longer than `limit` characters keeps its first limit - 3 characters
// followed by "...".
std::string trace_value(const morlisse::Json& value, std::size_t limit = INPUT_TRACE_VALUE_LIMIT);

// "ts={seconds with three decimals} event={event} {field}={value} ..." with the fields of `fields` (an object) in
// their order.
std::string trace_line(std::int64_t now_ms, std::string_view event, const morlisse::Json& fields);

// The characters of a text's end that a trace line carries (the rendered text, the buffer around an event).
inline constexpr std::size_t INPUT_TRACE_TAIL_CHARS = 80;

// The last INPUT_TRACE_TAIL_CHARS characters of a text; a UTF-8 text that short is given back as it is.
std::string input_trace_tail(const std::string& text);
std::string input_trace_tail(std::u32string_view text);

class InputTrace {
public:
    explicit InputTrace(bool enabled = false) : enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    // Appends one line when the trace is on; the oldest line drops out past 220.
    void record(std::int64_t now_ms, std::string_view event, const morlisse::Json& fields);
    const std::deque<std::string>& lines() const { return lines_; }

private:
    bool enabled_;
    std::deque<std::string> lines_;
};

// The editor's state written at the head of the trace file.
struct InputTraceSnapshot {
    std::string reason;
    std::int64_t cursor = 0;
    bool edit_mode = false;
    std::optional<std::string> pending_dead_key;
    std::string raw_active;
    std::string raw_preview_active;
    std::string display_active;
    std::string text_tail;  // the buffer's last 120 characters
};

// The eight header lines, an empty line, then the trace's lines oldest first, each ending with a line break.
std::string input_trace_file_text(const InputTraceSnapshot& snapshot, const std::deque<std::string>& lines);

// Writes the trace file (its folder created when missing) and gives the status line's reason:
// "debug_input_dump:{file name}", or "debug_input_dump_echec:{error}" when it could not be written. Never throws;
// the trace is kept either way.
std::string dump_input_trace(const std::filesystem::path& path, const InputTraceSnapshot& snapshot,
                             const InputTrace& trace);

}  // namespace ostrane
