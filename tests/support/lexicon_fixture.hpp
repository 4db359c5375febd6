// A small French lexicon for tests, built through the same path as the engine's (LexiconStore::build) from a list
// of about 400 common words with their Zipf values: function words, pronouns, the forms of être, avoir, faire,
// aller and a few -er verbs (participles in é/ée/és/ées), singular and plural nouns (-s, -x, -aux), masculine
// and feminine adjectives, accented words, elided particles (l, d, qu, j, c, n, s, m, t and l', d', qu'), and
// words with apostrophes or hyphens (c'est, j'ai, aujourd'hui, d'accord, peut-être, rendez-vous, est-ce).
// Dynamic Zipf look-ups of the fixture lexicon answer from the same list.
//
//   auto lexicon = morlisse::test_support::fixture_lexicon();          // entities in a fresh temporary folder
//   lexicon->contains("école");                                    // true
//   auto mine = morlisse::test_support::fixture_lexicon(folder);        // entities in folder/quoted_entities.json
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "morlisse/records/config.hpp"
#include "morlisse/lexicon/lexicon.hpp"
#include "morlisse/lexicon/word_frequency.hpp"

namespace morlisse::test_support {

// The fixture's words, most frequent first.
const std::vector<FrequencyEntry>& fixture_word_entries();
// The same as a word-frequency list (shared, built once).
std::shared_ptr<const WordFrequencyList> fixture_word_list();
// A configuration whose four learning files lie in `folder` (the file system is not touched), with a vocabulary
// large enough for the whole fixture list.
EngineConfig fixture_config(const std::filesystem::path& folder);
// A new lexicon over the fixture list with its learning files in `folder`.
std::shared_ptr<LexiconStore> fixture_lexicon(const std::filesystem::path& folder);
// A new lexicon with its learning files in a fresh folder under the temporary folder, removed when the test
// process ends.
std::shared_ptr<LexiconStore> fixture_lexicon();
// A fresh, empty folder under the temporary folder, removed when the test process ends.
std::filesystem::path fixture_temp_folder();
// The lexicon of the standard French list (120000 words), as users get it: elisions split ("c'est" is not a word
// of it), fused misspellings and noise tokens held ("cest", "hta"). Built once per test process and shared; its
// quoted entities live in a folder of their own, so tests must not teach it entities.
std::shared_ptr<LexiconStore> standard_lexicon();

}  // namespace morlisse::test_support
