/*
 * Cleans user text and derives from it surfaces, accent-free keys, tokens, editor spans and
 * character measures. The letter and key functions return ASCII text by a byte loop, then try a
 * table lookup or range check where they have one, and leave the rest to ICU, whose result the
 * shorter routes must equal. The tables are the one shared state: built from the ICU helpers on
 * first use, then read without change. Token scanning works in byte offsets, while the editor span
 * functions decode the text and count code points, so the two kinds of offset must not be mixed.
 */
#include "morlisse/text/text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "morlisse/base/small_buffer.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

namespace {

// Lies above the limit of each table below, so the table scans need a branch of their own for it;
// without one, a typed "l’ami" would leave the fast path.
constexpr char32_t RIGHT_QUOTE = 0x2019;

// ---- ICU plumbing --------------------------------------------------------------------------------------------------

enum class Form { nfc, nfd, nfkd };

// The instances belong to ICU and are shared, so callers get a reference and must not delete it.
// Missing Unicode data ends in an exception, not a null result.
const icu::Normalizer2& normalizer(Form form) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* result = nullptr;
    switch (form) {
        case Form::nfc: result = icu::Normalizer2::getNFCInstance(status); break;
        case Form::nfd: result = icu::Normalizer2::getNFDInstance(status); break;
        case Form::nfkd: result = icu::Normalizer2::getNFKDInstance(status); break;
    }
    if (U_FAILURE(status) || result == nullptr) {
        throw std::runtime_error(std::string("Unicode normalisation data unavailable: ") + u_errorName(status));
    }
    return *result;
}

// Bad bytes go through our own decoder first, so every path reads them as the same U+FFFD.
icu::UnicodeString to_icu(std::string_view text) {
    if (utf8_is_valid(text)) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    }
    const std::string clean = utf8_sanitize(text);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
}

// toUTF8String appends to its argument, hence the fresh empty string.
std::string from_icu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString normalize_icu(const icu::UnicodeString& text, Form form) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = normalizer(form).normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("Unicode normalisation failed: ") + u_errorName(status));
    return out;
}

// Drops category Mn alone; spacing marks stay. Stepping by U16_LENGTH keeps a surrogate pair
// together, so a character outside the BMP is judged once as a whole.
icu::UnicodeString drop_nonspacing_marks(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
    }
    return out;
}

// NFD first splits "é" into "e" and U+0301, then the mark is dropped, leaving "e". A letter
// without a decomposition, such as "œ", comes through unchanged.
icu::UnicodeString strip_accents_of(const icu::UnicodeString& text) {
    return drop_nonspacing_marks(normalize_icu(text, Form::nfd));
}

// The root locale keeps the result independent of the user's system: "I" gives "i" even on a
// Turkish one. toLower works in place, so the text is taken by value.
icu::UnicodeString lower_of(icu::UnicodeString text) { return text.toLower(icu::Locale::getRoot()); }

// Folding goes further than lower-casing: "ß" becomes "ss", so a folded text can hold more letters
// than its source.
icu::UnicodeString fold_of(icu::UnicodeString text) { return text.foldCase(U_FOLD_CASE_DEFAULT); }

// ---- Byte-level scanning -------------------------------------------------------------------------------------------

constexpr char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// White space is trimmed again after the quotes because they may enclose some: the token «  " été
// "  » first loses its outer spaces, then the quotes, then the inner spaces, leaving "été". The
// result is a byte range of `text`, empty when nothing else is left.
ByteRange clean_range(std::string_view text) {
    ByteRange r = trim_ws_range(text, 0, text.size());
    while (r.begin < r.end && text[r.begin] == '"') ++r.begin;
    while (r.end > r.begin && text[r.end - 1] == '"') --r.end;
    return trim_ws_range(text, r.begin, r.end);
}

// ---- Fast-path tables ----------------------------------------------------------------------------------------------
//
// Below U+0370 (Latin, IPA, spacing modifiers and the combining diacritical marks) lower-casing and NFD work code
// point by code point, and every combining mark there is Mn and gets dropped, so NFC composition and canonical
// reordering cannot change a stripped key. The tables hold each code point's result as the ICU path computes it.

constexpr char32_t STRIP_LIMIT = 0x370;  // strip_accents and normalized_token tables
constexpr char32_t FOLD_LIMIT = 0x100;   // surface_form_key table (Latin-1 has no combining marks)
constexpr char32_t NFC_STABLE_LIMIT = 0x300;  // no code point below U+0300 composes or decomposes under NFC

// The bytes one code point maps to, held inline so that a table is one flat block. A size of 0
// with `fits` true is a real result: a combining mark that stripping removes. `fits` false means
// the result did not go in and the caller must take the ICU path.
struct Mapped {
    std::array<char, 7> bytes{};
    unsigned char size = 0;
    bool fits = true;
};

template <std::size_t N>
using MapTable = std::array<Mapped, N>;

// A result over 7 bytes leaves the entry with size 0, which looks the same as a dropped mark, so
// readers must test `fits` before they append.
Mapped make_mapped(const std::string& text) {
    Mapped m;
    if (text.size() > m.bytes.size()) {
        m.fits = false;
        return m;
    }
    std::copy(text.begin(), text.end(), m.bytes.begin());
    m.size = static_cast<unsigned char>(text.size());
    return m;
}

// The index is the code point itself. The tables differ in length, so a caller checks against the
// size of the one it reads, not against the largest limit.
struct FastTables {
    MapTable<STRIP_LIMIT> stripped;        // strip_accents(cp)
    MapTable<STRIP_LIMIT> lower_stripped;  // strip_accents(to_lower(cp))
    MapTable<FOLD_LIMIT> folded;           // case_fold(cp)
    MapTable<NFC_STABLE_LIMIT> lowered;     // to_lower(cp)
};

// Each entry comes from the same helpers the ICU path uses, applied to a single code point.
// Changing a helper therefore changes both routes together, as long as the result still does not
// depend on neighbouring characters.
FastTables build_fast_tables() {
    FastTables t;
    for (char32_t cp = 0; cp < STRIP_LIMIT; ++cp) {
        const icu::UnicodeString one(static_cast<UChar32>(cp));
        t.stripped[cp] = make_mapped(from_icu(strip_accents_of(one)));
        t.lower_stripped[cp] = make_mapped(from_icu(strip_accents_of(lower_of(one))));
        // The two guards keep the index inside the shorter tables, since the loop runs on to
        // U+036F.
        if (cp < FOLD_LIMIT) t.folded[cp] = make_mapped(from_icu(fold_of(one)));
        if (cp < NFC_STABLE_LIMIT) t.lowered[cp] = make_mapped(from_icu(lower_of(one)));
    }
    return t;
}

// Built on the first call that needs it; C++ makes this initialisation thread-safe. If ICU throws
// during the build, nothing is kept and the next call tries again.
const FastTables& fast_tables() {
    static const FastTables tables = build_fast_tables();
    return tables;
}

inline void append_mapped(std::string& out, const Mapped& m) { out.append(m.bytes.data(), m.size); }

// Maps text[range] code point by code point through a table whose results need no normalisation between code
// points; U+2019 becomes `quote_as`. False (and `out` unspecified) when a code point falls outside the table.
template <std::size_t N>
bool map_range(std::string_view text, ByteRange range, const MapTable<N>& table, std::string_view quote_as,
               std::string& out) {
    out.reserve(range.end - range.begin + 4);
    std::size_t i = range.begin;
    while (i < range.end) {
        const Utf8Step step = utf8_next(text, i);
        // An invalid byte is refused here so that the ICU path can turn it into U+FFFD. The same
        // bytes then give the same key whichever route the rest of the text would allow.
        if (!step.valid) return false;
        if (step.cp < N) {
            const Mapped& m = table[step.cp];
            if (!m.fits) return false;
            append_mapped(out, m);
        } else if (step.cp == RIGHT_QUOTE) {
            // Callers that straighten apostrophes pass "'"; those that must keep the character
            // pass its own three UTF-8 bytes.
            out.append(quote_as);
        } else {
            return false;
        }
        i += step.length;
    }
    return true;
}

// True when every code point of text[range] is valid and below `limit` or is U+2019.
bool all_below(std::string_view text, ByteRange range, char32_t limit) {
    std::size_t i = range.begin;
    while (i < range.end) {
        const Utf8Step step = utf8_next(text, i);
        if (!step.valid || (step.cp >= limit && step.cp != RIGHT_QUOTE)) return false;
        i += step.length;
    }
    return true;
}

std::string ascii_lower_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string_view slice(std::string_view text, ByteRange r) { return text.substr(r.begin, r.end - r.begin); }

// Comparing single bytes cannot damage an accented letter: in UTF-8 the bytes of a multi-byte
// character are all 0x80 or above.
void remove_compact_separators(std::string& key) {
    std::erase_if(key, [](char c) { return c == '\'' || c == '-' || c == ' '; });
}

// ---- Code-point views of whole texts (span functions) -----------------------------------------------------------

std::int64_t cp_length(std::string_view text) { return static_cast<std::int64_t>(utf8_length(text)); }

// Callers clamp the end of a span with its clamped start as `low`, so a reversed span collapses to
// an empty one: start 5, end 2 in a text of 9 gives 5..5.
std::int64_t clamp_offset(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::max(low, std::min(high, value));
}

// Needs 0 <= begin <= end <= size, which callers get by clamping first. With end below begin the
// unsigned count would wrap and the rest of the text would be returned.
std::string encode_range(const std::u32string& cps, std::int64_t begin, std::int64_t end) {
    return utf8_encode(std::u32string_view(cps).substr(static_cast<std::size_t>(begin),
                                                       static_cast<std::size_t>(end - begin)));
}

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal.
// An empty prefix matches any text.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// ---- ICU paths -----------------------------------------------------------------------------------------------------

namespace text_detail {

std::string normalize_user_text_icu(std::string_view text) {
    return from_icu(normalize_icu(to_icu(normalize_apostrophes(text)), Form::nfc));
}

std::string strip_accents_icu(std::string_view text) { return from_icu(strip_accents_of(to_icu(text))); }

// Normalises before it trims, the reverse of the fast path in safe_token_clean. The slice points
// into the local `text`, so it is copied into a string before returning.
std::string safe_token_clean_icu(std::string_view token) {
    const std::string text = normalize_user_text_icu(token);
    return std::string(slice(text, clean_range(text)));
}

std::string normalized_token_icu(std::string_view token) {
    return from_icu(strip_accents_of(lower_of(to_icu(safe_token_clean_icu(token)))));
}

std::string to_lower_icu(std::string_view text) { return from_icu(lower_of(to_icu(text))); }

// Folding can leave letters in a form that is not composed, so NFC runs last; otherwise two equal
// words could get different keys. Accents are kept, unlike in normalized_token_icu.
std::string surface_form_key_icu(std::string_view value) {
    return from_icu(normalize_icu(fold_of(to_icu(safe_token_clean_icu(value))), Form::nfc));
}

}  // namespace text_detail

// ---- Character classes -------------------------------------------------------------------------------------------

bool is_letter(char32_t c) noexcept {
    // ASCII is settled by two ranges without asking ICU. Above it, any general category of the L
    // group counts, so digits, marks and punctuation do not.
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool is_word_char(std::string_view ch) {
    if (ch.empty()) return false;
    const Utf8Step step = utf8_next(ch, 0);
    // The length test demands exactly one code point: "é" written as "e" plus a combining accent
    // is two and gives false.
    return step.valid && step.length == ch.size() && is_word_codepoint(step.cp);
}

// One letter anywhere is enough, so "3e" passes and "42" does not. Invalid bytes are stepped over.
bool is_wordish(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size()) {
        const Utf8Step step = utf8_next(token, i);
        if (step.valid && is_letter(step.cp)) return true;
        i += step.length;
    }
    return false;
}

// Works on the stripped key, so "É" counts through its "e". "y" counts as a vowel too.
bool contains_vowel(std::string_view token) {
    const std::string key = normalized_token(token);
    return key.find_first_of("aeiouy") != std::string::npos;
}

// ---- Unicode transforms --------------------------------------------------------------------------------------------

std::string to_nfc(std::string_view text) {
    // U+2019 passes the range check as well, since NFC leaves it alone, so the text is copied with
    // its typographic apostrophes intact.
    if (all_below(text, {0, text.size()}, NFC_STABLE_LIMIT)) return std::string(text);
    return from_icu(normalize_icu(to_icu(text), Form::nfc));
}

std::string to_nfd(std::string_view text) {
    // The shortcut stops at ASCII because "é", though below U+0300, does decompose here. The NFC
    // limit would be wrong for this function.
    if (is_ascii(text)) return std::string(text);
    return from_icu(normalize_icu(to_icu(text), Form::nfd));
}

std::string to_nfkd(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    return from_icu(normalize_icu(to_icu(text), Form::nfkd));
}

// Lower-casing a capital sigma depends on its place in the word, which a table of single code
// points cannot express. Greek lies above the table's limit and so reaches ICU with its context.
std::string to_lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower_copy(text);
    std::string out;
    if (map_range(text, {0, text.size()}, fast_tables().lowered, "\xE2\x80\x99", out)) return out;
    return text_detail::to_lower_icu(text);
}

// Has no table: anything beyond ASCII goes to ICU, which may lengthen the text, as "ß" gives "SS".
std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) c = ascii_upper(c);
        return out;
    }
    icu::UnicodeString s = to_icu(text);
    return from_icu(s.toUpper(icu::Locale::getRoot()));
}

std::string case_fold(std::string_view text) {
    if (is_ascii(text)) return ascii_lower_copy(text);
    return from_icu(fold_of(to_icu(text)));
}

// ---- Normalisation and cleaning ----------------------------------------------------------------------------------

std::string normalize_apostrophes(std::string_view text) {
    // The three UTF-8 bytes of U+2019. Each match shrinks to one byte, so the space reserved from
    // the input size is enough.
    static constexpr std::string_view TYPOGRAPHIC = "\xE2\x80\x99";
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(TYPOGRAPHIC); at != std::string_view::npos; at = text.find(TYPOGRAPHIC, from)) {
        out.append(text.substr(from, at - from));
        out.push_back('\'');
        from = at + TYPOGRAPHIC.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string normalize_user_text(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    // Text in this range is already in NFC, which leaves the apostrophes as the one thing to
    // change. One character beyond the range sends the whole text to ICU.
    if (all_below(text, {0, text.size()}, NFC_STABLE_LIMIT)) return normalize_apostrophes(text);
    return text_detail::normalize_user_text_icu(text);
}

std::string strip_accents(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    std::string out;
    if (map_range(text, {0, text.size()}, fast_tables().stripped, "\xE2\x80\x99", out)) return out;
    return text_detail::strip_accents_icu(text);
}

// In the fast paths the cleaning range is taken on the raw text: below U+0370 NFC turns no code point into white
// space or a double quote, nor the reverse, so trimming before or after it keeps the same code points.
std::string safe_token_clean(std::string_view token) {
    // Case and accents survive; just the outer white space, the quotes and the apostrophe style
    // change. The range check covers the kept part alone, so an unusual space outside it does not
    // force the slow path, which starts over from the full token.
    const ByteRange range = clean_range(token);
    const std::string_view kept = slice(token, range);
    if (is_ascii(kept)) return std::string(kept);
    if (all_below(token, range, NFC_STABLE_LIMIT)) return normalize_apostrophes(kept);
    return text_detail::safe_token_clean_icu(token);
}

// ---- Letter forms ------------------------------------------------------------------------------------------------
// The fast paths map the text code point by code point through the tables (see above); any other text goes through
// the composition each function is defined as.

std::string lower_straight(std::string_view text) {
    if (is_ascii(text)) return ascii_lower_copy(text);
    std::string out;
    if (map_range(text, {0, text.size()}, fast_tables().lowered, "'", out)) return out;
    return to_lower(normalize_apostrophes(text));
}

// "L’Été" gives "l'ete". Lower-casing comes before stripping, the order the lower_stripped table
// was built in, so both routes agree.
std::string lower_straight_bare(std::string_view text) {
    if (is_ascii(text)) return ascii_lower_copy(text);
    std::string out;
    if (map_range(text, {0, text.size()}, fast_tables().lower_stripped, "'", out)) return out;
    return strip_accents(to_lower(normalize_apostrophes(text)));
}

// "L’Été" gives "lete". Erasing the straight apostrophe is enough because lower_straight_bare has
// already turned U+2019 into it. Hyphens stay.
std::string bare_letters(std::string_view text) {
    std::string out = lower_straight_bare(text);
    std::erase(out, '\'');
    return out;
}

// Goes one step past bare_letters: "porte-clés" gives "portecles".
std::string plain_letters(std::string_view text) {
    std::string out = bare_letters(text);
    std::erase(out, '-');
    return out;
}

// A text's lower case differs from its stripped form exactly when the lower case of one of its code points does: a
// stripped piece holds no combining mark and no letter that decomposes, so pieces that differ make texts that differ.
bool carries_accent(std::string_view text) {
    // Answers at the first accented letter without building a string: for "été" the first entries
    // compared are "é" and "e", which differ.
    const FastTables& tables = fast_tables();
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        i += step.length;
        // Both sides would turn it into the same straight apostrophe, so it can never make the
        // difference.
        if (step.valid && step.cp == RIGHT_QUOTE) continue;
        // A combining mark, such as the second half of a decomposed "é", is at or above U+0300 and
        // lands here. The whole text is then judged anew, so what the loop has seen so far does
        // not matter.
        if (!step.valid || step.cp >= tables.lowered.size() || !tables.lowered[step.cp].fits ||
            !tables.lower_stripped[step.cp].fits) {
            const std::string lower = lower_straight(text);
            return strip_accents(lower) != lower;
        }
        const Mapped& lower = tables.lowered[step.cp];
        const Mapped& bare = tables.lower_stripped[step.cp];
        if (!std::equal(lower.bytes.begin(), lower.bytes.begin() + lower.size, bare.bytes.begin(),
                        bare.bytes.begin() + bare.size)) {
            return true;
        }
    }
    return false;
}

// ---- Token keys ---------------------------------------------------------------------------------------------------

std::string normalized_token(std::string_view token) {
    // The key ignores case, accents, outer quotes and apostrophe style: "Marché" and "marche"
    // share one key. A token that is empty after cleaning gives an empty key.
    const ByteRange range = clean_range(token);
    const std::string_view kept = slice(token, range);
    if (is_ascii(kept)) return ascii_lower_copy(kept);
    std::string out;
    if (map_range(token, range, fast_tables().lower_stripped, "'", out)) return out;
    return text_detail::normalized_token_icu(token);
}

// Same route as normalized_token but through the table that keeps accents, so "Marché" gives
// "marché" here and "marche" there.
std::string token_surface(std::string_view token) {
    const ByteRange range = clean_range(token);
    const std::string_view kept = slice(token, range);
    if (is_ascii(kept)) return ascii_lower_copy(kept);
    std::string out;
    if (map_range(token, range, fast_tables().lowered, "'", out)) return out;
    return to_lower(text_detail::safe_token_clean_icu(token));
}

// Equals token_surface and normalized_token together, with the cleaning done once. `token` must
// not be a view into `surface` or `key`, because both are cleared before it is read.
void token_surface_and_key(std::string_view token, std::string& surface, std::string& key) {
    const ByteRange range = clean_range(token);
    const std::string_view kept = slice(token, range);
    surface.clear();
    key.clear();
    if (is_ascii(kept)) {
        surface.assign(kept);
        for (char& c : surface) c = ascii_lower(c);
        // Pure ASCII has no accents to lose, so the surface serves as the key too.
        key = surface;
        return;
    }
    const FastTables& tables = fast_tables();
    // map_range appends, which is why both strings are cleared first. If either call fails, one or
    // both may hold partial text, so both are assigned afresh below.
    if (map_range(token, range, tables.lowered, "'", surface) &&
        map_range(token, range, tables.lower_stripped, "'", key)) {
        return;
    }
    surface = to_lower(text_detail::safe_token_clean_icu(token));
    key = text_detail::normalized_token_icu(token);
}

// "l'arc-en-ciel" gives "larcenciel", so spellings that differ by an apostrophe, hyphen or inner
// space meet in one key.
std::string compact_token_key(std::string_view token) {
    std::string key = normalized_token(token);
    remove_compact_separators(key);
    return key;
}

// Folds case but keeps accents. The folded table ends at U+00FF, so a word such as "cœur" goes
// through ICU, "œ" being U+0153.
std::string surface_form_key(std::string_view value) {
    const ByteRange range = clean_range(value);
    const std::string_view kept = slice(value, range);
    if (is_ascii(kept)) return ascii_lower_copy(kept);
    std::string out;
    if (map_range(value, range, fast_tables().folded, "'", out)) return out;
    return text_detail::surface_form_key_icu(value);
}

// "marche" and "Marché" are the same here; same_surface_form tells them apart by the accent. Two
// tokens that clean to nothing compare equal.
bool same_lexical_form(std::string_view left, std::string_view right) {
    return normalized_token(left) == normalized_token(right);
}

bool same_surface_form(std::string_view left, std::string_view right) {
    return surface_form_key(left) == surface_form_key(right);
}

// ---- Tokenisation ---------------------------------------------------------------------------------------------------

std::vector<std::string> extract_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    // npos means that no run of word characters is open. An invalid byte counts as a separator and
    // closes the run.
    std::size_t run_start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        const bool word = step.valid && is_word_codepoint(step.cp);
        if (word && run_start == std::string_view::npos) {
            run_start = i;
        } else if (!word && run_start != std::string_view::npos) {
            tokens.push_back(safe_token_clean(text.substr(run_start, i - run_start)));
            run_start = std::string_view::npos;
        }
        i += step.length;
    }
    // A run that reaches the end of the text meets no separator to close it, so it is added here.
    if (run_start != std::string_view::npos) tokens.push_back(safe_token_clean(text.substr(run_start)));
    return tokens;
}

// The token is the last word of the text wherever that word stands (after a line feed too); a text that ends in
// anything but a word character has no trailing token and keeps all of its text in `before`.
std::size_t word_scan_resync_offset(std::string_view text, std::size_t limit) {
    // Walks back from `limit` to the nearest ASCII byte that is no word character and returns the
    // offset just after it, or 0 if there is none. An ASCII byte is a whole character in UTF-8, so
    // a forward scan from there starts on a character boundary.
    if (text.empty()) return 0;
    std::size_t p = std::min(limit, text.size() - 1);
    while (true) {
        const auto byte = static_cast<unsigned char>(text[p]);
        // A byte of 0x80 or above may be the middle of a character and cannot be judged alone, so
        // the walk passes over it. A non-ASCII separator just makes the walk longer.
        if (byte < 0x80 && !is_word_codepoint(byte)) return p + 1;
        if (p == 0) return 0;
        --p;
    }
}

std::size_t trailing_token_offset(std::string_view text) {
    // The text size stands for "no trailing token". For "bon jour" the scan resumes at byte 4,
    // after the space, and the run starts there; for "bon " it resumes at 4, the end, and the
    // result is 4.
    std::size_t run_start = text.size();
    // Only the end of the text can hold the trailing run: a commit or a backspace costs the same on a long text.
    std::size_t i = text.empty() ? 0 : word_scan_resync_offset(text, text.size() - 1);
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        const bool word = step.valid && is_word_codepoint(step.cp);
        if (!word) {
            // Still needed after the backward walk, which may have passed a non-ASCII separator:
            // the run must restart after it.
            run_start = text.size();
        } else if (run_start == text.size()) {
            run_start = i;
        }
        i += step.length;
    }
    return run_start;
}

std::pair<std::string, std::string> split_trailing_token(std::string_view text) {
    // The two halves are cut at one byte offset, so joining them gives the text back unchanged.
    const std::size_t start = trailing_token_offset(text);
    return {std::string(text.substr(0, start)), std::string(text.substr(start))};
}

std::string remove_last_token(std::string_view text) {
    std::size_t run_start = std::string_view::npos;  // start of the current or last run of word characters
    bool previous_word = false;
    bool removable = false;  // a run was seen and only white space has followed it
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        const bool word = step.valid && is_word_codepoint(step.cp);
        if (word) {
            if (!previous_word) run_start = i;
            removable = true;
        } else if (!(step.valid && is_white_space(step.cp))) {
            // White space after a word leaves it removable, but punctuation or an invalid byte
            // blocks it: "oui le " becomes "oui ", while "oui le." comes back whole.
            removable = false;
        }
        previous_word = word;
        i += step.length;
    }
    if (!removable) return std::string(text);
    // Cutting at the start of the run also removes the white space after it; the space before the
    // word stays.
    return std::string(text.substr(0, run_start));
}

// ---- Spans and offsets for the editor ----------------------------------------------------------------------------

SelectionSpan token_span_covering_selection(std::string_view text, std::int64_t start, std::int64_t end) {
    // Decoded to one element per code point, because the editor offsets index characters and not
    // bytes.
    const std::u32string cps = utf8_decode(text);
    const auto length = static_cast<std::int64_t>(cps.size());
    const std::int64_t left = clamp_offset(start, 0, length);
    const std::int64_t right = clamp_offset(end, left, length);
    bool any_ws = false;
    bool any_word = false;
    for (std::int64_t k = left; k < right; ++k) {
        any_ws = any_ws || is_white_space(cps[k]);
        any_word = any_word || is_word_codepoint(cps[k]);
    }
    // A bare cursor, a selection with white space or one without a word character is returned as
    // clamped. Otherwise both ends grow to the word's edges: 2..4 in "bonjour" becomes 0..7.
    if (left == right || any_ws || !any_word) return {left, right, encode_range(cps, left, right)};
    std::int64_t word_left = left;
    std::int64_t word_right = right;
    while (word_left > 0 && is_word_codepoint(cps[word_left - 1])) --word_left;
    while (word_right < length && is_word_codepoint(cps[word_right])) ++word_right;
    return {word_left, word_right, encode_range(cps, word_left, word_right)};
}

OffsetSpan tighten_replacement_span(std::string_view text, std::int64_t start, std::int64_t end,
                                    std::string_view replacement) {
    const std::u32string cps = utf8_decode(text);
    const auto length = static_cast<std::int64_t>(cps.size());
    std::int64_t left = clamp_offset(start, 0, length);
    std::int64_t right = clamp_offset(end, left, length);
    const std::u32string cleaned = utf8_decode(safe_token_clean(replacement));
    const bool replacement_has_word = std::any_of(cleaned.begin(), cleaned.end(), is_word_codepoint);
    const bool span_has_word = std::any_of(cps.begin() + left, cps.begin() + right, is_word_codepoint);
    // Without a word on both sides the span stays whole, so a replacement aimed at white space or
    // punctuation still covers it. Otherwise the white space at the edges is left out and survives
    // the edit: 2..7 in "un mot ici" shrinks to 3..6.
    if (!replacement_has_word || !span_has_word) return {left, right};
    while (left < right && is_white_space(cps[left])) ++left;
    while (right > left && is_white_space(cps[right - 1])) --right;
    return {left, right};
}

bool replacement_guard_matches_current_span(std::string_view text, std::int64_t guard_start, std::int64_t guard_end,
                                            std::string_view replacement, std::int64_t span_start,
                                            std::int64_t span_end) {
    const std::u32string cps = utf8_decode(text);
    const auto length = static_cast<std::int64_t>(cps.size());
    const std::int64_t g_start = clamp_offset(guard_start, 0, length);
    const std::int64_t g_end = clamp_offset(guard_end, g_start, length);
    // An empty guard can prove nothing about the text, so it never matches.
    if (g_start == g_end) return false;
    const std::string normalized = normalize_user_text(replacement);
    // The guard must still hold exactly the replacement. The replacement is normalised first but
    // the text is compared as it stands, so a later edit inside the guard makes this fail.
    if (normalized.empty() || normalized != encode_range(cps, g_start, g_end)) return false;
    const std::int64_t s_start = clamp_offset(span_start, 0, length);
    const std::int64_t s_end = clamp_offset(span_end, s_start, length);
    if (s_start == s_end) return false;
    // The non-empty span must lie wholly within the guard; touching or overlapping its edge from
    // outside is not enough.
    return g_start <= s_start && s_end <= g_end;
}

bool can_begin_bounded_word(std::string_view text, std::int64_t cursor) {
    if (cursor < 0) return false;
    const std::u32string cps = utf8_decode(text);
    // At the end of the text there is no character to begin a word with. Elsewhere just the
    // character before the cursor is judged, not the one under it.
    if (cursor >= static_cast<std::int64_t>(cps.size())) return false;
    return cursor == 0 || !is_word_codepoint(cps[cursor - 1]);
}

std::string bounded_committed_segment(std::string_view prefix, std::string_view committed,
                                      std::string_view raw_active, std::string_view delimiter) {
    // With prefix "je " and committed "je mange ", the segment is "mange ". If the commit changed
    // the prefix itself, no clean cut exists and the raw word with its delimiter stands in.
    if (starts_with(committed, prefix)) return std::string(committed.substr(prefix.size()));
    std::string out(raw_active);
    out.append(delimiter);
    return out;
}

// Returns where the replacement starts, in code points, and the text to put from there on. Cases
// run from the narrowest change to the widest, and a case whose checks fail falls through to the
// raw word at the end of the prefix.
BoundedReplacement bounded_committed_replacement(std::string_view prefix, std::string_view committed,
                                                 std::string_view raw_active, std::string_view delimiter,
                                                 std::string_view boundary_rewrite,
                                                 const GrammarRewriteOffsets& offsets) {
    const std::int64_t prefix_length = cp_length(prefix);
    if (starts_with(committed, prefix)) return {prefix_length, std::string(committed.substr(prefix.size()))};

    // The merge rewrote the last word of the prefix, so the replacement must start at that word.
    // With prefix "oui j " and committed "oui j'ai ", the word starts at 4, "oui " still matches,
    // and the result is 4 with "j'ai ".
    if (boundary_rewrite == "apostrophe_merge") {
        const std::u32string cps = utf8_decode(prefix);
        auto word_end = static_cast<std::int64_t>(cps.size());
        while (word_end > 0 && is_white_space(cps[word_end - 1])) --word_end;
        std::int64_t word_start = word_end;
        while (word_start > 0 && is_word_codepoint(cps[word_start - 1])) --word_start;
        if (word_start < word_end) {
            const std::string before_word = encode_range(cps, 0, word_start);
            if (starts_with(committed, before_word)) {
                // Two units meet here: word_start counts code points for the editor, while
                // before_word.size() counts bytes for substr.
                return {word_start, std::string(committed.substr(before_word.size()))};
            }
        }
    }

    if (boundary_rewrite == "grammar_rewrite_2" || boundary_rewrite == "grammar_rewrite_3") {
        const auto& start = offsets.grammar_rewrite_start;
        const auto& end_before = offsets.grammar_rewrite_end_before;
        const auto& end_after = offsets.grammar_rewrite_end_after;
        // The offsets are optional and come from the caller, so all three must be present, ordered
        // and within the committed text before `start` is used as a cut. The text returned runs to
        // the end of the commit, not just to the end of the rewrite.
        if (start && end_before && end_after && 0 <= *start && *start <= *end_before && *start <= *end_after &&
            *end_after <= cp_length(committed)) {
            return {*start, utf8_substr(committed, static_cast<std::size_t>(*start))};
        }
    }

    std::string text(raw_active);
    text.append(delimiter);
    return {prefix_length, std::move(text)};
}

// Maps a position in the corrected text back to the raw one in three zones: before the rewrite and
// after it the distance to the nearer edge is kept, and inside it the position is scaled. With raw
// 3..7 and corrected 3..9, offset 11 gives 9 and offset 6 gives 3 + 3 * 4 / 6 = 5.
std::int64_t raw_offset_for_grammar_projection(std::int64_t corrected_offset, const GrammarProjection& projection) {
    const std::int64_t offset = std::max<std::int64_t>(0, corrected_offset);
    if (offset <= projection.corrected_start) {
        return std::max<std::int64_t>(0, projection.raw_start - (projection.corrected_start - offset));
    }
    if (offset >= projection.corrected_end_after) {
        return projection.raw_end + (offset - projection.corrected_end_after);
    }
    // An offset strictly inside the rewrite implies a width of at least 2, so the division is
    // sound. A raw width of 0 makes the share 0 and sends each inner offset to raw_start.
    const std::int64_t corrected_width =
        std::max<std::int64_t>(1, projection.corrected_end_after - projection.corrected_start);
    const std::int64_t raw_width = std::max<std::int64_t>(0, projection.raw_end - projection.raw_start);
    const double share = static_cast<double>((offset - projection.corrected_start) * raw_width) /
                         static_cast<double>(corrected_width);
    // Halves go to the even neighbour (default rounding mode), judged on the double quotient.
    return projection.raw_start + static_cast<std::int64_t>(std::nearbyint(share));
}

// Moves a cursor across an edit. With 4..8 replaced by 6 characters, 4 stays, 10 becomes 12, and
// 6, inside the replaced part, goes to the end of the new text at 10. For a pure insertion at the
// cursor the first test wins, so the cursor stays before the inserted text.
std::int64_t offset_after_bounded_replacement(std::int64_t offset, std::int64_t start, std::int64_t end,
                                              std::int64_t replacement_length) {
    if (offset <= start) return offset;
    if (offset >= end) return offset + replacement_length - (end - start);
    return start + replacement_length;
}

// ---- Measures -------------------------------------------------------------------------------------------------------

std::vector<std::string> char_ngrams(std::string_view text, std::int64_t n) {
    std::vector<std::string> grams;
    // The marks "^" and "$" make grams at the edges of a word differ from the same letters in its
    // middle: "chat" with n = 3 gives "^ch", "cha", "hat" and "at$".
    if (n < 1) return grams;
    const std::string form = normalized_token(text);
    std::string padded;
    padded.reserve(form.size() + 2);
    padded.push_back('^');
    padded.append(form);
    padded.push_back('$');
    // Byte offset of every code point of the padded form, plus its end: a window is a byte range.
    SmallBuffer<std::size_t> offsets(padded.size() + 1);
    std::size_t i = 0;
    while (i < padded.size()) {
        offsets.push_back(i);
        i += utf8_next(padded, i).length;
    }
    offsets.push_back(padded.size());
    // The offsets hold the form's code points plus the two marks and the end, hence the 3:
    // "^chat$" has 7 offsets and a length of 4.
    const std::size_t length = offsets.size() - 3;  // code points of the form
    const auto width = static_cast<std::size_t>(n);
    // The marks do not count towards the minimum, so "le" with n = 3 gives nothing although "^le"
    // would fit. This also covers an empty form.
    if (length < width) return grams;
    // The padded form has length + 2 code points, so it holds length + 2 - width + 1 windows: 4
    // for "chat" with n = 3. The last window ends exactly on the final offset.
    const std::size_t count = length + 3 - width;
    grams.reserve(count);
    const std::size_t* at = offsets.data();
    for (std::size_t k = 0; k < count; ++k) {
        grams.emplace_back(padded.data() + at[k], at[k + width] - at[k]);
    }
    return grams;
}

// Compares 64 bytes at a time, then byte by byte to find the exact spot inside the first block
// that differs. The result can fall inside a character: "é" and "è" share their first byte, so it
// is 1, and callers must not cut text there blindly.
std::size_t common_prefix_bytes(std::string_view left, std::string_view right) {
    constexpr std::size_t BLOCK = 64;
    const std::size_t limit = std::min(left.size(), right.size());
    std::size_t at = 0;
    while (at + BLOCK <= limit && std::memcmp(left.data() + at, right.data() + at, BLOCK) == 0) at += BLOCK;
    while (at < limit && left[at] == right[at]) ++at;
    return at;
}

std::string collapse_repeated_chars(std::string_view text, std::int64_t max_repeat) {
    // A limit below 1 gives an empty text, not the input unchanged.
    if (max_repeat < 1 || text.empty()) return {};
    std::string out;
    out.reserve(text.size());
    std::string_view previous;
    std::int64_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = utf8_next(text, i).length;
        const std::string_view current = text.substr(i, length);
        // Whole code points are compared, so repeated accented letters collapse as well, while "A"
        // and "a" count as different. "cooool" with a limit of 2 gives "cool"; the run goes on
        // counting past the limit, so the extra letters are dropped until another one comes.
        run = (current == previous) ? run + 1 : 1;
        if (run <= max_repeat) out.append(current);
        previous = current;
        i += length;
    }
    return out;
}

}  // namespace morlisse
