// The feminine singular after a feminine determiner or subject, and "grand" before the noun of a compound.
#include "morlisse/grammar/rules/feminine_rules.hpp"

#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

using grammar_text::concat;

std::optional<GrammarProposal> feminine_after_determiner_or_subject(const RuleInput& in, const RuleContext& ctx) {
    if (!after_feminine_determiner_or_subject(in, ctx)) return std::nullopt;
    const TokenReadings& current = in.current_readings;
    if (current.is(word_class::FUNCTION_WORD) || current.any(grammar_agreement::feminine_or_epicene)) {
        return std::nullopt;
    }
    if (ctx.direct_feminine) {
        // The noun that may follow decides (ma grand mère, une grand maison): see feminine_grand_before_noun.
        if (in.word_follows && in.current.key == COMPOUND_HEAD_ADJECTIVE) return std::nullopt;
        if (!current.any(grammar_agreement::nominal) || object_pronoun_before_verb(in) ||
            possessive_is_avoir_without_apostrophe(in) || in_set(ORDINALS, in.current.key)) {
            return std::nullopt;
        }
    } else if (!current.any(adjective_or_participle) || agreement_waits_for_next_word(in) ||
               subject_agreement(in).gender != WordGender::feminine) {
        return std::nullopt;
    }
    const FormWant want = grammar_agreement::nominal_in(WordGender::feminine, WordNumber::singular);
    for (CandidateForm& candidate : _feminine_singular_candidates(in.current.clean)) {
        if (!in.lexicon.contains(candidate.form) ||
            !grammar_agreement::form_of_typed_word(in.classes, current, candidate.form, want)) {
            continue;
        }
        return one_token_proposal(
            in,
            {.family = "grammar_feminine",
             .feature = "feminine_singular",
             .rule_id = std::move(candidate.rule_id),
             .context = ctx.direct_feminine ? "direct_feminine_determiner" : "feminine_predicate"},
            std::move(candidate.form));
    }
    return std::nullopt;
}

std::optional<GrammarProposal> feminine_grand_before_noun(const RuleInput& in, const RuleContext& ctx) {
    if (!after_feminine_grand(in, ctx)) return std::nullopt;
    // A compound the dictionary lists itself: it joins any two of its words with a hyphen (grand-maison), but gives
    // readings only to its own.
    if (!in.classes.readings(concat(concat(in.previous.lower, "-"), in.current.lower)).empty()) return std::nullopt;
    const RuleInput adjective = previous_word_input(in);
    std::optional<GrammarProposal> feminine =
        feminine_after_determiner_or_subject(adjective, derive_context(adjective));
    if (!feminine) return std::nullopt;
    return previous_word_proposal(in, *feminine);
}

}  // namespace morlisse::grammar_rules
