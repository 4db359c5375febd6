// The agreement errors of the prose benchmark: in the sample's own sentences, every place where a plural determiner
// stands right before a plural noun, the noun written in the singular ("les masques" -> "les masque", "plusieurs
// mégaoctets" -> "plusieurs mégaoctet"), one error per case and nothing else changed. What a plural noun and its
// singular are, the French dictionary's word classes say: the typed form reads as a plural noun, and the form without
// its final s or x reads as a singular noun of the same lemma.
//
//   for (const bench_prose::AgreementCase& c : bench_prose::agreement_cases(sample, *engine->word_classes)) ...
//   c.typed;   // the sentence with the singular noun
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/text/text.hpp"
#include "prose_alignment.hpp"
#include "prose_corpus.hpp"
#include "prose_errors.hpp"

namespace bench_prose {

// Determiners that are always plural. "leur" and "différents" are left out: the first is singular, or a pronoun
// before a verb; the second is as often an adjective after its noun ("des fichiers différents options" does not
// make an agreement). "les" before a verb is an object pronoun, but a verb form never reads as a plural noun whose
// singular is a noun of its lemma, so the word classes keep those out.
inline bool plural_determiner(std::string_view word) {
    static const std::unordered_set<std::string_view> DETERMINERS = {
        "les",       "des",      "ces",      "mes",       "tes",    "ses",      "nos",    "vos",    "leurs",
        "plusieurs", "quelques", "certains", "certaines", "divers", "diverses", "maints", "maintes"};
    return DETERMINERS.contains(morlisse::to_lower(word));
}

struct AgreementCase {
    std::size_t sentence = 0;
    std::size_t word = 0;    // index of the noun in the sentence's words
    std::string determiner;  // as typed
    std::string plural;      // the noun as the sentence has it
    std::string singular;    // as typed in the case
    std::string typed;       // the sentence with the singular noun
};

// The singular of a plural noun: the form without its final s or x that reads as a singular noun of the same lemma;
// empty when there is none.
inline std::string singular_noun(std::string_view plural, const morlisse::WordClasses& classes) {
    if (plural.size() < 2 || (!plural.ends_with('s') && !plural.ends_with('x'))) return {};
    const std::string singular(plural.substr(0, plural.size() - 1));
    const std::vector<morlisse::WordReading> plural_readings = classes.readings(plural);
    const std::vector<morlisse::WordReading> singular_readings = classes.readings(singular);
    for (const morlisse::WordReading& p : plural_readings) {
        if (!p.is(morlisse::word_class::NOUN) || p.is(morlisse::word_class::PROPER_NOUN) ||
            p.number != morlisse::WordNumber::plural) {
            continue;
        }
        for (const morlisse::WordReading& s : singular_readings) {
            if (s.is(morlisse::word_class::NOUN) && s.number == morlisse::WordNumber::singular && s.lemma == p.lemma) {
                return singular;
            }
        }
    }
    return {};
}

// Every place of the sample where a plural determiner stands right before a plural noun in lower case (marks may
// follow the noun), as a case of its own.
inline std::vector<AgreementCase> agreement_cases(const ProseSample& sample, const morlisse::WordClasses& classes) {
    std::vector<AgreementCase> out;
    for (std::size_t n = 0; n < sample.sentences.size(); ++n) {
        const std::string& sentence = sample.sentences[n];
        const std::vector<Word> words = words_of(sentence);
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!plural_determiner(words[i - 1].text)) continue;
            const std::optional<ErrorSite> site = error_site(words[i], i);
            if (!site || !site->particle.empty() || site->begin != words[i].begin ||
                morlisse::to_lower(site->letters) != site->letters) {
                continue;
            }
            const std::string singular = singular_noun(site->letters, classes);
            if (singular.empty()) continue;
            out.push_back({.sentence = n,
                           .word = i,
                           .determiner = words[i - 1].text,
                           .plural = site->letters,
                           .singular = singular,
                           .typed = sentence.substr(0, site->begin) + singular + sentence.substr(site->end)});
        }
    }
    return out;
}

}  // namespace bench_prose
