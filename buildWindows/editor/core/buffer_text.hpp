// The window's copy of its buffer's text, in UTF-8 and decoded to characters. The window changes it with the same
// smallest edit it writes into the buffer, so a key reads the text, and the offsets its rules work with, without
// asking the toolkit for the whole text or decoding it again: only the changed stretch is decoded. Any change the
// window did not make itself (the text view's own editing) makes the copy forget, and the next reading takes the
// text from the buffer once.
//
//   BufferTextCopy copy;
//   copy.assign("le cha");
//   const TextEdit edit = copy.change_to("le chat");   // insert "t" at 6
//   copy.chars();                                      // U"le chat"
//   copy.quotes_before(7);                             // 0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "buildWindows/editor/core/composition_render.hpp"

namespace ostrane {

class BufferTextCopy {
public:
    bool known() const noexcept { return known_; }
    void forget() noexcept { known_ = false; }
    // The whole text, decoded once.
    void assign(std::string text);

    const std::string& utf8() const noexcept { return utf8_; }
    const std::u32string& chars() const noexcept { return chars_; }
    std::int64_t size() const noexcept { return static_cast<std::int64_t>(chars_.size()); }

    // The smallest edit from the text held to `target`, which the copy then holds.
    TextEdit change_to(std::string_view target);
    // Applies an edit planned from the text held to `target` (plan_text_edit over utf8()).
    void apply(const TextEdit& edit, std::string_view target);

    // Straight double quotes before the character offset (clamped): counted from the end of the text, so reading
    // it at the live end of a long text costs nothing.
    std::int64_t quotes_before(std::int64_t offset) const;

private:
    bool known_ = false;
    std::string utf8_;
    std::u32string chars_;
    std::int64_t quotes_ = 0;  // in the whole text
};

}  // namespace ostrane
