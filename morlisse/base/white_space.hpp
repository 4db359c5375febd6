// The white-space set of the whole system (not std::isspace), and trimming and splitting by it. Text is UTF-8; a
// byte sequence that is not valid UTF-8 is never white space.
//
//   morlisse::trim_ws("\u00a0 élève\t")   // "élève"
//   morlisse::split_ws(" a  b ")          // {"a", "b"}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morlisse {

constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Byte offsets [begin, end) of a part of a text.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The range of text[begin, end) without white space at either end.
ByteRange trim_ws_range(std::string_view text, std::size_t begin, std::size_t end);

std::string trim_ws(std::string_view text);
std::string trim_ws_left(std::string_view text);
std::string trim_ws_right(std::string_view text);
// Split on runs of white space, dropping empty pieces.
std::vector<std::string> split_ws(std::string_view text);

}  // namespace morlisse
