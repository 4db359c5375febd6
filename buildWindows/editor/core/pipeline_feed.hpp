// What the pipeline preview windows are fed: the trace of the last keys, the raw sequence typed in composition, and
// one flag per raw character that a later correction changed or removed; with the longest-matching-blocks sequence
// matcher that finds those characters, and the pieces of rendering that need no toolkit.
//
//   PipelineFeed feed;
//   feed.append_text("bonjuor");
//   feed.mark_recent("bonjuor", "bonjour");   // flags the "u" and the "o" after it
//   feed.changed_flags();                     // 0 0 0 0 1 1 0
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ostrane {

inline constexpr std::size_t PIPELINE_KEY_STREAM_LIMIT = 140;

// One range of the edit from `a` to `b`: a[a_begin, a_end) becomes b[b_begin, b_end).
struct SequenceOpcode {
    enum class Tag { equal, replace, remove, insert };
    Tag tag;
    std::size_t a_begin;
    std::size_t a_end;
    std::size_t b_begin;
    std::size_t b_end;
    bool operator==(const SequenceOpcode&) const = default;
};

// Ratcliff-Obershelp matching (the longest matching block, then the same on each side, recursively): the blocks
// (a index, b index, size) in order, ending with the sentinel (|a|, |b|, 0). Elements of `b` that occur more than
// |b| / 100 + 1 times in a `b` of 200 or more are never the start of a match.
struct MatchingBlock {
    std::size_t a;
    std::size_t b;
    std::size_t size;
    bool operator==(const MatchingBlock&) const = default;
};
std::vector<MatchingBlock> matching_blocks(std::u32string_view a, std::u32string_view b);
std::vector<SequenceOpcode> sequence_opcodes(std::u32string_view a, std::u32string_view b);

// The key-trace label of a typed character: "␠" for a blank, "↵" for a line break, "⇥" for a tab, else itself.
std::string preview_token_for_char(char32_t c);

class PipelineFeed {
public:
    // Appends a key label (keeping the last 140); an empty label is ignored.
    void record_key(std::string_view label);
    // Appends typed text with "unchanged" flags; empty text is ignored.
    void append_text(std::string_view text);
    // Flags the characters of the last occurrence of `typed` in the raw text that `replacement` changed or removed;
    // the whole occurrence when nothing more precise is found or no replacement is given.
    void mark_recent(std::string_view typed, std::string_view replacement = {});
    // Empties the raw text and its flags (the key trace stays).
    void clear_raw();

    // "touches: -" when empty, else "touches: " and the labels joined by blanks.
    std::string key_stream_text() const;
    // The raw text, or `editor_text` while nothing was typed.
    std::string raw_text_or(std::string_view editor_text) const;
    std::string raw_text() const;
    const std::vector<bool>& changed_flags() const { return flags_; }
    const std::deque<std::string>& key_stream() const { return keys_; }

private:
    std::deque<std::string> keys_;
    std::u32string raw_;
    std::vector<bool> flags_;
};

// The text cut into maximal runs of equal flags; the mask is padded with false or cut to the text's length.
struct MaskedRun {
    std::string text;
    bool changed;
    bool operator==(const MaskedRun&) const = default;
};
std::vector<MaskedRun> masked_runs(std::string_view text, const std::vector<bool>& mask);

// Whether a scrolled view follows its end: the content fits, or the position is within 32 px of the bottom.
bool should_follow_end(double upper, double page_size, double value);

}  // namespace ostrane
