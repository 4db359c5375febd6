// The two recompositions of words inside the text, as pure rules over the buffer's text decoded to code points:
// a new word typed in front of existing text (run by the engine on a state of its own, then written back within
// its own span only) and two words joined by deleting the space between them. The window keeps the episode, calls
// these and applies what they give.
//
//   std::optional<morlisse::RecompositionEpisode> episode = begin_inserted_word(text, cursor, now_ms);
//   ... engine events on a state whose committed text is episode->left_fragment ...
//   const BoundedCommit commit = plan_bounded_commit(*episode, state, raw_word, " ", false, result);
//   // replace [commit.write_offset, episode->end_offset) with commit.text
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "morlisse/records/models.hpp"

namespace ostrane {

inline constexpr std::string_view INSERTED_WORD = "inserted_word";
inline constexpr std::string_view DELETED_SPACE = "deleted_space";

// The episode a word character typed at `cursor` opens: the cursor before the end of the text and not right after
// a word character.
std::optional<morlisse::RecompositionEpisode> begin_inserted_word(std::u32string_view text, std::int64_t cursor,
                                                                  std::int64_t now_ms);

// The episode Delete (backward false: the space at the cursor) or BackSpace (the space before it) opens: a plain
// space inside the text with word characters on both sides.
std::optional<morlisse::RecompositionEpisode> begin_deleted_space(std::u32string_view text, std::int64_t cursor,
                                                                  bool backward, std::int64_t now_ms);

// Where the episode stands in the current text. `keep` false: the episode no longer matches and is dropped. A word
// span only while the cursor lies on it (ends included); the episode is updated when it follows the word.
struct Relocation {
    bool keep = false;
    std::optional<SelectionSpan> word;
};
Relocation relocate_recomposition(morlisse::RecompositionEpisode& episode, std::u32string_view text,
                                  std::int64_t cursor, bool has_selection, std::int64_t now_ms);

// The episode an undo or redo puts back with its snapshot. An inserted word whose span does not hold the snapshot's
// cursor (or a snapshot with a selection) comes back as plain text: that snapshot was taken as the cursor left the
// word, before its commit, and an open word would be committed again by the mode refresh that follows the restore.
std::optional<morlisse::RecompositionEpisode> restorable_recomposition(
    const std::optional<morlisse::RecompositionEpisode>& episode, std::int64_t cursor, bool has_selection);

// An inserted word typed right against the next word.
bool is_prefix_edit(const morlisse::RecompositionEpisode& episode);

// What the inserted word's span shows after a character: the word as typed on a prefix edit, else as the engine
// displays it.
std::string bounded_projection(const morlisse::RecompositionEpisode& episode, const morlisse::EngineState& state);

// The write-back of an inserted word's commit: where the write begins, what it writes (up to the word's end), the
// raw text that the rebuilt engine state keeps, and the grammar rewrite's coordinates when the commit rewrote
// grammar.
struct BoundedCommit {
    std::int64_t write_offset = 0;
    std::string text;
    std::string preserved_raw_text;
    std::optional<morlisse::GrammarProjection> projection;
};
// `raw_word` is the word as typed before the commit; `sent` the delimiter the engine got; `synthetic` a commit
// the window made itself (the cursor left the word): it writes no trailing space.
BoundedCommit plan_bounded_commit(const morlisse::RecompositionEpisode& episode, const morlisse::EngineState& state,
                                  std::string_view raw_word, std::string_view sent, bool synthetic,
                                  const morlisse::EventResult& result);

}  // namespace ostrane
