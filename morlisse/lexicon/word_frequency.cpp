/*
 * Loads a gzip-packed MessagePack list of words grouped by frequency and tells how common a word
 * or a short text is on the Zipf scale. A file goes through read_whole_file, gunzip and
 * CbPackVisitor, which writes the words back to back into one arena; index_words then builds the
 * hash table that find probes, so it has to run before a lookup. A list does not change once
 * built, and shared keeps one copy per path. word_zipf looks a word up as it stands, while
 * zipf_frequency first normalises and splits the text, then combines the frequencies of its
 * tokens.
 */
#include "morlisse/lexicon/word_frequency.hpp"

#include <unicode/uchar.h>
#include <zlib.h>

#include <msgpack.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "morlisse/base/large_array.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/text/text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/records/installation.hpp"

namespace morlisse {

namespace {

// Below this frequency (Zipf 0) a text counts as absent.
constexpr double MINIMUM_FREQUENCY = 1e-9;

[[noreturn]] void fail(const std::filesystem::path& path, std::string_view reason) {
    throw WordFrequencyError("word-frequency list \"" + path.string() + "\": " + std::string(reason));
}

bool is_decimal_digit(char32_t c) {
    if (c < 0x80) return c >= U'0' && c <= U'9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// A digit followed by one or more digits, dots or commas: such words (years, amounts) stay out of the vocabulary.
bool has_digit_sequence(std::string_view word) {
    // Remembers just whether the previous character was a digit, and answers at the first digit
    // followed by a digit, dot or comma. "1900" stops at the 9 and "3,5" at the comma, while "mp3"
    // and "1er" pass.
    std::size_t pos = 0;
    bool previous_digit = false;
    while (pos < word.size()) {
        const Utf8Step step = utf8_next(word, pos);
        pos += step.length;
        const char32_t c = step.valid ? step.cp : REPLACEMENT_CHARACTER;
        if (previous_digit && (c == U'.' || c == U',' || is_decimal_digit(c))) return true;
        previous_digit = is_decimal_digit(c);
    }
    return false;
}

std::uint64_t hash_word(std::string_view word) {
    return std::hash<std::string_view>{}(word);
}

// ---- gzip ------------------------------------------------------------------------------------------------------------

LargeArray<char> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) fail(path, "file not found");
    if (!std::filesystem::is_regular_file(path, ec)) fail(path, "not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot open the file");
    LargeArray<char> data;
    const auto size = std::filesystem::file_size(path, ec);
    // The byte beyond the file size lets the first read run into the end of the file: for 100
    // bytes at least 101 are asked for, 100 arrive and the loop ends. Without it the array could
    // be full with the stream still good, and would double for nothing.
    data.reserve(ec ? std::size_t{1} << 16 : static_cast<std::size_t>(size) + 1);
    while (in) {
        if (data.size() == data.capacity()) data.reserve(data.capacity() * 2);
        const std::size_t old = data.size();
        data.resize(data.capacity());
        in.read(data.data() + old, static_cast<std::streamsize>(data.size() - old));
        data.resize(old + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) fail(path, "cannot read the file");
    return data;
}

// Inflates a gzip file (one or more members) whole.
LargeArray<char> gunzip(const LargeArray<char>& compressed, const std::filesystem::path& path) {
    // A gzip member has at least a 10-byte header and an 8-byte trailer. The check also makes sure
    // that the four trailer bytes read below exist.
    if (compressed.size() < 18 || static_cast<unsigned char>(compressed[0]) != 0x1F ||
        static_cast<unsigned char>(compressed[1]) != 0x8B) {
        fail(path, "not a gzip file");
    }
    // The trailer holds the uncompressed size modulo 2^32: a good first guess for one allocation.
    std::size_t size_hint = 0;
    // Read from the last byte back, so the most significant comes first: trailer bytes 00 01 00 00
    // give 0x100 = 256. With several members this is the size of the last one alone.
    for (std::size_t k = 1; k <= 4; ++k) {  // little-endian
        size_hint = (size_hint << 8) | static_cast<unsigned char>(compressed[compressed.size() - k]);
    }
    // A damaged trailer must not make us allocate gigabytes: past 64:1 the hint is not trusted (growth follows).
    std::size_t initial = std::max<std::size_t>(size_hint, 1024);
    if (initial > compressed.size() * 64) initial = compressed.size() * 4;
    LargeArray<char> out;
    out.reserve(initial + 1);

    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) fail(path, "cannot start the gzip decoder");
    // fail throws from several places below, so inflateEnd is tied to the scope. The guard is set
    // up after inflateInit2 has succeeded, when there is a state to free.
    struct Guard {
        z_stream* zs;
        ~Guard() { inflateEnd(zs); }
    } guard{&zs};

    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    while (true) {
        if (out_pos == out.capacity()) out.reserve(out.capacity() * 2);
        // zlib counts in 32-bit integers, so input and output are offered in pieces of at most 1
        // GiB. The pointers are set anew on each turn because reserve may have moved the output.
        const std::size_t in_chunk = std::min<std::size_t>(compressed.size() - in_pos, 1u << 30);
        const std::size_t out_chunk = std::min<std::size_t>(out.capacity() - out_pos, 1u << 30);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + in_pos));
        zs.avail_in = static_cast<uInt>(in_chunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + out_pos);
        zs.avail_out = static_cast<uInt>(out_chunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        in_pos += in_chunk - zs.avail_in;
        out_pos += out_chunk - zs.avail_out;
        out.set_size(out_pos);
        if (rc == Z_STREAM_END) {
            // The end of a member is the end of the data when no input is left; otherwise the
            // decoder starts over at in_pos and appends to the same output. Bytes after the last
            // member that are not gzip therefore fail the load.
            if (in_pos == compressed.size()) break;
            // Another gzip member follows.
            if (inflateReset(&zs) != Z_OK) fail(path, "damaged gzip data");
            continue;
        }
        // Cut-off data passes here first: the last input is used up with Z_OK, and the next turn,
        // with room left but nothing to read, gets Z_BUF_ERROR and the error below.
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            if (zs.avail_out == 0) continue;   // needs more room
            fail(path, "truncated gzip data");  // needs more input and there is none
        }
        fail(path, zs.msg != nullptr ? std::string("damaged gzip data (") + zs.msg + ")" : "damaged gzip data");
    }
    return out;
}

// ---- cBpack ----------------------------------------------------------------------------------------------------------

// Reads the MessagePack array straight into the list's arena: no object tree, no string per word.
struct CbPackVisitor : msgpack::null_visitor {
    LargeArray<char>& arena;
    LargeArray<std::uint32_t>& offsets;
    LargeArray<std::uint32_t>& bins;

    std::string error;
    // 0 outside the outer array, 1 in it, 2 inside the header map or a frequency bin. An accepted
    // start_array or start_map goes one deeper, and its end_array or end_map comes back.
    int depth = 0;
    std::size_t top_item = 0;      // index of the current element of the outer array
    bool in_header = false;
    bool header_key = false;       // the header's next string is a member name
    std::string current_key;
    std::string format;
    std::int64_t version = -1;
    bool header_seen = false;

    CbPackVisitor(LargeArray<char>& a, LargeArray<std::uint32_t>& o, LargeArray<std::uint32_t>& b)
        : arena(a), offsets(o), bins(b) {}

    // Returning false stops the parser. The first reason is kept, so that a general parse error
    // reported afterwards does not hide it.
    bool stop(std::string reason) {
        if (error.empty()) error = std::move(reason);
        return false;
    }
    bool scalar(const char* what) {
        if (depth == 0) return stop("the file holds no array");
        if (in_header && !header_key) return true;  // other header members are not read
        return stop(std::string("unexpected ") + what + " in the word list");
    }

    bool visit_nil() { return scalar("nil"); }
    bool visit_boolean(bool) { return scalar("boolean"); }
    bool visit_positive_integer(std::uint64_t v) {
        if (in_header && !header_key && current_key == "version") {
            version = v > 1000 ? 1000 : static_cast<std::int64_t>(v);
            return true;
        }
        return scalar("integer");
    }
    bool visit_negative_integer(std::int64_t) { return scalar("integer"); }
    bool visit_float32(float) { return scalar("number"); }
    bool visit_float64(double) { return scalar("number"); }
    bool visit_bin(const char*, std::uint32_t) { return scalar("binary data"); }
    bool visit_ext(const char*, std::uint32_t) { return scalar("extension data"); }

    bool visit_str(const char* v, std::uint32_t size) {
        if (in_header) {
            if (header_key) {
                current_key.assign(v, size);
            } else if (current_key == "format") {
                format.assign(v, size);
            }
            return true;
        }
        if (depth == 0) return stop("the file holds no array");
        if (depth != 2) return stop("a word outside a frequency bin");
        if (!utf8_is_valid(std::string_view(v, size))) return stop("a word that is not UTF-8");
        // Offsets are 32-bit, so the arena's end must stay within 0xFFFFFFFF; this is checked
        // before anything is appended.
        if (arena.size() + size > 0xFFFFFFFFu) return stop("word list too large");
        arena.append(v, v + size);
        // Pushes the end of the word, which is also the start of the next: "de" and "la" as the
        // first two words give the offsets 0, 2, 4. Standing in element 3 of the file, both get
        // the value 3.
        offsets.push_back(static_cast<std::uint32_t>(arena.size()));
        bins.push_back(static_cast<std::uint32_t>(top_item));
        return true;
    }

    bool start_array(std::uint32_t) {
        if (depth == 0) {
            depth = 1;
            return true;
        }
        if (depth == 1 && top_item == 0) return stop("the header is not a map");
        if (depth == 1) {
            depth = 2;
            return true;
        }
        return stop("nested array in the word list");
    }
    bool end_array() {
        --depth;
        return true;
    }
    bool end_array_item() {
        // Counted at depth 1, after end_array or end_map has stepped back out, so the words within
        // a bin do not count. Empty bins do, which keeps the index equal to the frequency step.
        if (depth == 1) ++top_item;
        return true;
    }
    bool start_map(std::uint32_t) {
        if (depth == 1 && top_item == 0) {
            depth = 2;
            in_header = true;
            return true;
        }
        return stop(depth == 0 ? "the file holds no array" : "unexpected map in the word list");
    }
    bool start_map_key() {
        header_key = true;
        current_key.clear();
        return true;
    }
    bool end_map_key() {
        header_key = false;
        return true;
    }
    bool end_map() {
        in_header = false;
        --depth;
        // Checked at the end of the map because its members may come in any order. A failed check
        // stops the parse before a word is read.
        if (format != "cB" || version != 1) return stop("wrong header (expected format \"cB\", version 1)");
        header_seen = true;
        return true;
    }
    void parse_error(std::size_t, std::size_t) { stop("damaged MessagePack data"); }
    void insufficient_bytes(std::size_t, std::size_t) { stop("truncated MessagePack data"); }
};

}  // namespace

// ---- The list -----------------------------------------------------------------------------------------------------

struct WordFrequencyList::Impl {
    LargeArray<char> arena;               // every word, back to back, in list order
    LargeArray<std::uint32_t> offsets;    // word i is arena[offsets[i], offsets[i + 1])
    LargeArray<std::uint32_t> value_of;   // word i has the Zipf value zipf_values[value_of[i]]
    std::vector<double> zipf_values;      // per value (a frequency bin of the file)
    std::vector<double> frequencies;      // per value: the frequency the harmonic combination adds up
    LargeArray<std::uint32_t> slots;      // open addressing: word index + 1, 0 when free
    std::size_t distinct = 0;

    double zipf(std::size_t i) const { return zipf_values[value_of[i]]; }
    double frequency(std::size_t i) const { return frequencies[value_of[i]]; }
    std::size_t word_count() const { return offsets.size() - 1; }
    std::string_view word(std::size_t i) const {
        return std::string_view(arena.data() + offsets[i], offsets[i + 1] - offsets[i]);
    }

    // Builds the hash index; a word listed twice keeps its first (most frequent) place for lookups.
    void index_words() {
        const std::size_t n = word_count();
        // A power of two at least twice the word count, so that & mask can stand for a modulo and
        // at least half the slots stay free: 1,000 words get 2,048. The free slots are what ends
        // the probing here and in find.
        std::size_t capacity = 16;
        while (capacity < n * 2) capacity <<= 1;
        slots.assign(capacity, 0);
        const std::size_t mask = capacity - 1;
        distinct = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view w = word(i);
            std::size_t slot = hash_word(w) & mask;
            bool seen = false;
            while (slots[slot] != 0) {
                if (word(slots[slot] - 1) == w) {
                    seen = true;
                    break;
                }
                slot = (slot + 1) & mask;
            }
            if (!seen) {
                slots[slot] = static_cast<std::uint32_t>(i + 1);
                ++distinct;
            }
        }
    }

    // Follows the same probe path as index_words and stops at the first free slot, so the index
    // must have been built before. Returns -1 for an absent word.
    std::ptrdiff_t find(std::string_view w) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t slot = hash_word(w) & mask;
        while (slots[slot] != 0) {
            if (word(slots[slot] - 1) == w) return static_cast<std::ptrdiff_t>(slots[slot] - 1);
            slot = (slot + 1) & mask;
        }
        return -1;
    }
};

WordFrequencyList::WordFrequencyList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WordFrequencyList::~WordFrequencyList() = default;

// The setting wins without a check that the folder exists, so a wrong path shows up as an error on
// loading. The installed folder has to exist to be used; the compiled-in path is the last resort.
std::filesystem::path wordfreq_dir() {
    const char* env = std::getenv("OSTRANE_WORDFREQ_DIR");
    if (env != nullptr && *env != '\0') return std::filesystem::path(env);
    if (const auto root = running_installation_root()) {
        const std::filesystem::path installed = *root / INSTALLED_WORDFREQ_RELATIVE_PATH;
        std::error_code ec;
        if (std::filesystem::is_directory(installed, ec)) return installed;
    }
    return std::filesystem::path(OSTRANE_DEFAULT_WORDFREQ_DIR);
}

std::shared_ptr<const WordFrequencyList> WordFrequencyList::shared(std::string_view list_name) {
    const char* file = nullptr;
    if (list_name == "best" || list_name == "large") {
        file = "large_fr.msgpack.gz";
    } else if (list_name == "small") {
        file = "small_fr.msgpack.gz";
    } else {
        throw std::invalid_argument("unknown word-frequency list \"" + std::string(list_name) + "\"");
    }
    const std::filesystem::path path = wordfreq_dir() / file;
    // Keyed by path: "best" and "large" share one copy, and a changed folder setting reads the new folder.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const WordFrequencyList>> lists;
    // Held while loading, so two threads asking for the same list load it once; a thread asking
    // for another list waits as well.
    const std::lock_guard lock(mutex);
    auto found = lists.find(path);
    if (found != lists.end()) return found->second;
    auto list = load_file(path);  // a failure is not cached: the next call tries again
    lists.emplace(path, list);
    return list;
}

std::shared_ptr<const WordFrequencyList> WordFrequencyList::load_file(const std::filesystem::path& path) {
    const LargeArray<char> packed = gunzip(read_whole_file(path), path);

    auto impl = std::make_unique<Impl>();
    // A MessagePack string costs its bytes plus at least one: these bounds hold every word without regrowth.
    impl->arena.reserve(packed.size() + 1);
    impl->offsets.reserve(packed.size() / 2 + 2);
    impl->value_of.reserve(packed.size() / 2 + 1);
    // Word 0 starts at 0. The visitor pushes only the ends of words, so without this entry the
    // first end would be taken for a start.
    impl->offsets.push_back(0);

    CbPackVisitor visitor(impl->arena, impl->offsets, impl->value_of);
    std::size_t off = 0;
    const bool ok = msgpack::parse(packed.data(), packed.size(), off, visitor);
    // The visitor's own reason is more exact than a bare failure, so it is reported first. An
    // empty outer array parses without error and is caught by the header check below.
    if (!visitor.error.empty()) fail(path, visitor.error);
    if (!ok) fail(path, "damaged MessagePack data");
    if (off != packed.size()) fail(path, "unexpected data after the word list");
    if (!visitor.header_seen) fail(path, "no cB header");

    // Element i holds the words of frequency 10^(-i/100), Zipf (900 - i) / 100.
    for (std::size_t bin = 0; bin <= visitor.top_item; ++bin) {
        // Bin 0 is the header's place and no word uses it; it is filled to keep the index equal to
        // the element number. Bin 400 gives Zipf 5.00 and frequency 10^-4.
        impl->zipf_values.push_back((900.0 - static_cast<double>(bin)) / 100.0);
        impl->frequencies.push_back(std::pow(10.0, -static_cast<double>(bin) / 100.0));
    }
    impl->index_words();
    return std::shared_ptr<const WordFrequencyList>(new WordFrequencyList(std::move(impl)));
}

// The given order becomes the list order: top_n_words follows it, and of two entries for one word
// the first answers lookups.
std::shared_ptr<const WordFrequencyList> WordFrequencyList::from_entries(std::vector<FrequencyEntry> entries) {
    auto impl = std::make_unique<Impl>();
    impl->offsets.reserve(entries.size() + 1);
    impl->offsets.push_back(0);
    for (const FrequencyEntry& entry : entries) {
        impl->arena.append(entry.word.begin(), entry.word.end());
        impl->offsets.push_back(static_cast<std::uint32_t>(impl->arena.size()));
        impl->value_of.push_back(static_cast<std::uint32_t>(impl->zipf_values.size()));
        impl->zipf_values.push_back(entry.zipf);
        // The inverse of the Zipf scale: 5.0 gives 10^-4, the same as bin 400 of a file.
        impl->frequencies.push_back(std::pow(10.0, entry.zipf - 9.0));
    }
    impl->index_words();
    return std::shared_ptr<const WordFrequencyList>(new WordFrequencyList(std::move(impl)));
}

// Takes words in list order without sorting. A word listed twice comes out twice, and words
// skipped for their digits do not count towards n.
std::vector<FrequencyEntry> WordFrequencyList::top_n_words(std::size_t n) const {
    std::vector<FrequencyEntry> out;
    out.reserve(std::min(n, impl_->word_count()));
    for (std::size_t i = 0; i < impl_->word_count() && out.size() < n; ++i) {
        const std::string_view w = impl_->word(i);
        if (has_digit_sequence(w)) continue;
        out.push_back(FrequencyEntry{std::string(w), impl_->zipf(i)});
    }
    return out;
}

// Matches the bytes exactly, with no case folding or normalisation, unlike zipf_frequency. An
// absent word gives 0.0, as does one listed with that value.
double WordFrequencyList::word_zipf(std::string_view word) const {
    const std::ptrdiff_t i = impl_->find(word);
    return i < 0 ? 0.0 : impl_->zipf(static_cast<std::size_t>(i));
}

namespace {

bool is_token_char(char32_t c) {
    if (c < 0x80) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
    }
    const std::uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// The letters after which an elided particle ends its own token: vowels and h.
bool starts_elided_word(char32_t c) {
    switch (c) {
        case U'a': case U'e': case U'i': case U'o': case U'u': case U'y': case U'h':
        case U'à': case U'â': case U'ä': case U'æ': case U'é': case U'è': case U'ê': case U'ë':
        case U'î': case U'ï': case U'ô': case U'ö': case U'œ': case U'ù': case U'û': case U'ü': case U'ÿ':
            return true;
        default:
            return false;
    }
}

// Tokens of a normalised text: runs of word characters, an apostrophe between two of them staying inside, and a
// leading elided particle ("l'", "qu'") cut off before a vowel or h. Apostrophes are trimmed from both ends.
std::vector<std::u32string> frequency_tokens(const std::u32string& text) {
    std::vector<std::u32string> tokens;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (!is_token_char(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t end = i;
        while (end < n) {
            if (is_token_char(text[end])) {
                ++end;
            } else if (text[end] == U'\'' && end + 1 < n && is_token_char(text[end + 1])) {
                ++end;
            } else {
                break;
            }
        }
        // "l'arc", "qu'un", "d'heure": the particle is a token of its own.
        for (std::size_t lead = 1; lead <= 2; ++lead) {
            const std::size_t apostrophe = start + lead;
            // In "qu'un" the apostrophe is at start + 2 and a vowel follows, so end moves to start
            // + 3. "aujourd'hui" has its apostrophe too far in and stays one token.
            if (apostrophe + 1 < end && text[apostrophe] == U'\'' &&
                (lead == 1 || is_token_char(text[start + 1])) && starts_elided_word(text[apostrophe + 1])) {
                end = apostrophe + 1;
                break;
            }
        }
        // The cut leaves the apostrophe at the end of the particle; trimmed, "l'" becomes "l", and
        // that is the form looked up.
        std::size_t a = start;
        std::size_t b = end;
        while (a < b && text[a] == U'\'') ++a;
        while (b > a && text[b - 1] == U'\'') --b;
        if (a < b) tokens.emplace_back(text.substr(a, b - a));
        // After a cut, end lies just behind the apostrophe, so the next turn reads the "arc" of
        // "l'arc" as a token.
        i = end;
    }
    return tokens;
}

}  // namespace

double WordFrequencyList::zipf_frequency(std::string_view text) const {
    std::u32string folded = utf8_decode(case_fold(to_nfc(text)));
    for (char32_t& c : folded) {
        if (c == 0x2019 || c == 0x2018 || c == 0x02BC) c = U'\'';
    }
    const std::vector<std::u32string> tokens = frequency_tokens(folded);
    if (tokens.empty()) return 0.0;
    double one_over = 0.0;
    for (const std::u32string& token : tokens) {
        const std::ptrdiff_t i = impl_->find(utf8_encode(token));
        if (i < 0) return 0.0;
        // Reciprocals add up, so a text of several words comes out rarer than its rarest word. Two
        // words of frequency 10^-4 give 1 / 20,000 = 5 * 10^-5, Zipf 4.70. A single unknown word
        // has already made the whole text absent.
        one_over += 1.0 / impl_->frequency(static_cast<std::size_t>(i));
    }
    // The floor bounds the logarithm below, and a value at the floor comes out as 0.0 further
    // down.
    const double frequency = std::max(1.0 / one_over, MINIMUM_FREQUENCY);
    // Three significant digits, then the Zipf scale to two decimals.
    const int leading_zeros = static_cast<int>(std::floor(-std::log10(frequency)));
    // For 0.00031623, -log10 is about 3.5 and its floor 3, so six decimals are kept: 0.000316. Its
    // logarithm plus 9 is about 5.4997, which gives 5.5.
    const double rounded = round_half_even(frequency, leading_zeros + 3);
    if (rounded <= MINIMUM_FREQUENCY) return 0.0;
    return round_half_even(std::log10(rounded) + 9.0, 2);
}

std::size_t WordFrequencyList::size() const { return impl_->distinct; }

}  // namespace morlisse
