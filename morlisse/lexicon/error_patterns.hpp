// The typo scorer: how implausible a letter sequence is for French, how well a candidate explains a typed token as a
// typing error (same word, nearby AZERTY keys, restored apostrophe, swapped letters), which error it takes and how
// common that error is, and how many typing errors a replacement counts. Stateless and thread-safe.
//
//   morlisse::ErrorPatternStore errors;
//   errors.correction_affinity("jai", "j'ai");       // 0.6625
//   morlisse::keyboard_bonus("z", "a");              // 0.35: z is next to a
//   morlisse::typing_error("pourait", "pourrait");   // TypingError::doubling
//   morlisse::typing_error_cost("pourait", "pouvait");  // 2.0: a rarer edit
//   morlisse::typing_errors("systemd", "système");      // 2: a letter and an accent
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace morlisse {

class LexiconStore;

// Each lower-case letter with the keys around it on an AZERTY keyboard. Consulted one way only: is the typed letter
// among the neighbours of the intended one.
inline constexpr std::array<std::pair<char, std::string_view>, 26> AZERTY_NEIGHBORS{{
    {'a', "qzs"},    {'q', "asw"},    {'z', "aexs"},   {'e', "zrds"},   {'r', "etdf"},   {'t', "ryfg"},
    {'y', "tugh"},   {'u', "yihj"},   {'i', "uojk"},   {'o', "ipkl"},   {'p', "olm"},    {'s', "aqzdxw"},
    {'d', "serfcx"}, {'f', "drtgvc"}, {'g', "ftyhbv"}, {'h', "guyjnb"}, {'j', "huikmn"}, {'k', "jiolm"},
    {'l', "kopm"},   {'w', "qase"},   {'x', "wsdc"},   {'c', "xdfv"},   {'v', "cfgb"},   {'b', "vghn"},
    {'n', "bhjm"},   {'m', "njk"},
}};

// The neighbours of a key ("" for a character outside the table).
std::string_view azerty_neighbors(char32_t key);

// Per differing position (no alignment), 0.35 when the typed character neighbours the candidate's; the sum over
// half the shorter key length, clamped to [0, 1].
double keyboard_bonus(std::string_view typed, std::string_view candidate);
// The keys have the same length (at least 2) and differ only by two adjacent characters swapped.
bool is_adjacent_swap(std::string_view typed, std::string_view candidate);

// The one typing error that turns a word into what was typed, as people make them. The commonest first: accents alone
// (lost, wrong or misplaced; capitals, apostrophes and hyphens aside), two neighbouring letters swapped, a letter
// doubled or not doubled, a letter dropped, an AZERTY neighbour struck instead of the letter; then the rarer single
// edits (another letter struck, a letter added, a space left out or typed inside a word), and more than one error. Accents are read apart from the letters:
// "précedant" is one accent and one other letter away from "précédent".
enum class TypingError { none, accents, swap, doubling, dropped, neighbour, rare, several };
TypingError typing_error(std::string_view typed, std::string_view word);
// The error is one of those people make most: accents alone or one common slip of the fingers.
bool common_typing_error(TypingError error);

// How a word explains a typed token as typing errors, its kind worked out once for the pair; the two texts must
// outlive it.
//
//   const morlisse::TypingSlip slip("pourait", "pourrait");
//   slip.kind();    // TypingError::doubling
//   slip.single();  // true
//   slip.cost();    // 0.5
class TypingSlip {
public:
    TypingSlip(std::string_view typed, std::string_view word);
    TypingError kind() const { return kind_; }
    // The word explains the token by one typing error alone: the accents alone, or one slip of the letters with
    // every other letter accented as typed ("indiqu": "indiqué", but "delpart" is no "départ": a letter added and an
    // accent lost are two errors).
    bool single() const;
    // How much less likely an explanation is for its error, in Zipf points (a point is ten times less likely):
    // nothing for accents alone, half a point for a common slip, two for a rarer single edit, and a half point more
    // when the accents differ elsewhere than in the letter the slip touched (fêête is one doubled ê). More than one
    // error costs more than any single one.
    double cost() const;

    // The costs cost() adds up, in Zipf points.
    static constexpr double COMMON_SLIP_COST = 0.5;
    static constexpr double RARE_EDIT_COST = 2.0;
    static constexpr double STRAY_ACCENT_COST = 0.5;
    static constexpr double SEVERAL_ERRORS_COST = 4.0;

private:
    std::string_view typed_;
    std::string_view word_;
    TypingError kind_;
};

// The same for one question about a pair.
bool one_typing_error(std::string_view typed, std::string_view word);
double typing_error_cost(std::string_view typed, std::string_view word);

// How many typing errors a replacement takes the typed word to have, counted rather than told apart. These read
// the plain letters of both texts (plain_letters once white space is trimmed from their ends): a hyphen is no letter
// here, where the kinds above count a hyphen dropped or added as a rare edit. Same texts, then, need not give the
// same answer: "peut-être" -> "peutetre" is no error here (only_accents_differ) and two for TypingSlip (a hyphen
// added and an accent lost).
//
// 0 when they differ in accents, capitals, apostrophes and hyphens only, else the restricted edit distance of their
// plain letters (a space counts as one).
std::int64_t typing_distance(std::string_view typed, std::string_view candidate);
// 0 when they differ in accents, capitals, apostrophes and hyphens only; else the typing distance, plus one when
// they do not hold as many accented letters ("systemd" -> "système": a letter and an accent).
std::int64_t typing_errors(std::string_view typed, std::string_view replacement);
// The replacement differs from the typed word in its accents, capitals, apostrophes and hyphens only
// ("definition" -> "définition", "lespoir" -> "l'espoir").
bool only_accents_differ(std::string_view typed, std::string_view replacement);

class ErrorPatternStore {
public:
    // How unlike French the token's letters are, in [0, 1]: unseen n-grams, a weak prefix, no vowel in a long key,
    // a character tripled.
    double sequence_improbability(std::string_view token, const LexiconStore& lexicon) const;
    // How well the candidate explains the typed token as a typing error, in [0, 1].
    double correction_affinity(std::string_view typed, std::string_view candidate) const;
};

}  // namespace morlisse
