// The two text functions that clean every text the semantic search reads or embeds.
//
//   normalize_embedding_text("&eacute;t&eacute;\r\n\r\n\r\n\r\nfin  \t ok", 4000)  // "été\n\nfin ok"
//   truncate_text("  bonjour  ", 3)                                                 // "bon"
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace morlisse {

// A limit that never cuts: a file's whole text is cleaned with it.
inline constexpr std::int64_t NO_TEXT_LIMIT = std::numeric_limits<std::int64_t>::max();

// HTML character references decoded; NUL made a blank; CR LF and lone CR made LF; each run of blanks and tabs made
// one blank; each run of three or more LF made two; white space cut at both ends; then truncate_text.
std::string normalize_embedding_text(std::string_view value, std::int64_t max_chars);

// White space cut at both ends, then the first max(1, max_chars) characters (code points); no mark of the cut.
std::string truncate_text(std::string_view value, std::int64_t max_chars);

}  // namespace morlisse
