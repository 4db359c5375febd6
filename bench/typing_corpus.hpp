// What the typing benchmarks type: real French words of the standard list, some with the errors people make on an
// AZERTY keyboard (a neighbouring key struck, two letters swapped, a letter left out or struck twice, accents left
// out), chosen by a fixed generator so that every machine types the same text; an engine over the standard lexicon
// with hints off and its learning files in a fresh temporary folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_support.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/engine.hpp"
#include "morlisse/lexicon/error_patterns.hpp"
#include "morlisse/lexicon/word_frequency.hpp"
#include "morlisse/text/text.hpp"

namespace bench_corpus {

using bench_support::percentile;
using bench_support::SplitMix;
using bench_support::thread_cpu_us;

inline bool is_ascii_letter(char32_t c) { return c >= U'a' && c <= U'z'; }

inline bool plain_french_word(const std::u32string& letters, std::size_t min_length = 4) {
    if (letters.size() < min_length || letters.size() > 16) return false;
    return std::all_of(letters.begin(), letters.end(),
                       [](char32_t c) { return is_ascii_letter(c) || (c >= 0xE0 && c <= 0xFF); });
}

// One typing error applied to a word; false when this kind does not apply to it.
inline bool strike_neighbour(std::u32string& letters, SplitMix& random) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 1; i < letters.size(); ++i) {
        if (is_ascii_letter(letters[i])) positions.push_back(i);
    }
    if (positions.empty()) return false;
    const std::size_t at = positions[random.below(positions.size())];
    const std::string_view around = morlisse::azerty_neighbors(letters[at]);
    if (around.empty()) return false;
    letters[at] = static_cast<unsigned char>(around[random.below(around.size())]);
    return true;
}

inline bool swap_letters(std::u32string& letters, SplitMix& random) {
    if (letters.size() < 3) return false;
    const std::size_t at = 1 + random.below(letters.size() - 2);
    if (letters[at] == letters[at + 1]) return false;
    std::swap(letters[at], letters[at + 1]);
    return true;
}

// A letter left out, never the first.
inline bool drop_letter(std::u32string& letters, SplitMix& random) {
    if (letters.size() < 3) return false;
    letters.erase(1 + random.below(letters.size() - 1), 1);
    return true;
}

// A letter struck twice, never the first.
inline bool double_letter(std::u32string& letters, SplitMix& random) {
    if (letters.size() < 2) return false;
    const std::size_t at = 1 + random.below(letters.size() - 1);
    letters.insert(at, 1, letters[at]);
    return true;
}

inline bool drop_accents(std::u32string& letters) {
    const std::u32string bare = morlisse::utf8_decode(morlisse::strip_accents(morlisse::utf8_encode(letters)));
    if (bare == letters) return false;
    letters = bare;
    return true;
}

// One or two errors of the kinds above, the kind chosen by `kind` (0 .. 3); false when none applied.
inline bool misspell(std::u32string& word, std::size_t kind, SplitMix& random) {
    switch (kind % 4) {
        case 0: return strike_neighbour(word, random);
        case 1: return swap_letters(word, random);
        case 2: return drop_accents(word) || strike_neighbour(word, random);
        default: return swap_letters(word, random) && strike_neighbour(word, random);
    }
}

// The plain words of the standard list from rank `from` to rank `to`.
inline std::vector<std::u32string> list_words(std::size_t from, std::size_t to, std::size_t min_length = 4) {
    const auto list = morlisse::WordFrequencyList::shared("best");
    std::vector<std::u32string> words;
    const auto entries = list->top_n_words(to);
    for (std::size_t i = std::min(from, entries.size()); i < entries.size(); ++i) {
        std::u32string letters = morlisse::utf8_decode(entries[i].word);
        if (plain_french_word(letters, min_length)) words.push_back(std::move(letters));
    }
    return words;
}

// An engine over the standard lexicon, hints off, learning files in a fresh temporary folder of this process (two
// benchmarks run side by side must not empty each other's folder).
inline std::unique_ptr<morlisse::RealTimeEngine> standard_engine(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("morlisse-" + name + "-" + std::to_string(static_cast<long long>(::getpid())));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const morlisse::EngineConfigOptions options = bench_support::learning_files_in(folder);
    morlisse::QdrantSettings hints;
    hints.enabled = false;
    return std::make_unique<morlisse::RealTimeEngine>(morlisse::RealTimeEngineOptions{
        .config = morlisse::EngineConfig::make(options), .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
}

// The program's one engine of standard_engine(name), built at its first call with the spelling index laid out (that
// happens at the first lookup), so that no timed key pays for it.
inline morlisse::RealTimeEngine& warm_standard_engine(const std::string& name) {
    static const std::unique_ptr<morlisse::RealTimeEngine> built = [&] {
        auto made = standard_engine(name);
        made->analyze_token("bonjour");
        return made;
    }();
    return *built;
}

// A French text to type: `word_count` words drawn from the 6,000 most frequent plain words of the standard list
// (frequent words more often; about one word in seven with a typing error), sentences of 6 to 16 words beginning
// with a capital and ending in a full stop, a comma now and then.
struct TypedText {
    std::string text;
    std::vector<std::size_t> word_ends;  // byte offset after each word's delimiter
};

inline TypedText french_typing_text(std::size_t word_count) {
    std::vector<std::u32string> words = list_words(0, 6000, 1);
    SplitMix random(20240613);
    TypedText out;
    std::size_t in_sentence = 0;
    std::size_t sentence_length = 6 + random.below(11);
    for (std::size_t n = 0; n < word_count; ++n) {
        // Frequent words come more often: a rank drawn from the square of a uniform number.
        const double u = static_cast<double>(random.below(1'000'000)) / 1'000'000.0;
        std::u32string word = words[static_cast<std::size_t>(u * u * static_cast<double>(words.size()))];
        if (word.size() >= 4 && random.below(7) == 0) misspell(word, random.below(4), random);
        if (in_sentence == 0 && !word.empty() && is_ascii_letter(word[0])) word[0] = word[0] - U'a' + U'A';
        out.text += morlisse::utf8_encode(word);
        ++in_sentence;
        if (in_sentence == sentence_length) {
            out.text += ". ";
            in_sentence = 0;
            sentence_length = 6 + random.below(11);
        } else {
            out.text += random.below(12) == 0 ? ", " : " ";
        }
        out.word_ends.push_back(out.text.size());
    }
    return out;
}

}  // namespace bench_corpus
