// Decoding of HTML character references as the HTML standard reads them in text: named references from the
// standard's table (the legacy names also without ";", longest match first) and decimal or hexadecimal numeric
// references (";" optional; 0, surrogates and values past U+10FFFF become U+FFFD; the C1 range 0x80-0x9F is read
// as windows-1252 where that code page has a character). Anything that is not a reference stays as it is.
//
//   decode_html_references("&eacute;t&eacute;")   // "été"
//   decode_html_references("&#233;&#xE9;&eacute") // "ééé"
//   decode_html_references("&notin &bogus;")       // "¬in &bogus;"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morlisse {

std::string decode_html_references(std::string_view text);

// The characters (UTF-8) of one named reference, given without "&" ("eacute;", "eacute"); nothing when the table
// has no such name.
std::optional<std::string_view> html_named_reference(std::string_view name);

}  // namespace morlisse
