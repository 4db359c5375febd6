/*
 * Keeps a bounded trace of key labels and the raw typed text with one changed flag per code point.
 * A correction is placed on the raw text by finding the last occurrence of what was typed, then
 * comparing it with its replacement through matching blocks and the opcodes derived from them. The
 * opcodes decide which flags are set, and masked_runs later cuts a text along such flags for
 * display. Text is decoded to code points on entry, so offsets into the raw text and its flags
 * count characters, not bytes.
 */
#include "buildWindows/editor/core/pipeline_feed.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

using Positions = std::unordered_map<char32_t, std::vector<std::size_t>>;

// Positions of each element of b, without the popular elements of a long b.
Positions index_of_b(std::u32string_view b) {
    // The positions of a character are stored in ascending order, which the early break in
    // find_longest_match relies on. At 200 characters ntest is 3, so a character occurring 4 times
    // is dropped.
    Positions b2j;
    for (std::size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
    const std::size_t n = b.size();
    if (n >= 200) {
        const std::size_t ntest = n / 100 + 1;
        for (auto it = b2j.begin(); it != b2j.end();) {
            it = it->second.size() > ntest ? b2j.erase(it) : std::next(it);
        }
    }
    return b2j;
}

MatchingBlock find_longest_match(std::u32string_view a, std::u32string_view b, const Positions& b2j,
                                 std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    // A size of 0 at (alo, blo) means nothing was found. Only a strictly longer match replaces the
    // best one, so among equals the one met first, earliest in a and then in b, is kept.
    std::size_t besti = alo;
    std::size_t bestj = blo;
    std::size_t bestsize = 0;
    // j2len[j]: length of the longest match ending with a[i-1] and b[j].
    std::unordered_map<std::size_t, std::size_t> j2len;
    // A second table is needed because the lengths for a[i] must be read from those of a[i-1]
    // alone; writing into the same table would mix the two rows.
    std::unordered_map<std::size_t, std::size_t> newj2len;
    for (std::size_t i = alo; i < ahi; ++i) {
        newj2len.clear();
        const auto found = b2j.find(a[i]);
        if (found != b2j.end()) {
            for (const std::size_t j : found->second) {
                if (j < blo) continue;
                if (j >= bhi) break;
                std::size_t previous = 0;
                // j is unsigned, so j - 1 at 0 would wrap around; b[0] has no predecessor and
                // begins a match of length 1.
                if (j > 0) {
                    const auto prev = j2len.find(j - 1);
                    if (prev != j2len.end()) previous = prev->second;
                }
                const std::size_t k = previous + 1;
                newj2len[j] = k;
                if (k > bestsize) {
                    // i and j are the last matched positions, so the start lies k - 1 before them:
                    // i = 6 with k = 3 starts at 4.
                    besti = i + 1 - k;
                    bestj = j + 1 - k;
                    bestsize = k;
                }
            }
        }
        std::swap(j2len, newj2len);
    }
    // No element is junk: the match grows over equal neighbours on both sides (popular elements included).
    while (besti > alo && bestj > blo && a[besti - 1] == b[bestj - 1]) {
        --besti;
        --bestj;
        ++bestsize;
    }
    // When the search found nothing, besti and bestj are still alo and blo, so popular characters
    // standing at the start of both ranges can still match here.
    while (besti + bestsize < ahi && bestj + bestsize < bhi && a[besti + bestsize] == b[bestj + bestsize]) {
        ++bestsize;
    }
    return {besti, bestj, bestsize};
}

}  // namespace

std::vector<MatchingBlock> matching_blocks(std::u32string_view a, std::u32string_view b) {
    const Positions b2j = index_of_b(b);
    // A stack of pending ranges replaces recursion. Blocks are therefore found out of order and
    // sorted afterwards.
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> queue{{0, a.size(), 0, b.size()}};
    std::vector<MatchingBlock> found;
    while (!queue.empty()) {
        const auto [alo, ahi, blo, bhi] = queue.back();
        queue.pop_back();
        const MatchingBlock match = find_longest_match(a, b, b2j, alo, ahi, blo, bhi);
        if (match.size == 0) continue;
        found.push_back(match);
        // A side is searched only when both texts have characters left there; otherwise nothing
        // could match.
        if (alo < match.a && blo < match.b) queue.emplace_back(alo, match.a, blo, match.b);
        if (match.a + match.size < ahi && match.b + match.size < bhi) {
            queue.emplace_back(match.a + match.size, ahi, match.b + match.size, bhi);
        }
    }
    std::sort(found.begin(), found.end(), [](const MatchingBlock& x, const MatchingBlock& y) {
        return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size);
    });
    // Adjacent blocks become one.
    std::vector<MatchingBlock> blocks;
    // The empty block at (0, 0) is a neutral start: a first match at (0, 0) merges into it, and in
    // any other case the size test drops it.
    MatchingBlock current{0, 0, 0};
    for (const MatchingBlock& block : found) {
        if (current.a + current.size == block.a && current.b + current.size == block.b) {
            current.size += block.size;
        } else {
            if (current.size > 0) blocks.push_back(current);
            current = block;
        }
    }
    if (current.size > 0) blocks.push_back(current);
    blocks.push_back({a.size(), b.size(), 0});
    return blocks;
}

// i and j stand at the end of the previous block, so the gap up to the next block is what changed:
// present in both texts it is a replacement, in a alone a removal, in b alone an insertion. The
// closing sentinel of size 0 brings out a change after the last match without adding an equal
// range.
std::vector<SequenceOpcode> sequence_opcodes(std::u32string_view a, std::u32string_view b) {
    using Tag = SequenceOpcode::Tag;
    std::vector<SequenceOpcode> opcodes;
    std::size_t i = 0;
    std::size_t j = 0;
    for (const MatchingBlock& block : matching_blocks(a, b)) {
        if (i < block.a && j < block.b) {
            opcodes.push_back({Tag::replace, i, block.a, j, block.b});
        } else if (i < block.a) {
            opcodes.push_back({Tag::remove, i, block.a, j, block.b});
        } else if (j < block.b) {
            opcodes.push_back({Tag::insert, i, block.a, j, block.b});
        }
        i = block.a + block.size;
        j = block.b + block.size;
        if (block.size > 0) opcodes.push_back({Tag::equal, block.a, i, block.b, j});
    }
    return opcodes;
}

std::string preview_token_for_char(char32_t c) {
    switch (c) {
        case U' ': return "\u2420";
        case U'\n': return "\u21b5";
        case U'\t': return "\u21e5";
        default: return morlisse::utf8_encode(std::u32string_view(&c, 1));
    }
}

void PipelineFeed::record_key(std::string_view label) {
    if (label.empty()) return;
    keys_.emplace_back(label);
    while (keys_.size() > PIPELINE_KEY_STREAM_LIMIT) keys_.pop_front();
}

void PipelineFeed::append_text(std::string_view text) {
    if (text.empty()) return;
    const std::u32string added = morlisse::utf8_decode(text);
    raw_ += added;
    // The new flags start as false while earlier ones keep their value, and the mask stays as long
    // as raw_. The size is counted after decoding, so a two-byte letter adds one flag.
    flags_.resize(raw_.size(), false);
}

void PipelineFeed::mark_recent(std::string_view typed_text, std::string_view replacement) {
    const std::u32string typed = morlisse::utf8_decode(typed_text);
    if (typed.empty() || raw_.empty()) return;
    // Searching from the end picks the latest occurrence when the same word was typed more than
    // once.
    const std::size_t start = raw_.rfind(typed);
    if (start == std::u32string::npos) return;
    const std::size_t mask_length = flags_.size();
    bool flagged = false;
    auto flag = [&](std::size_t offset) {
        if (start + offset < mask_length) {
            flags_[start + offset] = true;
            flagged = true;
        }
    };
    if (!replacement.empty()) {
        const std::u32string wanted = morlisse::utf8_decode(replacement);
        for (const SequenceOpcode& op : sequence_opcodes(typed, wanted)) {
            switch (op.tag) {
                case SequenceOpcode::Tag::equal:
                    break;
                // An insertion covers no typed character, so the one it stands before takes the
                // mark. From "bonjuor" to "bonjour" an o is inserted before index 4 and the o at
                // index 5 is removed, which flags 4 and 5.
                case SequenceOpcode::Tag::insert:
                    // Text added at the end marks the last typed character.
                    flag(op.a_begin < typed.size() ? op.a_begin : typed.size() - 1);
                    break;
                case SequenceOpcode::Tag::replace:
                case SequenceOpcode::Tag::remove:
                    for (std::size_t k = op.a_begin; k < op.a_end; ++k) flag(k);
                    break;
            }
        }
    }
    // Also reached when the replacement equals the typed text, since equal ranges flag nothing.
    if (!flagged) {
        for (std::size_t k = 0; k < typed.size(); ++k) flag(k);
    }
}

// Text and flags are emptied together because each flag is matched to a character by its index.
void PipelineFeed::clear_raw() {
    raw_.clear();
    flags_.clear();
}

std::string PipelineFeed::key_stream_text() const {
    if (keys_.empty()) return "touches: -";
    std::string out = "touches:";
    for (const auto& key : keys_) {
        out += ' ';
        out += key;
    }
    return out;
}

std::string PipelineFeed::raw_text() const { return morlisse::utf8_encode(raw_); }

std::string PipelineFeed::raw_text_or(std::string_view editor_text) const {
    return raw_.empty() ? std::string(editor_text) : raw_text();
}

std::vector<MaskedRun> masked_runs(std::string_view text, const std::vector<bool>& mask) {
    std::vector<MaskedRun> runs;
    std::size_t index = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const morlisse::Utf8Step step = morlisse::utf8_next(text, offset);
        // index counts characters for the mask while offset counts bytes in the text; a character
        // beyond the mask's end reads as unchanged.
        const bool changed = index < mask.size() && mask[index];
        if (runs.empty() || runs.back().changed != changed) runs.push_back({std::string(), changed});
        runs.back().text.append(text.substr(offset, step.length));
        offset += step.length;
        ++index;
    }
    return runs;
}

// With upper 1000 and page_size 300 the lowest position is 700, and the view follows from 668 on.
// The extra 1.0 lets content that is barely taller than the page count as fitting.
bool should_follow_end(double upper, double page_size, double value) {
    if (upper <= page_size + 1.0) return true;
    return value >= std::max(0.0, upper - page_size - 32.0);
}

}  // namespace ostrane
