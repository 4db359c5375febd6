// What the grammar rules ask the French dictionary (morlisse/lexicon/word_classes.hpp) before they propose a form:
// whether the typed word already fits its context, and whether the proposed form is the feminine, plural,
// infinitive, participle or present form of the typed word's own lemma. A rule proposes only when the first is false
// and the second true; a word the dictionary does not analyse gets no proposal (nothing is guessed from spelling).
//
//   TokenReadings question = read_token(classes, "question");     // a feminine noun
//   question.any([](const WordReading& r) { return feminine_or_epicene(r); });   // true: "la question" agrees
//   form_of_typed_word(classes, question, "questionne", nominal_in(WordGender::feminine, WordNumber::singular));
//   // false: "questionne" is a verb, not the feminine of "question"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_classes.hpp"

namespace morlisse::grammar_agreement {

// The readings of one token, asked of the dictionary once per proposal.
struct TokenReadings {
    std::vector<WordReading> all = {};

    bool known() const { return !all.empty(); }
    template <class Predicate>
    bool any(Predicate&& predicate) const {
        for (const WordReading& reading : all) {
            if (predicate(reading)) return true;
        }
        return false;
    }
    bool is(std::uint32_t class_bits) const {
        return any([class_bits](const WordReading& r) { return r.is(class_bits); });
    }
    bool has_verb_form(VerbForm form) const {
        return any([form](const WordReading& r) { return r.verb_form == form; });
    }
    bool has_lemma(std::string_view lemma) const {
        return any([lemma](const WordReading& r) { return r.lemma == lemma; });
    }
};

TokenReadings read_token(const WordClasses& classes, std::string_view clean_token);

// The gender and number a predicate or a form must have; unspecified when the context does not say.
struct Agreement {
    WordGender gender = WordGender::unspecified;
    WordNumber number = WordNumber::unspecified;
};

bool feminine_or_epicene(const WordReading& reading);
// A noun, an adjective or a past participle (the words that take gender and number endings).
bool nominal(const WordReading& reading);
// The reading agrees with `agreement`: an epicene reading takes either gender, an invariable one either number.
bool agrees(const WordReading& reading, const Agreement& agreement);

// A predicate that a reading of the proposed form must pass.
struct FormWant {
    // `finite`: a finite form of any tense for one of `persons`.
    enum class Kind { nominal, infinitive, past_participle, present, finite } kind = Kind::nominal;
    Agreement agreement = {};
    std::uint8_t persons = 0;  // for `present` and `finite`: the subject's person
};
FormWant nominal_in(WordGender gender, WordNumber number);

// True when a reading of `form` belongs to one of the typed word's lemmas and passes `want`.
bool form_of_typed_word(const WordClasses& classes, const TokenReadings& typed, std::string_view form,
                        const FormWant& want);

// Where an agreeing form may come from: the word list alone, or the dictionary too when no form of the list agrees
// (the list lacks many feminine plurals of participles: excusées).
enum class FormSource { word_list, word_list_or_dictionary };

// The form of the typed word's lemma that agrees with `agreement` (a noun, adjective or participle), found among the
// regular gender and number endings of `base` (allé -> allée, arrivés -> arrivées); `base` itself when it already
// agrees. It must also be a word of the lexicon, or with word_list_or_dictionary one the dictionary reads as that
// form. Empty when none does.
std::string agreeing_form(const WordClasses& classes, const LexiconStore& lexicon, const TokenReadings& typed,
                          std::string_view base, const Agreement& agreement,
                          FormSource source = FormSource::word_list);

// The person bit of a subject key of the present rule (je -> first singular, ils -> third plural); 0 for others.
std::uint8_t subject_person(std::string_view subject_key);

}  // namespace morlisse::grammar_agreement
