// The typing errors of the prose benchmark: one per sentence of the sample, in one word of four letters or more (a
// letter dropped, a letter doubled, two letters swapped, an AZERTY neighbour struck, the accents lost, the apostrophe
// of an elision lost), spread evenly over the kinds, the word and position chosen by a fixed generator, so that
// every run types the same errors. An error that makes a word is skipped and drawn again; what a word is, FrenchWords
// says.
//
//   const bench_prose::FrenchWords words(*engine->lexicon);
//   const bench_prose::Injections injections = bench_prose::inject_errors(sample, words);
//   injections.items[0].typed;     // the first sentence with its error
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/text/text.hpp"
#include "prose_alignment.hpp"
#include "prose_corpus.hpp"
#include "typing_corpus.hpp"

namespace bench_prose {

using bench_support::SplitMix;

inline constexpr std::string_view FRENCH_WORD_LIST = "/usr/share/dict/french";
inline constexpr std::uint64_t INJECTION_SEED = 20250211;

// A word is one of the standard lexicon that the French word list also holds: the lexicon, drawn from text people
// wrote, also lists their fused spellings ("cest", "tres", "quil"), which are typing errors, not words.
class FrenchWords {
public:
    explicit FrenchWords(const morlisse::LexiconStore& lexicon) : lexicon_(lexicon) {
        std::ifstream in{std::string(FRENCH_WORD_LIST)};
        if (!in) {
            throw std::runtime_error("it needs the French word list " + std::string(FRENCH_WORD_LIST) +
                                     " of the Debian package wfrench: run " +
                                     "scripts/install-deps (or apt-get install wfrench)");
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty()) list_.insert(morlisse::to_lower(line));
        }
    }

    bool is_word(std::string_view word) const {
        const std::string lower = morlisse::to_lower(morlisse::normalize_user_text(word));
        return lexicon_.contains(lower) && list_.contains(lower);
    }

    // Known to either source: a typing error taught to the engine must be neither.
    bool known(std::string_view word) const {
        const std::string lower = morlisse::to_lower(word);
        return lexicon_.contains(lower) || list_.contains(lower);
    }

private:
    const morlisse::LexiconStore& lexicon_;
    std::unordered_set<std::string> list_;
};

enum ErrorKind : std::size_t {
    DROPPED_LETTER,
    DOUBLED_LETTER,
    SWAPPED_LETTERS,
    AZERTY_NEIGHBOUR,
    LOST_ACCENT,
    LOST_APOSTROPHE,
    ERROR_KINDS
};
inline constexpr const char* ERROR_KIND_NAMES[ERROR_KINDS] = {"dropped letter",   "doubled letter", "swapped letters",
                                                              "AZERTY neighbour", "lost accent",    "lost apostrophe"};

// Words elided before a vowel: an apostrophe after one of them is an elision.
inline bool elided_particle(std::string_view word) {
    static const std::unordered_set<std::string_view> PARTICLES = {
        "c", "d", "j", "l", "m", "n", "s", "t", "qu", "jusqu", "lorsqu", "puisqu", "quoiqu", "presqu", "quelqu"};
    return PARTICLES.contains(morlisse::to_lower(word));
}

// The part of a blank-separated word that an error may go into: its letters between any leading and trailing
// marks; with an elision ("l'utilisateur"), `particle` is the elided word with its apostrophe.
struct ErrorSite {
    std::size_t word = 0;   // index in the sentence's words
    std::size_t begin = 0;  // bytes of the part in the sentence
    std::size_t end = 0;
    std::string particle;
    std::string letters;  // the word after any elision
};

inline std::optional<ErrorSite> error_site(const Word& word, std::size_t index) {
    const std::u32string cps = morlisse::utf8_decode(word.text);
    std::size_t first = 0;
    while (first < cps.size() && !morlisse::is_letter(cps[first])) ++first;
    std::size_t last = cps.size();
    while (last > first && !morlisse::is_letter(cps[last - 1])) --last;
    if (first >= last) return std::nullopt;
    const std::u32string inner = cps.substr(first, last - first);
    ErrorSite site;
    site.word = index;
    site.begin = word.begin + morlisse::utf8_encode(cps.substr(0, first)).size();
    site.end = site.begin + morlisse::utf8_encode(inner).size();
    const std::size_t apostrophe = inner.find_first_of(U"'\u2019");
    if (apostrophe != std::u32string::npos) {
        site.particle = morlisse::utf8_encode(inner.substr(0, apostrophe + 1));
        if (!elided_particle(morlisse::utf8_encode(inner.substr(0, apostrophe)))) return std::nullopt;
        site.letters = morlisse::utf8_encode(inner.substr(apostrophe + 1));
    } else {
        site.letters = morlisse::utf8_encode(inner);
    }
    const std::u32string letters = morlisse::utf8_decode(site.letters);
    if (!std::all_of(letters.begin(), letters.end(), [](char32_t c) { return morlisse::is_letter(c); })) {
        return std::nullopt;
    }
    // Names and acronyms in capitals are left alone: only a word in lower case, or capitalised at its start.
    const std::string rest = morlisse::utf8_encode(letters.substr(1));
    if (morlisse::to_lower(rest) != rest) return std::nullopt;
    return site;
}

// The site's part as typed with an error of `kind`, and the word a reader sees in it (the letters after any
// elision, or the fused word of a lost apostrophe); nothing when the kind does not apply to the site.
struct TypedError {
    std::string typed;
    std::string word;
};

inline std::optional<TypedError> with_error(const ErrorSite& site, ErrorKind kind, SplitMix& random) {
    std::u32string letters = morlisse::utf8_decode(site.letters);
    bool made = false;
    switch (kind) {
        case DROPPED_LETTER: made = letters.size() >= 4 && bench_corpus::drop_letter(letters, random); break;
        case DOUBLED_LETTER: made = letters.size() >= 4 && bench_corpus::double_letter(letters, random); break;
        case SWAPPED_LETTERS:
            for (int attempt = 0; attempt < 4 && !made && letters.size() >= 4; ++attempt) {
                made = bench_corpus::swap_letters(letters, random);
            }
            break;
        case AZERTY_NEIGHBOUR: made = letters.size() >= 4 && bench_corpus::strike_neighbour(letters, random); break;
        case LOST_ACCENT: made = letters.size() >= 4 && bench_corpus::drop_accents(letters); break;
        case LOST_APOSTROPHE:
            if (site.particle.empty() || morlisse::utf8_length(site.particle) - 1 + letters.size() < 4) {
                return std::nullopt;
            }
            {
                const std::string fused =
                    site.particle.substr(0, site.particle.size() - (site.particle.ends_with("'") ? 1 : 3)) +
                    site.letters;
                return TypedError{.typed = fused, .word = fused};
            }
        default: break;
    }
    if (!made) return std::nullopt;
    const std::string word = morlisse::utf8_encode(letters);
    return TypedError{.typed = site.particle + word, .word = word};
}

struct Injection {
    std::size_t sentence = 0;
    ErrorKind kind = DROPPED_LETTER;
    std::size_t word = 0;  // index of the word with the error
    std::string typed;     // the sentence with its error
};

struct Injections {
    std::vector<Injection> items;
    std::size_t skipped[ERROR_KINDS] = {};  // errors that made a word
    std::size_t without = 0;                // sentences that took no error
};

// One error per sentence, spread evenly over the kinds (each sentence takes, of the kinds that fit one of its words,
// the one typed least so far), the word and position chosen by the fixed generator; an error that makes a word is
// skipped and drawn again, up to four times.
inline Injections inject_errors(const bench_prose::ProseSample& sample, const FrenchWords& words) {
    constexpr int DRAWS = 4;
    Injections out;
    SplitMix random(INJECTION_SEED);
    std::size_t typed_of_kind[ERROR_KINDS] = {};
    for (std::size_t n = 0; n < sample.sentences.size(); ++n) {
        const std::string& sentence = sample.sentences[n];
        const std::vector<Word> sentence_words = bench_prose::words_of(sentence);
        std::vector<ErrorSite> sites;
        for (std::size_t i = 0; i < sentence_words.size(); ++i) {
            if (auto site = error_site(sentence_words[i], i); site && words.is_word(site->letters)) {
                sites.push_back(std::move(*site));
            }
        }
        // The kind that fits a word of the sentence and was typed least so far; among equals, the one due in turn.
        std::optional<ErrorKind> kind;
        std::vector<const ErrorSite*> fitting;
        for (std::size_t k = 0; k < ERROR_KINDS; ++k) {
            const auto candidate = static_cast<ErrorKind>((n + k) % ERROR_KINDS);
            if (kind && typed_of_kind[candidate] >= typed_of_kind[*kind]) continue;
            std::vector<const ErrorSite*> sites_for_kind;
            SplitMix probe(0);
            for (const ErrorSite& site : sites) {
                if (with_error(site, candidate, probe)) sites_for_kind.push_back(&site);
            }
            if (sites_for_kind.empty()) continue;
            kind = candidate;
            fitting = std::move(sites_for_kind);
        }
        bool injected = false;
        for (int draw = 0; kind && draw < DRAWS && !injected; ++draw) {
            const ErrorSite& site = *fitting[random.below(fitting.size())];
            const std::optional<TypedError> typed = with_error(site, *kind, random);
            if (!typed) continue;
            if (words.is_word(typed->word)) {
                ++out.skipped[*kind];
                continue;
            }
            out.items.push_back({.sentence = n,
                                 .kind = *kind,
                                 .word = site.word,
                                 .typed = sentence.substr(0, site.begin) + typed->typed + sentence.substr(site.end)});
            ++typed_of_kind[*kind];
            injected = true;
        }
        if (!injected) ++out.without;
    }
    return out;
}

}  // namespace bench_prose
