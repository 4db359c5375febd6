// A colour with its shade, which never agrees (une jupe bleue marine -> bleu marine, des chaussures verts olive ->
// vert olive, les murs sont bleus clair -> bleu clair): a rule of the table in morlisse/grammar/grammar_proposals.cpp,
// with the test of its context. A colour typed plain before its shade waits for it after être (see
// etre_predicate_rules.hpp).
#pragma once

#include <optional>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// A shade of a colour (COLOUR_SHADES) as the current word.
// The previous word is asked first: a colour typed agreed ends with e or s (bleue, verts), which most words do not.
inline bool at_colour_shade(const RuleInput& in, const RuleContext&) {
    const std::string& colour = in.previous.key;
    return colour.size() > 3 && (colour.back() == 'e' || colour.back() == 's') && in_set(COLOUR_SHADES, in.current.key);
}
// A colour typed agreed before its shade takes its plain form, the shade kept as typed: any shade that is a noun
// (marine, olive, ciel), an adjective shade only typed plain where a gender shows (bleue clair; une lumière blanche
// vive, une herbe verte tendre stay). Over the previous and the current word (rule id colour_with_shade).
std::optional<GrammarProposal> colour_with_its_shade(const RuleInput& in, const RuleContext& ctx);

}  // namespace morlisse::grammar_rules
