#include "buildWindows/editor/core/buffer_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

// A run of texts as the engine renders them key after key; after each change the copy holds what a fresh reading
// of the text gives, and the quotes before every offset are counted right.
TEST(BufferTextTest, EachChangeKeepsTheCopyInStepWithTheText) {
    const std::vector<std::string> texts = {
        "",
        "l",
        "l\u00e9",
        "l\u00e9t\u00e9 ",
        "L'\u00e9t\u00e9 \"chaud\" ",
        "L'\u00e9t\u00e9 \"chaud\" d\u00e9j\u00e0",
        "\u00c9t\u00e9 \"chaud\" d\u00e9j\u00e0",
        "\u00c9t\u00e8 \"chaud\" d\u00e9j\u00e0\n\"",
        "\"",
        "",
    };
    BufferTextCopy copy;
    copy.assign("");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::u32string before = copy.chars();
        const TextEdit edit = copy.change_to(text);
        EXPECT_EQ(copy.utf8(), text);
        EXPECT_EQ(copy.chars(), morlisse::utf8_decode(text));
        EXPECT_EQ(edit.chars, plan_minimal_edit(morlisse::utf8_encode(before), text));
        for (std::int64_t at = -1; at <= copy.size() + 1; ++at) {
            EXPECT_EQ(copy.quotes_before(at) % 2 == 1, cursor_inside_quotes(copy.chars(), at)) << at;
        }
    }
}

TEST(BufferTextTest, ForgettingAndAssigning) {
    BufferTextCopy copy;
    EXPECT_FALSE(copy.known());
    copy.assign("un \"mot\"");
    EXPECT_TRUE(copy.known());
    EXPECT_EQ(copy.size(), 8);
    EXPECT_EQ(copy.quotes_before(8), 2);
    copy.forget();
    EXPECT_FALSE(copy.known());
}

}  // namespace
}  // namespace ostrane
