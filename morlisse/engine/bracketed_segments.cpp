// Protected segments of the committed text.
#include "morlisse/engine/bracketed_segments.hpp"

#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

// Scans `text` for double braces: each "{{" opens a segment (`on_open` gets its byte offset), each "}}" closes the
// last one still open (`on_close`), and a "}}" with none open is two plain characters. The answer is how many
// segments remain open.
template <class OnOpen, class OnClose>
std::size_t scan_double_braces(std::string_view text, OnOpen on_open, OnClose on_close) {
    // Before the first "{" nothing can open and a "}}" has nothing to close: the scan may start there.
    const std::size_t first = text.find('{');
    if (first == std::string_view::npos) return 0;
    std::size_t open = 0;
    std::size_t i = first;
    while (i + 1 < text.size()) {
        if (text[i] == '{' && text[i + 1] == '{') {
            ++open;
            on_open(i);
            i += 2;
        } else if (text[i] == '}' && text[i + 1] == '}' && open > 0) {
            --open;
            on_close();
            i += 2;
        } else {
            ++i;
        }
    }
    return open;
}

// Byte offset of the last "{{" still open in `text`, or npos.
std::size_t last_unclosed_open_byte(std::string_view text) {
    std::vector<std::size_t> open;
    const auto opened = [&](std::size_t i) { open.push_back(i); };
    const auto closed = [&] { open.pop_back(); };
    scan_double_braces(text, opened, closed);
    return open.empty() ? std::string_view::npos : open.back();
}

}  // namespace

std::int64_t last_unclosed_bracket_open(std::string_view text) {
    const std::size_t byte = last_unclosed_open_byte(text);
    if (byte == std::string_view::npos) return -1;
    return static_cast<std::int64_t>(utf8_length(text.substr(0, byte)));
}

bool inside_unclosed_brackets(std::string_view committed) {
    // Only the count of open segments matters here, not where the last one opens.
    const auto opened = [](std::size_t) {};
    const auto closed = [] {};
    return scan_double_braces(committed, opened, closed) > 0;
}

bool bracketed_segment_has_space(std::string_view committed) {
    const std::size_t open = last_unclosed_open_byte(committed);
    if (open == std::string_view::npos) return false;
    return holds_white_space(committed.substr(open + 2));
}

std::optional<std::string> completed_bracketed_entity(std::string_view committed, std::string_view delimiter) {
    if (delimiter != "}") return std::nullopt;
    const std::string_view text = committed;
    const std::size_t open = last_unclosed_open_byte(text);
    if (open == std::string_view::npos || !text.ends_with('}')) return std::nullopt;
    if (open + 2 > text.size() - 1) return std::nullopt;
    const std::string_view segment = text.substr(open + 2, text.size() - 1 - (open + 2));
    if (segment.empty() || segment.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    if (holds_white_space(segment)) return std::nullopt;
    return safe_token_clean(segment);
}

}  // namespace morlisse::engine_detail
