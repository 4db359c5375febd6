// A word that lost its apostrophe and is a word too, given it back where the word after it says so (il ma dit ->
// il m'a dit, sil te plaît -> s'il te plaît, je crois quelle viendra -> qu'elle viendra; ma voiture, quelle heure
// stay): rules of the table in morlisse/grammar/grammar_proposals.cpp, each with the test of its context. Each
// proposal rewrites the previous word, the current one kept as typed.
#pragma once

#include <optional>
#include <string_view>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// "ma" or "ta" just before the word.
inline bool after_ma_or_ta(const RuleInput& in, const RuleContext&) {
    const std::string_view previous = in.previous.key;
    return previous == std::string_view("ma") || previous == std::string_view("ta");
}
// "ma" or "ta" between a subject of the third person singular and a past participle with no feminine noun or
// adjective reading is m'a or t'a (il ma dit, Lucas ta répondu; tu ma manqué: m'as); ma sortie and ta chérie stay
// (rule id elided_avoir).
std::optional<GrammarProposal> avoir_typed_as_possessive(const RuleInput& in, const RuleContext& ctx);

// "sil" just before the word.
inline bool after_sil(const RuleInput& in, const RuleContext&) {
    return std::string_view(in.previous.key) == std::string_view("sil");
}
// "sil" before a finite verb, "ne" or an object pronoun is s'il, unless a determiner or a preposition makes it the
// noun (le sil est; rule id elided_si).
std::optional<GrammarProposal> si_il_typed_as_sil(const RuleInput& in, const RuleContext& ctx);

// "quelle" just before the word.
inline bool after_quelle(const RuleInput& in, const RuleContext&) {
    return std::string_view(in.previous.key) == std::string_view("quelle");
}
// "quelle" before a finite verb that is no noun and no adjective is qu'elle, but before the verbs that follow the
// interrogative (quelle est, quelle sera, quelle peut être; rule id elided_que).
std::optional<GrammarProposal> que_elle_typed_as_quelle(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
