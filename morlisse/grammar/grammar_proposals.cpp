// French grammar proposals: the ordered table of the rules and the entry point that tries them. Each rule names a
// context, generates candidate forms and proposes the first (or the most frequent) that is a word of the lexicon, and
// only when the French dictionary agrees on two points: the typed word has no reading that already fits the context
// (la question, base de données, des quatre, ne les installe), and the form is the feminine, plural, infinitive,
// participle or present form of the typed word's own lemma (questionne is a verb, not the feminine of question).
// Without the dictionary the rules propose nothing. The rules live one file per family in morlisse/grammar/rules/,
// over the shared reading of the phrase (morlisse/grammar/detail/grammar_phrase.hpp).
#include <algorithm>
#include <array>
#include <utility>

#include "morlisse/grammar/detail/grammar_proposals.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/grammar/rules/colour_shade_rules.hpp"
#include "morlisse/grammar/rules/elision_rules.hpp"
#include "morlisse/grammar/rules/etre_predicate_rules.hpp"
#include "morlisse/grammar/rules/feminine_rules.hpp"
#include "morlisse/grammar/rules/infinitive_rules.hpp"
#include "morlisse/grammar/rules/noun_group_rules.hpp"
#include "morlisse/grammar/rules/participle_rules.hpp"
#include "morlisse/grammar/rules/reflexive_participle_rules.hpp"
#include "morlisse/grammar/rules/subject_verb_rules.hpp"

namespace morlisse {

namespace grammar_rules {

namespace {

// The rules in the order they are tried: the first that proposes wins, so the order is the behaviour. Where two rows
// propose for one phrase, the earlier one's proposal is made: after "je veux la", a participle takes the feminine
// after its determiner (la mangée), not the infinitive after a trigger verb. Each row: the rule's name, the test of
// its context, its proposal; the comment gives a slip it mends.
constexpr std::array<GrammarRule, 25> RULES{{
    // pense a manger -> pense à manger
    {"infinitive_after_penser_a", after_penser_a, infinitive_after_penser_a},
    // il ma dit -> il m'a dit (ma voiture stays)
    {"avoir_typed_as_possessive", after_ma_or_ta, avoir_typed_as_possessive},
    // sil te plaît -> s'il te plaît (le sil est stays)
    {"si_il_typed_as_sil", after_sil, si_il_typed_as_sil},
    // je crois quelle viendra -> qu'elle viendra (quelle heure, quelle est stay)
    {"que_elle_typed_as_quelle", after_quelle, que_elle_typed_as_quelle},
    // il manger -> il mange, il se laver -> il se lave
    {"present_after_subject", after_subject, present_after_subject},
    // c'est moi qui a -> ai, toi seul peut -> peux
    {"verb_after_stressed_pronoun", after_stressed_pronoun_and_qui_or_seul, verb_after_stressed_pronoun},
    // une grand maison -> une grande maison (ma grand mère stays)
    {"feminine_grand_before_noun", after_feminine_grand, feminine_grand_before_noun},
    // elles se sont plues -> plu, souries -> souri
    {"reflexive_participle_typed_agreed", at_reflexive_participle, reflexive_participle_typed_agreed},
    // elles se sont parlées -> parlé, ma sœur s'est endormi. -> endormie.
    {"reflexive_participle_at_its_word", at_reflexive_participle, reflexive_participle_at_its_word},
    // elles se sont levé tôt -> levées tôt, ils se sont retrouvé au café -> retrouvés (se sont lavé les mains stays)
    {"reflexive_participle_one_word_later", after_reflexive_participle, reflexive_participle_one_word_later},
    // ils se sont trompé de chemin -> trompés, at the word after "de"
    {"reflexive_participle_past_de", after_reflexive_participle_and_de, reflexive_participle_past_de},
    // elles se sont lavées les mains -> lavé, at the noun
    {"reflexive_participle_before_its_object", after_reflexive_participle_and_determiner,
     reflexive_participle_before_its_object},
    // les murs sont bleu et -> bleus et (les murs sont bleu clair stays)
    {"etre_agreement_one_word_later", after_predicate_that_may_wait, etre_agreement_one_word_later},
    // une jupe bleue marine -> bleu marine
    {"colour_with_its_shade", at_colour_shade, colour_with_its_shade},
    // la petit -> la petite, elle est content -> elle est contente
    {"feminine_after_determiner_or_subject", after_feminine_determiner_or_subject,
     feminine_after_determiner_or_subject},
    // elles sont contents -> elles sont contentes
    {"feminine_plural_after_elles", after_elles_and_etre, feminine_plural_after_elles},
    // il a manger -> il a mangé, elle est aller -> elle est allée
    {"participle_after_auxiliary", after_auxiliary, participle_after_auxiliary},
    // je vais mangé -> je vais manger, pour mange -> pour manger
    {"infinitive_after_trigger", after_infinitive_trigger, infinitive_after_trigger},
    // je voulais vous remerciez -> remercier, pour nous aidé -> aider (vous nous aidez stays)
    {"infinitive_after_object_pronoun", after_object_pronoun, infinitive_after_object_pronoun},
    // les maisons verte -> les maisons vertes, les maison verte -> les maisons vertes
    {"plural_modifier_in_noun_group", after_group_plural_determiner, plural_modifier_in_noun_group},
    // les image générées -> les images générées
    {"plural_noun_before_plural_modifier", after_plural_determiner_and_word, plural_noun_before_plural_modifier},
    // les commande sont lues -> les commandes sont lues
    {"plural_noun_before_plural_verb", after_plural_clitic_and_word, plural_noun_before_plural_verb},
    // des micro pour -> micros pour (des méta données stays)
    {"plural_of_prefix_noun_one_word_later", after_prefix_noun, plural_of_prefix_noun_one_word_later},
    // des chat -> des chats
    {"plural_after_plural_determiner", after_plural_determiner, plural_after_plural_determiner},
    // ils sont content -> ils sont contents
    {"plural_predicate_after_etre", after_plural_etre, plural_predicate_after_etre},
}};

// Whether the context of some rule is there, each row's own test asked in turn (a call the compiler sees whole, as
// it runs at every word).
template <std::size_t... Row>
bool some_context_open(const RuleInput& in, const RuleContext& ctx, std::index_sequence<Row...>) {
    return (RULES[Row].context(in, ctx) || ...);
}

}  // namespace

std::span<const GrammarRule> grammar_rule_table() { return RULES; }

const GrammarRule* grammar_rule_named(std::string_view name) {
    const auto row =
        std::find_if(RULES.begin(), RULES.end(), [name](const GrammarRule& rule) { return rule.name == name; });
    return row == RULES.end() ? nullptr : &*row;
}

}  // namespace grammar_rules

std::optional<GrammarProposal> suggest_grammar_proposal(std::string_view previous_token, std::string_view token,
                                                        const LexiconStore& lexicon, const WordClasses* word_classes,
                                                        const GrammarEarlierTokens& earlier) {
    using namespace grammar_rules;
    if (word_classes == nullptr) return std::nullopt;
    RuleInput in = phrase_input(lexicon, *word_classes, previous_token, token, earlier);
    if (!read_phrase_words(in, earlier)) return std::nullopt;
    const RuleContext ctx = derive_context(in);
    // Most words follow words that open no rule's context, and then the dictionary need not be asked anything.
    if (!some_context_open(in, ctx, std::make_index_sequence<RULES.size()>())) return std::nullopt;
    if (!read_phrase_readings(in)) return std::nullopt;
    // A word the dictionary does not analyse is read by one rule alone, through its stem.
    if (!in.current_readings.known()) return reflexive_participle_typed_agreed(in, ctx);
    // Each rule opens with the test of its context.
    for (const GrammarRule& rule : RULES) {
        if (auto proposal = rule.propose(in, ctx)) return proposal;
    }
    return std::nullopt;
}

std::pair<std::string, std::optional<std::string>> suggest_grammar_correction(std::string_view previous_token,
                                                                              std::string_view token,
                                                                              const LexiconStore& lexicon,
                                                                              const WordClasses* word_classes,
                                                                              const GrammarEarlierTokens& earlier) {
    auto proposal = suggest_grammar_proposal(previous_token, token, lexicon, word_classes, earlier);
    if (!proposal || proposal->source_token_count != 1) return {std::string(token), std::nullopt};
    return {std::move(proposal->replacement_span), std::move(proposal->rule_id)};
}

}  // namespace morlisse
