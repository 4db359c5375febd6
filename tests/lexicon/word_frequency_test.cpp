/*
 * Builds small gzipped MessagePack word lists in temporary folders, loads them through
 * WordFrequencyList and compares exact Zipf values, orderings and error texts. Words travel from
 * bins through pack_list, gzip and write_bytes to a file, which load_file or shared then reads
 * back; the tokenising test skips files and builds its list with from_entries. The environment
 * variable OSTRANE_WORDFREQ_DIR is state shared by the whole process, so the test that changes it
 * puts it back before the last test looks for the installed lists.
 */
#include "morlisse/lexicon/word_frequency.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <msgpack.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morlisse {
namespace {

namespace fs = std::filesystem;

// ---- Fixture files written by the test -----------------------------------------------------------------------------

class TempDir {
public:
    TempDir() {
        // The process id keeps parallel test runs apart and the counter keeps folders of one run
        // apart; the shared-list test has two alive at once.
        path_ = fs::temp_directory_path() /
                ("ostrane-wordfreq-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // With an error_code, a failed removal is reported in ec instead of thrown, which matters
        // because an exception leaving a destructor ends the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// The stream closes on return, so the bytes are on file before a caller loads it. Binary mode and
// an explicit length keep zero bytes and line ends as they are.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Compresses in one deflate call. The checks are EXPECT and not ASSERT because ASSERT returns
// without a value, which a function returning a string cannot do.
std::string gzip(const std::string& data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper.
    EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream, so it comes after deflateInit2. Its bound leaves
    // enough room for a single Z_FINISH call to reach Z_STREAM_END.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Drops the unused tail of the buffer; leftover zero bytes would otherwise follow the gzip
    // trailer.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A cBpack body: the header map, then one array of words per centibel bin (bins[k] is element k + 1).
std::string pack_list(const std::vector<std::vector<std::string>>& bins, const std::string& format = "cB",
                      int version = 1) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    // MessagePack containers announce their length first: the header map counts as one element, so
    // 300 bins make an array of 301. The map's 2 means two key and value pairs, hence four pack
    // calls.
    packer.pack_array(static_cast<std::uint32_t>(bins.size() + 1));
    packer.pack_map(2);
    packer.pack(std::string("format"));
    packer.pack(format);
    packer.pack(std::string("version"));
    packer.pack(version);
    for (const auto& bin : bins) packer.pack(bin);
    return std::string(buffer.data(), buffer.size());
}

// Element 133 holds "de" (Zipf 7.67); element 200 holds "arc" and "l" (7.0); some words hold digits.
std::vector<std::vector<std::string>> sample_bins() {
    // Element k stands for Zipf (900 - k) / 100: bins[132] is element 133, so 767 / 100 = 7.67,
    // and bins[299] is element 300, so 6.0. Empty bins are still packed, since position alone
    // carries the value.
    std::vector<std::vector<std::string>> bins(300);
    bins[132] = {"de"};
    bins[199] = {"arc", "l"};
    bins[249] = {"2000", "a1", "un", "1,5", "1er", "3.0", "jusqu'à", "qu", "aujourd'hui"};
    bins[299] = {"00", "été", "heure", "d", "de"};  // "de" listed twice keeps its first value
    return bins;
}

fs::path write_sample(const fs::path& dir, const std::string& name = "sample.msgpack.gz") {
    const fs::path path = dir / name;
    write_bytes(path, gzip(pack_list(sample_bins())));
    return path;
}

// ---- Reading -----------------------------------------------------------------------------------------------------------

TEST(WordFrequencyTest, ReadsAValidList) {
    TempDir dir;
    const auto list = WordFrequencyList::load_file(write_sample(dir.path()));
    // The bins hold 17 words; "de" appears twice and counts once. Digit runs such as "2000" are
    // counted here, though top_n_words leaves them out.
    EXPECT_EQ(list->size(), 16u);  // distinct words
    EXPECT_DOUBLE_EQ(list->word_zipf("de"), 7.67);
    // Exact comparison, stricter than the line before: the stored value must equal the integer 767
    // divided by 100.0, with no rounding drift from another formula.
    EXPECT_EQ(list->word_zipf("de"), 767 / 100.0);
    EXPECT_EQ(list->word_zipf("arc"), 7.0);
    EXPECT_EQ(list->word_zipf("été"), 6.0);
    EXPECT_EQ(list->word_zipf("absent"), 0.0);
    EXPECT_EQ(list->word_zipf("De"), 0.0);  // stored words only, as stored

    // Digit runs ("2000", "1,5", "3.0", "00") are skipped; a lone digit ("a1", "1er") is not.
    const std::vector<FrequencyEntry> expected = {
        {"de", 7.67}, {"arc", 7.0}, {"l", 7.0},  {"a1", 6.5}, {"un", 6.5}, {"1er", 6.5}, {"jusqu'à", 6.5},
        {"qu", 6.5},  {"aujourd'hui", 6.5},      {"été", 6.0}, {"heure", 6.0}, {"d", 6.0}, {"de", 6.0}};
    // 13 entries: the 17 listed words less four digit runs. Order follows the file, and the
    // repeated "de" stays with its second value 6.0, while word_zipf answers 7.67. Asking for more
    // than exist returns what there is.
    EXPECT_EQ(list->top_n_words(100), expected);
    EXPECT_EQ(list->top_n_words(4), std::vector<FrequencyEntry>(expected.begin(), expected.begin() + 4));
    EXPECT_TRUE(list->top_n_words(0).empty());
}

TEST(WordFrequencyTest, DamagedOrMissingFilesFailNamingThePath) {
    TempDir dir;
    const std::string body = pack_list(sample_bins());
    const std::string packed = gzip(body);
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    // A valid MessagePack value of the wrong kind at the top level: a lone string.
    msgpack::sbuffer not_array;
    msgpack::pack(not_array, std::string("cB"));
    // Correct header, then a bin whose single element is the integer 42 where a word belongs.
    msgpack::sbuffer integer_word;
    {
        msgpack::packer<msgpack::sbuffer> p(integer_word);
        p.pack_array(2);
        p.pack_map(2);
        p.pack(std::string("format"));
        p.pack(std::string("cB"));
        p.pack(std::string("version"));
        p.pack(1);
        p.pack_array(1);
        p.pack(42);
    }
    std::string corrupt = packed;
    // Leaves the 10-byte gzip header and the 8-byte trailer intact, so the file passes as gzip and
    // fails in the compressed data. The test i + 8 < size avoids an unsigned subtraction.
    for (std::size_t i = 10; i + 8 < corrupt.size(); ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    // The faults sit at different layers. Cutting 3 bytes from the body removes the last word "de"
    // (one length byte, two letters) inside sound gzip, so the array ends early. The added "\x01"
    // is a complete MessagePack integer, yet still refused. In the last case "(" cannot follow the
    // lead byte C3.
    const std::vector<Case> cases = {
        {"plain.msgpack.gz", body, "not a gzip file"},
        {"text.msgpack.gz", std::string(40, 'x'), "not a gzip file"},
        {"empty.msgpack.gz", "", "not a gzip file"},
        {"truncated.msgpack.gz", packed.substr(0, packed.size() / 2), "truncated gzip data"},
        {"corrupt.msgpack.gz", corrupt, "damaged gzip"},
        {"cut-msgpack.msgpack.gz", gzip(body.substr(0, body.size() - 3)), "truncated MessagePack"},
        {"trailing.msgpack.gz", gzip(body + "\x01"), "unexpected data after the word list"},
        {"format.msgpack.gz", gzip(pack_list(sample_bins(), "xx")), "wrong header"},
        {"version.msgpack.gz", gzip(pack_list(sample_bins(), "cB", 2)), "wrong header"},
        {"not-array.msgpack.gz", gzip(std::string(not_array.data(), not_array.size())), "no array"},
        {"integer.msgpack.gz", gzip(std::string(integer_word.data(), integer_word.size())), "unexpected integer"},
        {"bad-utf8.msgpack.gz", gzip(pack_list({{"ok", std::string("\xC3(")}})), "not UTF-8"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.path() / c.name;
        write_bytes(path, c.bytes);
        try {
            // Loading must throw; ADD_FAILURE records a miss and lets the remaining cases run.
            WordFrequencyList::load_file(path);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const WordFrequencyError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        }
    }
    EXPECT_THROW(WordFrequencyList::load_file(dir.path() / "missing.msgpack.gz"), WordFrequencyError);
}

TEST(WordFrequencyTest, SharedListsComeFromTheConfiguredFolder) {
    TempDir dir;
    write_sample(dir.path(), "large_fr.msgpack.gz");
    write_bytes(dir.path() / "small_fr.msgpack.gz", gzip(pack_list({{"petit"}})));
    const char* previous = std::getenv("OSTRANE_WORDFREQ_DIR");
    // Copied because setenv may invalidate the pointer from getenv. Later the pointer is tested
    // for null only, to tell an unset variable from an empty one.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("OSTRANE_WORDFREQ_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(wordfreq_dir(), dir.path());
    const auto best = WordFrequencyList::shared("best");
    // Compares the handles, not the contents: "best" and "large" must yield the same object.
    EXPECT_EQ(best, WordFrequencyList::shared("large"));  // one copy per process
    EXPECT_EQ(best->word_zipf("de"), 7.67);
    // "petit" is in element 1, so (900 - 1) / 100 = 8.99.
    EXPECT_EQ(WordFrequencyList::shared("small")->word_zipf("petit"), 8.99);
    EXPECT_THROW(WordFrequencyList::shared("medium"), std::invalid_argument);

    // "best" is already loaded from the first folder. The failure expected here shows that a
    // change of folder is honoured and the earlier list is not handed out again.
    TempDir empty;
    ::setenv("OSTRANE_WORDFREQ_DIR", empty.path().c_str(), 1);
    try {
        WordFrequencyList::shared("best");
        ADD_FAILURE() << "missing list loaded";
    } catch (const WordFrequencyError& error) {
        EXPECT_NE(std::string(error.what()).find((empty.path() / "large_fr.msgpack.gz").string()), std::string::npos);
    }
    ::setenv("OSTRANE_WORDFREQ_DIR", "", 1);  // empty: the build-time default
    EXPECT_EQ(wordfreq_dir(), fs::path(OSTRANE_DEFAULT_WORDFREQ_DIR));
    if (previous != nullptr) {
        ::setenv("OSTRANE_WORDFREQ_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("OSTRANE_WORDFREQ_DIR");
    }
}

// ---- Zipf of any text ------------------------------------------------------------------------------------------------

TEST(WordFrequencyTest, ZipfOfAnyText) {
    // Parts such as "aujourd", "hui", "brien" and the whole "peut-être" are absent on purpose: a
    // token split or kept wrongly gives 0.0 instead of a near miss.
    const auto list = WordFrequencyList::from_entries({{"de", 7.67},
                                                       {"a", 7.0},
                                                       {"b", 6.0},
                                                       {"l", 7.0},
                                                       {"arc", 5.0},
                                                       {"qu", 6.5},
                                                       {"un", 6.5},
                                                       {"d", 6.0},
                                                       {"heure", 5.5},
                                                       {"aujourd'hui", 5.8},
                                                       {"jusqu'à", 5.2},
                                                       {"été", 6.1},
                                                       {"strasse", 2.0},
                                                       {"o'brien", 2.5},
                                                       {"peut", 6.0},
                                                       {"être", 6.2}});
    struct Case {
        std::string text;
        double zipf;
    };
    // Tokens combine by adding the inverses of f = 10^(zipf - 9), so the rarest weighs most. For
    // "qu'un", two equal 6.5 halve f: 6.5 - 0.301 = 6.2 to two decimals. For "l'arc", 100 + 10000
    // = 10100 gives 4.996, hence 5.0.
    const std::vector<Case> cases = {
        {"de", 7.67},
        {"DE", 7.67},                   // case folded
        {"  de!  ", 7.67},              // punctuation is no token
        {"Été", 6.1},
        {"e\xCC\x81t\xC3\xA9", 6.1},    // NFC first
        {"STRASSE", 2.0},
        {"straße", 2.0},                // full case folding
        {"a b", 5.96},                  // 1/f = 1/1e-2 + 1/1e-3, 9.09e-4
        {"l'arc", 5.0},                 // "l" and "arc"
        {"L’Arc", 5.0},                 // curly apostrophe
        {"qu'un", 6.2},
        {"d\xCA\xBCheure", 5.38},       // U+02BC
        {"aujourd'hui", 5.8},           // not an elision: "aujourd" is longer than two letters
        {"jusqu'à", 5.2},
        {"o'brien", 2.5},               // "o'" before a consonant other than h stays in the token
        {"peut-être", 5.79},            // the hyphen separates tokens
        {"l'", 7.0},                    // apostrophes trimmed from the ends
        {"'de'", 7.67},
        {"", 0.0},
        {" ... ", 0.0},
        {"de zzz", 0.0},                // one absent token: 0
        {"arc1", 0.0},
    };
    // Exact equality holds because results are rounded to two decimals. Unlike word_zipf, which
    // finds nothing for "De", this lookup normalises its text first.
    for (const Case& c : cases) EXPECT_EQ(list->zipf_frequency(c.text), c.zipf) << c.text;
}

// ---- The real lists ----------------------------------------------------------------------------------------------------

TEST(WordFrequencyTest, RealFrenchList) {
    if (!fs::exists(wordfreq_dir() / "large_fr.msgpack.gz")) {
        GTEST_SKIP() << "no French word-frequency list in " << wordfreq_dir();
    }
    const auto best = WordFrequencyList::shared("best");
    EXPECT_EQ(best, WordFrequencyList::shared("large"));
    // Exact counts tie the test to one edition of the list; installing another means updating
    // these numbers.
    EXPECT_EQ(best->size(), 311419u);
    EXPECT_EQ(best->zipf_frequency("de"), 7.67);
    EXPECT_EQ(best->word_zipf("de"), 7.67);
    const std::vector<FrequencyEntry> first = {{"de", 7.67}, {"la", 7.42}, {"le", 7.34}, {"et", 7.3},
                                               {"l", 7.25},  {"à", 7.25},  {"les", 7.24}, {"est", 7.19}};
    EXPECT_EQ(best->top_n_words(first.size()), first);
    // The request exceeds the list, so this is the full ranking. It is 1216 shorter than size()
    // because digit runs are left out.
    const auto all = best->top_n_words(400000);
    EXPECT_EQ(all.size(), 310203u);
    EXPECT_EQ(best->top_n_words(310203), all);
    EXPECT_GT(best->zipf_frequency("aujourd'hui"), 4.0);
    EXPECT_GT(best->zipf_frequency("L’arc"), 0.0);
    EXPECT_EQ(best->zipf_frequency("zzqxwv"), 0.0);

    const auto small = WordFrequencyList::shared("small");
    // Different names must not share a cached object, even though both lists give "de" the same
    // value.
    EXPECT_NE(small, best);
    EXPECT_EQ(small->size(), 31385u);
    EXPECT_EQ(small->zipf_frequency("de"), 7.67);
}

}  // namespace
}  // namespace morlisse
