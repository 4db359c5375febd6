// The text vocabulary of the core: word characters, normalisation of typed text, the letter forms that surfaces are
// compared by, the three token keys, tokens, the span and offset helpers the editor uses to map its buffer onto the
// engine's texts, string distances (edit_distance.hpp, included here) and n-grams. Every function is pure and
// thread-safe. Text is UTF-8; offsets, lengths and distances count code points (utf8_length).
//
//   morlisse::normalized_token("  \"Élève’s\" ")   // "eleve's"
//   morlisse::compact_token_key("Aujourd’hui")    // "aujourdhui"
//   morlisse::carries_accent("Été")               // true
//   morlisse::damerau_levenshtein("ca", "ac")      // 1
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/base/white_space.hpp"
#include "morlisse/text/edit_distance.hpp"

namespace morlisse {

// ---- Character classes -------------------------------------------------------------------------------------------

// A-Z, a-z, U+00C0..U+00FF, ' (U+0027), ’ (U+2019), '-' and the combining marks U+0300..U+036F.
constexpr bool is_word_codepoint(char32_t c) noexcept {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xFF) || c == U'\'' ||
           c == 0x2019 || c == U'-' || (c >= 0x300 && c <= 0x36F);
}

// General category Lu, Ll, Lt, Lm or Lo.
bool is_letter(char32_t c) noexcept;

// True when `ch` is exactly one word character.
bool is_word_char(std::string_view ch);
// At least one letter.
bool is_wordish(std::string_view token);
// normalized_token(token) holds one of a, e, i, o, u, y.
bool contains_vowel(std::string_view token);

// ---- Unicode transforms (ICU) ------------------------------------------------------------------------------------

std::string to_nfc(std::string_view text);
std::string to_nfd(std::string_view text);
std::string to_nfkd(std::string_view text);
// Full lower-case mapping (U+0130 -> "i" + U+0307).
std::string to_lower(std::string_view text);
// Full upper-case mapping.
std::string to_upper(std::string_view text);
// Full case folding (ß -> "ss").
std::string case_fold(std::string_view text);

// ---- Normalisation and cleaning ----------------------------------------------------------------------------------

// U+2019 -> U+0027; nothing else changes.
std::string normalize_apostrophes(std::string_view text);
// normalize_apostrophes, then NFC.
std::string normalize_user_text(std::string_view text);
// NFD with every Mn code point dropped (not recomposed).
std::string strip_accents(std::string_view text);
// normalize_user_text, trim white space, trim '"' at both ends, trim white space again.
std::string safe_token_clean(std::string_view token);

// ---- Letter forms ------------------------------------------------------------------------------------------------
// The forms the surface comparisons read a text by, uncleaned (no trimming): lower case with straight apostrophes,
// with or without accents, and the bare letters. Each equals its composition of the functions above.

// U+2019 made straight, then lower-cased: to_lower(normalize_apostrophes(text)).
std::string lower_straight(std::string_view text);
// lower_straight, then accents stripped: strip_accents(lower_straight(text)).
std::string lower_straight_bare(std::string_view text);
// The letters as the surface comparisons see them: lower_straight_bare without straight apostrophes; hyphens and
// white space stay ("Aujourd’hui" -> "aujourdhui", "peut-être" -> "peut-etre").
std::string bare_letters(std::string_view text);
// bare_letters without hyphens either ("peut-être" -> "peutetre"). Unlike compact_token_key, it neither cleans the
// text (white space and double quotes at the ends stay) nor drops the spaces inside it.
std::string plain_letters(std::string_view text);
// Stripping the accents of lower_straight(text) changes it: the text carries an accent ("É", "ça"; "ŒUVRE" does
// not).
bool carries_accent(std::string_view text);

// ---- Token keys ---------------------------------------------------------------------------------------------------

// Cleaned, lower case, accents stripped. Keys the lexicon and the learned corrections.
std::string normalized_token(std::string_view token);
// Cleaned and lower case, accents kept: the surface under which the lexicon and the stores file a word.
std::string token_surface(std::string_view token);
// token_surface and normalized_token of the same token at once, reusing the buffers' storage.
void token_surface_and_key(std::string_view token, std::string& surface, std::string& key);
// normalized_token without straight apostrophes, hyphen-minus and U+0020. Keys the learned completions.
std::string compact_token_key(std::string_view token);
// Cleaned, case folded, NFC: compares surfaces with their accents.
std::string surface_form_key(std::string_view value);
bool same_lexical_form(std::string_view left, std::string_view right);
bool same_surface_form(std::string_view left, std::string_view right);

// ---- Tokenisation ---------------------------------------------------------------------------------------------------

std::vector<std::string> extract_tokens(std::string_view text);
// (before, token): token is the longest run of word characters ending the text; (text, "") when none does.
std::pair<std::string, std::string> split_trailing_token(std::string_view text);
// The byte offset at which split_trailing_token's token starts (the text's size when there is none); it reads only
// the end of the text.
std::size_t trailing_token_offset(std::string_view text);
std::string remove_last_token(std::string_view text);
// A byte offset at most `limit` from which a forward scan finds the same runs of word characters as a scan of the
// whole text: just after an ASCII byte that is no word character (every scan decodes such a byte as a code point
// of its own, since no UTF-8 sequence, valid or not, spans an ASCII byte, and it ends any run); 0 when no such byte
// lies at or before `limit`. Lets the readers of the last words of a long text scan only its end.
std::size_t word_scan_resync_offset(std::string_view text, std::size_t limit);

// ---- Spans and offsets for the editor ----------------------------------------------------------------------------

struct SelectionSpan {
    std::int64_t left = 0;
    std::int64_t right = 0;
    std::string text;
    bool operator==(const SelectionSpan&) const = default;
};

struct OffsetSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const OffsetSpan&) const = default;
};

struct BoundedReplacement {
    std::int64_t start = 0;
    std::string text;
    bool operator==(const BoundedReplacement&) const = default;
};

SelectionSpan token_span_covering_selection(std::string_view text, std::int64_t start, std::int64_t end);
OffsetSpan tighten_replacement_span(std::string_view text, std::int64_t start, std::int64_t end,
                                    std::string_view replacement);
bool replacement_guard_matches_current_span(std::string_view text, std::int64_t guard_start, std::int64_t guard_end,
                                            std::string_view replacement, std::int64_t span_start,
                                            std::int64_t span_end);
bool can_begin_bounded_word(std::string_view text, std::int64_t cursor);
std::string bounded_committed_segment(std::string_view prefix, std::string_view committed,
                                      std::string_view raw_active, std::string_view delimiter);

struct GrammarRewriteOffsets {
    std::optional<std::int64_t> grammar_rewrite_start;
    std::optional<std::int64_t> grammar_rewrite_end_before;
    std::optional<std::int64_t> grammar_rewrite_end_after;
};

BoundedReplacement bounded_committed_replacement(std::string_view prefix, std::string_view committed,
                                                 std::string_view raw_active, std::string_view delimiter,
                                                 std::string_view boundary_rewrite,
                                                 const GrammarRewriteOffsets& offsets = {});

struct GrammarProjection {
    std::int64_t corrected_start = 0;
    std::int64_t corrected_end_after = 0;
    std::int64_t raw_start = 0;
    std::int64_t raw_end = 0;
};

std::int64_t raw_offset_for_grammar_projection(std::int64_t corrected_offset, const GrammarProjection& projection);
std::int64_t offset_after_bounded_replacement(std::int64_t offset, std::int64_t start, std::int64_t end,
                                              std::int64_t replacement_length);

// ---- Measures -------------------------------------------------------------------------------------------------------
// The edit distances and the similarity ratio live in edit_distance.hpp (included above).

// The n-grams of normalized_token(text) padded with '^' and '$'; none when the key is shorter than n or n < 1.
std::vector<std::string> char_ngrams(std::string_view text, std::int64_t n);

inline double clamp(double value, double low, double high) { return std::max(low, std::min(high, value)); }

std::string collapse_repeated_chars(std::string_view text, std::int64_t max_repeat = 2);

// The length in bytes of what both texts begin with, compared a block at a time: its cost follows the bytes compared,
// at the speed of memcmp, which matters for a committed text that holds a day of typing. A character the two begin
// alike but end differently is counted up to its last shared byte.
std::size_t common_prefix_bytes(std::string_view left, std::string_view right);

// The general ICU paths behind the fast paths of the functions above (ASCII and Latin text skip ICU). They give the
// same results byte for byte on every input; the tests hold the two paths to that.
namespace text_detail {
std::string normalize_user_text_icu(std::string_view text);
std::string strip_accents_icu(std::string_view text);
std::string safe_token_clean_icu(std::string_view token);
std::string normalized_token_icu(std::string_view token);
std::string surface_form_key_icu(std::string_view value);
std::string to_lower_icu(std::string_view text);
}  // namespace text_detail

}  // namespace morlisse
