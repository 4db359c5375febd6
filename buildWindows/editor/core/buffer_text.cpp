/*
 * Holds one text as UTF-8 bytes and as code points, with a running count of its straight quotes,
 * and moves all three together. A full load sets them afresh, while a change is planned against
 * the held bytes and spliced into both forms. An edit's offsets fit only the text it was planned
 * from, so it must be applied before the copy changes again.
 */
#include "buildWindows/editor/core/buffer_text.hpp"

#include <algorithm>

#include "morlisse/base/utf8.hpp"

namespace ostrane {

namespace {

std::int64_t quotes_in(std::u32string_view chars) {
    return static_cast<std::int64_t>(std::count(chars.begin(), chars.end(), U'"'));
}

}  // namespace

void BufferTextCopy::assign(std::string text) {
    utf8_ = std::move(text);
    chars_ = morlisse::utf8_decode(utf8_);
    quotes_ = quotes_in(chars_);
    known_ = true;
}

TextEdit BufferTextCopy::change_to(std::string_view target) {
    const TextEdit edit = plan_text_edit(utf8_, target, size());
    apply(edit, target);
    return edit;
}

void BufferTextCopy::apply(const TextEdit& edit, std::string_view target) {
    if (edit.chars.unchanged) return;
    const auto prefix = static_cast<std::size_t>(edit.chars.prefix);
    const auto removed = static_cast<std::size_t>(edit.chars.old_end - edit.chars.prefix);
    const std::u32string inserted = morlisse::utf8_decode(
        target.substr(edit.byte_prefix, edit.byte_new_end - edit.byte_prefix));
    // Must run before the replace below, while chars_ still holds the removed stretch.
    quotes_ += quotes_in(inserted) - quotes_in(std::u32string_view(chars_).substr(prefix, removed));
    chars_.replace(prefix, removed, inserted);
    utf8_.replace(edit.byte_prefix, edit.byte_old_end - edit.byte_prefix,
                  target.substr(edit.byte_prefix, edit.byte_new_end - edit.byte_prefix));
}

std::int64_t BufferTextCopy::quotes_before(std::int64_t offset) const {
    const std::int64_t at = std::clamp<std::int64_t>(offset, 0, size());
    // With 3 quotes in all and 1 from the offset on, 2 stand before it.
    return quotes_ - quotes_in(std::u32string_view(chars_).substr(static_cast<std::size_t>(at)));
}

}  // namespace ostrane
