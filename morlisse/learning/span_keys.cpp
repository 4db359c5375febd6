/*
 * Reduces short spans to comparable text and names the kind of rewrite between two of them.
 * Surfaces keep their apostrophes and hyphens, whereas source keys break at them; kinds are judged
 * on surfaces, because the apostrophe itself decides one of them.
 */
#include "morlisse/learning/span_keys.hpp"

#include <vector>

#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// Dropping empty pieces here is what keeps doubled, leading or trailing separators from leaving
// extra spaces in a key.
void append_piece(std::string& key, std::string_view piece) {
    if (piece.empty()) return;
    if (!key.empty()) key.push_back(' ');
    key.append(piece);
}

}  // namespace

std::string normalized_span_surface(std::string_view text) {
    const std::string lowered = normalize_apostrophes(to_lower(safe_token_clean(text)));
    std::string surface;
    for (const std::string& word : split_ws(lowered)) append_piece(surface, word);
    return surface;
}

std::string normalized_span_source_key(std::string_view text) {
    std::string key;
    for (const std::string& word : extract_tokens(text)) {
        const std::string token = normalized_token(word);
        // Apostrophes and hyphens separate pieces, so "l'ami", "l ami" and "l-ami" share one key. The normalized
        // token holds straight apostrophes only; both are cut to be safe.
        std::size_t start = 0;
        for (std::size_t i = 0; i < token.size();) {
            std::size_t cut = 0;
            if (token[i] == '\'' || token[i] == '-') {
                cut = 1;
            } else if (token.compare(i, 3, "\xE2\x80\x99") == 0) {
                // The typographic apostrophe takes three bytes in UTF-8, and the cut must skip
                // them together.
                cut = 3;
            }
            if (cut) {
                // For "l'ami" the cut at index 1 adds "l" and moves `start` to 2; the tail "ami"
                // is added after the loop, giving "l ami".
                append_piece(key, std::string_view(token).substr(start, i - start));
                i += cut;
                start = i;
            } else {
                ++i;
            }
        }
        append_piece(key, std::string_view(token).substr(start));
    }
    return key;
}

std::string normalized_span_target_key(std::string_view text) { return normalized_span_surface(text); }

std::string infer_short_span_kind(std::string_view source_seq, std::string_view corrected_seq) {
    const std::string source = normalized_span_surface(source_seq);
    const std::string corrected = normalized_span_surface(corrected_seq);
    if (source.empty() || corrected.empty()) return std::string(SPAN_KIND_SHORT_LOCUTION);
    const bool same_compact = compact_token_key(source) == compact_token_key(corrected);
    // Tested before the fusion: "l'ami" has no space either, so the reverse order would label it
    // space_fusion.
    if (corrected.find('\'') != std::string::npos && same_compact) return std::string(SPAN_KIND_APOSTROPHE_MERGE);
    if (corrected.find(' ') == std::string::npos && same_compact) return std::string(SPAN_KIND_SPACE_FUSION);
    return std::string(SPAN_KIND_SHORT_LOCUTION);
}

}  // namespace morlisse
