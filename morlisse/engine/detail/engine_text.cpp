#include "morlisse/engine/detail/engine_text.hpp"

#include "morlisse/base/white_space.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"

namespace morlisse::engine_detail {

bool holds_space_after_trim(std::string_view text) {
    const ByteRange range = trim_ws_range(text, 0, text.size());
    return text.substr(range.begin, range.end - range.begin).find(' ') != std::string_view::npos;
}

std::int64_t cp_length(std::string_view text) { return static_cast<std::int64_t>(code_point_count(text)); }

std::string without_apostrophes(std::string_view text) {
    std::string out(text);
    std::erase(out, '\'');
    return out;
}

}  // namespace morlisse::engine_detail
