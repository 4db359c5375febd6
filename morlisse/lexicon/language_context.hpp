// Whether the words around a token read as English rather than French. French documentation and messages quote
// English sentences, commands and names; the engine corrects French, so a word in an English stretch is left as
// typed. The test is the English function words that French does not use (the, of, and, is, with…), and, where both
// dictionaries are installed, the English words French does not have: a stretch that holds one is English.
//
//   morlisse::is_english_function_word("the");                            // true
//   morlisse::is_english_function_word("a");                              // false: "a" is French too
//   morlisse::reads_as_english({"information", "in", "a"});               // true
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "morlisse/lexicon/word_classes.hpp"

namespace morlisse {

// `word` as typed or as an accent-free key; case does not matter.
bool is_english_function_word(std::string_view word);

// True when one of the words is an English function word.
bool reads_as_english(std::initializer_list<std::string_view> words);

// An English word of four letters or more that French does not have: known to the English dictionary, unknown to
// the French one.
bool english_only_word(std::string_view word, const WordClasses& french, const WordClasses& english);
// A French function word (et, est, les), or a French word of two letters or more that English does not have (inclut,
// invoqué); case does not matter.
bool french_only_word(std::string_view word, const WordClasses& french, const WordClasses& english);
// True when one of the words is an English function word, or, with both dictionaries, two of them are English words
// in lower case that French does not have.
bool reads_as_english(std::span<const std::string> words, const WordClasses* french, const WordClasses* english);

}  // namespace morlisse
