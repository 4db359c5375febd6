// Everyday French for the prose benchmark: correct messages of every day (text messages, e-mails, classified ads,
// forum posts), one per line of bench/everyday_messages.txt, read at run time from the source tree (a line that
// starts with "# " is a comment, a blank line is skipped); and the typing errors people make in them, one per
// message, spread evenly over the kinds by a fixed generator so that every run types the same errors:
//
//   lost apostrophe     the apostrophe of any elision left out, short ones included ("n'y" -> "ny", "quil", "cest",
//                       "aujourdhui");
//   lost accent         every accent of one word left out, short words and the cedilla included ("ça" -> "ca",
//                       "voilà" -> "voila", "Êtes" -> "Etes", "peut-etre");
//   AZERTY neighbour, dropped letter, doubled letter, swapped letters
//                       the letter slips of the manual pages' errors, made as they are made there
//                       (bench/prose_errors.hpp);
//   split word          a space struck inside a word of six letters or more, two letters at least on either side
//                       ("fati gué"), the whole word meant;
//   infinitive after a preposition
//                       an infinitive in -er right after "de", "pour", "sans" or "après" written as its participle
//                       ("de fermé", "pour mangé");
//   à written a, m'a written ma
//                       errors that make another word ("a demain", "il ma dit" after a subject pronoun): counted in the
//                       total, not in the targets of each kind.
//
// A letter slip that makes a word of French is skipped and drawn again, as on the manual pages; a lost apostrophe or
// accent that makes a word makes it at every draw, and the word is no place for its kind ("s'en" -> "sen",
// "où" -> "ou", "mangé" -> "mange"). For a lost accent that other word must also be one a writer means about as
// often as the accented word, or the present of a participle ("ou", "la", "invites": no place; "ca", "voila": lost
// accents).
//
//   const bench_prose::EverydayMessages& messages = bench_prose::everyday_messages();   // read once per process
//   const auto injections = bench_prose::inject_everyday_errors(messages.lines, words);  // FrenchWords
//   injections.items[0].typed;                                                          // a message with its error
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/grammar/detail/grammar_forms.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/text/french_forms.hpp"
#include "morlisse/text/text.hpp"
#include "prose_alignment.hpp"
#include "prose_errors.hpp"

#ifndef OSTRANE_EVERYDAY_MESSAGES
#error "OSTRANE_EVERYDAY_MESSAGES names the file of everyday messages (set by the build)"
#endif

namespace bench_prose {

inline constexpr std::uint64_t EVERYDAY_INJECTION_SEED = 20250301;

// A word that loses its accents and reads as another word is no lost accent but an error of another word, unless
// that other word is far rarer: more than half a Zipf point (about three times) below the accented word in the large
// list, it is mostly the accented word written without its accents ("ca" 5.6 against "ça" 6.5, "voila" 4.3 against
// "voilà" 5.2), while "a", "ou" and "la" are words a writer means. A participle that loses its accent is always
// another word when it reads as the present of its verb ("invités" -> "invites", "privé" -> "prive").
inline constexpr double ACCENT_FREE_WORD_ZIPF_MARGIN = 0.5;

struct EverydayMessages {
    std::filesystem::path path;
    std::vector<std::string> lines;  // the messages, in the file's order
    std::size_t words = 0;           // blank-separated words of the messages
};

inline EverydayMessages read_everyday_messages(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("it types the everyday messages of " + path.string() +
                                 ", which is missing or cannot be read");
    }
    EverydayMessages out;
    out.path = path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("# ")) continue;
        std::string message = morlisse::trim_ws(line);
        if (message.empty()) continue;
        out.words += words_of(message).size();
        out.lines.push_back(std::move(message));
    }
    if (out.lines.empty()) throw std::runtime_error("the everyday messages of " + path.string() + " hold no message");
    return out;
}

// The messages of this process, read at the first call.
inline const EverydayMessages& everyday_messages() {
    static const EverydayMessages messages = [] {
        EverydayMessages read = read_everyday_messages(OSTRANE_EVERYDAY_MESSAGES);
        std::printf("everyday: %zu messages, %zu words (%s)\n", read.lines.size(), read.words, read.path.c_str());
        std::fflush(stdout);
        return read;
    }();
    return messages;
}

// ---- The kinds of errors ----------------------------------------------------------------------------------------

enum EverydayKind : std::size_t {
    EVERYDAY_LOST_APOSTROPHE,
    EVERYDAY_LOST_ACCENT,
    EVERYDAY_AZERTY_NEIGHBOUR,
    EVERYDAY_DROPPED_LETTER,
    EVERYDAY_DOUBLED_LETTER,
    EVERYDAY_SWAPPED_LETTERS,
    EVERYDAY_SPLIT_WORD,
    EVERYDAY_INFINITIVE,
    EVERYDAY_A_WRITTEN_A,
    EVERYDAY_M_A_WRITTEN_MA,
    EVERYDAY_KINDS
};
inline constexpr std::array<const char*, EVERYDAY_KINDS> EVERYDAY_KIND_NAMES = {
    "lost apostrophe", "lost accent",     "AZERTY neighbour", "dropped letter",
    "doubled letter",  "swapped letters", "split word",       "infinitive after a preposition",
    "à written a",     "m'a written ma"};
// The kinds from this one on make another word: they count in the total only.
inline constexpr std::size_t FIRST_REAL_WORD_KIND = EVERYDAY_A_WRITTEN_A;

inline bool real_word_kind(std::size_t kind) { return kind >= FIRST_REAL_WORD_KIND; }

// The letter slips, made by the manual pages' generator.
inline std::optional<ErrorKind> letter_slip(EverydayKind kind) {
    switch (kind) {
        case EVERYDAY_AZERTY_NEIGHBOUR: return AZERTY_NEIGHBOUR;
        case EVERYDAY_DROPPED_LETTER: return DROPPED_LETTER;
        case EVERYDAY_DOUBLED_LETTER: return DOUBLED_LETTER;
        case EVERYDAY_SWAPPED_LETTERS: return SWAPPED_LETTERS;
        default: return std::nullopt;
    }
}

// Words before which an infinitive stands ("avant de" ends with "de"), compared in lower case.
inline bool infinitive_preposition(std::string_view word) {
    const std::string lower = morlisse::to_lower(word);
    return lower == "de" || lower == "pour" || lower == "sans" || lower == "après";
}

// Subject pronouns after which "m'a" and "t'a" are written "ma" and "ta" ("il ma dit", "qui ta vu").
inline bool subject_pronoun(std::string_view word) {
    const std::string lower = morlisse::to_lower(word);
    return lower == "il" || lower == "elle" || lower == "on" || lower == "ça" || lower == "cela" || lower == "qui";
}

// ---- Where an error may go --------------------------------------------------------------------------------------

inline bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// The part of a word between its leading and trailing marks, as code points, and where it starts in the word.
struct WordCore {
    std::u32string cps;
    std::size_t begin = 0;  // bytes of marks before it
};

inline std::optional<WordCore> word_core(const Word& word) {
    const std::u32string cps = morlisse::utf8_decode(word.text);
    const std::optional<LetterSpan> span = letter_span(cps);
    if (!span) return std::nullopt;
    const std::size_t first = span->first;
    const std::size_t last = span->last;
    // Names and acronyms in capitals are left alone: only a word in lower case, or capitalised at its start.
    const std::string rest = morlisse::utf8_encode(cps.substr(first + 1, last - first - 1));
    if (morlisse::to_lower(rest) != rest) return std::nullopt;
    return WordCore{.cps = cps.substr(first, last - first),
                    .begin = morlisse::utf8_encode(cps.substr(0, first)).size()};
}

// A site over a word's core cut at code point `cut`: the particle is the core before it, the letters the rest.
inline ErrorSite core_site(const Word& word, std::size_t index, const WordCore& core, std::size_t cut) {
    ErrorSite site;
    site.word = index;
    site.begin = word.begin + core.begin;
    site.end = site.begin + morlisse::utf8_encode(core.cps).size();
    site.particle = morlisse::utf8_encode(core.cps.substr(0, cut));
    site.letters = morlisse::utf8_encode(core.cps.substr(cut));
    return site;
}

// Every elision of the message, one site for each apostrophe between two letters: the particle ends with it.
inline std::vector<ErrorSite> elision_sites(const std::vector<Word>& words) {
    std::vector<ErrorSite> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::optional<WordCore> core = word_core(words[i]);
        if (!core) continue;
        for (std::size_t k = 1; k + 1 < core->cps.size(); ++k) {
            if (is_apostrophe(core->cps[k]) && morlisse::is_letter(core->cps[k - 1]) &&
                morlisse::is_letter(core->cps[k + 1])) {
                out.push_back(core_site(words[i], i, *core, k + 1));
            }
        }
    }
    return out;
}

// Every word with an accent whose parts (split at hyphens: "peut-être", "là-bas") are words of French, after any
// elided particle, which stays as it is ("d'été").
inline std::vector<ErrorSite> accented_sites(const std::vector<Word>& message_words, const FrenchWords& words) {
    std::vector<ErrorSite> out;
    for (std::size_t i = 0; i < message_words.size(); ++i) {
        const std::optional<WordCore> core = word_core(message_words[i]);
        if (!core) continue;
        std::size_t cut = 0;
        const auto apostrophe = std::find_if(core->cps.begin(), core->cps.end(), is_apostrophe);
        if (apostrophe != core->cps.end() &&
            elided_particle(morlisse::utf8_encode(std::u32string(core->cps.begin(), apostrophe)))) {
            cut = static_cast<std::size_t>(apostrophe - core->cps.begin()) + 1;
        }
        ErrorSite site = core_site(message_words[i], i, *core, cut);
        if (morlisse::strip_accents(site.letters) == site.letters) continue;
        bool parts_are_words = true;
        std::size_t start = 0;
        while (parts_are_words && start <= site.letters.size()) {
            const std::size_t hyphen = std::min(site.letters.find('-', start), site.letters.size());
            const std::string part = site.letters.substr(start, hyphen - start);
            const std::u32string letters = morlisse::utf8_decode(part);
            parts_are_words = !letters.empty() && std::all_of(letters.begin(), letters.end(), [](char32_t c) {
                return morlisse::is_letter(c);
            }) && words.is_word(part);
            start = hyphen + 1;
        }
        if (parts_are_words) out.push_back(std::move(site));
    }
    return out;
}

// The participle in -é of an infinitive in -er, when the dictionary reads both as forms of one verb.
inline std::optional<std::string> participle_of_infinitive(const std::string& infinitive,
                                                           const morlisse::WordClasses& classes) {
    if (!infinitive.ends_with("er")) return std::nullopt;
    for (const morlisse::WordReading& verb : classes.readings(infinitive)) {
        if (!verb.is(morlisse::word_class::VERB) || verb.verb_form != morlisse::VerbForm::infinitive) continue;
        for (const morlisse::CandidateForm& form : morlisse::_past_participle_candidates(infinitive)) {
            if (form.rule_id != "pp_er_inf") continue;
            for (const morlisse::WordReading& participle : classes.readings(form.form)) {
                if (participle.verb_form == morlisse::VerbForm::past_participle && participle.lemma == verb.lemma) {
                    return form.form;
                }
            }
        }
    }
    return std::nullopt;
}

// The places of the message where an error of `kind` may go; `message_sites` are its words of French as the manual
// pages' errors take them (word_sites).
inline std::vector<ErrorSite> everyday_sites(EverydayKind kind, const std::vector<Word>& message_words,
                                             const std::vector<ErrorSite>& message_sites, const FrenchWords& words) {
    switch (kind) {
        case EVERYDAY_LOST_APOSTROPHE: return elision_sites(message_words);
        case EVERYDAY_LOST_ACCENT: return accented_sites(message_words, words);
        case EVERYDAY_INFINITIVE: {
            std::vector<ErrorSite> out;
            for (const ErrorSite& site : message_sites) {
                if (site.word > 0 && site.particle.empty() &&
                    infinitive_preposition(message_words[site.word - 1].text) &&
                    morlisse::to_lower(site.letters) == site.letters &&
                    participle_of_infinitive(site.letters, words.classes())) {
                    out.push_back(site);
                }
            }
            return out;
        }
        case EVERYDAY_A_WRITTEN_A: {
            std::vector<ErrorSite> out;
            for (const ErrorSite& site : message_sites) {
                if (site.particle.empty() && (site.letters == "à" || site.letters == "À")) out.push_back(site);
            }
            return out;
        }
        case EVERYDAY_M_A_WRITTEN_MA: {
            std::vector<ErrorSite> out;
            for (const ErrorSite& site : message_sites) {
                const std::string particle = morlisse::to_lower(morlisse::normalize_apostrophes(site.particle));
                if (site.word > 0 && (particle == "m'" || particle == "t'") && site.letters == "a" &&
                    subject_pronoun(message_words[site.word - 1].text)) {
                    out.push_back(site);
                }
            }
            return out;
        }
        default: return message_sites;
    }
}

// ---- Making an error --------------------------------------------------------------------------------------------

// The site's part as typed with an error of `kind` (TypedError: what is typed, and the word a reader sees in it);
// nothing when the kind does not apply to the site.
inline std::optional<TypedError> everyday_error(const ErrorSite& site, EverydayKind kind, SplitMix& random,
                                                const FrenchWords& words) {
    if (const std::optional<ErrorKind> slip = letter_slip(kind)) return with_error(site, *slip, random, words);
    switch (kind) {
        case EVERYDAY_LOST_APOSTROPHE: {
            const std::u32string particle = morlisse::utf8_decode(site.particle);
            const std::string fused = morlisse::utf8_encode(particle.substr(0, particle.size() - 1)) + site.letters;
            return TypedError{.typed = fused, .word = fused};
        }
        case EVERYDAY_LOST_ACCENT: {
            const std::string bare = morlisse::strip_accents(site.letters);
            if (bare == site.letters) return std::nullopt;
            return TypedError{.typed = site.particle + bare, .word = bare};
        }
        case EVERYDAY_SPLIT_WORD: {
            const std::u32string letters = morlisse::utf8_decode(site.letters);
            if (letters.size() < 6) return std::nullopt;
            const std::size_t at = 2 + random.below(letters.size() - 3);
            const std::string split =
                morlisse::utf8_encode(letters.substr(0, at)) + " " + morlisse::utf8_encode(letters.substr(at));
            return TypedError{.typed = site.particle + split, .word = split};
        }
        case EVERYDAY_INFINITIVE: {
            const std::optional<std::string> participle = participle_of_infinitive(site.letters, words.classes());
            if (!participle) return std::nullopt;
            return TypedError{.typed = *participle, .word = *participle};
        }
        case EVERYDAY_A_WRITTEN_A: {
            const std::string bare = morlisse::strip_accents(site.letters);
            return TypedError{.typed = bare, .word = bare};
        }
        case EVERYDAY_M_A_WRITTEN_MA: {
            const std::string fused = site.particle.substr(0, 1) + site.letters;
            return TypedError{.typed = fused, .word = fused};
        }
        default: return std::nullopt;
    }
}

// True when the error made a word of French where the kind must make none: never for the kinds that make a word
// by design, nor for a split word, whose halves may well be words ("bon jour").
inline bool error_made_a_word(EverydayKind kind, const ErrorSite& site, const TypedError& error,
                              const FrenchWords& words) {
    if (real_word_kind(kind) || kind == EVERYDAY_SPLIT_WORD || kind == EVERYDAY_INFINITIVE) return false;
    if (!words.is_word(error.word)) return false;
    if (kind != EVERYDAY_LOST_ACCENT) return true;
    return morlisse::is_present_participle_alternation(site.letters, error.word) ||
           words.zipf(error.word) + ACCENT_FREE_WORD_ZIPF_MARGIN >= words.zipf(site.letters);
}

// ---- One error per message --------------------------------------------------------------------------------------

struct EverydayInjection {
    std::size_t message = 0;
    EverydayKind kind = EVERYDAY_LOST_APOSTROPHE;
    std::size_t word = 0;         // index of the word with the error in the message's words
    std::size_t typed_words = 1;  // the words it is typed as: two for a split word
    std::string typed;            // the message with its error
};

struct EverydayInjections {
    std::vector<EverydayInjection> items;
    std::array<std::size_t, EVERYDAY_KINDS> skipped = {};  // errors that made a word
    std::size_t without = 0;                               // messages that took no error
};

// One error per message, spread evenly over the kinds as on the manual pages (each message takes, of the kinds that
// fit one of its words, the one typed least so far), the word and position chosen by the fixed generator; an error
// that makes a word where its kind must not is skipped and drawn again, up to four times.
inline EverydayInjections inject_everyday_errors(const std::vector<std::string>& messages, const FrenchWords& words) {
    EverydayInjections out;
    std::vector<Word> message_words;
    std::vector<ErrorSite> message_sites;
    std::size_t words_of_message = messages.size();
    const auto sites_of = [&](std::size_t n, EverydayKind kind, SplitMix& probe) {
        if (words_of_message != n) {
            message_words = words_of(messages[n]);
            message_sites = word_sites(message_words, words);
            words_of_message = n;
        }
        std::vector<ErrorSite> sites = everyday_sites(kind, message_words, message_sites, words);
        std::erase_if(sites, [&](const ErrorSite& site) {
            const std::optional<TypedError> error = everyday_error(site, kind, probe, words);
            // Only a letter slip comes out otherwise at another draw: a lost apostrophe or accent that makes a word
            // ("s'en" -> "sen", "où" -> "ou") makes it every time, and the word is no place for its kind.
            return !error || (!letter_slip(kind) && error_made_a_word(kind, site, *error, words));
        });
        return sites;
    };
    out.without = spread_errors<EverydayKind>(
        messages.size(), EVERYDAY_KINDS, EVERYDAY_INJECTION_SEED, sites_of,
        [&](const ErrorSite& site, EverydayKind kind, SplitMix& random) {
            return everyday_error(site, kind, random, words);
        },
        [&](EverydayKind kind, const ErrorSite& site, const TypedError& typed) {
            return error_made_a_word(kind, site, typed, words);
        },
        [&](EverydayKind kind) { ++out.skipped[kind]; },
        [&](std::size_t n, EverydayKind kind, const ErrorSite& site, const TypedError& typed) {
            const std::string& message = messages[n];
            out.items.push_back({.message = n,
                                 .kind = kind,
                                 .word = site.word,
                                 .typed_words = kind == EVERYDAY_SPLIT_WORD ? std::size_t{2} : std::size_t{1},
                                 .typed = message.substr(0, site.begin) + typed.typed + message.substr(site.end)});
        });
    return out;
}

}  // namespace bench_prose
