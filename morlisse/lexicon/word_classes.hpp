// French word classes: what a morphological dictionary (the French Hunspell dictionary) says of a form — each of its
// readings with the lemma, the classes (noun, adjective, verb, determiner…), gender, number and verb form. The
// grammar asks it whether a word already agrees and whether a form is the feminine, plural, infinitive or participle
// of the same word; it never guesses such things from spelling.
//
//   std::shared_ptr<const WordClasses> classes = WordClasses::system();   // null when no dictionary is installed
//   for (const WordReading& reading : classes->readings("données")) { ... }
//   //   donnée: noun, feminine, plural;  donner: past participle and adjective, feminine, plural
//   classes->knows("est-elle");                                           // true: a word of the dictionary
//
// The dictionary is found like the word lists: the setting OSTRANE_FRENCH_DICTIONARY (the .dic file, or its path
// without the extension, the .aff beside it), then Debian's locations of hunspell-fr-comprehensive (both spellings
// of every word, the classical and that of 1990) and myspell. An English dictionary is found the same way
// (OSTRANE_ENGLISH_DICTIONARY, hunspell-en-us); the engine asks it only whether a word is English. `system()` loads
// it once per process (about 50 ms, 16 MB) and shares it. Hunspell itself is not thread-safe: every call here takes the
// instance's own lock, so any thread may ask; answers are cached per form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Hunspell;

namespace morlisse {

enum class WordGender : std::uint8_t { unspecified, masculine, feminine, epicene };
enum class WordNumber : std::uint8_t { unspecified, singular, plural, invariable };
enum class VerbForm : std::uint8_t { none, infinitive, past_participle, present_participle, finite };

// Bits of WordReading::classes.
namespace word_class {
inline constexpr std::uint32_t NOUN = 1u << 0;
inline constexpr std::uint32_t PROPER_NOUN = 1u << 1;  // place, first and family names, titles
inline constexpr std::uint32_t ADJECTIVE = 1u << 2;
inline constexpr std::uint32_t ADVERB = 1u << 3;
inline constexpr std::uint32_t VERB = 1u << 4;
inline constexpr std::uint32_t DETERMINER = 1u << 5;
inline constexpr std::uint32_t PREPOSITION = 1u << 6;
inline constexpr std::uint32_t SUBJECT_PRONOUN = 1u << 7;
inline constexpr std::uint32_t OBJECT_PRONOUN = 1u << 8;
inline constexpr std::uint32_t PRONOUN = 1u << 9;  // demonstrative, relative, interrogative, indefinite
inline constexpr std::uint32_t NUMBER = 1u << 10;  // cardinal and ordinal numbers
inline constexpr std::uint32_t CONJUNCTION = 1u << 11;
inline constexpr std::uint32_t INTERJECTION = 1u << 12;
inline constexpr std::uint32_t NEGATION = 1u << 13;
inline constexpr std::uint32_t GRAMMATICAL = 1u << 14;  // the dictionary's closed class of grammatical words

// Words that never take a gender or number ending of their own.
inline constexpr std::uint32_t FUNCTION_WORD = ADVERB | DETERMINER | PREPOSITION | SUBJECT_PRONOUN | OBJECT_PRONOUN |
                                               PRONOUN | NUMBER | CONJUNCTION | INTERJECTION | NEGATION | GRAMMATICAL;
}  // namespace word_class

// Bits of WordReading::persons: the person and number of a finite verb form.
namespace verb_person {
inline constexpr std::uint8_t FIRST_SINGULAR = 1u << 0;
inline constexpr std::uint8_t SECOND_SINGULAR = 1u << 1;
inline constexpr std::uint8_t THIRD_SINGULAR = 1u << 2;
inline constexpr std::uint8_t FIRST_PLURAL = 1u << 3;
inline constexpr std::uint8_t SECOND_PLURAL = 1u << 4;
inline constexpr std::uint8_t THIRD_PLURAL = 1u << 5;
}  // namespace verb_person

// One reading of a form.
struct WordReading {
    std::string lemma = {};
    std::uint32_t classes = 0;
    WordGender gender = WordGender::unspecified;
    WordNumber number = WordNumber::unspecified;
    VerbForm verb_form = VerbForm::none;
    std::uint8_t persons = 0;
    bool present = false;  // a finite form of the present (indicative or subjunctive)

    bool is(std::uint32_t class_bits) const { return (classes & class_bits) != 0; }
    bool operator==(const WordReading&) const = default;
};

// One line of the dictionary's morphological analysis as a reading ("st:donnée po:nom is:fem is:pl").
WordReading parse_word_reading(std::string_view analysis);

// Where a dictionary's two files are.
struct DictionaryFiles {
    std::filesystem::path aff;
    std::filesystem::path dic;
};

// The French dictionary gives the word classes; the English one only tells English words in French text apart.
enum class DictionaryLanguage { french, english };

// The places searched, in order: the setting when it is set (OSTRANE_FRENCH_DICTIONARY, OSTRANE_ENGLISH_DICTIONARY),
// then Debian's locations (hunspell-fr-comprehensive, hunspell-en-us).
std::vector<DictionaryFiles> dictionary_search_paths(DictionaryLanguage language = DictionaryLanguage::french);
// The first place of the search whose two files exist; none when no dictionary is installed.
std::optional<DictionaryFiles> find_dictionary(DictionaryLanguage language = DictionaryLanguage::french);

class WordClasses {
public:
    // Opens a dictionary. Throws std::runtime_error naming the file when either file is missing or unreadable.
    static std::shared_ptr<const WordClasses> open(const DictionaryFiles& files);
    // The dictionary that find_dictionary() names, loaded once per process for each place and shared; null when
    // none is installed or it cannot be read.
    static std::shared_ptr<const WordClasses> system(DictionaryLanguage language = DictionaryLanguage::french);

    ~WordClasses();
    WordClasses(const WordClasses&) = delete;
    WordClasses& operator=(const WordClasses&) = delete;

    // Every reading of the form as written (case is folded by the dictionary where it allows it); empty for a form
    // the dictionary does not analyse. A compound word the dictionary reads as invariable reads so alone (sans-abri,
    // not also the singular whose plural the spelling of 1990 writes sans-abris).
    std::vector<WordReading> readings(std::string_view form) const;
    // True when the form is a word of the dictionary, hyphenated and elided forms included; a first person that
    // stands only before "je" (aimè-je) is none on its own, and has no reading.
    bool knows(std::string_view form) const;
    const DictionaryFiles& files() const { return files_; }

private:
    explicit WordClasses(DictionaryFiles files);

    DictionaryFiles files_;
    mutable std::mutex mutex_;
    std::unique_ptr<Hunspell> hunspell_;
    mutable std::unordered_map<std::string, std::vector<WordReading>> readings_cache_;
    mutable std::unordered_map<std::string, bool> knows_cache_;
};

}  // namespace morlisse
