// The word that two adjacent tokens make together (a split word, a contraction, an elision) and the restoration of
// an omitted apostrophe.
#include <algorithm>
#include <string>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/lexicon_keys.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

// The previous token is an elision stem and the current one can take an elision: the apostrophe merge's case.
bool is_elision_pair(std::string_view previous_key, std::string_view current_key) {
    // Both arguments must already be normalized keys, since the stem and first-letter tests
    // compare them as they stand.
    return is_apostrophe_merge_stem(previous_key) && starts_with_vowel_or_h(current_key);
}

}  // namespace

// Joins the two texts without a separator and looks the result up by key. An explicit replacement
// wins outright; otherwise the joined word needs its own Zipf value, a frequency test against its
// parts and a canonical form.
std::optional<std::string> LexiconStore::direct_merge_candidate(std::string_view previous,
                                                                std::string_view current) const {
    // Elision pairs belong to apostrophe_merge_candidate: "l" and "homme" must not be joined here
    // as "lhomme".
    if (is_elision_pair(normalized_token(previous), normalized_token(current))) return std::nullopt;
    std::string joined(previous);
    joined += current;
    const std::string merged = normalized_token(joined);
    if (utf8_length(merged) < 4) return std::nullopt;
    if (auto replacement = explicit_replacement_for(merged)) return canonical(*replacement);
    // Parts at Zipf 2.0 and 1.5 need a joined word of about 3.35, their sum less 0.15. A
    // replacement found above skips this test.
    auto it = word_zipf.find(std::string_view(merged));
    if (it == word_zipf.end()) return std::nullopt;
    // The merged word must be about as frequent as its two parts together.
    if (it->second + 0.15 < zipf(previous) + zipf(current)) return std::nullopt;
    auto canonical_form = canonical_forms.find(std::string_view(merged));
    if (canonical_form == canonical_forms.end()) return std::nullopt;
    return canonical_form->second;
}

// Works on cleaned surfaces rather than normalized keys, and the contraction table alone decides:
// no frequency is compared. A token that cleans to nothing ends the attempt.
std::optional<std::string> LexiconStore::contraction_merge_candidate(std::string_view previous,
                                                                     std::string_view current) const {
    const std::string left = token_surface(previous);
    const std::string right = token_surface(current);
    if (left.empty() || right.empty()) return std::nullopt;
    auto merged = contraction_merge_for(left, right);
    if (!merged) return std::nullopt;
    return canonical(*merged);
}

// Builds stem, straight apostrophe and preferred surface of the second word. A merged form known
// to the lexicon is returned in its canonical spelling; otherwise the built form itself may be
// accepted on weaker evidence.
std::optional<std::string> LexiconStore::apostrophe_merge_candidate(std::string_view previous,
                                                                    std::string_view current) const {
    const std::string stem = normalized_token(previous);
    if (!is_elision_pair(stem, normalized_token(current))) return std::nullopt;
    std::string merged_surface = stem;
    merged_surface += '\'';
    merged_surface += _preferred_component_surface(current);
    const std::string merged_key = normalized_token(merged_surface);
    auto known = canonical_forms.find(std::string_view(merged_key));
    if (word_zipf.contains(std::string_view(merged_key)) && known != canonical_forms.end()) return known->second;
    // It is enough that the word after the apostrophe is listed; failing that, the whole built
    // form must reach a dynamic Zipf of 2.6.
    if (contains(current) || dynamic_zipf(merged_surface) >= 2.6) return merged_surface;
    return std::nullopt;
}

// Cuts each matching stem off the key and hands the two pieces to apostrophe_merge_candidate. With
// the stem "l", "lhomme" leaves "homme". The first stem that yields a merge wins, so the order of
// the stem list matters.
std::optional<std::string> LexiconStore::missing_apostrophe_candidate(std::string_view token) const {
    const std::string clean = safe_token_clean(token);
    const std::string key = normalized_token(clean);
    // A listed word is left alone even if it could also be read as an elision.
    if (key.empty() || key.find('\'') != std::string::npos || contains(clean)) return std::nullopt;
    for (std::string_view stem : APOSTROPHE_MERGE_PREFIXES) {
        if (!std::string_view(key).starts_with(stem)) continue;
        const std::string_view right = std::string_view(key).substr(stem.size());
        // At least two characters must remain, so a stem followed by a single vowel is not split.
        if (utf8_length(right) < 2 || !starts_with_vowel_or_h(right)) continue;
        const std::string surface = _preferred_component_surface(right);
        if (!contains(surface)) continue;
        if (auto merged = apostrophe_merge_candidate(stem, surface)) return merged;
    }
    return std::nullopt;
}

// Gives one reading per matching stem, in list order, without asking whether the word is listed:
// callers get possibilities, not confirmed words. Unlike missing_apostrophe_candidate, it accepts
// a single remaining letter, so the stem "l" turns "la" into "l'a".
std::vector<std::string> LexiconStore::generated_elisions(std::string_view token) const {
    const std::string key = normalized_token(safe_token_clean(token));
    std::vector<std::string> readings;
    if (key.empty() || key.find('\'') != std::string::npos) return readings;
    for (std::string_view stem : APOSTROPHE_PREFIXES) {
        if (!std::string_view(key).starts_with(stem)) continue;
        const std::string_view right = std::string_view(key).substr(stem.size());
        if (right.empty() || !starts_with_vowel_or_h(right)) continue;
        std::string reading(stem);
        reading += '\'';
        reading += _preferred_component_surface(right);
        readings.push_back(std::move(reading));
    }
    return readings;
}

// The whole token takes precedence; only when it is not listed does the word after its elision
// supply the value. An empty result means neither is listed, which a plain zipf call would not
// tell apart.
std::optional<double> LexiconStore::listed_word_zipf(std::string_view token) const {
    if (contains(token)) return zipf(token);
    if (const std::optional<std::string> word = elided_word(token)) return zipf(*word);
    return std::nullopt;
}

double LexiconStore::rarest_word_zipf(std::string_view text) const {
    double lowest = 0.0;
    // Without this flag the starting 0.0 would win over every positive value. A text without words
    // returns that 0.0.
    bool first = true;
    for (const std::string& word : split_ws(text)) {
        const std::optional<double> listed = listed_word_zipf(word);
        const double value = listed ? *listed : zipf(word);
        lowest = first ? value : std::min(lowest, value);
        first = false;
    }
    return lowest;
}

std::optional<std::string> LexiconStore::elided_word(std::string_view token) const {
    const std::optional<ElidedParts> parts = elided_parts(token);
    if (!parts) return std::nullopt;
    // The part after the first apostrophe may hold another one, which is made straight before the
    // lookup.
    std::string word = normalize_apostrophes(parts->word);
    if (!contains(word)) return std::nullopt;
    return word;
}

std::optional<LexiconStore::ElidedParts> LexiconStore::elided_parts(std::string_view token) const {
    const std::string clean = safe_token_clean(token);
    static constexpr std::string_view TYPOGRAPHIC_APOSTROPHE = "\u2019";
    const std::size_t straight = clean.find('\'');
    const std::size_t typographic = clean.find(TYPOGRAPHIC_APOSTROPHE);
    // npos is the largest size_t, so the minimum picks the earlier apostrophe of either kind and
    // is npos only when both are absent.
    const std::size_t apostrophe = std::min(straight, typographic);
    if (apostrophe == std::string::npos) return std::nullopt;
    // The typographic apostrophe takes three UTF-8 bytes: in "l’homme" it starts at byte 1 and the
    // word at byte 4, against byte 2 for "l'homme".
    const std::size_t word_start = apostrophe + (apostrophe == straight ? 1 : TYPOGRAPHIC_APOSTROPHE.size());
    const std::string_view word = std::string_view(clean).substr(word_start);
    // The nine elision stems, and the longer ones the list holds as words (jusqu, lorsqu, puisqu).
    const std::string stem = normalized_token(std::string_view(clean).substr(0, apostrophe));
    if (!is_apostrophe_merge_stem(stem) && !(stem.ends_with("qu") && contains(stem))) return std::nullopt;
    // This also turns down a token that ends at its apostrophe, because an empty key has no first
    // letter.
    if (!starts_with_vowel_or_h(normalized_token(word))) return std::nullopt;
    // The first part keeps the apostrophe as typed, so both parts joined give back the cleaned
    // token. They are copies because clean ends with this call.
    return ElidedParts{clean.substr(0, word_start), std::string(word)};
}

}  // namespace morlisse
