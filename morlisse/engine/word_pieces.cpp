// Words typed in pieces: which characters glue pieces into one word, and the take-back of a commit made at a mark
// that the word then goes on after.
#include "morlisse/engine/word_pieces.hpp"

#include <algorithm>
#include <string>

#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

constexpr char32_t MIDDLE_DOT = 0xB7;

bool bracket(char32_t c) { return c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}'; }

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A character a word is made of, whether or not the word class holds it.
bool part_of_a_word(char32_t c) { return is_word_codepoint(c) || joins_word_pieces(c) || ascii_digit(c); }

std::optional<char32_t> first_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const Utf8Step step = utf8_next(text, 0);
    if (!step.valid) return std::nullopt;
    return step.cp;
}

}  // namespace

bool joins_word_pieces(char32_t c) { return c == MIDDLE_DOT || (!is_word_codepoint(c) && is_letter(c)); }

bool word_goes_on_after(char32_t mark) { return mark == U'.' || bracket(mark); }

bool glued_to_end(std::string_view text) {
    if (text.empty()) return false;
    const Utf8BackStep last = utf8_step_back(text, text.size());
    if (!last.valid) return false;
    if (joins_word_pieces(last.cp)) return true;
    if (!bracket(last.cp) || last.start == 0) return false;
    const Utf8BackStep before = utf8_step_back(text, last.start);
    return before.valid && part_of_a_word(before.cp);
}

bool glued_by(std::string_view delimiter) {
    const std::optional<char32_t> first = first_code_point(delimiter);
    return first && joins_word_pieces(*first);
}

std::optional<MarkCommitTrace> mark_commit_trace(std::string_view committed_before, std::string_view raw_token,
                                                 std::string_view delimiter, std::string_view committed_after,
                                                 std::int64_t learning_revision_before,
                                                 std::int64_t learning_revision_after) {
    const std::optional<char32_t> mark = first_code_point(delimiter);
    if (raw_token.empty() || !mark || utf8_length(delimiter) != 1 || !word_goes_on_after(*mark)) return std::nullopt;
    std::string typed;
    typed.reserve(committed_before.size() + raw_token.size() + delimiter.size());
    typed.append(committed_before).append(raw_token).append(delimiter);
    if (typed == committed_after) return std::nullopt;
    // The texts from the first character they differ at (a whole character: a shared lead byte is no shared letter).
    std::size_t unchanged = static_cast<std::size_t>(
        std::mismatch(typed.begin(), typed.end(), committed_after.begin(), committed_after.end()).first -
        typed.begin());
    while (unchanged > 0 && (static_cast<unsigned char>(typed[unchanged]) & 0xC0) == 0x80) --unchanged;
    return MarkCommitTrace{.unchanged_bytes = unchanged,
                           .typed_tail = typed.substr(unchanged),
                           .written_tail = std::string(committed_after.substr(unchanged)),
                           .learning_revision_before = learning_revision_before,
                           .learning_revision_after = learning_revision_after};
}

bool goes_on_with_the_word(std::string_view value) {
    const std::optional<char32_t> first = first_code_point(normalize_user_text(value));
    return first && (is_letter(*first) || ascii_digit(*first));
}

bool take_back_mark_commit(EngineState& state, const MarkCommitTrace& trace) {
    std::string& committed = state.committed_text;
    if (committed.size() != trace.unchanged_bytes + trace.written_tail.size() ||
        !std::string_view(committed).ends_with(trace.written_tail)) {
        return false;
    }
    committed.resize(trace.unchanged_bytes);
    committed += trace.typed_tail;
    return true;
}

}  // namespace morlisse::engine_detail
