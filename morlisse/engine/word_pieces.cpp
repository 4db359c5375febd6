// Words typed in pieces: which characters glue pieces into one word, and the take-back of a commit made at a mark
// that the word then goes on after.
#include "morlisse/engine/word_pieces.hpp"

#include <algorithm>
#include <string>

#include "morlisse/base/utf8.hpp"
#include "morlisse/engine/detail/engine_text.hpp"
#include "morlisse/text/text.hpp"

namespace morlisse::engine_detail {

namespace {

constexpr char32_t MIDDLE_DOT = 0xB7;

bool bracket(char32_t c) { return c == U'(' || c == U')' || c == U'[' || c == U']' || c == U'{' || c == U'}'; }

// A character a word is made of, whether or not the word class holds it.
bool part_of_a_word(char32_t c) { return is_word_codepoint(c) || joins_word_pieces(c) || ascii_digit(c); }

}  // namespace

// The middle dot needs its own test because it is no letter. A letter the word class already holds
// gives false, since it never splits a word.
bool joins_word_pieces(char32_t c) { return c == MIDDLE_DOT || (!is_word_codepoint(c) && is_letter(c)); }

bool word_goes_on_after(char32_t mark) { return mark == U'.' || bracket(mark); }

// Looks at the last character, and one further back only when that is a bracket: "ami(" and "(e)"
// are glued, "ami (" is not, as a space comes before the bracket.
bool glued_to_end(std::string_view text) {
    if (text.empty()) return false;
    const Utf8BackStep last = utf8_step_back(text, text.size());
    if (!last.valid) return false;
    if (joins_word_pieces(last.cp)) return true;
    // A bracket that opens the text has no word before it to belong to.
    if (!bracket(last.cp) || last.start == 0) return false;
    const Utf8BackStep before = utf8_step_back(text, last.start);
    return before.valid && part_of_a_word(before.cp);
}

bool glued_by(std::string_view delimiter) {
    const std::optional<char32_t> first = first_code_point(delimiter);
    return first && joins_word_pieces(*first);
}

bool commits_at_mark(std::string_view raw_token, std::string_view delimiter) {
    const std::optional<char32_t> mark = first_code_point(delimiter);
    // The delimiter must be the mark alone: with ". " the space has already ended the word. An
    // empty token, as at the second dot of "..", was no word to correct.
    return !raw_token.empty() && mark && utf8_length(delimiter) == 1 && word_goes_on_after(*mark);
}

// Walks back from the end, white space then word, at most twice. "Oui, à " goes from byte 8 to 5,
// the start of "à", and stops there because the comma ends no word run.
std::size_t commit_reach(std::string_view committed) {
    std::size_t reach = committed.size();
    for (int word = 0; word < 2; ++word) {
        const std::size_t word_end = trailing_white_space_start(committed.substr(0, reach));
        const std::size_t word_start = trailing_word_run_start(committed, word_end);
        if (word_start == word_end) break;
        reach = word_start;
    }
    return reach;
}

std::optional<MarkCommitTrace> mark_commit_trace(std::size_t reach, std::string_view reachable_before,
                                                 std::string_view raw_token, std::string_view delimiter,
                                                 std::string_view committed_after,
                                                 std::int64_t learning_revision_before,
                                                 std::int64_t learning_revision_after) {
    // The size test also keeps the substr below from throwing when the committed text is now
    // shorter than the reach.
    if (!commits_at_mark(raw_token, delimiter) || committed_after.size() < reach) return std::nullopt;
    std::string typed;
    typed.reserve(reachable_before.size() + raw_token.size() + delimiter.size());
    typed.append(reachable_before).append(raw_token).append(delimiter);
    const std::string_view written = committed_after.substr(reach);
    if (typed == written) return std::nullopt;
    // The texts from the first character they differ at (a whole character: a shared lead byte is no shared letter).
    std::size_t same = static_cast<std::size_t>(
        std::mismatch(typed.begin(), typed.end(), written.begin(), written.end()).first - typed.begin());
    while (same > 0 && (static_cast<unsigned char>(typed[same]) & 0xC0) == 0x80) --same;
    // With reach 0, "Écris à prenom." against "Écris à prénom." shares 12 bytes (É and à take two
    // each), which leaves the tails "enom." and "énom.".
    return MarkCommitTrace{.unchanged_bytes = reach + same,
                           .typed_tail = typed.substr(same),
                           .written_tail = std::string(written.substr(same)),
                           .learning_revision_before = learning_revision_before,
                           .learning_revision_after = learning_revision_after};
}

bool goes_on_with_the_word(std::string_view committed, std::string_view value) {
    const std::string typed = normalize_user_text(value);
    const std::optional<char32_t> first = first_code_point(typed);
    if (!first || !(is_letter(*first) || ascii_digit(*first))) return false;
    // The case of the letter matters only after a full stop; after a bracket a capital goes on
    // with the word too.
    if (committed.empty() || committed.back() != '.') return true;
    // Compares the whole value, so a capital anywhere in it counts; a digit has no case and goes
    // on.
    return to_lower(typed) == typed;
}

bool take_back_mark_commit(EngineState& state, const MarkCommitTrace& trace) {
    std::string& committed = state.committed_text;
    // Matching size and ending place the written tail exactly at unchanged_bytes, so the cut below
    // removes that tail and nothing else. The bytes before it are not compared.
    if (committed.size() != trace.unchanged_bytes + trace.written_tail.size() ||
        !std::string_view(committed).ends_with(trace.written_tail)) {
        return false;
    }
    committed.resize(trace.unchanged_bytes);
    committed += trace.typed_tail;
    return true;
}

}  // namespace morlisse::engine_detail
