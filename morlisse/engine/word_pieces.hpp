// Words typed in pieces. The word class leaves out letters beyond Latin-1 (œ, ő, ş, ž), the middle dot of inclusive
// writing and the marks inside addresses and file names, so a word such as "œuvres", "Erdős", "élu·e·s",
// "prenom.nom@exemple.fr" or "ami(e)s" reaches the commit one piece at a time. Every piece is part of one word of the
// text and stays as typed:
// - a piece glued to a joining character (a letter outside the word class or the middle dot), or to a bracket inside a
//   word (ami(e)s), is neither corrected nor given an apostrophe, a space or a plural, and joins no neighbour;
// - a word committed at a dot or a bracket is corrected there (a sentence's last word at its full stop), and the
//   commit is taken back, as one edit, when a letter or a digit follows the mark with no space (prenom.n, fete.p,
//   ami(e). A capital right after a full stop begins the next sentence, its space left out (messgae.Bonne stays
//   message.Bonne); a file name whose next piece is capitalised (raport.Final.docx) is then corrected as well.
//
//   joins_word_pieces(U'œ')                        // true
//   glued_to_end("les ami(")                       // true: the next piece belongs to "ami"
//   commit_reach("Écris à ")                                  // 0: both words may still be rewritten
//   mark_commit_trace(0, "Écris à ", "prenom", ".", "Écris à prénom.", 4, 5)   // the commit to take back
//   goes_on_with_the_word("Écris à prénom.", "n")             // true: take it back
//   goes_on_with_the_word("Merci pour ton message.", "B")     // false: the next sentence begins
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "morlisse/records/models.hpp"

namespace morlisse::engine_detail {

// A character that joins two pieces of one word although it is no word character: a letter outside the word class
// (œ, Œ, ő, ş, ı, ạ, ž) or the middle dot of inclusive writing (·).
bool joins_word_pieces(char32_t c);
// A mark after which a word may go on with no space: a dot or a bracket (prenom.nom, fete.pdf, ami(e)s, f[i]).
bool word_goes_on_after(char32_t mark);

// The text ends with a character that glues what comes next to the word before it: a joining character, or a bracket
// right after a word character, a joining character or a digit (ami( then e, (e) then s).
bool glued_to_end(std::string_view text);
// The delimiter that ends a piece begins with a joining character (ran before œ, élu before ·).
bool glued_by(std::string_view delimiter);

// A token committed at a dot or a bracket: the commits that may leave something to take back.
bool commits_at_mark(std::string_view raw_token, std::string_view delimiter);
// Where a commit may begin to rewrite the committed text: at the last two words, with nothing but white space between
// and after them. A grammar rewrite, a learned span, a merge or a false-space repair reach no further back, so a
// commit's trace keeps the text from there, not the whole text.
std::size_t commit_reach(std::string_view committed);
// What a commit at a mark leaves to take back: nothing when it is no such commit or it wrote the token and the mark
// as typed. `reachable_before` is the committed text before the commit from byte `reach` (commit_reach) on,
// `committed_after` the committed text after it, the delimiter appended.
std::optional<MarkCommitTrace> mark_commit_trace(std::size_t reach, std::string_view reachable_before,
                                                 std::string_view raw_token, std::string_view delimiter,
                                                 std::string_view committed_after,
                                                 std::int64_t learning_revision_before,
                                                 std::int64_t learning_revision_after);
// The value of an event goes on with the word the mark that ends `committed` stands in: a letter or a digit, typed as
// a word character or as a delimiter (digits and letters outside the word class are delimiters), but for a capital
// after a full stop, which begins the next sentence.
bool goes_on_with_the_word(std::string_view committed, std::string_view value);
// Puts back what the commit changed in the committed text; false, and nothing changed, when the committed text is no
// longer what the commit left.
bool take_back_mark_commit(EngineState& state, const MarkCommitTrace& trace);

}  // namespace morlisse::engine_detail
