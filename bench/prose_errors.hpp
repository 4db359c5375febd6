// The typing errors of the prose benchmark: one per sentence of the sample, in one word of four letters or more,
// spread evenly over the kinds, the word and position chosen by a fixed generator, so that every run types the same
// errors. The kinds: in a bare word, a letter dropped, a letter doubled, two letters swapped, an AZERTY neighbour
// struck, the accents lost; the apostrophe of an elision lost ("lintérieur"); one of those letter errors in the word
// after an elision, the elided word and its apostrophe kept ("l'interieur", "d'utilser"); a wrong or misplaced
// accent ("dérnier", "appélé", "plûtot", "graçe"); and a misspelling that the large frequency list attests, since
// people often write it ("beacoup", "avce", "dasn"). An error that makes a word is skipped and drawn again; what a
// word is, FrenchWords says.
//
//   const bench_prose::FrenchWords words(*engine->lexicon, engine->word_classes);
//   const bench_prose::Injections injections = bench_prose::inject_errors(sample, words);
//   injections.items[0].typed;     // the first sentence with its error
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench_support.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_classes.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "morlisse/text/text.hpp"
#include "prose_alignment.hpp"
#include "prose_corpus.hpp"
#include "typing_corpus.hpp"

namespace bench_prose {

using bench_support::SplitMix;

inline constexpr std::string_view FRENCH_WORD_LIST = "/usr/share/dict/french";
inline constexpr std::uint64_t INJECTION_SEED = 20250211;

// How much more frequent, in Zipf points of the large list, the intended word must be than a misspelling the list
// attests: 1.5 points is about thirty times as frequent, so the listed form is plainly a slip of the word and not a
// rarer word or a name of its own ("beacoup" 2.9 against "beaucoup" 5.8).
inline constexpr double ATTESTED_ZIPF_MARGIN = 1.5;

// A word is one of the standard lexicon that the French word list also holds: the lexicon, drawn from text people
// wrote, also lists their fused spellings ("cest", "tres", "quil"), which are typing errors, not words.
// A misspelling the list attests is a form of the large frequency list (the file behind the engine's default list,
// found through the same folder setting) that neither the French dictionary (its word classes) nor the French word
// list knows.
class FrenchWords {
public:
    FrenchWords(const morlisse::LexiconStore& lexicon, std::shared_ptr<const morlisse::WordClasses> classes)
        : lexicon_(lexicon), classes_(std::move(classes)), frequencies_(morlisse::WordFrequencyList::shared("large")) {
        if (!classes_) {
            throw std::runtime_error(
                "it needs the French Hunspell dictionary: run scripts/install-deps (or apt-get install hunspell-fr-comprehensive)");
        }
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

    // A lower-case form of the large list that is no word of French, and the word it misspells far more frequent.
    bool attested_misspelling(const std::string& form, const std::string& word) const {
        const double form_zipf = frequencies_->word_zipf(form);
        return form_zipf > 0.0 && frequencies_->word_zipf(word) - form_zipf >= ATTESTED_ZIPF_MARGIN &&
               !list_.contains(form) && !classes_->knows(form);
    }

    // The Zipf value of a form in the large list, in lower case; 0 for a form it lacks.
    double zipf(std::string_view form) const { return frequencies_->word_zipf(morlisse::to_lower(form)); }

    const morlisse::WordClasses& classes() const { return *classes_; }

private:
    const morlisse::LexiconStore& lexicon_;
    std::shared_ptr<const morlisse::WordClasses> classes_;
    std::shared_ptr<const morlisse::WordFrequencyList> frequencies_;
    std::unordered_set<std::string> list_;
};

enum ErrorKind : std::size_t {
    DROPPED_LETTER,
    DOUBLED_LETTER,
    SWAPPED_LETTERS,
    AZERTY_NEIGHBOUR,
    LOST_ACCENT,
    LOST_APOSTROPHE,
    ELIDED_WORD,
    WRONG_ACCENT,
    ATTESTED_MISSPELLING,
    ERROR_KINDS
};
inline constexpr const char* ERROR_KIND_NAMES[ERROR_KINDS] = {
    "dropped letter",  "doubled letter", "swapped letters", "AZERTY neighbour",    "lost accent",
    "lost apostrophe", "elided word",    "wrong accent",    "attested misspelling"};
// The letter errors, which the elided word takes too.
inline constexpr std::size_t LETTER_ERROR_KINDS = LOST_ACCENT + 1;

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

// Where a word's letters stand between its leading and trailing marks: the first and the end code point, or nothing
// for a word without a letter.
struct LetterSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};
inline std::optional<LetterSpan> letter_span(const std::u32string& cps) {
    std::size_t first = 0;
    while (first < cps.size() && !morlisse::is_letter(cps[first])) ++first;
    std::size_t last = cps.size();
    while (last > first && !morlisse::is_letter(cps[last - 1])) --last;
    if (first >= last) return std::nullopt;
    return LetterSpan{first, last};
}

inline std::optional<ErrorSite> error_site(const Word& word, std::size_t index) {
    const std::u32string cps = morlisse::utf8_decode(word.text);
    const std::optional<LetterSpan> span = letter_span(cps);
    if (!span) return std::nullopt;
    const std::size_t first = span->first;
    const std::u32string inner = cps.substr(first, span->last - first);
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

// The words of French among `text_words` as the errors take them (error_site), in their order.
inline std::vector<ErrorSite> word_sites(const std::vector<Word>& text_words, const FrenchWords& words) {
    std::vector<ErrorSite> out;
    for (std::size_t i = 0; i < text_words.size(); ++i) {
        if (auto site = error_site(text_words[i], i); site && words.is_word(site->letters)) {
            out.push_back(std::move(*site));
        }
    }
    return out;
}

// ---- Accents ------------------------------------------------------------------------------------------------------

inline bool lower_case_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }

inline char32_t bare_letter(char32_t c) {
    const std::u32string bare =
        morlisse::utf8_decode(morlisse::strip_accents(morlisse::utf8_encode(std::u32string(1, c))));
    return bare.size() == 1 ? bare[0] : c;
}

// The other accents of an accented letter that a typist strikes instead of the right one (é, è and ê share a key
// row; â and à, û and ù, î and ï one letter). The cedilla has no other accent.
inline std::u32string_view other_accents(char32_t c) {
    switch (c) {
        case U'é': return U"èê";
        case U'è': return U"éê";
        case U'ê': return U"éè";
        case U'ë': return U"éè";
        case U'à': return U"â";
        case U'â': return U"à";
        case U'î': return U"ï";
        case U'ï': return U"î";
        case U'ù': return U"û";
        case U'û': return U"ù";
        default: return U"";
    }
}

inline bool circumflex(char32_t c) { return c == U'â' || c == U'ê' || c == U'î' || c == U'ô' || c == U'û'; }

// The accent a typist puts on the plain letter at `at` by mistake, moving there the accent `moved` of a letter close
// by (0 when none moves): é on an e (ê when a circumflex moves: "fenêtre" -> "fênetre"), a circumflex on another
// vowel only when a circumflex moves ("plutôt" -> "plûtot"), the cedilla on a c before e or i ("grâce" -> "graçe",
// "recevoir" -> "reçevoir"); 0 for none. A circumflex struck out of nowhere on "dans" or "vide" is no error people
// make.
inline char32_t wrong_accent_on(const std::u32string& letters, std::size_t at, char32_t moved) {
    switch (letters[at]) {
        case U'e': return circumflex(moved) ? U'ê' : U'é';
        case U'a': return circumflex(moved) ? U'â' : 0;
        case U'i': return circumflex(moved) ? U'î' : 0;
        case U'o': return circumflex(moved) ? U'ô' : 0;
        case U'u': return circumflex(moved) ? U'û' : 0;
        case U'c': return at + 1 < letters.size() && (letters[at + 1] == U'e' || letters[at + 1] == U'i') ? U'ç' : 0;
        default: return 0;
    }
}

// Every form of the word with one wrong or misplaced accent: an accented letter given another accent of the same
// letter ("élève" -> "élêve"); an accent moved to a plain letter up to two places away ("plutôt" -> "plûtot",
// "grâce" -> "graçe"); an accent added on a plain letter other than the last ("dernier" -> "dérnier", "appelé" ->
// "appélé"), as wrong_accent_on says. Lower-case letters only.
inline std::vector<std::u32string> wrong_accent_forms(const std::u32string& letters) {
    std::vector<std::u32string> out;
    const auto add = [&](std::u32string form) {
        if (form != letters && std::find(out.begin(), out.end(), form) == out.end()) out.push_back(std::move(form));
    };
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (!lower_case_letter(letters[i])) continue;
        const char32_t bare = bare_letter(letters[i]);
        if (bare == letters[i]) {
            if (i + 1 < letters.size()) {
                if (const char32_t accent = wrong_accent_on(letters, i, 0)) {
                    std::u32string form = letters;
                    form[i] = accent;
                    add(std::move(form));
                }
            }
            continue;
        }
        for (const char32_t other : other_accents(letters[i])) {
            std::u32string form = letters;
            form[i] = other;
            add(std::move(form));
        }
        for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < letters.size(); ++j) {
            if (j == i || !lower_case_letter(letters[j]) || bare_letter(letters[j]) != letters[j]) continue;
            std::u32string form = letters;
            form[i] = bare;
            if (const char32_t accent = wrong_accent_on(form, j, letters[i])) {
                form[j] = accent;
                add(std::move(form));
            }
        }
    }
    return out;
}

// Every form of a lower-case word with one typing error of the injected letter and accent kinds, the first letter
// kept as the letter kinds keep it: a letter dropped, doubled, swapped with the next, an AZERTY neighbour struck,
// the accents lost (all of them or one), a wrong or misplaced accent.
inline std::vector<std::u32string> typing_error_forms(const std::u32string& letters) {
    std::vector<std::u32string> out;
    for (std::size_t i = 1; i < letters.size(); ++i) {
        std::u32string dropped = letters;
        dropped.erase(i, 1);
        out.push_back(std::move(dropped));
        std::u32string doubled = letters;
        doubled.insert(i, 1, letters[i]);
        out.push_back(std::move(doubled));
        if (i + 1 < letters.size() && letters[i] != letters[i + 1]) {
            std::u32string swapped = letters;
            std::swap(swapped[i], swapped[i + 1]);
            out.push_back(std::move(swapped));
        }
        if (bench_corpus::is_ascii_letter(letters[i])) {
            for (const char neighbour : morlisse::azerty_neighbors(letters[i])) {
                std::u32string struck = letters;
                struck[i] = static_cast<unsigned char>(neighbour);
                out.push_back(std::move(struck));
            }
        }
    }
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (bare_letter(letters[i]) == letters[i]) continue;
        std::u32string unaccented = letters;
        unaccented[i] = bare_letter(letters[i]);
        out.push_back(std::move(unaccented));
    }
    if (std::u32string bare = letters; bench_corpus::drop_accents(bare)) out.push_back(std::move(bare));
    for (std::u32string& form : wrong_accent_forms(letters)) out.push_back(std::move(form));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    std::erase(out, letters);
    return out;
}

// The misspellings of a word that the large list attests (FrenchWords::attested_misspelling), in a fixed order; a
// word capitalised at its start keeps its capital.
inline std::vector<std::u32string> attested_misspellings(const std::u32string& letters, const FrenchWords& words) {
    const std::string word = morlisse::utf8_encode(letters);
    const std::string lower = morlisse::to_lower(word);
    std::vector<std::u32string> out;
    for (std::u32string& form : typing_error_forms(morlisse::utf8_decode(lower))) {
        if (!words.attested_misspelling(morlisse::utf8_encode(form), lower)) continue;
        if (lower != word) {
            const std::u32string first =
                morlisse::utf8_decode(morlisse::to_upper(morlisse::utf8_encode(form.substr(0, 1))));
            form = first + form.substr(1);
        }
        out.push_back(std::move(form));
    }
    return out;
}

// One letter error of `kind` (a letter kind) in a word of four letters or more; false when it does not apply.
inline bool letter_error(std::u32string& letters, ErrorKind kind, SplitMix& random) {
    if (letters.size() < 4) return false;
    switch (kind) {
        case DROPPED_LETTER: return bench_corpus::drop_letter(letters, random);
        case DOUBLED_LETTER: return bench_corpus::double_letter(letters, random);
        case SWAPPED_LETTERS:
            for (int attempt = 0; attempt < 4; ++attempt) {
                if (bench_corpus::swap_letters(letters, random)) return true;
            }
            return false;
        case AZERTY_NEIGHBOUR: return bench_corpus::strike_neighbour(letters, random);
        case LOST_ACCENT: return bench_corpus::drop_accents(letters);
        default: return false;
    }
}

// The site's part as typed with an error of `kind`, and the word a reader sees in it (the letters after any
// elision, or the fused word of a lost apostrophe); nothing when the kind does not apply to the site.
struct TypedError {
    std::string typed;
    std::string word;
};

inline std::optional<TypedError> with_error(const ErrorSite& site, ErrorKind kind, SplitMix& random,
                                            const FrenchWords& words) {
    std::u32string letters = morlisse::utf8_decode(site.letters);
    bool made = false;
    switch (kind) {
        case DROPPED_LETTER:
        case DOUBLED_LETTER:
        case SWAPPED_LETTERS:
        case AZERTY_NEIGHBOUR:
        case LOST_ACCENT:
            // An elided word takes its letter errors as a kind of its own.
            made = site.particle.empty() && letter_error(letters, kind, random);
            break;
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
        case ELIDED_WORD:
            if (site.particle.empty()) return std::nullopt;
            {
                // One of the letter kinds, drawn; the next ones in turn where it does not apply (no accent to lose).
                const std::size_t first = random.below(LETTER_ERROR_KINDS);
                for (std::size_t k = 0; k < LETTER_ERROR_KINDS && !made; ++k) {
                    letters = morlisse::utf8_decode(site.letters);
                    made = letter_error(letters, static_cast<ErrorKind>((first + k) % LETTER_ERROR_KINDS), random);
                }
            }
            break;
        case WRONG_ACCENT:
            if (letters.size() >= 4) {
                const std::vector<std::u32string> forms = wrong_accent_forms(letters);
                if (!forms.empty()) {
                    letters = forms[random.below(forms.size())];
                    made = true;
                }
            }
            break;
        case ATTESTED_MISSPELLING:
            if (letters.size() >= 4) {
                const std::vector<std::u32string> forms = attested_misspellings(letters, words);
                if (!forms.empty()) {
                    letters = forms[random.below(forms.size())];
                    made = true;
                }
            }
            break;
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

// One error for each of `texts` texts, spread evenly over `kinds` kinds: each text takes, of the kinds that fit one
// of its words (`sites_of(text, kind, probe)`, the sites where the kind gives an error), the one typed least so far,
// among equals the one due in turn; the site, and the error there (`draw(site, kind, random)`), are chosen by the
// fixed generator, and an error that `made_a_word(kind, site, error)` says makes a word is skipped (`skipped(kind)`)
// and drawn again, up to four times. `record(text, kind, site, error)` takes each error; the answer is the number of
// texts that took none.
template <class Kind, class Sites, class Draw, class MadeAWord, class Skipped, class Record>
std::size_t spread_errors(std::size_t texts, std::size_t kinds, std::uint64_t seed, Sites sites_of, Draw draw,
                          MadeAWord made_a_word, Skipped skipped, Record record) {
    constexpr int DRAWS = 4;
    SplitMix random(seed);
    std::vector<std::size_t> typed_of_kind(kinds);
    std::size_t without = 0;
    for (std::size_t n = 0; n < texts; ++n) {
        std::optional<Kind> kind;
        std::vector<ErrorSite> fitting;
        for (std::size_t k = 0; k < kinds; ++k) {
            const auto candidate = static_cast<Kind>((n + k) % kinds);
            if (kind && typed_of_kind[candidate] >= typed_of_kind[*kind]) continue;
            SplitMix probe(0);
            std::vector<ErrorSite> sites = sites_of(n, candidate, probe);
            if (sites.empty()) continue;
            kind = candidate;
            fitting = std::move(sites);
        }
        bool injected = false;
        for (int attempt = 0; kind && attempt < DRAWS && !injected; ++attempt) {
            const ErrorSite& site = fitting[random.below(fitting.size())];
            const std::optional<TypedError> typed = draw(site, *kind, random);
            if (!typed) continue;
            if (made_a_word(*kind, site, *typed)) {
                skipped(*kind);
                continue;
            }
            record(n, *kind, site, *typed);
            ++typed_of_kind[*kind];
            injected = true;
        }
        if (!injected) ++without;
    }
    return without;
}

// One error per sentence of the sample, as spread_errors spreads them over the manual pages' kinds.
inline Injections inject_errors(const bench_prose::ProseSample& sample, const FrenchWords& words) {
    Injections out;
    std::vector<ErrorSite> sentence_sites;
    std::size_t sites_of_sentence = sample.sentences.size();
    const auto sites_of = [&](std::size_t n, ErrorKind kind, SplitMix& probe) {
        if (sites_of_sentence != n) {
            sentence_sites = word_sites(bench_prose::words_of(sample.sentences[n]), words);
            sites_of_sentence = n;
        }
        std::vector<ErrorSite> sites;
        for (const ErrorSite& site : sentence_sites) {
            if (with_error(site, kind, probe, words)) sites.push_back(site);
        }
        return sites;
    };
    out.without = spread_errors<ErrorKind>(
        sample.sentences.size(), ERROR_KINDS, INJECTION_SEED, sites_of,
        [&](const ErrorSite& site, ErrorKind kind, SplitMix& random) { return with_error(site, kind, random, words); },
        [&](ErrorKind, const ErrorSite&, const TypedError& typed) { return words.is_word(typed.word); },
        [&](ErrorKind kind) { ++out.skipped[kind]; },
        [&](std::size_t n, ErrorKind kind, const ErrorSite& site, const TypedError& typed) {
            const std::string& sentence = sample.sentences[n];
            out.items.push_back({.sentence = n,
                                 .kind = kind,
                                 .word = site.word,
                                 .typed = sentence.substr(0, site.begin) + typed.typed + sentence.substr(site.end)});
        });
    return out;
}

}  // namespace bench_prose
