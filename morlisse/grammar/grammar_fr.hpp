// French grammar: the small generators that build corrected forms, the public checks that the candidate filters
// ask, and the proposals that read the word just finished with up to seven words before it.
//
//   auto classes = morlisse::WordClasses::system();   // the French dictionary's word classes
//   auto proposal = morlisse::suggest_grammar_proposal("a", "manger", *lexicon, classes.get(),
//                                                      {.before_previous_token = "il"});
//   // proposal->replacement_span == "mangé", family "compound_tense", rule id "pp_er_inf"
//   morlisse::is_implausible_split_phrase("des sauter");                  // true
//   morlisse::is_ambiguous_present_participle_surface("marche", "marché"); // true
//   morlisse::missing_auxiliary_phrase_candidates("il", "mangé", *lexicon); // "a mangé", "avait mangé", ...
//
// Every corrected form a rule proposes must be a word of the lexicon (`contains`), and the French dictionary must
// agree that the typed word does not already fit its context and that the form is the one the rule names (feminine,
// plural, infinitive, participle, present) of the typed word's own lemma; without the dictionary nothing is
// proposed. The rules are narrow, tried in the fixed order of their table (morlisse/grammar/grammar_proposals.cpp),
// and the first one that finds a form wins; they live one file per family in morlisse/grammar/rules/, over the
// shared reading of the phrase (morlisse/grammar/detail/grammar_phrase.hpp). A proposal's rule id names the row of
// the generator that built its form (pp_er_fin), or the rule where no generator did (penser_a_infinitive). A
// proposal is only a proposal: the grammar policy decides what happens to it (morlisse/grammar/grammar_policy.hpp)
// and the rewrite applier executes it (morlisse/grammar/grammar_runtime.hpp). Grammar proposals are never learned.
// The generators the rules share are the module's own steps (morlisse/grammar/detail/grammar_forms.hpp), the
// dictionary checks theirs too (morlisse/grammar/detail/grammar_agreement.hpp).
//
// The closed word lists the rules read are in morlisse/grammar/grammar_vocabulary.hpp, looked up through a word's
// accent-free key (normalized_token) unless a list says otherwise. All functions are pure: they read the lexicon and
// the dictionary and change nothing, so any thread may call them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morlisse/grammar/grammar_vocabulary.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/records/models.hpp"

namespace morlisse {

// How far below the singular's Zipf value an attested plural may lie.
inline constexpr double MAX_PLURAL_ZIPF_DROP = 1.3;

// ---- Public checks --------------------------------------------------------------------------------------------------

// True when a two-word phrase should not be offered as a split: a plural determiner before a bare infinitive
// ("des sauter"); with a lexicon also a missing elision ("le ami") and a plural determiner before a singular whose
// plural is a word ("des apprentissage").
bool is_implausible_split_phrase(std::string_view phrase, const LexiconStore* lexicon = nullptr);

// True when a reading of the word is a personal subject pronoun (je, tu, il, elle, on, nous, vous, ils, elles),
// elided ones included (j', qu'il, lorsqu'elle): the dictionary's subject pronouns that the present rule gives a
// person ("lui" and "eux" stand as subjects too rarely to count).
bool is_personal_subject_pronoun(const std::vector<WordReading>& readings);
// True when every reading of the word is a subject pronoun and none an object or another word (je, il, on, ils): a
// subject wherever it stands, where elle, nous, vous or tu may follow a preposition or a verb.
bool is_subject_pronoun_alone(const std::vector<WordReading>& readings);

// True for the accent-only alternation between a present form and a past participle (marche / marché,
// fermes / fermés), in either order.
bool is_ambiguous_present_participle_surface(std::string_view source, std::string_view candidate);

// Phrases of an auxiliary of avoir, a blank and the participle for a subject followed by a bare participle
// ("il mangé" -> "a mangé", "avait mangé", "aurait mangé"); at most three, none after "je" or "on".
std::vector<std::string> missing_auxiliary_phrase_candidates(std::string_view previous_token, std::string_view token,
                                                             const LexiconStore& lexicon);

// ---- Proposals ----------------------------------------------------------------------------------------------------

// The tokens before the previous one, nearest first; empty ones are absent.
struct GrammarEarlierTokens {
    std::string_view before_previous_token = {};
    std::string_view third_previous_token = {};
    std::string_view fourth_previous_token = {};
    // The tokens stand after a comma, a colon, a semicolon or a bracket of the same sentence: the first of them may
    // continue a clause that began before (vous pouvez, si nécessaire, vous reporter à).
    bool after_clause_break = false;
    // A word may still follow the token (the commit at a space): a rule that needs that word waits for its commit.
    // Without it (the grammar menu, the end of a phrase) every rule reads the token as the last word.
    bool word_follows = false;
    // The fifth to seventh tokens, nearest first: a rule that decides a word one or two words after it reads the
    // subject of that word through them (mes sœurs se sont mariées en mai).
    std::array<std::string_view, 3> farther_tokens = {};
    // The token as the user typed it, where the commit corrected it before the grammar (plues, committed plus): a rule
    // may read in it the ending that agreement added to a participle that never agrees.
    std::string_view typed_token = {};
};

// One proposal for the token just finished (`token`) read with the tokens before it, or nothing. The commit passes
// the last seven tokens of its committed text (see grammar_previous_tokens in morlisse/grammar/grammar_runtime.hpp); the
// grammar menu passes only the previous and before-previous tokens.
std::optional<GrammarProposal> suggest_grammar_proposal(std::string_view previous_token, std::string_view token,
                                                        const LexiconStore& lexicon, const WordClasses* word_classes,
                                                        const GrammarEarlierTokens& earlier = {});

// The same question answered for the current token alone: the replacement and rule id of a one-token proposal;
// otherwise `token` unchanged and no rule id.
std::pair<std::string, std::optional<std::string>> suggest_grammar_correction(
    std::string_view previous_token, std::string_view token, const LexiconStore& lexicon,
    const WordClasses* word_classes, const GrammarEarlierTokens& earlier = {});

}  // namespace morlisse
