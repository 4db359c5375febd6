// How a committed text differs from the text that was typed, word by word, for the prose benchmark: the words of
// both texts aligned by their longest common subsequence, so that a merge, a split or a deleted word counts only the
// words it touched, then each differing stretch named by the kind of change it is, the typed marks (anything but a
// letter or a blank) the committed text lost, the typed words it lost, and the words whose capitals changed.
//
//   const auto typed = bench_prose::words_of("utiliser -J à la place ");
//   const auto committed = bench_prose::words_of("utiliser à la place ");
//   for (const bench_prose::Stretch& s : bench_prose::differing_stretches(typed, committed)) ...   // {-J} -> {}
//   bench_prose::change_kind(typed, committed, s);                                                 // "deletion"
//   bench_prose::marks_deleted("« -x »", "« x »");                                                // 1
//   bench_prose::words_lost(typed, committed, stretches);                                          // {1}: -J
#pragma once

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace bench_prose {

struct Word {
    std::string text;
    std::size_t begin = 0;  // byte offsets in the text
    std::size_t end = 0;
};

// Typed words [typed_begin, typed_end) became committed words [committed_begin, committed_end).
struct Stretch {
    std::size_t typed_begin = 0;
    std::size_t typed_end = 0;
    std::size_t committed_begin = 0;
    std::size_t committed_end = 0;

    std::size_t typed_count() const { return typed_end - typed_begin; }
    std::size_t committed_count() const { return committed_end - committed_begin; }
};

// The blank-separated words of a text with their offsets.
inline std::vector<Word> words_of(std::string_view text) {
    std::vector<Word> words;
    std::size_t offset = 0;
    std::size_t start = std::string_view::npos;
    while (offset < text.size()) {
        const morlisse::Utf8Step step = morlisse::utf8_next(text, offset);
        const bool blank = morlisse::is_white_space(step.cp);
        if (blank && start != std::string_view::npos) {
            words.push_back({std::string(text.substr(start, offset - start)), start, offset});
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = offset;
        }
        offset += step.length;
    }
    if (start != std::string_view::npos) words.push_back({std::string(text.substr(start)), start, text.size()});
    return words;
}

// The stretches where the two word lists differ, in order, between the words of a longest common subsequence.
inline std::vector<Stretch> differing_stretches(const std::vector<Word>& typed, const std::vector<Word>& committed) {
    const std::size_t n = typed.size();
    const std::size_t m = committed.size();
    // common[i][j]: length of the longest common subsequence of typed[i..] and committed[j..].
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = typed[i].text == committed[j].text ? common[i + 1][j + 1] + 1
                                                              : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::vector<Stretch> stretches;
    std::size_t i = 0;
    std::size_t j = 0;
    Stretch open{.typed_begin = 0, .typed_end = 0, .committed_begin = 0, .committed_end = 0};
    bool in_stretch = false;
    const auto close = [&] {
        if (!in_stretch) return;
        open.typed_end = i;
        open.committed_end = j;
        stretches.push_back(open);
        in_stretch = false;
    };
    while (i < n || j < m) {
        if (i < n && j < m && typed[i].text == committed[j].text && common[i][j] == common[i + 1][j + 1] + 1) {
            close();
            ++i;
            ++j;
            continue;
        }
        if (!in_stretch) {
            open = {.typed_begin = i, .typed_end = i, .committed_begin = j, .committed_end = j};
            in_stretch = true;
        }
        if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
            ++j;
        } else {
            ++i;
        }
    }
    close();
    return stretches;
}

inline std::string joined(std::span<const Word> words, std::string_view separator = " ") {
    std::string out;
    for (const Word& word : words) {
        if (!out.empty()) out += separator;
        out += word.text;
    }
    return out;
}

// The typed words of a stretch, and the committed words they became, each joined by a space.
inline std::string typed_words(const std::vector<Word>& typed, const Stretch& s) {
    return joined(std::span<const Word>(typed.data() + s.typed_begin, s.typed_count()));
}
inline std::string committed_words(const std::vector<Word>& committed, const Stretch& s) {
    return joined(std::span<const Word>(committed.data() + s.committed_begin, s.committed_count()));
}

inline bool is_mark(char32_t c) { return !morlisse::is_letter(c) && !morlisse::is_white_space(c); }

// The letters of a text, in order.
inline std::u32string letters_of(std::string_view text) {
    std::u32string out;
    for (const char32_t c : morlisse::utf8_decode(text)) {
        if (morlisse::is_letter(c)) out += c;
    }
    return out;
}

inline std::size_t count_of(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

inline std::string without(std::string_view text, char c) {
    std::string out;
    for (const char x : text) {
        if (x != c) out += x;
    }
    return out;
}

// An elided word: one to seven letters and an apostrophe before a letter ("j'est", "m'être", "lorsqu'il").
inline bool holds_elision(std::string_view word) {
    const std::u32string cps = morlisse::utf8_decode(word);
    std::size_t letters = 0;
    while (letters < cps.size() && morlisse::is_letter(cps[letters])) ++letters;
    return letters >= 1 && letters <= 7 && letters + 1 < cps.size() && cps[letters] == U'\'' &&
           morlisse::is_letter(cps[letters + 1]);
}

// What kind of change a differing stretch is, as the words show it (who made it is the commit's business):
// "deletion" (words gone), "case" (the same words in other capitals), "resegment" (the same characters cut into
// other words), "elision" (an elided word that was not typed: "nops" -> "n'ops", "J est" -> "J'est"),
// "apostrophe" (apostrophes added, nothing else), "marks" (the same letters with marks added or lost), "merge",
// "split", or "replacement".
inline std::string_view change_kind(const std::vector<Word>& typed, const std::vector<Word>& committed,
                                    const Stretch& s) {
    if (s.committed_count() == 0) return "deletion";
    const std::span<const Word> t(typed.data() + s.typed_begin, s.typed_count());
    const std::span<const Word> c(committed.data() + s.committed_begin, s.committed_count());
    const bool same_count = t.size() == c.size();
    if (same_count && std::equal(t.begin(), t.end(), c.begin(), [](const Word& a, const Word& b) {
            return morlisse::case_fold(a.text) == morlisse::case_fold(b.text);
        })) {
        return "case";
    }
    const std::string typed_text = joined(t, "");
    const std::string committed_text = joined(c, "");
    if (morlisse::case_fold(typed_text) == morlisse::case_fold(committed_text)) return "resegment";
    const bool apostrophe_added = count_of(committed_text, '\'') > count_of(typed_text, '\'');
    const auto elisions = [](std::span<const Word> words) {
        return std::count_if(words.begin(), words.end(), [](const Word& w) { return holds_elision(w.text); });
    };
    if (apostrophe_added && elisions(c) > elisions(t)) return "elision";
    if (same_count && apostrophe_added && without(typed_text, '\'') == without(committed_text, '\'')) {
        return "apostrophe";
    }
    if (same_count && letters_of(morlisse::case_fold(typed_text)) == letters_of(morlisse::case_fold(committed_text))) {
        return "marks";
    }
    if (t.size() > c.size()) return "merge";
    if (t.size() < c.size()) return "split";
    return "replacement";
}

// The marks of `typed` that `committed` lacks, counted as a multiset difference.
inline std::size_t marks_deleted(std::string_view typed, std::string_view committed) {
    std::map<char32_t, long> balance;
    for (const char32_t c : morlisse::utf8_decode(typed)) {
        if (is_mark(c)) ++balance[c];
    }
    for (const char32_t c : morlisse::utf8_decode(committed)) {
        if (is_mark(c)) --balance[c];
    }
    std::size_t deleted = 0;
    for (const auto& [mark, count] : balance) {
        if (count > 0) deleted += static_cast<std::size_t>(count);
    }
    return deleted;
}

// The letters of a text as two spellings of the same words are compared: lower case, without accents, apostrophes,
// hyphens or any other mark, counted ("Aujourd'hui" and "aujourdhui" both hold the 10 of "aujourdhui").
inline std::size_t letter_count(std::string_view text) {
    return letters_of(morlisse::strip_accents(morlisse::case_fold(text))).size();
}

// Typed words that a stretch lost as its letters show them: only a stretch with fewer committed words than typed
// words (a merge, a deletion) loses any, and it loses them when its committed letters fall short of its typed letters
// by at least the letters of its shortest typed word: "quelquun a" -> "quelqu'un" loses "a", while "fati gué" ->
// "fatigué" and "aujour dhui" -> "aujourd'hui" only join what was cut and lose nothing. The count is the typed words
// less the committed words of the stretch. A stretch whose typed words hold no letter (a dash deleted) loses marks,
// which marks_deleted counts, not words.
inline std::size_t stretch_words_lost(const std::vector<Word>& typed, const std::vector<Word>& committed,
                                      const Stretch& s) {
    if (s.committed_count() >= s.typed_count()) return 0;
    std::size_t typed_letters = 0;
    std::size_t shortest = 0;
    for (std::size_t i = s.typed_begin; i < s.typed_end; ++i) {
        const std::size_t letters = letter_count(typed[i].text);
        typed_letters += letters;
        if (letters > 0 && (shortest == 0 || letters < shortest)) shortest = letters;
    }
    if (shortest == 0) return 0;
    std::size_t committed_letters = 0;
    for (std::size_t j = s.committed_begin; j < s.committed_end; ++j) {
        committed_letters += letter_count(committed[j].text);
    }
    if (committed_letters + shortest > typed_letters) return 0;
    return s.typed_count() - s.committed_count();
}

// True when every typed word from `from` to `to` (words both texts share) is also a typed word of `s`: the alignment
// could as well have matched the word of `s` and left those out.
inline bool repeats_words_of(const std::vector<Word>& typed, std::size_t from, std::size_t to, const Stretch& s) {
    for (std::size_t i = from; i < to; ++i) {
        bool repeated = false;
        for (std::size_t k = s.typed_begin; k < s.typed_end && !repeated; ++k)
            repeated = typed[k].text == typed[i].text;
        if (!repeated) return false;
    }
    return true;
}

// The typed words that each stretch of `stretches` (differing_stretches of the two texts) lost: words that the
// committed text no longer holds, whatever it corrected (stretch_words_lost). A word cut in two may end in a word
// that also follows it ("disponib le le soir" -> "disponible le soir"), and the alignment may then keep the cut half
// and leave out the next word: a stretch that seems to lose only words repeated between it and the stretch before or
// after it loses nothing when the two stretches, read as one with the words between, lose nothing.
inline std::vector<std::size_t> words_lost(const std::vector<Word>& typed, const std::vector<Word>& committed,
                                           const std::vector<Stretch>& stretches) {
    std::vector<std::size_t> out(stretches.size(), 0);
    const auto joined_loses_nothing = [&](const Stretch& first, const Stretch& second, const Stretch& s) {
        return repeats_words_of(typed, first.typed_end, second.typed_begin, s) &&
               stretch_words_lost(typed, committed,
                                  Stretch{.typed_begin = first.typed_begin,
                                          .typed_end = second.typed_end,
                                          .committed_begin = first.committed_begin,
                                          .committed_end = second.committed_end}) == 0;
    };
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        const Stretch& s = stretches[k];
        out[k] = stretch_words_lost(typed, committed, s);
        if (out[k] == 0) continue;
        if ((k > 0 && joined_loses_nothing(stretches[k - 1], s, s)) ||
            (k + 1 < stretches.size() && joined_loses_nothing(s, stretches[k + 1], s))) {
            out[k] = 0;
        }
    }
    return out;
}

// Typed words of the stretch that stand in it again in other capitals (indexes into `typed`).
inline std::vector<std::size_t> recased_words(const std::vector<Word>& typed, const std::vector<Word>& committed,
                                              const Stretch& s) {
    std::vector<std::size_t> out;
    for (std::size_t i = s.typed_begin; i < s.typed_end; ++i) {
        const std::string folded = morlisse::case_fold(typed[i].text);
        for (std::size_t j = s.committed_begin; j < s.committed_end; ++j) {
            if (committed[j].text != typed[i].text && morlisse::case_fold(committed[j].text) == folded) {
                out.push_back(i);
                break;
            }
        }
    }
    return out;
}

}  // namespace bench_prose
