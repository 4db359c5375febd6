// English function words that are no French words (a, as, but, do, if, on, or, use are left out: French has them).
#include "morlisse/lexicon/language_context.hpp"

#include <algorithm>
#include <array>

#include "morlisse/text/text.hpp"

namespace morlisse {

namespace {

constexpr std::array<std::string_view, 50> ENGLISH_FUNCTION_WORDS{
    "about", "all",   "and",    "any",  "are",   "at",    "be",    "been",  "by",    "can",   "does",  "for",
    "from",  "has",   "have",   "how",  "in",    "into",  "is",    "it",    "its",   "must",  "not",   "of",
    "only",  "our",   "should", "than", "that",  "the",   "their", "there", "these", "they",  "this",  "those",
    "to",    "was",   "we",     "were", "what",  "when",  "which", "who",   "will",  "with",  "would", "you",
    "your",  "yes"};

// French function words, which the English dictionary may hold as abbreviations or loans (et, est, par) though no
// English sentence uses them.
constexpr std::array<std::string_view, 24> FRENCH_FUNCTION_WORDS{
    "aux",  "avec", "ces",  "cette", "dans", "des", "du",  "elle", "elles", "est",  "et",  "il",
    "ils",  "les",  "mais", "nous",  "par",  "pour", "que", "qui",  "sont",  "sur",  "une", "vous"};

// English words that French does not have which make a stretch of English without a function word.
constexpr std::ptrdiff_t ENGLISH_STRETCH_MIN_WORDS = 2;

}  // namespace

bool is_english_function_word(std::string_view word) {
    if (word.empty() || word.size() > 6) return false;
    const std::string key = to_lower(word);
    return std::find(ENGLISH_FUNCTION_WORDS.begin(), ENGLISH_FUNCTION_WORDS.end(), key) !=
           ENGLISH_FUNCTION_WORDS.end();
}

namespace {

template <typename Words>
bool holds_english_function_word(const Words& words) {
    return std::any_of(words.begin(), words.end(), [](std::string_view word) { return is_english_function_word(word); });
}

}  // namespace

bool english_only_word(std::string_view word, const WordClasses& french, const WordClasses& english) {
    // Short words say little: a typing error of two or three letters is often some English word (pa, tge).
    return word.size() >= 4 && english.knows(word) && !french.knows(word);
}

bool french_only_word(std::string_view word, const WordClasses& french, const WordClasses& english) {
    const std::string lower = to_lower(word);
    if (std::find(FRENCH_FUNCTION_WORDS.begin(), FRENCH_FUNCTION_WORDS.end(), lower) != FRENCH_FUNCTION_WORDS.end()) {
        return true;
    }
    return lower.size() >= 2 && french.knows(lower) && !english.knows(lower);
}

bool reads_as_english(std::span<const std::string> words, const WordClasses* french, const WordClasses* english) {
    if (holds_english_function_word(words)) return true;
    if (french == nullptr || english == nullptr) return false;
    // One English word is no stretch: many are one typing error from a French word (pomes), and a capitalised one
    // names something (a product, a program) that a French sentence may speak of.
    const auto english_in_lower_case = [&](const std::string& word) {
        return to_lower(word) == word && english_only_word(word, *french, *english);
    };
    return std::count_if(words.begin(), words.end(), english_in_lower_case) >= ENGLISH_STRETCH_MIN_WORDS;
}

bool reads_as_english(std::initializer_list<std::string_view> words) { return holds_english_function_word(words); }

}  // namespace morlisse
