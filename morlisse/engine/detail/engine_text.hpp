// Small text tests the engine's sources share; not part of the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morlisse::engine_detail {

// The text holds a space character once white space is trimmed from both ends: a candidate of several words.
bool holds_space_after_trim(std::string_view text);
// Length in code points.
std::int64_t cp_length(std::string_view text);
// The text without straight apostrophes.
std::string without_apostrophes(std::string_view text);

}  // namespace morlisse::engine_detail
