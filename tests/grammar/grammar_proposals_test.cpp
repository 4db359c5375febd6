// The table of the grammar rules: each row run alone on a phrase, the test of its context checked wherever it
// proposes, and the order that decides between two rows that both propose.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "morlisse/grammar/detail/grammar_proposals.hpp"
#include "morlisse/grammar/grammar_fr.hpp"
#include "morlisse/grammar/grammar_runtime.hpp"
#include "morlisse/text/text.hpp"
#include "support/lexicon_fixture.hpp"

namespace morlisse {
namespace {

using grammar_rules::GrammarRule;

// The rules ask the French dictionary installed with the system (hunspell-fr-comprehensive) and the standard list.
const WordClasses& rule_classes() {
    static const std::shared_ptr<const WordClasses> shared = WordClasses::system();
    return *shared;
}

const LexiconStore& rule_lexicon() {
    static const std::shared_ptr<LexiconStore> shared = test_support::standard_lexicon();
    return *shared;
}

// A phrase read as the commit at its end reads it: the words before the last one are committed, the last one is the
// current token; `word_follows` when the commit is at a space.
struct TypedPhrase {
    std::string text;
    bool word_follows = false;

    std::string current() const { return split_ws(text).back(); }
    std::string committed() const {
        const std::vector<std::string> words = split_ws(text);
        std::string out;
        for (std::size_t k = 0; k + 1 < words.size(); ++k) out += words[k] + " ";
        return out;
    }
};

// What the row alone proposes for the phrase. Wherever it proposes, its context must hold: the entry point asks the
// contexts before the dictionary, and where none holds no rule is run.
std::optional<GrammarProposal> row_proposal(const GrammarRule& row, const TypedPhrase& phrase) {
    const GrammarPreviousTokens previous = grammar_previous_tokens(phrase.committed());
    GrammarEarlierTokens earlier = previous.earlier();
    earlier.word_follows = phrase.word_follows;
    grammar_rules::RuleInput in =
        grammar_rules::phrase_input(rule_lexicon(), rule_classes(), previous.previous, phrase.current(), earlier);
    if (!grammar_rules::read_phrase_words(in, earlier)) return std::nullopt;
    const grammar_rules::RuleContext ctx = grammar_rules::derive_context(in);
    if (!grammar_rules::read_phrase_readings(in)) return std::nullopt;
    std::optional<GrammarProposal> proposal = row.propose(in, ctx);
    if (proposal) {
        EXPECT_TRUE(row.context(in, ctx)) << row.name << " proposes where its context is closed";
    }
    return proposal;
}

std::optional<GrammarProposal> entry_proposal(const TypedPhrase& phrase) {
    const GrammarPreviousTokens previous = grammar_previous_tokens(phrase.committed());
    GrammarEarlierTokens earlier = previous.earlier();
    earlier.word_follows = phrase.word_follows;
    return suggest_grammar_proposal(previous.previous, phrase.current(), rule_lexicon(), &rule_classes(), earlier);
}

struct RowCase {
    std::string rule;
    TypedPhrase phrase;
    std::optional<std::string> replacement;  // none: the row proposes nothing
    std::string rule_id = {};
};

TEST(GrammarRuleTable, EachRowProposesAlone) {
    const std::vector<RowCase> cases{
        {"infinitive_after_penser_a", {"il pense a manger"}, "à manger", "penser_a_infinitive"},
        {"infinitive_after_penser_a", {"il pense à manger"}, std::nullopt},
        {"avoir_typed_as_possessive", {"il ma dit"}, "m'a dit", "elided_avoir"},
        {"avoir_typed_as_possessive", {"tu ma manqué"}, "m'as manqué", "elided_avoir"},
        {"avoir_typed_as_possessive", {"il a vu ma sœur"}, std::nullopt},  // no subject before "ma"
        {"si_il_typed_as_sil", {"sil te"}, "s'il te", "elided_si"},
        {"si_il_typed_as_sil", {"le sil est"}, std::nullopt},  // the noun
        {"que_elle_typed_as_quelle", {"je crois quelle viendra"}, "qu'elle viendra", "elided_que"},
        {"que_elle_typed_as_quelle", {"quelle sera"}, std::nullopt},  // the interrogative
        {"present_after_subject", {"il se laver"}, "lave", "present_er_il"},
        {"present_after_subject", {"pour nous aider"}, std::nullopt},  // an object, no subject
        {"verb_after_stressed_pronoun", {"c'est moi qui a"}, "ai", "stressed_pronoun_person"},
        {"verb_after_stressed_pronoun", {"toi seul peut"}, "peux", "stressed_pronoun_person"},
        {"verb_after_stressed_pronoun", {"un ami à moi qui a"}, std::nullopt},  // qui stands for ami
        {"feminine_grand_before_noun", {"une grand maison"}, "grande maison", "feminin_e"},
        {"feminine_grand_before_noun", {"ma grand mère"}, std::nullopt},  // grand-mère is a word
        {"reflexive_participle_typed_agreed", {"elles se sont menties"}, "menti", "reflexive_plain_form"},
        {"reflexive_participle_typed_agreed", {"elles ne se sont plus"}, std::nullopt},  // the adverb
        {"reflexive_participle_at_its_word", {"elles se sont parlées", true}, "parlé", "reflexive_plain_form"},
        {"reflexive_participle_at_its_word", {"ma sœur s'est endormi"}, "endormie", "reflexive_agreement"},
        {"reflexive_participle_at_its_word", {"elles se sont levé", true}, std::nullopt},  // waits
        {"reflexive_participle_at_its_word", {"on s'est levé"}, std::nullopt},  // no gender, no number
        {"reflexive_participle_one_word_later", {"ils se sont retrouvé au", true}, "retrouvés au",
         "reflexive_agreement"},
        {"reflexive_participle_one_word_later", {"se sont-elles bien amusé et", true}, "amusées et",
         "reflexive_agreement"},
        {"reflexive_participle_one_word_later", {"ils se sont lavé les", true}, std::nullopt},
        {"reflexive_participle_past_de", {"ils se sont trompé de chemin", true}, "trompés de chemin",
         "reflexive_agreement"},
        {"reflexive_participle_past_de", {"ils se sont servi de la", true}, std::nullopt},
        {"reflexive_participle_before_its_object", {"elles se sont lavées les mains"}, "lavé les mains",
         "reflexive_plain_form"},
        {"reflexive_participle_before_its_object", {"elles se sont retrouvées le lendemain"}, std::nullopt},
        {"etre_agreement_one_word_later", {"les murs sont bleu et", true}, "bleus et", "etre_plural_s"},
        {"etre_agreement_one_word_later", {"les murs sont bleu clair", true}, std::nullopt},
        {"colour_with_its_shade", {"une jupe bleue marine"}, "bleu marine", "colour_with_shade"},
        {"colour_with_its_shade", {"une herbe verte tendre"}, std::nullopt},  // no gender shows in tendre
        {"feminine_after_determiner_or_subject", {"la petit"}, "petite", "feminin_e"},
        {"feminine_after_determiner_or_subject", {"elle est content"}, "contente", "feminin_e"},
        {"feminine_plural_after_elles", {"elles sont contents"}, "contentes", "feminine_plural_ant_ent"},
        {"participle_after_auxiliary", {"il a manger"}, "mangé", "pp_er_inf"},
        {"participle_after_auxiliary", {"il a donne"}, "donné", "pp_er_fin"},
        {"participle_after_auxiliary", {"il a faim"}, std::nullopt},
        {"infinitive_after_trigger", {"je vais mangé"}, "manger", "inf_er_pp"},
        {"infinitive_after_trigger", {"la base de données"}, std::nullopt},
        {"infinitive_after_object_pronoun", {"il faut te calmé"}, "calmer", "inf_er_pp"},
        {"infinitive_after_object_pronoun", {"désolé de vous dérangez"}, "déranger", "inf_er_fin"},
        {"infinitive_after_object_pronoun", {"vous nous aidez"}, std::nullopt},  // a subject before the pronoun
        {"infinitive_after_object_pronoun", {"pour les invités"}, std::nullopt},  // the determiner of a noun
        {"plural_modifier_in_noun_group", {"les maison verte"}, "maisons vertes", "group_plural_s"},
        {"plural_noun_before_plural_modifier", {"et les image générées", true}, "images générées", "plural_s"},
        {"plural_noun_before_plural_verb", {"alors les commande sont", true}, "commandes sont", "plural_s"},
        {"plural_of_prefix_noun_one_word_later", {"des micro pour", true}, "micros pour", "plural_s"},
        {"plural_of_prefix_noun_one_word_later", {"des méta données", true}, std::nullopt},  // the prefix
        {"plural_after_plural_determiner", {"des chat"}, "chats", "plural_s"},
        {"plural_after_plural_determiner", {"les cheval"}, "chevaux", "plural_aux"},
        {"plural_predicate_after_etre", {"ils sont content"}, "contents", "etre_plural_s"},
        {"plural_predicate_after_etre", {"vous êtes libre"}, std::nullopt},  // the polite singular
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.rule + ": " + c.phrase.text);
        const GrammarRule* row = grammar_rules::grammar_rule_named(c.rule);
        ASSERT_NE(row, nullptr);
        const std::optional<GrammarProposal> proposal = row_proposal(*row, c.phrase);
        if (!c.replacement) {
            EXPECT_FALSE(proposal.has_value()) << proposal->replacement_span;
            continue;
        }
        ASSERT_TRUE(proposal.has_value());
        EXPECT_EQ(proposal->replacement_span, *c.replacement);
        EXPECT_EQ(proposal->rule_id, c.rule_id);
    }
    // Every row has a phrase it proposes for, and a name of its own.
    for (const GrammarRule& row : grammar_rules::grammar_rule_table()) {
        EXPECT_EQ(grammar_rules::grammar_rule_named(row.name), &row) << row.name;
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                                [&](const RowCase& c) { return c.rule == row.name && c.replacement; }))
            << row.name << " has no case";
    }
    EXPECT_EQ(grammar_rules::grammar_rule_named("no_such_rule"), nullptr);
}

TEST(GrammarRuleTable, TheFirstRowThatProposesWins) {
    // After "je veux la", a participle reads as a feminine after its determiner and as an infinitive after a trigger
    // verb and a pronoun; the feminine comes first in the table, and so wins.
    const TypedPhrase phrase{"je veux la mangé"};
    const auto feminine =
        row_proposal(*grammar_rules::grammar_rule_named("feminine_after_determiner_or_subject"), phrase);
    const auto infinitive = row_proposal(*grammar_rules::grammar_rule_named("infinitive_after_trigger"), phrase);
    ASSERT_TRUE(feminine && infinitive);
    EXPECT_EQ(feminine->replacement_span, "mangée");
    EXPECT_EQ(infinitive->replacement_span, "manger");
    const auto chosen = entry_proposal(phrase);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->replacement_span, "mangée");
    EXPECT_EQ(chosen->family, feminine->family);

    // The entry point gives what the first proposing row gives, for every case of one row or none.
    for (const TypedPhrase& other : {TypedPhrase{"il a manger"}, TypedPhrase{"les murs sont bleu et", true},
                                     TypedPhrase{"la maison"}, TypedPhrase{"alors les commande sont", true}}) {
        SCOPED_TRACE(other.text);
        std::optional<GrammarProposal> first;
        for (const GrammarRule& row : grammar_rules::grammar_rule_table()) {
            if ((first = row_proposal(row, other))) break;
        }
        const auto entry = entry_proposal(other);
        ASSERT_EQ(entry.has_value(), first.has_value());
        if (entry) {
            EXPECT_EQ(entry->replacement_span, first->replacement_span);
        }
    }
}

}  // namespace
}  // namespace morlisse
