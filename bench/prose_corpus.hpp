// French prose that nobody here wrote, for the prose benchmark: the French manual pages of the Debian package
// manpages-fr (sections 1, 5 and 8), read at run time, never copied into the tree. Each page is rendered to plain
// UTF-8 text by man-db at a fixed width and locale, without a pager or hyphenation; its lines are joined into
// paragraphs, the paragraphs split into sentences, and the sentences that read as prose are kept as they stand
// (marks, quotes, dashes, options, names and digits included: the engine must leave them alone).
//
//   const bench_prose::ProseSample& sample = bench_prose::prose_sample();   // read once per process
//   for (const std::string& sentence : sample.sentences) ...
//
// OSTRANE_PROSE_WORDS sets how many words are taken (30,000 by default). A missing package stops the benchmark with
// a message that names it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace bench_prose {

inline constexpr std::string_view PROSE_PACKAGE = "manpages-fr";
inline constexpr std::size_t DEFAULT_PROSE_WORDS = 30000;
// Words taken from one page at most: a few long pages (bash, mount, wget) would otherwise make most of the sample.
inline constexpr std::size_t PAGE_WORD_CAP = 1000;
// Columns of the rendered page: wide enough that few words sit alone on a line, fixed so that every run reads the
// same text.
inline constexpr int PAGE_WIDTH = 80;
// Body text starts at column 7 in a rendered page; section and subsection headings start before column 5.
inline constexpr std::size_t HEADING_INDENT_LIMIT = 5;

struct ProseSample {
    std::vector<std::string> sentences;
    std::size_t pages_listed = 0;      // pages of the chosen sections in the package
    std::size_t pages_read = 0;        // pages rendered before the word cap was reached
    std::size_t pages_unreadable = 0;  // pages the renderer failed on
    std::size_t duplicates = 0;        // sentences seen before (the translators' boilerplate of every page)
    std::size_t words = 0;             // blank-separated words of the kept sentences
};

// The output of a shell command, or nothing when it could not be run or failed.
inline std::optional<std::string> command_output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), got);
    const int status = pclose(pipe.release());
    if (status != 0) return std::nullopt;
    return out;
}

inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size()) lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The package's pages of sections 1, 5 and 8, each section sorted by path, then taken in turn from each section so
// that the first words come from user commands, file formats and administration alike.
inline std::vector<std::filesystem::path> manual_pages() {
    const std::string package = shell_quoted(PROSE_PACKAGE);
    const auto status = command_output("dpkg-query -W -f='${Status}' " + package + " 2>/dev/null");
    if (!status || status->find("install ok installed") == std::string::npos) {
        throw std::runtime_error("it reads the French manual pages of the Debian package " +
                                 std::string(PROSE_PACKAGE) + ", which is not installed: run scripts/install-deps " +
                                 "(or apt-get install " + std::string(PROSE_PACKAGE) + ")");
    }
    const auto files = command_output("dpkg-query -L " + package);
    if (!files) throw std::runtime_error("cannot list the files of " + std::string(PROSE_PACKAGE));
    std::array<std::vector<std::filesystem::path>, 3> sections;
    const std::array<std::string_view, 3> folders = {"/usr/share/man/fr/man1/", "/usr/share/man/fr/man5/",
                                                     "/usr/share/man/fr/man8/"};
    for (const std::string& line : lines_of(*files)) {
        for (std::size_t s = 0; s < folders.size(); ++s) {
            if (line.size() > folders[s].size() && line.starts_with(folders[s]) &&
                line.find('/', folders[s].size()) == std::string::npos && std::filesystem::is_regular_file(line)) {
                sections[s].emplace_back(line);
            }
        }
    }
    for (auto& section : sections) std::sort(section.begin(), section.end());
    std::vector<std::filesystem::path> pages;
    for (std::size_t i = 0;; ++i) {
        bool any = false;
        for (const auto& section : sections) {
            if (i < section.size()) {
                pages.push_back(section[i]);
                any = true;
            }
        }
        if (!any) break;
    }
    if (pages.empty()) throw std::runtime_error(std::string(PROSE_PACKAGE) + " holds no page in sections 1, 5 or 8");
    return pages;
}

// Drops what a terminal renderer may still leave: overstrikes ("x\bx", "_\bx") and escape sequences.
inline std::string plain_text(std::string_view rendered) {
    std::string out;
    out.reserve(rendered.size());
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const char c = rendered[i];
        if (c == '\b') {
            // The character before the backspace was struck over: drop it (a whole UTF-8 sequence).
            while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
            if (!out.empty()) out.pop_back();
        } else if (c == '\x1b') {
            // CSI: ESC [ parameters final byte (0x40..0x7E).
            if (i + 1 < rendered.size() && rendered[i + 1] == '[') {
                i += 2;
                while (i < rendered.size() && !(rendered[i] >= 0x40 && rendered[i] <= 0x7E)) ++i;
            }
        } else if (c == '\r') {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

// A page as plain UTF-8 text, or nothing when the renderer failed. A clean environment, a fixed width, no
// hyphenation (-rHY=0; the few pages that turn it on again get the renderer's hyphen, U+2010, at their line ends,
// which join_line undoes): the same words on every machine. Justified lines keep their runs of blanks, which the
// paragraphs collapse.
inline std::optional<std::string> render_page(const std::filesystem::path& page) {
    const std::string command = "env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 MANWIDTH=" + std::to_string(PAGE_WIDTH) +
                                " MAN_DISABLE_SECCOMP=1 GROFF_NO_SGR=1 MANROFFOPT=-rHY=0 man -l -P cat -- " +
                                shell_quoted(page.string()) + " 2>/dev/null";
    const auto out = command_output(command);
    if (!out || out->empty()) return std::nullopt;
    return plain_text(*out);
}

// ---- Paragraphs -------------------------------------------------------------------------------------------------

inline std::size_t indent_of(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

inline std::string collapse_spaces(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Sections whose lines are no prose: the page's name line, its command synopsis and its list of related pages.
inline bool skipped_section(std::string_view heading) {
    static const std::unordered_set<std::string_view> SKIPPED = {"NOM", "NAME", "SYNOPSIS", "VOIR AUSSI", "SEE ALSO"};
    return SKIPPED.contains(heading);
}

// Joins `next` to a paragraph: a line ended by the renderer's own hyphen (U+2010) before a letter was cut inside a
// word and is joined without it; a line ended by a hyphen-minus after a letter was broken after the hyphen of a
// compound word ("sous-" / "arbre") and is joined without a space; any other line with one space.
inline void join_line(std::string& paragraph, std::string_view next) {
    if (paragraph.empty()) {
        paragraph = next;
        return;
    }
    const bool next_starts_letter =
        !next.empty() &&
        morlisse::is_letter(morlisse::utf8_decode(next.substr(0, std::min<std::size_t>(4, next.size())))[0]);
    static constexpr std::string_view RENDERER_HYPHEN = "\u2010";
    if (next_starts_letter && paragraph.ends_with(RENDERER_HYPHEN)) {
        paragraph.erase(paragraph.size() - RENDERER_HYPHEN.size());
        paragraph += next;
        return;
    }
    if (next_starts_letter && paragraph.size() >= 2 && paragraph.back() == '-') {
        const std::u32string before =
            morlisse::utf8_decode(paragraph.substr(paragraph.size() - std::min<std::size_t>(5, paragraph.size())));
        if (before.size() >= 2 && morlisse::is_letter(before[before.size() - 2])) {
            paragraph += next;
            return;
        }
    }
    paragraph += ' ';
    paragraph += next;
}

// The column at which a word of `line` starts exactly at `column` (a hanging tag: "atq     affiche la liste..."
// whose body continues at that column on the next lines), or npos.
inline std::size_t hanging_body_start(std::string_view line, std::size_t column) {
    if (column >= line.size() || column == 0) return std::string_view::npos;
    if (line[column] == ' ' || line[column - 1] != ' ') return std::string_view::npos;
    return column;
}

// The paragraphs of a rendered page, their lines joined, without headings, skipped sections and tags of hanging
// paragraphs (option names, list bullets, terms), which are paragraphs of their own.
inline std::vector<std::string> page_paragraphs(std::string_view rendered) {
    std::vector<std::string> lines = lines_of(rendered);
    std::vector<std::string> paragraphs;
    std::string current;
    std::size_t current_indent = std::string::npos;
    bool skipping = false;
    const auto flush = [&] {
        if (!current.empty()) paragraphs.push_back(collapse_spaces(current));
        current.clear();
        current_indent = std::string::npos;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        if (line.empty()) {
            flush();
            continue;
        }
        const std::size_t indent = indent_of(line);
        if (indent < HEADING_INDENT_LIMIT) {
            flush();
            if (indent == 0) skipping = skipped_section(line);
            continue;
        }
        if (skipping) continue;
        std::size_t body = indent;
        if (current.empty() && i + 1 < lines.size()) {
            const std::string_view next = lines[i + 1];
            const std::size_t next_indent = indent_of(next);
            if (next_indent > indent && next_indent < next.size()) {
                const std::size_t start = hanging_body_start(line, next_indent);
                if (start != std::string_view::npos) {
                    paragraphs.push_back(collapse_spaces(line.substr(indent, start - indent)));
                    body = start;
                }
            }
        }
        const bool alone = i + 1 == lines.size() || indent_of(lines[i + 1]) >= lines[i + 1].size();
        if (current.empty() && body == indent && alone) {
            // A tag before a one-line body ("-M     Ne jamais envoyer..."): a gap of three blanks or more after the
            // first word of a line that is a whole paragraph, which justification leaves as it is.
            const std::size_t tag_end = line.find(' ', indent);
            if (tag_end != std::string_view::npos && line.substr(tag_end, 3) == "   ") {
                const std::size_t start = line.find_first_not_of(' ', tag_end);
                paragraphs.push_back(std::string(line.substr(indent, tag_end - indent)));
                body = start;
            }
        }
        if (!current.empty() && body != current_indent) flush();
        if (current.empty()) current_indent = body;
        join_line(current, collapse_spaces(line.substr(body)));
    }
    flush();
    return paragraphs;
}

// ---- Sentences --------------------------------------------------------------------------------------------------

// Words after which a full stop ends no sentence.
inline bool abbreviation(std::string_view word) {
    static const std::unordered_set<std::string_view> ABBREVIATIONS = {
        "p.", "ex.", "cf.",  "M.",    "MM.", "Mme.", "e.g.", "i.e.", "c.-à-d.", "vol.",
        "n.", "no.", "fig.", "chap.", "éd.", "env.", "Dr.",  "St.",  "vs.",     "etc.)"};
    if (ABBREVIATIONS.contains(word)) return true;
    // An initial: one capital letter and its full stop.
    const std::u32string letters = morlisse::utf8_decode(word);
    return letters.size() == 2 && morlisse::is_letter(letters[0]) &&
           letters[0] != morlisse::utf8_decode(morlisse::to_lower(morlisse::utf8_encode(letters.substr(0, 1))))[0];
}

inline bool opens_sentence(char32_t c) {
    if (c == U'«' || c == U'"' || c == U'(' || c == U'\u201C') return true;
    if (!morlisse::is_letter(c)) return false;
    const std::string one = morlisse::utf8_encode(std::u32string(1, c));
    return morlisse::to_lower(one) != one;
}

// A paragraph cut after ".", "!", "?" or "…" (and any closing quote or bracket after it) where the next word
// opens a sentence.
inline std::vector<std::string> sentences_of(std::string_view paragraph) {
    std::vector<std::string> sentences;
    // Cut at the blanks between words only: a no-break space stays inside its word, as the page has it.
    std::vector<std::string> words;
    for (std::size_t start = 0; start < paragraph.size();) {
        const std::size_t end = std::min(paragraph.find(' ', start), paragraph.size());
        if (end > start) words.emplace_back(paragraph.substr(start, end - start));
        start = end + 1;
    }
    std::string current;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!current.empty()) current += ' ';
        current += words[i];
        if (i + 1 == words.size()) break;
        std::u32string word = morlisse::utf8_decode(words[i]);
        while (!word.empty() && (word.back() == U')' || word.back() == U'»' || word.back() == U'"' ||
                                 word.back() == U'\u201D' || word.back() == U'\'')) {
            word.pop_back();
        }
        if (word.size() < 2) continue;
        const char32_t end = word.back();
        if (end != U'.' && end != U'!' && end != U'?' && end != U'…') continue;
        if (end == U'.' && abbreviation(words[i])) continue;
        const std::u32string next = morlisse::utf8_decode(words[i + 1]);
        if (next.empty() || !opens_sentence(next[0])) continue;
        sentences.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty()) sentences.push_back(std::move(current));
    return sentences;
}

// A sentence that reads as prose: at least four words, most of them words of letters, mostly letters overall,
// ending as a sentence ends, and not an option line ("-f fichier Lire ..."), a path or code with its comments.
inline bool reads_as_prose(std::string_view sentence) {
    const std::vector<std::string> words = morlisse::split_ws(sentence);
    if (words.size() < 4 || words.size() > 120) return false;
    const char first = words.front().front();
    if (first == '-' || first == '/' || first == '[' || first == '{') return false;
    // Declarations with their comments (a C structure in a file-format page).
    if (sentence.find("/*") != std::string_view::npos || sentence.find("*/") != std::string_view::npos) return false;
    std::size_t letters = 0;
    std::size_t visible = 0;
    std::size_t wordlike = 0;
    for (const std::string& word : words) {
        std::size_t word_letters = 0;
        const std::u32string cps = morlisse::utf8_decode(word);
        for (const char32_t c : cps) {
            if (morlisse::is_letter(c)) ++word_letters;
        }
        letters += word_letters;
        visible += cps.size();
        if (word_letters > 0 && 2 * word_letters >= cps.size()) ++wordlike;
    }
    if (4 * letters < 3 * visible || 4 * wordlike < 3 * words.size()) return false;
    std::u32string last = morlisse::utf8_decode(words.back());
    while (!last.empty() &&
           (last.back() == U')' || last.back() == U'»' || last.back() == U'"' || last.back() == U'\u201D')) {
        last.pop_back();
    }
    if (last.empty()) return false;
    const char32_t end = last.back();
    return end == U'.' || end == U'!' || end == U'?' || end == U':' || end == U';' || end == U'…';
}

inline std::size_t prose_word_cap() {
    const char* value = std::getenv("OSTRANE_PROSE_WORDS");
    if (value == nullptr || *value == '\0') return DEFAULT_PROSE_WORDS;
    char* end = nullptr;
    const unsigned long long cap = std::strtoull(value, &end, 10);
    if (end == value || *end != '\0' || cap == 0) {
        throw std::runtime_error("OSTRANE_PROSE_WORDS must be a positive number of words, not '" + std::string(value) +
                                 "'");
    }
    return static_cast<std::size_t>(cap);
}

// Pages in order until the sentences reach the word cap, the first PAGE_WORD_CAP words of each; each sentence once.
inline ProseSample read_prose_sample(std::size_t word_cap) {
    ProseSample sample;
    const std::vector<std::filesystem::path> pages = manual_pages();
    sample.pages_listed = pages.size();
    std::unordered_set<std::string> seen;
    for (const std::filesystem::path& page : pages) {
        if (sample.words >= word_cap) break;
        ++sample.pages_read;
        const std::optional<std::string> text = render_page(page);
        if (!text) {
            ++sample.pages_unreadable;
            continue;
        }
        std::size_t page_words = 0;
        for (const std::string& paragraph : page_paragraphs(*text)) {
            for (std::string& sentence : sentences_of(paragraph)) {
                if (sample.words >= word_cap || page_words >= PAGE_WORD_CAP) break;
                if (!reads_as_prose(sentence)) continue;
                if (!seen.insert(sentence).second) {
                    ++sample.duplicates;
                    continue;
                }
                const std::size_t words = morlisse::split_ws(sentence).size();
                sample.words += words;
                page_words += words;
                sample.sentences.push_back(std::move(sentence));
            }
        }
    }
    return sample;
}

// The sample of this process, read at the first call.
inline const ProseSample& prose_sample() {
    static const ProseSample sample = [] {
        ProseSample read = read_prose_sample(prose_word_cap());
        std::printf(
            "prose: %zu pages of %s read (%zu listed in sections 1, 5 and 8, %zu unreadable), %zu sentences, "
            "%zu words (%zu repeated sentences left out)\n",
            read.pages_read, std::string(PROSE_PACKAGE).c_str(), read.pages_listed, read.pages_unreadable,
            read.sentences.size(), read.words, read.duplicates);
        std::fflush(stdout);
        return read;
    }();
    return sample;
}

}  // namespace bench_prose
