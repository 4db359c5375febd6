/*
 * Answers spelling questions about French words from their endings and short fixed lists, without
 * a dictionary, so the forms it builds are candidates that may not exist as words. Some functions
 * test whether a word can open a noun group or stand before an elided one; others build plurals or
 * switch a verb between present and participle spelling. Functions that take a key or a
 * lower-cased text compare it as given, so the caller must normalise first, while plural_forms and
 * is_present_participle_alternation derive their own normalised forms. Nothing is kept between
 * calls.
 */
#include "morlisse/text/french_forms.hpp"

#include <algorithm>
#include <array>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/apostrophes_fr.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

std::string concat(std::string_view left, std::string_view right) {
    std::string out;
    out.reserve(left.size() + right.size());
    out.append(left);
    out.append(right);
    return out;
}

}  // namespace

bool is_plural_determiner(std::string_view key) {
    return std::find(PLURAL_DETERMINERS.begin(), PLURAL_DETERMINERS.end(), key) != PLURAL_DETERMINERS.end();
}

bool noun_group_opener(std::string_view key) {
    // The singular ones; the plural ones are PLURAL_DETERMINERS.
    static constexpr std::array<std::string_view, 17> SINGULAR_NOUN_GROUP_OPENERS{
        "le", "la", "du", "au", "un", "une", "cet", "cette", "mon", "ton", "son", "ma", "ta", "sa", "notre", "votre",
        "leur"};
    return is_plural_determiner(key) ||
           std::find(SINGULAR_NOUN_GROUP_OPENERS.begin(), SINGULAR_NOUN_GROUP_OPENERS.end(), key) !=
               SINGULAR_NOUN_GROUP_OPENERS.end();
}

// Rejects an elided word straight after a noun group opener, as in "la" then "l'ami". "qu'" may
// follow anything, and "d'" is let through only before the listed words, as in "un" then
// "d'entre".
bool elision_may_follow(std::string_view previous, std::string_view elided) {
    static constexpr std::array<std::string_view, 5> WORDS_AFTER_DE{"entre", "eux", "elles", "abord", "ailleurs"};
    // Only the straight apostrophe is looked for, so `elided` must have its apostrophes folded
    // already.
    const std::size_t apostrophe = elided.find('\'');
    if (apostrophe == std::string_view::npos || !noun_group_opener(previous)) return true;
    const std::string_view particle = elided.substr(0, apostrophe);
    const std::string_view word = elided.substr(apostrophe + 1);
    // An apostrophe inside a word elides nothing of its own (la presqu'île).
    return !is_recognized_apostrophe_stem(particle) || particle == "qu" ||
           (particle == "d" && std::find(WORDS_AFTER_DE.begin(), WORDS_AFTER_DE.end(), word) != WORDS_AFTER_DE.end());
}

// Endings are tested on the lower-cased text but cut from and added to the surface, which keeps
// the case of the stem. One word can yield several forms: "travail" gives "travails" and
// "travaux", "cheval" gives "chevals" and "chevaux".
std::vector<CandidateForm> plural_forms(std::string_view surface) {
    std::vector<CandidateForm> out;
    const std::string lower = to_lower(surface);
    // Words in s, x or z do not change in the plural, so they get no candidate.
    if (lower.empty() || lower.ends_with("s") || lower.ends_with("x") || lower.ends_with("z")) return out;
    const std::size_t key_length = utf8_length(normalized_token(surface));
    if (key_length >= 4) out.push_back({concat(surface, "s"), "plural_s"});
    if (key_length >= 4 && lower.ends_with("ail")) {
        out.push_back({concat(utf8_drop_last(surface, 3), "aux"), "plural_ail_aux"});
    }
    if (key_length >= 4 && lower.ends_with("al")) {
        out.push_back({concat(utf8_drop_last(surface, 2), "aux"), "plural_aux"});
    }
    // "eau" ends with "au".
    if (key_length >= 3 && (lower.ends_with("au") || lower.ends_with("eu"))) {
        out.push_back({concat(surface, "x"), "plural_x"});
    }
    return out;
}

// A test of length and ending only: "mer" is too short, while a noun such as "hiver" passes. The
// length is in code points, so an accented letter counts once.
bool looks_like_bare_infinitive_key(std::string_view key) {
    if (utf8_length(key) < 4) return false;
    return key.ends_with("er") || key.ends_with("ir") || key.ends_with("re") || key.ends_with("oir");
}

// The returned view points into the constant table and stays valid; it is empty for a word that
// does not elide. "que" gives "qu'", and both "le" and "la" give "l'".
std::string_view elided_form_of(std::string_view key) {
    for (const auto& [word, elided] : ELIDABLE_PREFIXES) {
        if (word == key) return elided;
    }
    return {};
}

// Looks at the last letters alone, so nouns such as "vent" pass too; callers need another test to
// tie the word to a verb.
bool ends_with_present_ending(std::string_view lower) {
    return lower.ends_with("e") || lower.ends_with("es") || lower.ends_with("ent");
}

bool ends_with_participle_ending(std::string_view lower) {
    return lower.ends_with("é") || lower.ends_with("ée") || lower.ends_with("és") || lower.ends_with("ées");
}

// The whole key must equal a prefix: "anti" is accepted, "antivol" is not.
bool is_compounding_prefix(std::string_view key) {
    static constexpr std::array<std::string_view, 24> PREFIXES{
        "anti",  "auto",  "contre", "extra", "hyper", "infra", "inter", "intra", "macro", "maxi", "meta",  "micro",
        "mini",  "mono",  "multi",  "neo",   "para",  "poly",  "post",  "proto", "pseudo", "semi", "super", "ultra"};
    return std::find(PREFIXES.begin(), PREFIXES.end(), key) != PREFIXES.end();
}

// Swaps the ending and keeps the number: "mangé" gives "mange" and "manges" gives "mangés".
// Returns an empty string when no ending fits.
std::string present_participle_alternate(std::string_view surface) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> ALTERNATIONS{{
        {"és", "es"}, {"é", "e"}, {"es", "és"}, {"e", "é"}}};
    // At most one row can match, whatever their order, because é is two bytes in UTF-8 and "és"
    // therefore does not end with the bytes of "es".
    for (const auto& [ending, other] : ALTERNATIONS) {
        if (!surface.ends_with(ending)) continue;
        std::string out(surface.substr(0, surface.size() - ending.size()));
        out.append(other);
        return out;
    }
    return {};
}

namespace {

// Precomposed UTF-8 bytes; an e followed by a combining accent does not match them.
constexpr std::string_view GRAVE_E = "\xC3\xA8";  // è
constexpr std::string_view ACUTE_E = "\xC3\xA9";  // é

// Whether `text` is a short run of plain consonants, as closes the stem of a verb after its last vowel (suggèr, règl).
bool closing_consonants(std::string_view text) {
    // The size is in bytes, which equals letters here because a byte of an accented letter falls
    // outside a to z and fails the test. y counts as a vowel.
    constexpr std::size_t MOST_CONSONANTS = 3;
    return !text.empty() && text.size() <= MOST_CONSONANTS && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 'a' && c <= 'z' && std::string_view("aeiouy").find(c) == std::string_view::npos;
    });
}

}  // namespace

// Handles verbs whose stem vowel changes along with the ending. "suggère" gives "suggéré" and
// "suggeré", since the present does not show which vowel the participle takes; "suggéré" and
// "levé" give one form each, "suggère" and "lève".
std::vector<std::string> grave_stem_alternates(std::string_view surface) {
    std::vector<std::string> out;
    // The present: its stem's last vowel è, then its ending e or es; the participle's stem writes é or e.
    for (const auto& [ending, other] :
         std::array<std::pair<std::string_view, std::string_view>, 2>{{{"es", "\xC3\xA9s"}, {"e", "\xC3\xA9"}}}) {
        if (!surface.ends_with(ending)) continue;
        const std::string_view stem = surface.substr(0, surface.size() - ending.size());
        const std::size_t grave = stem.rfind(GRAVE_E);
        // Requiring only consonants after the è proves it is the stem's last vowel. The break ends
        // with an empty result, since a text in e or es cannot match the participle endings below.
        if (grave == std::string_view::npos || !closing_consonants(stem.substr(grave + GRAVE_E.size()))) break;
        for (const std::string_view vowel : {ACUTE_E, std::string_view("e")}) {
            std::string participle(stem.substr(0, grave));
            participle.append(vowel).append(stem.substr(grave + GRAVE_E.size())).append(other);
            out.push_back(std::move(participle));
        }
        return out;
    }
    // The participle: its stem's last vowel é or e, then its ending é or és; the present's stem writes è.
    for (const auto& [ending, other] :
         std::array<std::pair<std::string_view, std::string_view>, 2>{{{"\xC3\xA9s", "es"}, {"\xC3\xA9", "e"}}}) {
        if (!surface.ends_with(ending)) continue;
        const std::string_view stem = surface.substr(0, surface.size() - ending.size());
        const std::size_t acute = stem.rfind(ACUTE_E);
        // Searching for single ASCII letters in UTF-8 is sound, because the bytes of an accented
        // letter are all above the ASCII range.
        const std::size_t plain = stem.find_last_of("aeiouy");
        const bool acute_last = acute != std::string_view::npos && (plain == std::string_view::npos || plain < acute);
        const std::size_t vowel = acute_last ? acute : plain;
        // A last plain vowel other than e has no è counterpart: "parlé" stops at its a and yields
        // nothing.
        if (vowel == std::string_view::npos || (!acute_last && stem[vowel] != 'e')) break;
        const std::size_t after = vowel + (acute_last ? ACUTE_E.size() : 1);
        // Also catches accented vowels that neither search looked for: in "empêché" the plain e at
        // the start is found, but "mpêch" is not a run of consonants.
        if (!closing_consonants(stem.substr(after))) break;
        std::string present(stem.substr(0, vowel));
        present.append(GRAVE_E).append(stem.substr(after)).append(other);
        out.push_back(std::move(present));
        return out;
    }
    return out;
}

// Works in both directions: either text may be the present and the other the participle.
bool is_present_participle_alternation(std::string_view source, std::string_view candidate) {
    const std::string left = token_surface(source);
    const std::string right = token_surface(candidate);
    if (left.empty() || right.empty()) return false;
    if (same_surface_form(left, right)) return false;
    // Equal keys tie the two words to the same stem; the ending tests below would accept two
    // unrelated verbs.
    if (normalized_token(left) != normalized_token(right)) return false;
    return (ends_with_present_ending(left) && ends_with_participle_ending(right)) ||
           (ends_with_present_ending(right) && ends_with_participle_ending(left));
}

}  // namespace morlisse
