// The participle of a reflexive verb in a compound tense: who its subject is, when it agrees with it, when it takes
// its plain form, and the words after it that it waits for.
#include "morlisse/grammar/rules/reflexive_participle_rules.hpp"

#include <algorithm>
#include <span>

#include "morlisse/base/utf8.hpp"
#include "morlisse/grammar/detail/grammar_proposal_shapes.hpp"

namespace morlisse::grammar_rules {

namespace {

using grammar_text::read_word;

// Endings that agreement adds to a participle, longest first.
constexpr std::array<std::string_view, 3> AGREEMENT_ENDINGS{"es", "s", "e"};

constexpr std::string_view REFLEXIVE_AGREEMENT = "reflexive_agreement";
constexpr std::string_view REFLEXIVE_PLAIN_FORM = "reflexive_plain_form";

// ---- The subject ------------------------------------------------------------------------------------------------------

// What the subject of a reflexive verb says of the participle's agreement: its gender and number where a word gives
// them. `either_gender`: the subject takes both genders (nous, je, tu, an epicene noun such as enfants), and the
// participle keeps the gender it was typed with.
struct ReflexiveSubject {
    Agreement agreement = {};
    bool either_gender = false;
    bool personal_pronoun = false;
};

// The gender all the noun readings give: epicene when they are all epicene; unspecified when they disagree or the
// dictionary does not know the noun.
WordGender noun_subject_gender(const TokenReadings& noun) {
    WordGender gender = WordGender::unspecified;
    for (const WordReading& reading : noun.all) {
        if (!reading.is(word_class::NOUN)) continue;
        if (gender != WordGender::unspecified && gender != reading.gender) return WordGender::unspecified;
        gender = reading.gender;
    }
    return gender;
}

// A noun group that opens its clause, as the subject of a reflexive verb: a determiner, at most a number, and a noun
// (ma sœur, les deux équipes, mes filles), at the start of the phrase or after a conjunction that joins no subject to
// it (quand, mais; not et, ou, ni, after which the gender of the whole is not the noun's). `at`: where the noun
// stands.
std::optional<ReflexiveSubject> noun_group_subject(const RuleInput& in, std::size_t at) {
    const Word noun = word_back(in, at);
    const TokenReadings readings = grammar_agreement::read_token(in.classes, noun.clean);
    if (!readings.is(word_class::NOUN) || noun.clean != noun.lower) return std::nullopt;
    Word determiner = word_back(in, ++at);
    if (!determiner.clean.empty() && !noun_group_opener(determiner.key) &&
        grammar_agreement::read_token(in.classes, determiner.clean).is(word_class::NUMBER)) {
        determiner = word_back(in, ++at);
    }
    ReflexiveSubject subject;
    if (in_set(FEMININE_SINGULAR_DETERMINERS, determiner.key)) {
        subject.agreement = {WordGender::feminine, WordNumber::singular};
    } else if (in_set(MASCULINE_SINGULAR_DETERMINERS, determiner.key)) {
        subject.agreement = {WordGender::masculine, WordNumber::singular};
    } else if (is_plural_determiner(determiner.key)) {
        subject.agreement.number = WordNumber::plural;
    } else {
        return std::nullopt;
    }
    if (const Word opener = word_back(in, ++at); !opener.clean.empty()) {
        const TokenReadings opener_readings = grammar_agreement::read_token(in.classes, opener.clean);
        if (!opener_readings.is(word_class::CONJUNCTION) || is_preposition(opener, opener_readings) ||
            in_set(COORDINATING_CONJUNCTIONS, opener.key)) {
            return std::nullopt;
        }
    }
    const WordGender gender = noun_subject_gender(readings);
    if (gender == WordGender::epicene) {
        subject.either_gender = subject.agreement.gender == WordGender::unspecified;
        return subject;
    }
    // A noun the dictionary gives no gender, or one of the other gender than its determiner (la dernier).
    if ((gender != WordGender::feminine && gender != WordGender::masculine) ||
        (subject.agreement.gender != WordGender::unspecified && subject.agreement.gender != gender)) {
        return std::nullopt;
    }
    subject.agreement.gender = gender;
    return subject;
}

// The subject of a reflexive verb: a personal pronoun, joined to être (se sont-elles) or before the reflexive pronoun
// (elles se sont, elle ne s'est), or a noun group that opens the clause. Nothing where no word gives a number and a
// gender to agree with: on, the polite vous, qui, a name, a pronoun after a preposition (pour elles se sont …).
std::optional<ReflexiveSubject> reflexive_subject(const RuleInput& in, const ReflexiveShape& shape) {
    std::string key = shape.etre.inverted_subject;
    if (key.empty()) {
        key = std::string(after_elision(key_back(in, shape.subject), SUBJECT_ELIDED_HEADS));
        if (in_set(STRESSED_SUBJECT_PRONOUNS, key)) {
            const Word before = word_back(in, shape.subject + 1);
            if (!before.clean.empty() &&
                is_preposition(before, grammar_agreement::read_token(in.classes, before.clean))) {
                return std::nullopt;
            }
        }
    }
    ReflexiveSubject subject{.personal_pronoun = true};
    if (key == "elle" || key == "elles") {
        subject.agreement = {WordGender::feminine, key == "elle" ? WordNumber::singular : WordNumber::plural};
    } else if (key == "il" || key == "ils") {
        subject.agreement = {WordGender::masculine, key == "il" ? WordNumber::singular : WordNumber::plural};
    } else if (key == "je" || key == "tu" || key == "nous") {
        subject.agreement.number = key == "nous" ? WordNumber::plural : WordNumber::singular;
        subject.either_gender = true;
    } else if (key == "ca" || key == "cela") {
        subject = {.agreement = {WordGender::masculine, WordNumber::singular}};
    } else if (shape.etre.inverted_subject.empty() && grammar_agreement::subject_person(key) == 0) {
        return noun_group_subject(in, shape.subject);
    } else {
        return std::nullopt;
    }
    return subject;
}

// ---- The forms ---------------------------------------------------------------------------------------------------------

bool has_participle_of(const TokenReadings& participle, std::span<const std::string_view> lemmas) {
    return participle.any([&](const WordReading& r) {
        return r.verb_form == VerbForm::past_participle &&
               std::find(lemmas.begin(), lemmas.end(), r.lemma) != lemmas.end();
    });
}

bool indirect_reflexive(const TokenReadings& participle) {
    return has_participle_of(participle, INDIRECT_REFLEXIVE_LEMMAS);
}

// A participle the rules of this family read: a past participle that no construction leaves as typed (faire).
bool read_participle(const TokenReadings& participle) {
    return participle.has_verb_form(VerbForm::past_participle) &&
           !has_participle_of(participle, REFLEXIVE_LEMMAS_LEFT_AS_TYPED);
}

// The form the participle takes when its pronoun is its direct object: the subject's gender and the number of the
// form of être. Empty where no word gives them, or the participle agrees already.
std::string reflexive_agreement(const RuleInput& participle, const ReflexiveShape& shape) {
    const std::optional<ReflexiveSubject> subject = reflexive_subject(participle, shape);
    if (!subject) return {};
    Agreement wanted = subject->agreement;
    if (wanted.number != WordNumber::unspecified && wanted.number != shape.number) return {};
    wanted.number = shape.number;
    const TokenReadings& typed = participle.current_readings;
    const auto participle_reading = [](const WordReading& r) { return r.verb_form == VerbForm::past_participle; };
    if (subject->either_gender) {
        // The participle keeps the gender it was typed with: nous nous sommes disputé -> disputés, as typed.
        const auto typed_gender = std::find_if(typed.all.begin(), typed.all.end(), [&](const WordReading& r) {
            return participle_reading(r) && (r.gender == WordGender::masculine || r.gender == WordGender::feminine);
        });
        if (typed_gender == typed.all.end()) return {};
        wanted.gender = typed_gender->gender;
    }
    if (typed.any([&](const WordReading& r) { return participle_reading(r) && grammar_agreement::agrees(r, wanted); })) {
        return {};
    }
    return grammar_agreement::agreeing_form(participle.classes, participle.lexicon, typed, participle.current.clean,
                                            wanted, grammar_agreement::FormSource::word_list_or_dictionary);
}

// The plain form of a participle typed agreed (parlées -> parlé, écrits -> écrit); empty when it is plain already.
std::string plain_participle(const RuleInput& participle) {
    const Agreement plain{WordGender::masculine, WordNumber::singular};
    const TokenReadings& typed = participle.current_readings;
    if (typed.any([&](const WordReading& r) {
            return r.verb_form == VerbForm::past_participle && grammar_agreement::agrees(r, plain);
        })) {
        return {};
    }
    return grammar_agreement::agreeing_form(participle.classes, participle.lexicon, typed, participle.current.clean,
                                            plain);
}

GrammarProposal reflexive_proposal(const RuleInput& in, std::string form, std::string_view rule_id,
                                   std::string_view context) {
    return one_token_proposal(in,
                              {.family = "compound_tense",
                               .feature = "reflexive_participle",
                               .rule_id = std::string(rule_id),
                               .context = context},
                              std::move(form));
}

std::optional<GrammarProposal> agreement_proposal(const RuleInput& participle, const ReflexiveShape& shape) {
    std::string form = reflexive_agreement(participle, shape);
    if (form.empty()) return std::nullopt;
    return reflexive_proposal(participle, std::move(form), REFLEXIVE_AGREEMENT, "reflexive_subject");
}

// The plain form of a participle whose pronoun is its indirect object, with a personal pronoun as subject: a noun may
// be the subject of the passive reading (ces langues se sont parlées).
std::optional<GrammarProposal> indirect_plain_form(const RuleInput& participle, const ReflexiveShape& shape) {
    const std::optional<ReflexiveSubject> subject = reflexive_subject(participle, shape);
    if (!subject || !subject->personal_pronoun) return std::nullopt;
    std::string plain = plain_participle(participle);
    if (plain.empty()) return std::nullopt;
    return reflexive_proposal(participle, std::move(plain), REFLEXIVE_PLAIN_FORM, "reflexive_indirect_object");
}

// ---- The words after it -----------------------------------------------------------------------------------------------

// A word that may open the direct object of a reflexive participle: a determiner or a number (les mains, une maison,
// du vin; "de" is decided one word later), a word of quantity (beaucoup de questions), or a noun that is no adverb and
// no preposition (rendez-vous, compte, visite; but tôt, hier, vers, dans).
bool may_open_direct_object(const Word& word, const TokenReadings& readings) {
    if (in_set(QUANTITY_WORDS, word.key) || readings.is(word_class::DETERMINER | word_class::NUMBER)) return true;
    return readings.is(word_class::NOUN) && !readings.is(word_class::ADVERB | word_class::PREPOSITION);
}

// Whether the word after "de" makes it the preposition of a complement, not the partitive of a direct object: a
// pronoun (de moi, de tout), an infinitive (de partir) or a noun without its determiner that is no adjective (de
// chemin). Before a determiner (de la, de leur), an adjective (de bons amis) or an elided word it may be either.
bool de_opens_complement(const Word& word, const TokenReadings& readings) {
    if (word.key.find('\'') != std::string::npos || noun_group_opener(word.key)) return false;
    if (readings.has_verb_form(VerbForm::infinitive)) return true;
    if (readings.is(word_class::PRONOUN | word_class::SUBJECT_PRONOUN | word_class::OBJECT_PRONOUN)) return true;
    return readings.is(word_class::NOUN) &&
           !readings.is(word_class::ADJECTIVE | word_class::DETERMINER | word_class::NUMBER);
}

// Whether the word after a reflexive participle leaves it as typed: one that may open its direct object (but au and
// aux), an elided de before what may be a partitive (d'excellents amis), an infinitive, or "de".
bool keeps_reflexive_participle(const RuleInput& next_word) {
    const Word& next = next_word.current;
    const TokenReadings& readings = next_word.current_readings;
    if (next.key == "de" || readings.has_verb_form(VerbForm::infinitive)) return true;
    if (in_set(CONTRACTED_A, next.key)) return false;
    if (next.key.starts_with("d'")) {
        const std::string after = next.clean.substr(next.clean.find('\'') + 1);
        return !de_opens_complement(read_word(after), grammar_agreement::read_token(next_word.classes, after));
    }
    return may_open_direct_object(next, readings);
}

}  // namespace

// ---- The rules --------------------------------------------------------------------------------------------------------

std::optional<GrammarProposal> reflexive_participle_typed_agreed(const RuleInput& in, const RuleContext& ctx) {
    if (!at_reflexive_participle(in, ctx)) return std::nullopt;
    Word typed = in.typed_token.empty() ? in.current : read_word(in.typed_token);
    if (typed.clean == in.current.clean) {
        if (in.current_readings.has_verb_form(VerbForm::past_participle)) return std::nullopt;
        typed = in.current;
    }
    RuleInput participle = in;
    participle.current = typed;
    participle.current_readings = grammar_agreement::read_token(in.classes, typed.clean);
    if (!participle.current_readings.has_verb_form(VerbForm::past_participle)) {
        // The word without an ending of agreement, when that is the participle: a word the dictionary knows must be
        // another form of the same verb alone (souries); an adverb (plus) or a noun is itself.
        const TokenReadings typed_readings = std::move(participle.current_readings);
        participle.current_readings = {};
        for (std::string_view ending : AGREEMENT_ENDINGS) {
            if (!typed.lower.ends_with(ending) || typed.lower.size() <= ending.size() + 1) continue;
            Word stem = read_word(utf8_drop_last(typed.clean, utf8_length(ending)));
            TokenReadings readings = grammar_agreement::read_token(in.classes, stem.clean);
            if (!indirect_reflexive(readings)) continue;
            if (typed_readings.known() &&
                (!only_verb_readings(typed_readings) ||
                 typed_readings.any([&](const WordReading& r) { return !readings.has_lemma(r.lemma); }))) {
                return std::nullopt;
            }
            participle.current = std::move(stem);
            participle.current_readings = std::move(readings);
            break;
        }
    }
    if (!indirect_reflexive(participle.current_readings) ||
        has_participle_of(participle.current_readings, INDIRECT_REFLEXIVE_LEMMAS_WITH_ATTRIBUTE)) {
        return std::nullopt;
    }
    const std::optional<ReflexiveShape> shape = reflexive_shape(in);
    const std::optional<ReflexiveSubject> subject = reflexive_subject(in, *shape);
    if (!subject || !subject->personal_pronoun) return std::nullopt;
    // A stem found above is the plain form itself; a word typed agreed gives its own.
    std::string plain = participle.current.clean == typed.clean ? plain_participle(participle) : participle.current.clean;
    if (plain.empty() || plain == in.current.clean || !in.lexicon.contains(plain)) return std::nullopt;
    return reflexive_proposal(in, std::move(plain), REFLEXIVE_PLAIN_FORM, "reflexive_indirect_object");
}

std::optional<GrammarProposal> reflexive_participle_at_its_word(const RuleInput& in, const RuleContext& ctx) {
    if (!at_reflexive_participle(in, ctx) || !read_participle(in.current_readings)) return std::nullopt;
    const std::optional<ReflexiveShape> shape = reflexive_shape(in);
    if (!shape) return std::nullopt;
    if (indirect_reflexive(in.current_readings)) {
        if (in.word_follows && has_participle_of(in.current_readings, INDIRECT_REFLEXIVE_LEMMAS_WITH_ATTRIBUTE)) {
            return std::nullopt;
        }
        return indirect_plain_form(in, *shape);
    }
    if (in.word_follows) return std::nullopt;
    return agreement_proposal(in, *shape);
}

std::optional<GrammarProposal> reflexive_participle_one_word_later(const RuleInput& in, const RuleContext& ctx) {
    if (!after_reflexive_participle(in, ctx)) return std::nullopt;
    const RuleInput participle = previous_word_input(in);
    const TokenReadings& readings = participle.current_readings;
    if (!read_participle(readings)) return std::nullopt;
    const std::optional<ReflexiveShape> shape = reflexive_shape(participle);
    if (!shape) return std::nullopt;
    std::optional<GrammarProposal> proposal;
    if (indirect_reflexive(readings)) {
        // Only dire waits for the word after it: before an attribute it agrees (elles se sont dites prêtes).
        if (!has_participle_of(readings, INDIRECT_REFLEXIVE_LEMMAS_WITH_ATTRIBUTE) ||
            in.current_readings.any(adjective_or_participle)) {
            return std::nullopt;
        }
        proposal = indirect_plain_form(participle, *shape);
    } else if (!keeps_reflexive_participle(in)) {
        proposal = agreement_proposal(participle, *shape);
    }
    if (!proposal) return std::nullopt;
    return previous_word_proposal(in, *proposal);
}

std::optional<GrammarProposal> reflexive_participle_past_de(const RuleInput& in, const RuleContext& ctx) {
    if (!after_reflexive_participle_and_de(in, ctx) || !de_opens_complement(in.current, in.current_readings)) {
        return std::nullopt;
    }
    const RuleInput participle = previous_word_input(previous_word_input(in));
    if (!read_participle(participle.current_readings) || indirect_reflexive(participle.current_readings)) {
        return std::nullopt;
    }
    const std::optional<ReflexiveShape> shape = reflexive_shape(participle);
    if (!shape) return std::nullopt;
    std::optional<GrammarProposal> proposal = agreement_proposal(participle, *shape);
    if (!proposal) return std::nullopt;
    return before_previous_word_proposal(in, *proposal);
}

std::optional<GrammarProposal> reflexive_participle_before_its_object(const RuleInput& in, const RuleContext& ctx) {
    const TokenReadings& noun = in.current_readings;
    if (!after_reflexive_participle_and_determiner(in, ctx) || in_set(TIME_NOUNS, in.current.key) ||
        !noun.is(word_class::NOUN) || noun.is(word_class::ADJECTIVE | word_class::NUMBER | word_class::FUNCTION_WORD)) {
        return std::nullopt;
    }
    const RuleInput participle = previous_word_input(previous_word_input(in));
    if (!has_participle_of(participle.current_readings, REFLEXIVE_LEMMAS_WITH_DIRECT_OBJECT) ||
        !reflexive_shape(participle)) {
        return std::nullopt;
    }
    std::string plain = plain_participle(participle);
    if (plain.empty()) return std::nullopt;
    return before_previous_word_proposal(
        in, reflexive_proposal(participle, std::move(plain), REFLEXIVE_PLAIN_FORM, "reflexive_direct_object"));
}

}  // namespace morlisse::grammar_rules
