// A colour and its shade: the colour takes its plain form.
#include "morlisse/grammar/rules/colour_shade_rules.hpp"

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::grammar_rules {

namespace {

// The plain form of a colour typed agreed (bleue, verts, blanches): its lemma, when that is a colour a shade may
// follow; empty for a colour typed plain and for any other word.
std::string plain_colour(const Word& colour, const TokenReadings& readings) {
    for (const WordReading& reading : readings.all) {
        if (!reading.is(word_class::ADJECTIVE)) continue;
        const std::string lemma_key = normalized_token(reading.lemma);
        if (lemma_key != colour.key && in_set(SHADED_COLOURS, lemma_key)) return _match_case(colour.clean, reading.lemma);
    }
    return {};
}

// Whether the shade makes a compound with the colour before it: a noun always; an adjective only typed in its plain
// masculine form, which an agreed colour before it cannot be agreeing with.
bool shade_of_compound(const Word& shade, const TokenReadings& readings) {
    if (!in_set(ADJECTIVE_COLOUR_SHADES, shade.key)) return true;
    return readings.any([](const WordReading& r) {
        return r.is(word_class::ADJECTIVE) && r.gender == WordGender::masculine && r.number == WordNumber::singular;
    });
}

}  // namespace

std::optional<GrammarProposal> colour_with_its_shade(const RuleInput& in, const RuleContext& ctx) {
    if (!at_colour_shade(in, ctx) || !shade_of_compound(in.current, in.current_readings)) return std::nullopt;
    const std::string colour = plain_colour(in.previous, in.previous_readings);
    if (colour.empty()) return std::nullopt;
    return two_token_proposal(in,
                              {.family = "agreement_number",
                               .feature = "invariable_colour",
                               .rule_id = "colour_with_shade",
                               .context = "colour_shade",
                               .anchor_token_offset = -1},
                              colour, in.current.clean);
}

}  // namespace morlisse::grammar_rules
