// French word forms shared by the grammar rules and candidate generation: the regular plurals of a surface, the
// shape of a bare infinitive, the elision a two-word phrase should have used, the present-tense and past-participle
// endings, and the plural determiners. One home for each rule, so the grammar and the lexicon cannot drift apart.
// Pure functions; lengths count code points.
//
//   morlisse::plural_forms("cheval");                         // {"chevals", "plural_s"}, {"chevaux", "plural_aux"}
//   morlisse::looks_like_bare_infinitive_key("sauter");       // true
//   morlisse::elision_expected("le", "ami", "ami", contains); // true: "l'ami"
//   morlisse::is_present_participle_alternation("marche", "marché");  // true
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace morlisse {

// A generated form and the rule that made it.
struct CandidateForm {
    std::string form;
    std::string rule_id;
    bool operator==(const CandidateForm&) const = default;
};

// Determiners that mark a plural noun group.
inline constexpr std::array<std::string_view, 10> PLURAL_DETERMINERS{"aux", "ces", "des", "les", "mes",
                                                                     "nos", "ses", "tes", "vos", "leurs"};
bool is_plural_determiner(std::string_view key);

// Whether a noun group begins after the word: a determiner or a preposition contracted with one (le, la, les, du,
// des, au, aux, un, une, cet, cette, ces and the possessives); `key` accent-free and lower-case. "ce" is a pronoun too
// (ce qui, ce n'est) and "de" a preposition: neither is one.
bool noun_group_opener(std::string_view key);

// Whether the elided form `elided` ("l'un", "d'en", "qu'il") may stand right after the word `previous`; both keys,
// accent-free and lower-case. A noun group (see noun_group_opener) never begins with an elided word: du lun. au sam.,
// un d en maths, le t est muet. What is never part of a noun group may follow its opener: the
// conjunction qu', after a pronoun written like a determiner or dès typed without its accent (un qu'on, dis-leur
// qu'il, des qu'il), and d' before the pronoun of a partitive or an adverb (un d'entre eux, une d'elles, il ma
// d'abord dit).
bool elision_may_follow(std::string_view previous, std::string_view elided);

// The regular plurals of a surface, stems cut from the surface as given (case kept), endings tested on its lower
// case, N the length of its accent-free key. Nothing when the lower case is empty or ends with "s", "x" or "z";
// else, in this order: surface + "s" (N >= 4, plural_s); "ail" -> "aux" (N >= 4, plural_ail_aux); "al" -> "aux"
// (N >= 4, plural_aux); surface + "x" after "au" or "eu" (N >= 3, plural_x).
std::vector<CandidateForm> plural_forms(std::string_view surface);

// An accent-free key of at least 4 characters ending with "er", "ir", "re" or "oir".
bool looks_like_bare_infinitive_key(std::string_view key);

// The elided form of an elidable word ("le" -> "l'"), "" for any other key.
std::string_view elided_form_of(std::string_view key);

// Whether a phrase of two words should have elided the first one: `first_key` elides (le, la, de, je, me, te, se,
// ce, ne, que) and the second key starts with a vowel (a, e, i, o, u, y), or with an h that takes the elision: the
// elided form joined to `second_surface` ("l'homme", not "l'héros") is a word for `contains`.
template <class Contains>
bool elision_expected(std::string_view first_key, std::string_view second_key, std::string_view second_surface,
                      Contains&& contains) {
    if (first_key.empty() || second_key.empty()) return false;
    const std::string_view elided = elided_form_of(first_key);
    if (elided.empty()) return false;
    switch (second_key.front()) {
        case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
            return true;
        case 'h': {
            std::string joined(elided);
            joined += second_surface;
            return contains(std::string_view(joined));
        }
        default:
            return false;
    }
}

// Present-tense endings of a verb in -er ("e", "es", "ent") and past-participle endings ("é", "ée", "és", "ées"),
// tested on a lower-case surface.
bool ends_with_present_ending(std::string_view lower);
bool ends_with_participle_ending(std::string_view lower);

// Prefixes that French glues to a word to make another (supercollection, interprocessus, multiplateformes): such a
// word is no two words run together. `key` is accent-free and lower-case.
bool is_compounding_prefix(std::string_view key);

// The other side of the present / participle alternation of a surface, written with the same letters: its final
// "é" or "és" without the accent, or its final "e" or "es" with it (détecte <-> détecté, fermes <-> fermés); the
// case of the surface is kept. Empty when the surface ends otherwise.
std::string present_participle_alternate(std::string_view surface);
// The same alternation where the present writes the last vowel of its stem with a grave accent that the participle
// writes otherwise (suggère <-> suggéré, lève <-> levé): the present's other side, or the participle's present. Empty
// when the surface has no such shape. The list decides which of the two stems is a word.
std::vector<std::string> grave_stem_alternates(std::string_view surface);

// The same word written as a present form and as a past participle (marche / marché, fermes / fermés), in either
// order: both cleaned and lower-cased, different surfaces with the same accent-free key, one with a present ending
// and the other with a participle ending.
bool is_present_participle_alternation(std::string_view source, std::string_view candidate);

}  // namespace morlisse
