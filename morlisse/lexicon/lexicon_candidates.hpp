// Candidate generation over the lexicon: what a typed token may have been meant to be. The operations themselves
// are members of LexiconStore (candidate_terms, the surface-variant operations and the split measures, declared in
// lexicon.hpp); this header holds the module function they share with the engine.
//
//   auto lexicon = morlisse::LexiconStore::build(config);
//   lexicon->candidate_terms("daccord");                 // {"d'accord", ...}
//   lexicon->candidate_terms("ecole");                   // {"école", ...}
//   morlisse::is_ambiguous_accentual_morphology("aime", "aimé");   // true
#pragma once

#include <string_view>

#include "morlisse/lexicon/lexicon.hpp"

namespace morlisse {

// Both texts are the same word in different accentuation, one ending like a present-tense form ("e", "es",
// "ent") and the other like a past participle ("é", "ée", "és", "ées"): neither is a mere misspelling of the other.
bool is_ambiguous_accentual_morphology(std::string_view source, std::string_view candidate);

}  // namespace morlisse
