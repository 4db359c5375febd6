#include "morlisse/semantic_local_core/vector_builders.hpp"

#include <algorithm>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/semantic_local_core/html_references.hpp"

namespace morlisse {

namespace {

constexpr bool is_spacing_byte(char c) { return c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// The NUL, line-end, blank-run and line-feed-run rules in one pass; they only look at ASCII bytes, so UTF-8
// sequences pass through untouched. Runs of other bytes are copied whole.
std::string collapse_spacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_blank_run = false;
    int line_feed_run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t plain = i;
        while (plain < text.size() && !is_spacing_byte(text[plain])) ++plain;
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            in_blank_run = false;
            line_feed_run = 0;
            i = plain;
            continue;
        }
        char c = text[i++];
        if (c == '\0') c = ' ';
        if (c == '\r') {
            if (i < text.size() && text[i] == '\n') continue;  // the LF of the pair stands for both
            c = '\n';
        }
        if (c == ' ' || c == '\t') {
            line_feed_run = 0;
            if (!in_blank_run) out += ' ';
            in_blank_run = true;
            continue;
        }
        in_blank_run = false;
        if (++line_feed_run <= 2) out += '\n';
    }
    return out;
}

}  // namespace

std::string normalize_embedding_text(std::string_view value, std::int64_t max_chars) {
    return truncate_text(collapse_spacing(decode_html_references(value)), max_chars);
}

std::string truncate_text(std::string_view value, std::int64_t max_chars) {
    const ByteRange kept = trim_ws_range(value, 0, value.size());
    const std::string_view text = value.substr(kept.begin, kept.end - kept.begin);
    if (text.empty()) return {};
    const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(1, max_chars));
    if (text.size() <= limit) return std::string(text);  // a byte count bounds the character count
    return utf8_substr(text, 0, limit);
}

}  // namespace morlisse
