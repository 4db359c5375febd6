/*
 * Compares a typed word with its replacement by capitals, accents and marks, and finds the last
 * word of a longer text. The case and accent functions decode to code points and go through them
 * in order, while the searches for the last word step backwards and stop at the first character
 * that does not fit. A letter counts as accented when strip_accents changes it, and the accent
 * functions all rest on that test. Nothing is kept between calls, so they may come in any order.
 */
#include "morlisse/engine/detail/engine_text.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

bool holds_space_after_trim(std::string_view text) {
    const ByteRange range = trim_ws_range(text, 0, text.size());
    // The search covers only the trimmed range, so "mot " gives false and " de plus " gives true.
    return text.substr(range.begin, range.end - range.begin).find(' ') != std::string_view::npos;
}

std::int64_t cp_length(std::string_view text) { return static_cast<std::int64_t>(utf8_length(text)); }

std::optional<char32_t> first_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Utf8Step step = utf8_next(text, 0);
    if (!step.valid) return std::nullopt;
    return static_cast<char32_t>(step.cp);
}

std::string without_apostrophes(std::string_view text) {
    std::string out(text);
    std::erase(out, '\'');
    return out;
}

bool holds_white_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = utf8_next(text, i);
        // An invalid sequence is stepped over, not taken as white space; the loop relies on
        // step.length being at least 1 even then.
        if (step.valid && is_white_space(step.cp)) return true;
        i += step.length;
    }
    return false;
}

namespace {

std::string encode_one(char32_t c) { return utf8_encode(std::u32string(1, c)); }

// A letter is a capital when lower-casing changes it, so a letter from a script without case never
// counts as one.
bool is_capital(char32_t c) { return is_letter(c) && to_lower(encode_one(c)) != encode_one(c); }

// The letters of a text, lower-cased, without apostrophes, hyphens and white space.
std::u32string lower_letters(std::string_view text) {
    std::u32string out;
    // Apostrophes are normalized before the filter, which knows only the straight one.
    for (const char32_t c : utf8_decode(to_lower(normalize_apostrophes(text)))) {
        if (c != U'\'' && c != U'-' && !is_white_space(c)) out.push_back(c);
    }
    return out;
}

}  // namespace

TypedCase typed_case(std::string_view typed) {
    std::size_t count = 0;
    std::size_t capitals = 0;
    bool first_capital = false;
    bool later_capital = false;
    for (const char32_t c : utf8_decode(typed)) {
        if (!is_letter(c)) continue;
        const bool capital = is_capital(c);
        if (count == 0) first_capital = capital;
        if (count > 0 && capital) later_capital = true;
        capitals += capital ? 1 : 0;
        ++count;
    }
    // This test must come before the mixed one, because "ABC" sets later_capital too. A lone "A"
    // has a count of 1 and goes on to capitalised.
    if (count >= 2 && capitals == count) return TypedCase::all_capitals;
    if (later_capital) return TypedCase::mixed;
    // A text without letters leaves first_capital false and so ends up as lower.
    return first_capital ? TypedCase::capitalised : TypedCase::lower;
}

std::string keep_typed_case(std::string_view typed, std::string_view replacement) {
    const std::u32string letters = utf8_decode(typed);
    std::size_t count = 0;
    std::size_t capitals = 0;
    std::optional<bool> first_capital;
    for (const char32_t c : letters) {
        if (!is_letter(c)) continue;
        ++count;
        if (is_capital(c)) ++capitals;
        if (!first_capital) first_capital = is_capital(c);
    }
    if (count >= 2 && capitals == count) return to_upper(replacement);
    // Capitals after the first letter are not copied: "iPhone" leaves the replacement as it is,
    // and "McKinley" raises only its first letter.
    if (!first_capital || !*first_capital) return std::string(replacement);
    std::u32string out = utf8_decode(replacement);
    for (char32_t& c : out) {
        if (!is_letter(c)) continue;
        const std::u32string upper = utf8_decode(to_upper(encode_one(c)));
        // An upper-case form of several code points does not fit in one slot, so such a letter
        // stays as it was.
        if (upper.size() == 1) c = upper[0];
        break;
    }
    return utf8_encode(out);
}

std::map<std::string, int> accented_letter_counts(std::string_view text, bool doubled_once) {
    std::map<std::string, int> counts;
    char32_t previous = 0;
    for (const char32_t c : utf8_decode(to_lower(text))) {
        const std::string letter = encode_one(c);
        const std::string base = strip_accents(letter);
        // previous moves on even when a letter is skipped, so with doubled_once a run "êêê" counts
        // once, while "êtê" counts twice because the t comes between.
        if (base != letter && !(doubled_once && c == previous)) ++counts[base];
        previous = c;
    }
    return counts;
}

int accents_missing(const std::map<std::string, int>& typed, std::string_view replacement) {
    const std::map<std::string, int> after = accented_letter_counts(replacement);
    int missing = 0;
    for (const auto& [base, count] : typed) {
        const auto found = after.find(base);
        // The floor of 0 is taken per letter, so a surplus on one cannot hide a loss on another:
        // typed e 2, a 1 against e 1, a 3 gives 1, not 0.
        missing += std::max(0, count - (found == after.end() ? 0 : found->second));
    }
    return missing;
}

int accents_changed(std::string_view typed, std::string_view replacement) {
    // Unlike accented_letter_counts, this keys on the accented letter itself, so é and è are
    // counted apart.
    const auto exact_counts = [](std::string_view text, bool doubled_once) {
        std::map<char32_t, int> counts;
        char32_t previous = 0;
        for (const char32_t c : utf8_decode(to_lower(text))) {
            const std::string letter = encode_one(c);
            if (strip_accents(letter) != letter && !(doubled_once && c == previous)) ++counts[c];
            previous = c;
        }
        return counts;
    };
    const std::map<char32_t, int> before = exact_counts(typed, true);
    const std::map<char32_t, int> after = exact_counts(replacement, false);
    int missing = 0;
    for (const auto& [letter, count] : before) {
        const auto found = after.find(letter);
        missing += std::max(0, count - (found == after.end() ? 0 : found->second));
    }
    // The exact count misses both changed and lost accents; taking away the lost ones leaves the
    // changed. For "mêlé" -> "mèle", ê and é are both missing (2), the base e falls from 2 to 1 (1
    // lost), and the result is 1.
    return std::max(0, missing - accents_missing(accented_letter_counts(typed, true), replacement));
}

bool drops_typed_accent(std::string_view typed, std::string_view replacement) {
    // An accented letter typed twice is a letter doubled: the word keeps its accent with one copy (fenêêtre).
    const std::map<std::string, int> before = accented_letter_counts(typed, true);
    const std::map<std::string, int> after = accented_letter_counts(replacement);
    // True exactly when accents_missing on the same counts would be above 0, but it stops at the
    // first letter that falls short.
    for (const auto& [base, count] : before) {
        const auto found = after.find(base);
        if (found == after.end() || found->second < count) return true;
    }
    return false;
}

bool removes_typed_accent(std::string_view typed, std::string_view replacement) {
    const std::u32string before = lower_letters(typed);
    const std::u32string after = lower_letters(replacement);
    // The loops below pair letters by position and index both texts with one counter, so the
    // lengths must match.
    if (before.size() != after.size() || before == after) return false;
    // The whole word is checked before any accent is judged. In "été" -> "eta" the first pair
    // loses its accent, yet the last pair, é and a, makes it another word and the answer false.
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string plain_before = strip_accents(encode_one(before[i]));
        const std::string plain_after = strip_accents(encode_one(after[i]));
        if (plain_before != plain_after) return false;  // another word, not the same letters
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        const bool accented_before = strip_accents(encode_one(before[i])) != encode_one(before[i]);
        const bool accented_after = strip_accents(encode_one(after[i])) != encode_one(after[i]);
        // Swapping one accent for another, é to è, is not a removal, since the letter after is
        // still accented.
        if (accented_before && !accented_after) return true;
    }
    return false;
}

std::size_t trailing_white_space_start(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const Utf8BackStep step = utf8_step_back(text, end);
        // An invalid byte ends the scan, so white space in front of it is not reached. end moves
        // only after a character is accepted and so stays at the start of the last one taken.
        if (!step.valid || !is_white_space(step.cp)) break;
        end = step.start;
    }
    return end;
}

std::size_t trailing_word_run_start(std::string_view text, std::size_t end) {
    while (end > 0) {
        const Utf8BackStep step = utf8_step_back(text, end);
        if (!step.valid || !is_word_codepoint(step.cp)) break;
        end = step.start;
    }
    return end;
}

std::string_view without_last_token(std::string_view text) {
    const std::size_t white_start = trailing_white_space_start(text);
    const std::size_t run_start = trailing_word_run_start(text, white_start);
    // Equal offsets mean that no word touches the trailing white space, as in "chat. ", and the
    // text comes back whole, its white space included.
    if (run_start == white_start) return text;
    // The white space before the word stays: "le chat " has white_start 7 and run_start 3, which
    // leaves "le ". The result is a view into the caller's text and must not outlive it.
    return text.substr(0, run_start);
}

std::optional<std::string> previous_token_before_white_space(std::string_view text) {
    const std::size_t white_start = trailing_white_space_start(text);
    const std::size_t run_start = trailing_word_run_start(text, white_start);
    // An empty text ends here too, with both offsets 0.
    if (run_start == white_start) return std::nullopt;
    return safe_token_clean(text.substr(run_start, white_start - run_start));
}

// ---- The spaces and marks of a commit's words -----------------------------------------------------------------------

bool holds_space(std::string_view text) { return text.find(' ') != std::string_view::npos; }

bool one_inner_space(std::string_view text) {
    // The end tests matter because " mot" and "mot " also hold exactly one space.
    return std::count(text.begin(), text.end(), ' ') == 1 && !text.starts_with(' ') && !text.ends_with(' ');
}

bool only_adds_apostrophe_or_hyphen(std::string_view typed, std::string_view fixed) {
    std::string bare = token_surface(fixed);
    const std::size_t before = bare.size();
    std::erase(bare, '\'');
    std::erase(bare, '-');
    return bare.size() < before && bare == token_surface(typed);
}

bool starts_with_letters_of(std::string_view word, std::string_view start) {
    const auto letters = [](std::string_view text) {
        std::string out = to_lower(normalize_apostrophes(text));
        std::erase(out, '\'');
        std::erase(out, '-');
        return out;
    };
    // A start made only of apostrophes and hyphens becomes empty, and every word begins with an
    // empty text, so the answer is then true.
    return letters(word).starts_with(letters(start));
}

}  // namespace morlisse::engine_detail
