// The French word-frequency lists: the "cBpack" files (gzip of one MessagePack array of frequency bins) read once per
// process, the first N words in frequency order, the Zipf value of a listed word and of any text.
//
//   auto list = morlisse::WordFrequencyList::shared("best");
//   list->top_n_words(3);            // {"de", 7.67}, {"la", ...}, ...
//   list->zipf_frequency("L’arc");   // tokens "l" and "arc" combined
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morlisse {

// A list file that is missing, unreadable or not a valid cBpack (the message names the path).
class WordFrequencyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FrequencyEntry {
    std::string word;
    double zipf = 0.0;
    bool operator==(const FrequencyEntry&) const = default;
};

// Where an installation keeps the lists (and their licence), under its resource root.
inline constexpr std::string_view INSTALLED_WORDFREQ_RELATIVE_PATH = "share/ostrane/wordfreq";

// Folder of the lists: env OSTRANE_WORDFREQ_DIR when set and non-empty; else, for an installed program, the
// installation's own copy (share/ostrane/wordfreq under its resource root) when that folder exists; else the
// build-time default. The build-time folder is the source tree's, which an installed copy must not rely on: it may
// belong to another account or have moved.
std::filesystem::path wordfreq_dir();

// An immutable list: every word once, in frequency order (most frequent first, alphabetical within one bin), with
// a hash table from word to position. All const members are safe from any number of threads.
class WordFrequencyList {
public:
    // "best" and "large" -> large_fr.msgpack.gz, "small" -> small_fr.msgpack.gz, in wordfreq_dir(). Loaded once
    // per process and shared (thread-safe); throws WordFrequencyError naming the path when missing or damaged, and
    // std::invalid_argument for any other list name.
    static std::shared_ptr<const WordFrequencyList> shared(std::string_view list_name);
    // Reads one cBpack file, not cached. Throws WordFrequencyError naming the path.
    static std::shared_ptr<const WordFrequencyList> load_file(const std::filesystem::path& path);
    // For test fixtures: words in frequency order with their Zipf values (a repeated word keeps its first value).
    static std::shared_ptr<const WordFrequencyList> from_entries(std::vector<FrequencyEntry> entries);

    // The first n words (most frequent first), skipping words holding a digit followed by one or more
    // digits, dots or commas.
    std::vector<FrequencyEntry> top_n_words(std::size_t n) const;
    // Zipf value of a listed word exactly as stored, 0.0 when absent.
    double word_zipf(std::string_view word) const;
    // Zipf value of any text: NFC, case fold, curly apostrophes made straight, tokens with the elision split,
    // harmonic combination of the token frequencies, rounding; 0.0 when there is no token or one is not listed.
    double zipf_frequency(std::string_view text) const;
    // Number of distinct words held.
    std::size_t size() const;

    WordFrequencyList(const WordFrequencyList&) = delete;
    WordFrequencyList& operator=(const WordFrequencyList&) = delete;
    ~WordFrequencyList();

private:
    struct Impl;
    explicit WordFrequencyList(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace morlisse
