#include "morlisse/lexicon/error_patterns.hpp"

#include <optional>
#include <string>

#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"

namespace morlisse {

std::string_view azerty_neighbors(char32_t key) {
    for (const auto& [letter, neighbors] : AZERTY_NEIGHBORS) {
        if (static_cast<char32_t>(letter) == key) return neighbors;
    }
    return {};
}

double keyboard_bonus(std::string_view typed, std::string_view candidate) {
    const std::u32string typed_key = utf8_decode(normalized_token(typed));
    const std::u32string candidate_key = utf8_decode(normalized_token(candidate));
    const std::size_t n = std::min(typed_key.size(), candidate_key.size());
    if (n == 0) return 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (typed_key[i] == candidate_key[i]) continue;
        const char32_t typed_char = typed_key[i];
        const std::string_view neighbors = azerty_neighbors(candidate_key[i]);
        if (typed_char < 0x80 && neighbors.find(static_cast<char>(typed_char)) != std::string_view::npos) {
            total += 0.35;
        }
    }
    return clamp(total / std::max(1.0, static_cast<double>(n) / 2.0), 0.0, 1.0);
}

namespace {

// Where two keys of the same length differ: the first position and how many positions.
struct Differences {
    std::size_t first = 0;
    std::size_t count = 0;
};

Differences differences(const std::u32string& a, const std::u32string& b) {
    Differences out{a.size(), 0};
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (out.count == 0) out.first = i;
        ++out.count;
    }
    return out;
}

// Two neighbouring letters typed in each other's place, and nothing else.
bool swapped_pair(const std::u32string& a, const std::u32string& b, const Differences& d) {
    return d.count == 2 && d.first + 1 < a.size() && a[d.first] == b[d.first + 1] && a[d.first + 1] == b[d.first];
}

}  // namespace

bool is_adjacent_swap(std::string_view typed, std::string_view candidate) {
    const std::u32string a = utf8_decode(normalized_token(typed));
    const std::u32string b = utf8_decode(normalized_token(candidate));
    if (a.size() != b.size() || a.size() < 2) return false;
    return swapped_pair(a, b, differences(a, b));
}

namespace {

// The one edit between two letter keys of lengths differing by one: the position in the longer key of the letter the
// shorter lacks, when removing it gives the shorter key.
std::optional<std::size_t> single_removal(const std::u32string& longer, const std::u32string& shorter) {
    if (longer.size() != shorter.size() + 1) return std::nullopt;
    std::size_t i = 0;
    while (i < shorter.size() && longer[i] == shorter[i]) ++i;
    if (longer.compare(i + 1, std::u32string::npos, shorter, i) != 0) return std::nullopt;
    return i;
}

// The letter at `at` of the key stands next to the same letter: taking it away undoubles the letter.
bool beside_same_letter(const std::u32string& key, std::size_t at) {
    return (at > 0 && key[at - 1] == key[at]) || (at + 1 < key.size() && key[at + 1] == key[at]);
}

// The accented letters of a text in their order, accents kept ("précédent": "éé").
std::u32string accent_sequence(std::string_view text) {
    std::u32string out;
    for (const char32_t c : utf8_decode(lower_straight(text))) {
        const std::string letter = utf8_encode(std::u32string_view(&c, 1));
        if (strip_accents(letter) != letter) out.push_back(c);
    }
    return out;
}

// The letters of a text with their accents, capitals and apostrophes aside: one code point a letter, beside the
// bare key of the same text.
std::u32string accented_letters(std::string_view text) {
    std::u32string out = utf8_decode(lower_straight(text));
    std::erase(out, U'\'');
    return out;
}

// Removing the letter at `at` of the longer key, or another of the same letters just before it, gives the shorter.
bool same_after_removal(const std::u32string& longer, const std::u32string& shorter, const std::u32string& bare_longer,
                        std::size_t at) {
    for (std::size_t k = at + 1; k-- > 0;) {
        if (longer.compare(0, k, shorter, 0, k) == 0 &&
            longer.compare(k + 1, std::u32string::npos, shorter, k) == 0) {
            return true;
        }
        if (k == 0 || bare_longer[k - 1] != bare_longer[at]) break;
    }
    return false;
}

}  // namespace

TypingSlip::TypingSlip(std::string_view typed, std::string_view word)
    : typed_(typed), word_(word), kind_(typing_error(typed, word)) {}

bool TypingSlip::single() const {
    if (kind_ == TypingError::none || kind_ == TypingError::accents) return true;
    if (kind_ == TypingError::several) return false;
    const std::u32string a = utf8_decode(bare_letters(typed_));
    const std::u32string b = utf8_decode(bare_letters(word_));
    const std::u32string typed_letters = accented_letters(typed_);
    const std::u32string word_letters = accented_letters(word_);
    // A text whose accents do not stand one to a letter is read by its letters alone.
    if (typed_letters.size() != a.size() || word_letters.size() != b.size()) return true;
    if (a.size() == b.size()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i] && typed_letters[i] != word_letters[i]) return false;
        }
        return true;
    }
    if (const auto dropped = single_removal(b, a)) return same_after_removal(word_letters, typed_letters, b, *dropped);
    if (const auto added = single_removal(a, b)) return same_after_removal(typed_letters, word_letters, a, *added);
    return false;
}

double TypingSlip::cost() const {
    if (kind_ == TypingError::none || kind_ == TypingError::accents) return 0.0;
    if (kind_ == TypingError::several) return SEVERAL_ERRORS_COST;
    const double letters = common_typing_error(kind_) ? COMMON_SLIP_COST : RARE_EDIT_COST;
    // An accent the slip itself brings or takes (fêête: a doubled ê) is no second error; one elsewhere is.
    if (accent_sequence(typed_) == accent_sequence(word_)) return letters;
    return letters + (single() ? 0.0 : STRAY_ACCENT_COST);
}

bool one_typing_error(std::string_view typed, std::string_view word) { return TypingSlip(typed, word).single(); }

double typing_error_cost(std::string_view typed, std::string_view word) { return TypingSlip(typed, word).cost(); }

namespace {

// The letters the count of typing errors reads: plain letters, white space trimmed from the ends.
std::string counted_letters(std::string_view text) { return plain_letters(trim_ws(text)); }

}  // namespace

std::int64_t typing_distance(std::string_view typed, std::string_view candidate) {
    return damerau_levenshtein(utf8_decode(counted_letters(typed)), utf8_decode(counted_letters(candidate)));
}

std::int64_t typing_errors(std::string_view typed, std::string_view replacement) {
    const std::int64_t distance = typing_distance(typed, replacement);
    if (distance == 0) return 0;
    return distance + (accent_sequence(typed).size() != accent_sequence(replacement).size() ? 1 : 0);
}

bool only_accents_differ(std::string_view typed, std::string_view replacement) {
    return counted_letters(typed) == counted_letters(replacement);
}

TypingError typing_error(std::string_view typed, std::string_view word) {
    const std::u32string a = utf8_decode(bare_letters(typed));
    const std::u32string b = utf8_decode(bare_letters(word));
    if (a == b) return lower_straight(typed) == lower_straight(word) ? TypingError::none : TypingError::accents;
    if (a.size() == b.size()) {
        const Differences d = differences(a, b);
        if (swapped_pair(a, b, d)) return TypingError::swap;
        if (d.count != 1) return TypingError::several;
        const std::size_t first = d.first;
        const std::string_view neighbours = azerty_neighbors(b[first]);
        const bool near = a[first] < 0x80 && neighbours.find(static_cast<char>(a[first])) != std::string_view::npos;
        return near ? TypingError::neighbour : TypingError::rare;
    }
    // A space left out or typed inside a word is a rarer edit than a letter dropped: the thumb, not a finger, slips.
    if (const auto dropped = single_removal(b, a)) {
        if (b[*dropped] == U' ') return TypingError::rare;
        return beside_same_letter(b, *dropped) ? TypingError::doubling : TypingError::dropped;
    }
    if (const auto added = single_removal(a, b)) {
        if (a[*added] == U' ') return TypingError::rare;
        return beside_same_letter(a, *added) ? TypingError::doubling : TypingError::rare;
    }
    return TypingError::several;
}

bool common_typing_error(TypingError error) {
    return error == TypingError::accents || error == TypingError::swap || error == TypingError::doubling ||
           error == TypingError::dropped || error == TypingError::neighbour;
}

double ErrorPatternStore::sequence_improbability(std::string_view token, const LexiconStore& lexicon) const {
    const std::string key = normalized_token(token);
    const std::u32string cps = utf8_decode(key);
    if (cps.size() <= 1) return 0.0;
    const double bigrams = lexicon.unseen_ngram_ratio(key, 2);
    const double trigrams = lexicon.unseen_ngram_ratio(key, 3);
    const double prefix = 1.0 - lexicon.prefix_score(key);
    bool has_vowel = false;
    for (char c : normalized_token(key)) {
        if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y') has_vowel = true;
    }
    const double no_vowel = cps.size() >= 4 && !has_vowel ? 1.0 : 0.0;
    double tripled = 0.0;
    for (std::size_t i = 2; i < cps.size(); ++i) {
        if (cps[i] == cps[i - 1] && cps[i] == cps[i - 2]) tripled = 1.0;
    }
    return clamp(0.42 * trigrams + 0.22 * bigrams + 0.21 * prefix + 0.1 * no_vowel + 0.05 * tripled, 0.0, 1.0);
}

double ErrorPatternStore::correction_affinity(std::string_view typed, std::string_view candidate) const {
    const std::string typed_key = normalized_token(typed);
    const std::string candidate_key = normalized_token(candidate);
    if (typed_key == candidate_key) {
        // The same word written differently (accents, capitals): a plausible but not a certain fit.
        return safe_token_clean(typed) != safe_token_clean(candidate) ? 0.55 : 1.0;
    }
    const double similarity = similarity_ratio(typed_key, candidate_key);
    const double keyboard = keyboard_bonus(typed, candidate);
    const bool same_base = bare_letters(typed) == bare_letters(candidate);
    const double equal_base = same_base ? 1.0 : 0.0;
    const double apostrophe =
        same_base && normalize_apostrophes(candidate).find('\'') != std::string::npos ? 1.0 : 0.0;
    const double swap = is_adjacent_swap(typed, candidate) ? 1.0 : 0.0;
    return clamp(0.35 * similarity + 0.15 * keyboard + 0.15 * equal_base + 0.25 * apostrophe + 0.1 * swap, 0.0,
                 1.0);
}

}  // namespace morlisse
