// How a grammar rule turns the form it found into a proposal (the module's own steps, not its interface): over the
// current word, over the previous and the current word, or, for a rule that decides a word one or two words later,
// over that word and the words after it, which stay as typed. And the choice of the most frequent of the forms a
// generator built that the dictionary reads as the wanted form of the typed word's own lemma.
//
//   return one_token_proposal(in, {.family = "compound_tense", .feature = "past_participle",
//                                  .rule_id = "pp_er_inf", .context = "auxiliary_past_participle"}, "mangé");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/grammar/detail/grammar_phrase.hpp"

namespace morlisse::grammar_rules {

// Fields that differ between the rules; everything else is filled the same way for all proposals.
struct ProposalShape {
    std::string_view family;
    std::string_view feature;
    std::string rule_id;
    std::string_view context;
    bool deterministic = false;
    std::optional<std::int64_t> anchor_token_offset = std::nullopt;
    std::vector<std::pair<std::string, std::string>> features = {};
};

GrammarProposal one_token_proposal(const RuleInput& in, ProposalShape shape, std::string replacement);
GrammarProposal two_token_proposal(const RuleInput& in, ProposalShape shape, std::string_view previous_replacement,
                                   std::string_view current_replacement);

// What a rule proposed for the previous word read at its own commit (see previous_word_input), over the previous and
// the current word: the previous one takes the form, the current one stays as typed.
GrammarProposal previous_word_proposal(const RuleInput& in, const GrammarProposal& earlier);
// The same over the word before the previous one and the two after it, which stay as typed.
GrammarProposal before_previous_word_proposal(const RuleInput& in, const GrammarProposal& earlier);

// The most frequent of `candidates` that the list holds, that `keep` accepts (given its frequency), and that the
// dictionary reads as the form `want` of the typed word's own lemma.
template <typename Keep>
std::optional<CandidateForm> most_frequent_form(const RuleInput& in, std::vector<CandidateForm> candidates,
                                                const TokenReadings& typed, const FormWant& want, Keep keep) {
    std::optional<CandidateForm> best;
    double best_zipf = 0.0;
    for (CandidateForm& candidate : candidates) {
        if (!in.lexicon.contains(candidate.form)) continue;
        const double zipf = in.lexicon.zipf(candidate.form);
        if (!keep(candidate, zipf)) continue;
        if (!grammar_agreement::form_of_typed_word(in.classes, typed, candidate.form, want)) continue;
        if (!best || zipf > best_zipf) {
            best = std::move(candidate);
            best_zipf = zipf;
        }
    }
    return best;
}

}  // namespace morlisse::grammar_rules
