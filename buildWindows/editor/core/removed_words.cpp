/*
 * Finds the words a rewrite dropped, keeps a capped list of them and works out the blanks and
 * panel labels for putting them back. The edit variant narrows both texts to the changed stretch
 * and hands it to the full comparison, so both share the same matching by normalized key. Words
 * found this way enter RemovedWords through push, which cleans them first.
 */
#include "buildWindows/editor/core/removed_words.hpp"

#include <algorithm>
#include <unordered_map>

#include "morlisse/base/utf8.hpp"
#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

std::vector<std::string> removed_words_between(std::string_view before, std::string_view after) {
    const std::vector<std::string> old_words = morlisse::extract_tokens(before);
    const std::vector<std::string> new_words = morlisse::extract_tokens(after);
    std::vector<std::string> removed;
    // One word replaced by another is therefore not reported: "le chat" to "le chien" has two
    // words on both sides.
    if (new_words.size() >= old_words.size()) return removed;
    std::unordered_map<std::string, std::int64_t> remaining;
    for (const auto& word : new_words) {
        std::string key = morlisse::normalized_token(word);
        if (!key.empty()) ++remaining[std::move(key)];
    }
    // Each old word uses up one matching new word, and what finds none left is removed. From "le
    // chat le" to "le chat", the first "le" takes the only one, so the last is reported, in its
    // original spelling.
    for (const auto& word : old_words) {
        const std::string key = morlisse::normalized_token(word);
        if (key.empty()) continue;
        const auto found = remaining.find(key);
        if (found != remaining.end() && found->second > 0) {
            --found->second;
        } else {
            removed.push_back(word);
        }
    }
    return removed;
}

namespace {

// A byte that ends a word whatever surrounds it: an ASCII character that is no word character.
bool word_break(char byte) {
    // The cast matters where char is signed. Bytes of a multi-byte character are 0x80 or more and
    // never count as a break, so a stretch is not cut inside one.
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x80 && !morlisse::is_word_codepoint(value);
}

}  // namespace

std::vector<std::string> removed_words_in_edit(std::string_view before, std::string_view after,
                                               const TextEdit& edit) {
    if (edit.chars.unchanged) return {};
    // The prefix is shared, so walking back through the old text finds the right start for both.
    std::size_t start = std::min(edit.byte_prefix, std::min(before.size(), after.size()));
    while (start > 0 && !word_break(before[start - 1])) --start;
    std::size_t old_end = std::clamp(edit.byte_old_end, start, before.size());
    std::size_t new_end = std::clamp(edit.byte_new_end, start, after.size());
    // The tail from here on is the same in both texts.
    while (old_end < before.size() && !word_break(before[old_end])) {
        // Both ends advance together since the tails are equal; moving one alone would make the
        // stretches end at different places.
        ++old_end;
        ++new_end;
    }
    return removed_words_between(before.substr(start, old_end - start), after.substr(start, new_end - start));
}

bool RemovedWords::push(std::string_view word) {
    std::string clean = morlisse::safe_token_clean(word);
    if (clean.empty()) return false;
    words_.push_back(std::move(clean));
    if (words_.size() > REMOVED_TOKENS_LIMIT) {
        // Drops the oldest entries. The whole excess goes at once because the constructor accepts
        // a list of any length.
        words_.erase(words_.begin(), words_.begin() + static_cast<std::ptrdiff_t>(words_.size() - REMOVED_TOKENS_LIMIT));
    }
    return true;
}

bool RemovedWords::remove_first(std::string_view word) {
    const auto found = std::find(words_.begin(), words_.end(), word);
    if (found == words_.end()) return false;
    words_.erase(found);
    return true;
}

RestorePadding restore_padding(std::string_view text, std::int64_t cursor) {
    const std::u32string chars = morlisse::utf8_decode(text);
    const auto length = static_cast<std::int64_t>(chars.size());
    // For "le chat", cursor 2 gives a blank before and none after, as the existing space serves;
    // cursor 7 gives both.
    const std::int64_t at = std::clamp<std::int64_t>(cursor, 0, length);
    RestorePadding pad;
    if (at > 0 && !morlisse::is_white_space(chars[static_cast<std::size_t>(at - 1)])) pad.prefix = " ";
    if (at >= length || !morlisse::is_white_space(chars[static_cast<std::size_t>(at)])) pad.suffix = " ";
    return pad;
}

RemovedPanelView removed_panel_view(std::size_t count, bool expanded) {
    RemovedPanelView view;
    // A zero count overrides a request to expand.
    view.expanded = count > 0 && expanded;
    view.count_label = std::to_string(count);
    view.toggle_label = view.expanded ? "Enrouler" : "Dérouler";
    view.footer_label = count > 0 ? "Retirés " + std::to_string(count) : "Retirés";
    view.footer_tooltip = "Mots retirés par votre Ostrane lors de son assistance correcteur de frappe.";
    if (count > 0) view.footer_tooltip += " " + std::to_string(count) + " élément(s) récupérable(s).";
    view.footer_active = count > 0;
    view.clear_sensitive = count > 0;
    view.details_visible = view.expanded;
    view.revealed = view.expanded;
    return view;
}

}  // namespace ostrane
