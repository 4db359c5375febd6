// The proposals a grammar rule builds of the form it found, over one, two or three words.
#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

using grammar_text::concat;

// Fills a proposal from the shape a rule gives and from the phrase: the replaced text is the
// cleaned current word, and the context tokens come with it. The shape is taken by value so that
// its rule id and features can be moved out. The wider builders below start from this one and then
// overwrite the count and the span.
GrammarProposal one_token_proposal(const RuleInput& in, ProposalShape shape, std::string replacement) {
    GrammarProposal proposal;
    proposal.family = std::string(shape.family);
    proposal.feature = std::string(shape.feature);
    proposal.rule_id = std::move(shape.rule_id);
    proposal.source_token_count = 1;
    proposal.source_span = in.current.clean;
    proposal.replacement_span = std::move(replacement);
    proposal.context_tokens = in.context_tokens;
    proposal.context = std::string(shape.context);
    proposal.grammatical_features = std::move(shape.features);
    proposal.anchor_token_offset = shape.anchor_token_offset;
    proposal.confidence_class = shape.deterministic ? "deterministic" : "guarded";
    return make_grammar_proposal(std::move(proposal));
}

// The two replacements are joined by one space before the one-token builder runs, so only the
// count and the source span remain to be widened. The source span is joined the same way: "maison"
// and "verte" give "maison verte".
GrammarProposal two_token_proposal(const RuleInput& in, ProposalShape shape, std::string_view previous_replacement,
                                   std::string_view current_replacement) {
    std::string replacement = concat(previous_replacement, " ");
    replacement.append(current_replacement);
    GrammarProposal proposal = one_token_proposal(in, std::move(shape), std::move(replacement));
    proposal.source_token_count = 2;
    proposal.source_span = concat(in.previous.clean, " ");
    proposal.source_span.append(in.current.clean);
    return make_grammar_proposal(std::move(proposal));
}

// Carries a proposal made for the previous word over to the current one, which is repeated
// unchanged as the second half of the replacement. The earlier proposal must hold a context, since
// it is dereferenced here. Its features are not passed on.
GrammarProposal previous_word_proposal(const RuleInput& in, const GrammarProposal& earlier) {
    return two_token_proposal(in,
                              {.family = earlier.family,
                               .feature = earlier.feature,
                               .rule_id = earlier.rule_id,
                               .context = *earlier.context,
                               .anchor_token_offset = -1},
                              earlier.replacement_span, in.current.clean);
}

// The same carrying over, two words back. With "commande" mended to "commandes", then "sont" and
// "lues", the replacement is "commandes sont lues".
GrammarProposal before_previous_word_proposal(const RuleInput& in, const GrammarProposal& earlier) {
    std::string replacement = concat(earlier.replacement_span, " ");
    replacement.append(in.previous.clean);
    GrammarProposal proposal = two_token_proposal(in,
                                                  {.family = earlier.family,
                                                   .feature = earlier.feature,
                                                   .rule_id = earlier.rule_id,
                                                   .context = *earlier.context,
                                                   .anchor_token_offset = -2},
                                                  replacement, in.current.clean);
    // The two-token builder knows only the previous and current words, so its span is "sont lues"
    // here; the word before is put in front and the count raised to match the three-word
    // replacement.
    proposal.source_token_count = 3;
    proposal.source_span = concat(concat(in.before.clean, " "), proposal.source_span);
    return make_grammar_proposal(std::move(proposal));
}

}  // namespace morlisse::grammar_rules
