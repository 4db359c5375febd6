// Keys and kinds of short spans (two or three words rewritten as a whole: "l ami" -> "l'ami", "pa rce" -> "parce").
// The span-rewrite store files its rewrites under these keys; the learned-corrections store uses them for the span
// fields of its quarantine records. Every function is pure and thread-safe.
//
//   normalized_span_surface("  L’Ami\t de ")    // "l'ami de"
//   normalized_span_source_key("L'Ami")         // "l ami"  (so do "l ami" and "l-ami")
//   infer_short_span_kind("l ami", "l'ami")     // "apostrophe_merge"
#pragma once

#include <string>
#include <string_view>

namespace morlisse {

inline constexpr std::string_view SPAN_KIND_APOSTROPHE_MERGE = "apostrophe_merge";
inline constexpr std::string_view SPAN_KIND_SPACE_FUSION = "space_fusion";
inline constexpr std::string_view SPAN_KIND_SHORT_LOCUTION = "short_locution";

// Cleaned, lower case, straight apostrophes, white-space runs made one space, trimmed; accents kept.
std::string normalized_span_surface(std::string_view text);
// The normalized tokens of the words, cut at every run of apostrophes and hyphens, the pieces joined by one space.
std::string normalized_span_source_key(std::string_view text);
// The span surface.
std::string normalized_span_target_key(std::string_view text);
// apostrophe_merge, space_fusion or short_locution (first match wins, judged on the span surfaces).
std::string infer_short_span_kind(std::string_view source_seq, std::string_view corrected_seq);

}  // namespace morlisse
