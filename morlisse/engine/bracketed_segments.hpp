// Protected segments: what the user types after "{{" commits as typed until the matching "}}" closes it, and a segment
// closed on one word ({{gimprc}}) is an entity the lexicon learns. These read the committed text only.
//
//   inside_unclosed_brackets("voir {{git ");                   // true: the next token commits verbatim
//   completed_bracketed_entity("voir {{gimprc}", "}");         // "gimprc"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morlisse::engine_detail {

// Code-point index of the last "{{" still open in `text`, -1 when none.
std::int64_t last_unclosed_bracket_open(std::string_view text);
// A "{{" is still open in the committed text.
bool inside_unclosed_brackets(std::string_view committed);
// The open segment already holds white space.
bool bracketed_segment_has_space(std::string_view committed);
// The word a "}" typed now closes a segment on (the committed text ends with the first "}"), or nothing.
std::optional<std::string> completed_bracketed_entity(std::string_view committed, std::string_view delimiter);

}  // namespace morlisse::engine_detail
