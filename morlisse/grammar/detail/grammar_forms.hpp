// The generators and lexicon checks that the grammar rules share (the module's own steps, not its interface); the
// tests that pin them one by one include this header.
//
//   _plural_candidates("cheval");          // {"chevals", "plural_s"}, {"chevaux", "plural_aux"}
//   _match_case("Beau", "belle");          // "Belle"
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse {

// ---- Small text helpers of the grammar's sources -------------------------------------------------------------------

namespace grammar_text {

inline std::string concat(std::string_view left, std::string_view right) {
    std::string out;
    out.reserve(left.size() + right.size());
    out.append(left);
    out.append(right);
    return out;
}

// Whether `key` is one of the words of `list`. The grammar asks its word lists dozens of times at every word: one
// small function serves them all, and the length and the first letter set most entries aside before their letters
// are compared.
bool in_word_list(std::span<const std::string_view> list, std::string_view key);

template <std::size_t N>
bool in_set(const std::array<std::string_view, N>& set, std::string_view key) {
    return in_word_list(set, key);
}

template <std::size_t N>
std::optional<std::string_view> table_value(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                            std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// A token as the rules read it: cleaned, its lower-case surface and its accent-free key.
struct Word {
    std::string clean;
    std::string lower;
    std::string key;
};

inline Word read_word(std::string_view token) {
    std::string clean = safe_token_clean(token);
    std::string lower = to_lower(clean);
    std::string key = normalized_token(clean);
    return Word{std::move(clean), std::move(lower), std::move(key)};
}

}  // namespace grammar_text

// ---- Generators and lexicon checks shared by the rules -------------------------------------------------------------
// Every generator cuts its stem from the surface it receives (case kept) and tests its endings on the lower-case
// surface; lengths count code points.

// `dst` with its first character upper-cased when `src` begins with an upper-case character (Beau -> Belle).
std::string _match_case(std::string_view src, std::string_view dst);
// The accent-free key has at least 4 characters and ends with "er", "ir", "re" or "oir".
bool _looks_like_bare_infinitive(std::string_view token);
// True when `first` elides before `second` ("le" before "ami", "le" before "homme" when "l'homme" is a word).
// `first` and `second` are keys; `second_surface` is the second word as written.
bool _split_elision_expected(std::string_view first, std::string_view second, std::string_view second_surface,
                             const LexiconStore* lexicon);
std::vector<CandidateForm> _plural_candidates(std::string_view surface);
// The most frequent attested plural (ties to the earlier candidate); with `max_zipf_drop`, plurals more than that
// below the surface's own Zipf value are skipped.
std::optional<CandidateForm> _best_attested_plural_candidate(std::string_view surface, const LexiconStore& lexicon,
                                                             std::optional<double> max_zipf_drop = std::nullopt);
bool _is_attested_plural_relation(std::string_view singular, std::string_view plural, const LexiconStore& lexicon);
// The regular feminine plural of a modifier whose four forms are all words (verte -> vertes).
std::optional<CandidateForm> _attested_group_modifier_plural_candidate(std::string_view surface,
                                                                       const LexiconStore& lexicon);
std::vector<CandidateForm> _feminine_singular_candidates(std::string_view surface);
// contents -> contentes when content, contente and contentes are words.
std::optional<CandidateForm> _attested_feminine_plural_predicate_candidate(std::string_view surface,
                                                                           const LexiconStore& lexicon);
std::vector<CandidateForm> _infinitive_candidates(std::string_view surface);
// `subject` is a key ("nous" and parler give parlons, rule id "present_er_nous").
std::vector<CandidateForm> _subject_present_candidates(std::string_view surface, std::string_view subject);
std::vector<CandidateForm> _past_participle_candidates(std::string_view surface);
// The forms that a finite verb of the third person singular (`surface`, of `lemma`) may take for the first or second
// person `person` (a verb_person bit), from its ending and its infinitive; the rules ask the dictionary which is one
// (a -> ai, peut -> peux, avait -> avais, est -> êtes, mange -> mangeons). None for a third person.
std::vector<std::string> _person_candidates(std::string_view surface, std::string_view lemma, std::uint8_t person);

}  // namespace morlisse
