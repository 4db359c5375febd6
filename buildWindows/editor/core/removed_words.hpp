// The words that a rewrite took out of the text, kept so the user can put them back: which words a change removed,
// the list of the last 24, where blanks go around a restored word, and what the panel shows.
//
//   RemovedWords removed;
//   for (const auto& word : removed_words_between("le chat le", "le chat")) removed.push(word);   // "le"
//   const RestorePadding pad = restore_padding(text, cursor);   // insert pad.prefix + word + pad.suffix
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/composition_render.hpp"

namespace ostrane {

inline constexpr std::size_t REMOVED_TOKENS_LIMIT = 24;

// The words of `before` that `after` no longer holds, in text order, compared by their normalized keys as a
// multiset; nothing when `after` has as many words as `before` or more.
std::vector<std::string> removed_words_between(std::string_view before, std::string_view after);
// The same for a change the window makes to its text, read only around the change: the stretch both texts share on
// either side is left out, once widened to the nearest character that is no part of a word (ASCII) so that no word
// is cut. Among words of the same key, the one named removed may be an earlier one than the whole comparison names.
std::vector<std::string> removed_words_in_edit(std::string_view before, std::string_view after,
                                               const TextEdit& edit);

class RemovedWords {
public:
    RemovedWords() = default;
    explicit RemovedWords(std::vector<std::string> words) : words_(std::move(words)) {}

    // Cleans the word and appends it, keeping the last 24; an empty word is ignored. True when appended.
    bool push(std::string_view word);
    // Removes the first entry equal to `word`; true when there was one.
    bool remove_first(std::string_view word);
    void clear() { words_.clear(); }

    const std::vector<std::string>& words() const { return words_; }
    std::size_t size() const { return words_.size(); }
    bool empty() const { return words_.empty(); }

private:
    std::vector<std::string> words_;
};

// Blanks around a word put back at `cursor` (a character offset into `text`): none at the start of the text or
// after white space, else one before; none before white space, else one after (also at the end).
struct RestorePadding {
    std::string prefix;
    std::string suffix;
};
RestorePadding restore_padding(std::string_view text, std::int64_t cursor);

// What the removed-words panel shows for `count` words; an empty list is always collapsed.
struct RemovedPanelView {
    bool expanded = false;
    std::string count_label;
    std::string toggle_label;     // "Enrouler" / "Dérouler"
    std::string footer_label;     // "Retirés {n}" / "Retirés"
    std::string footer_tooltip;
    bool footer_active = false;   // style class "active"
    bool clear_sensitive = false;
    bool details_visible = false;  // title, count and clear button
    bool revealed = false;         // both revealers
};
RemovedPanelView removed_panel_view(std::size_t count, bool expanded);

}  // namespace ostrane
