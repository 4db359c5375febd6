// The dictionary checks of the grammar rules: readings of a token, agreement of a reading, and the forms of the
// typed word's own lemma.
#include "morlisse/grammar/detail/grammar_agreement.hpp"

#include <algorithm>

#include "morlisse/base/utf8.hpp"
#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/grammar/grammar_vocabulary.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::grammar_agreement {

// The token goes to the dictionary as it stands. Nothing is cleaned here, so the caller passes a
// cleaned surface, such as the one read_word puts in Word::clean.
TokenReadings read_token(const WordClasses& classes, std::string_view clean_token) {
    return TokenReadings{classes.readings(clean_token)};
}

// An unspecified gender does not count as feminine here, whereas genders_meet lets it pass.
bool feminine_or_epicene(const WordReading& reading) {
    return reading.gender == WordGender::feminine || reading.gender == WordGender::epicene;
}

bool nominal(const WordReading& reading) {
    return reading.is(word_class::NOUN | word_class::ADJECTIVE) || reading.verb_form == VerbForm::past_participle;
}

// Unspecified in the wanted agreement means no demand, and an epicene or invariable reading meets
// any demand. Unspecified in the reading is no such wildcard: it fails as soon as a gender or
// number is asked for. With feminine plural wanted, an epicene plural passes and a feminine
// singular stops at the number test.
bool agrees(const WordReading& reading, const Agreement& agreement) {
    if (agreement.gender != WordGender::unspecified && reading.gender != agreement.gender &&
        reading.gender != WordGender::epicene) {
        return false;
    }
    if (agreement.number != WordNumber::unspecified && reading.number != agreement.number &&
        reading.number != WordNumber::invariable) {
        return false;
    }
    return true;
}

FormWant nominal_in(WordGender gender, WordNumber number) {
    return FormWant{.kind = FormWant::Kind::nominal, .agreement = {gender, number}};
}

namespace {

bool passes(const WordReading& reading, const FormWant& want) {
    switch (want.kind) {
        case FormWant::Kind::nominal:
            return nominal(reading) && agrees(reading, want.agreement);
        case FormWant::Kind::infinitive:
            return reading.verb_form == VerbForm::infinitive;
        case FormWant::Kind::past_participle:
            return reading.verb_form == VerbForm::past_participle && agrees(reading, want.agreement);
        case FormWant::Kind::present:
            // Persons are bits, so one shared person is enough, and a want that names no person
            // matches nothing.
            return reading.verb_form == VerbForm::finite && reading.present && (reading.persons & want.persons) != 0;
        case FormWant::Kind::finite:
            return reading.verb_form == VerbForm::finite && (reading.persons & want.persons) != 0;
    }
    return false;
}

void add_unique(std::vector<std::string>& forms, std::string form) {
    // The first occurrence keeps its place: agreeing_form returns the first form that fits, so the
    // order of the list is its order of preference.
    if (form.empty() || std::find(forms.begin(), forms.end(), form) != forms.end()) return;
    forms.push_back(std::move(form));
}

// The masculine singular stems a form may come from: the form itself, and the form without an "s", "e" or "es".
std::vector<std::string> agreement_stems(std::string_view base) {
    std::vector<std::string> stems;
    add_unique(stems, std::string(base));
    const std::string lower = to_lower(base);
    // An ending in "es" takes both cuts, since it may be a feminine plural or a plural in "s" of a
    // word in "e": vertes gives vertes, vert, verte.
    if (lower.ends_with("es")) add_unique(stems, std::string(utf8_drop_last(base, 2)));
    if (lower.ends_with("s") || lower.ends_with("e")) add_unique(stems, std::string(utf8_drop_last(base, 1)));
    return stems;
}

}  // namespace

bool form_of_typed_word(const WordClasses& classes, const TokenReadings& typed, std::string_view form,
                        const FormWant& want) {
    if (!typed.known()) return false;
    for (const WordReading& reading : classes.readings(form)) {
        // The lemma and the wanted form must meet in one reading. A form that has the typed lemma
        // in one reading and the wanted form only in another is refused.
        if (typed.has_lemma(reading.lemma) && passes(reading, want)) return true;
    }
    return false;
}

std::string agreeing_form(const WordClasses& classes, const LexiconStore& lexicon, const TokenReadings& typed,
                          std::string_view base, const Agreement& agreement, FormSource source) {
    std::vector<std::string> forms;
    for (const std::string& stem : agreement_stems(base)) {
        // From the stem vert this yields vert, then verte, and the loop below puts the plurals of
        // each right after it, so vertes is reached through verte.
        std::vector<std::string> singulars{stem};
        for (CandidateForm& feminine : _feminine_singular_candidates(stem)) singulars.push_back(std::move(feminine.form));
        for (const std::string& singular : singulars) {
            add_unique(forms, singular);
            for (CandidateForm& plural : _plural_candidates(singular)) add_unique(forms, std::move(plural.form));
        }
    }
    const FormWant want{.kind = FormWant::Kind::nominal, .agreement = agreement};
    // The form must carry the wanted gender and number itself, not only through an epicene or invariable reading of
    // another form of the word (allé is no feminine, même though été is both).
    const auto carries_agreement = [&](const std::string& form) {
        return std::ranges::any_of(classes.readings(form), [&](const WordReading& reading) {
            return typed.has_lemma(reading.lemma) && passes(reading, want);
        });
    };
    // A form of the word list wins even when a form known only to the dictionary stands earlier in
    // the list, hence two passes instead of one.
    for (const std::string& form : forms) {
        if (lexicon.contains(form) && carries_agreement(form)) return form;
    }
    if (source == FormSource::word_list_or_dictionary) {
        for (const std::string& form : forms) {
            if (!lexicon.contains(form) && carries_agreement(form)) return form;
        }
    }
    // An empty string means that no form agrees, so the caller tests for it before building a
    // proposal.
    return {};
}

std::uint8_t subject_person(std::string_view subject_key) {
    for (const auto& [key, person] : SUBJECT_PERSONS) {
        if (key == subject_key) return person;
    }
    // Zero has no person bit set, and is_personal_subject_pronoun reads it as "not a personal
    // subject".
    return 0;
}

}  // namespace morlisse::grammar_agreement
