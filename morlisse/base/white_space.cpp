#include "morlisse/base/white_space.hpp"

#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// The code point that ends text[begin, end), read backwards: its first byte and whether it is white space. A bad
// sequence there is not white space. A valid sequence found this way is the one a forward scan ends with, since a
// bad sequence never swallows a lead byte.
struct LastCodePoint {
    std::size_t start = 0;
    bool white_space = false;
};

LastCodePoint last_code_point(std::string_view text, std::size_t begin, std::size_t end) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(end - 1) < 0x80) return {end - 1, is_white_space(byte(end - 1))};
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && (byte(lead) & 0xC0) == 0x80) --lead;
    const Utf8Step step = utf8_next(text.substr(0, end), lead);
    if (step.valid && lead + step.length == end) return {lead, is_white_space(step.cp)};
    return {end - 1, false};
}

}  // namespace

ByteRange trim_ws_range(std::string_view text, std::size_t begin, std::size_t end) {
    while (begin < end) {
        const Utf8Step step = utf8_next(text.substr(0, end), begin);
        if (!(step.valid && is_white_space(step.cp))) break;
        begin += step.length;
    }
    while (end > begin) {
        const LastCodePoint last = last_code_point(text, begin, end);
        if (!last.white_space) break;
        end = last.start;
    }
    return {begin, end};
}

std::string trim_ws(std::string_view text) {
    const ByteRange r = trim_ws_range(text, 0, text.size());
    return std::string(text.substr(r.begin, r.end - r.begin));
}

std::string trim_ws_left(std::string_view text) {
    const ByteRange r = trim_ws_range(text, 0, text.size());
    return std::string(text.substr(r.begin == r.end ? text.size() : r.begin));
}

std::string trim_ws_right(std::string_view text) {
    const ByteRange r = trim_ws_range(text, 0, text.size());
    return std::string(text.substr(0, r.end == r.begin ? 0 : r.end));
}

std::vector<std::string> split_ws(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t piece_start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        const bool ws = step.valid && is_white_space(step.cp);
        if (ws && piece_start != std::string_view::npos) {
            pieces.emplace_back(text.substr(piece_start, i - piece_start));
            piece_start = std::string_view::npos;
        } else if (!ws && piece_start == std::string_view::npos) {
            piece_start = i;
        }
        i += step.length;
    }
    if (piece_start != std::string_view::npos) pieces.emplace_back(text.substr(piece_start));
    return pieces;
}

}  // namespace morlisse
