#include "buildWindows/editor/core/pipeline_feed.hpp"

#include <gtest/gtest.h>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using Tag = SequenceOpcode::Tag;

std::string flags_text(const std::vector<bool>& flags) {
    std::string out;
    for (const bool f : flags) out += f ? '1' : '0';
    return out;
}

TEST(PipelineFeedTest, SequenceMatcherBlocksAndOpcodes) {
    // Blocks and opcodes as the longest-matching-blocks rule gives them.
    EXPECT_EQ(matching_blocks(U"abxcd", U"abcd"),
              (std::vector<MatchingBlock>{{0, 0, 2}, {3, 2, 2}, {5, 4, 0}}));
    EXPECT_EQ(sequence_opcodes(U"qabxcd", U"abycdf"),
              (std::vector<SequenceOpcode>{{Tag::remove, 0, 1, 0, 0},
                                           {Tag::equal, 1, 3, 0, 2},
                                           {Tag::replace, 3, 4, 2, 3},
                                           {Tag::equal, 4, 6, 3, 5},
                                           {Tag::insert, 6, 6, 5, 6}}));
    // The leftmost of equal longest blocks wins; adjacent blocks are joined.
    EXPECT_EQ(matching_blocks(U"abab", U"ab"), (std::vector<MatchingBlock>{{0, 0, 2}, {4, 2, 0}}));
    EXPECT_EQ(sequence_opcodes(U"", U""), std::vector<SequenceOpcode>{});
    EXPECT_EQ(sequence_opcodes(U"", U"ab"), (std::vector<SequenceOpcode>{{Tag::insert, 0, 0, 0, 2}}));
    // In a second sequence of 200 or more, an element seen more than |b| / 100 + 1 times starts no match (a
    // match may still grow over it).
    const std::u32string b = U"ab" + std::u32string(200, U'x') + U"ab";
    EXPECT_EQ(matching_blocks(U"zxxab", b), (std::vector<MatchingBlock>{{3, 0, 2}, {5, 204, 0}}));
    EXPECT_EQ(matching_blocks(U"x", std::u32string(200, U'x')), (std::vector<MatchingBlock>{{0, 0, 1}, {1, 200, 0}}));
}

TEST(PipelineFeedTest, MarksTheCharactersACorrectionChanged) {
    struct Case {
        const char* raw;
        const char* typed;
        const char* replacement;
        const char* flags;
    };
    const std::vector<Case> cases = {
        {"bonjuor", "bonjuor", "bonjour", "0000110"},
        {"chat", "chat", "chats", "0001"},
        {"ecole", "ecole", "école", "10000"},
        {"jai", "jai", "j'ai", "010"},
        {"é jai ", "jai", "j’ai", "000100"},      // offsets in characters, not bytes
        {"mot mot", "mot", "mots", "0000001"},    // only the last occurrence
        {"abc", "abc", "", "111"},                // no replacement: the whole occurrence
        {"abc", "abc", "abc", "111"},             // nothing differs: the whole occurrence
        {"abc", "xyz", "xz", "000"},              // not in the raw text: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " -> " + c.replacement);
        PipelineFeed feed;
        feed.append_text(c.raw);
        feed.mark_recent(c.typed, c.replacement);
        EXPECT_EQ(flags_text(feed.changed_flags()), c.flags);
    }
}

TEST(PipelineFeedTest, RawTextKeyTraceAndErase) {
    PipelineFeed feed;
    EXPECT_EQ(feed.key_stream_text(), "touches: -");
    EXPECT_EQ(feed.raw_text_or("texte de l'éditeur"), "texte de l'éditeur");
    feed.mark_recent("x", "y");  // nothing typed yet: no flag, no failure
    feed.append_text("");
    EXPECT_TRUE(feed.changed_flags().empty());

    feed.append_text("çà\n");
    EXPECT_EQ(feed.changed_flags().size(), 3u);
    EXPECT_EQ(feed.raw_text_or("autre"), "çà\n");
    // Later text goes after it; the flags already set stay.
    feed.mark_recent("çà", "ca");
    feed.append_text("b");
    EXPECT_EQ(feed.raw_text(), "çà\nb");
    EXPECT_EQ(flags_text(feed.changed_flags()), "1100");
    feed.record_key("");
    for (int i = 1; i <= 141; ++i) feed.record_key(std::to_string(i));
    EXPECT_EQ(feed.key_stream().size(), 140u);
    EXPECT_EQ(feed.key_stream().front(), "2");
    EXPECT_EQ(feed.key_stream_text().substr(0, 14), "touches: 2 3 4");

    feed.clear_raw();
    EXPECT_EQ(feed.raw_text_or("après"), "après");
    EXPECT_TRUE(feed.changed_flags().empty());
    EXPECT_EQ(feed.key_stream().size(), 140u);

    EXPECT_EQ(preview_token_for_char(U' '), "␠");
    EXPECT_EQ(preview_token_for_char(U'\n'), "↵");
    EXPECT_EQ(preview_token_for_char(U'\t'), "⇥");
    EXPECT_EQ(preview_token_for_char(U'é'), "é");
}

TEST(PipelineFeedTest, MaskedRunsPadAndCutTheMask) {
    using Runs = std::vector<MaskedRun>;
    EXPECT_EQ(masked_runs("", {true}), Runs{});
    EXPECT_EQ(masked_runs("éaxb", {false, false, true}),
              (Runs{{"éa", false}, {"x", true}, {"b", false}}));                 // shorter mask: padded
    EXPECT_EQ(masked_runs("ab", {true, true, false, true}), (Runs{{"ab", true}}));  // longer mask: cut
}

TEST(PipelineFeedTest, FollowsTheEndWithin32Pixels) {
    EXPECT_TRUE(should_follow_end(300, 300, 0));    // content fits
    EXPECT_TRUE(should_follow_end(301, 300, 0));
    EXPECT_TRUE(should_follow_end(1000, 300, 668));
    EXPECT_FALSE(should_follow_end(1000, 300, 667));
    EXPECT_TRUE(should_follow_end(1000, 300, 700));
}

}  // namespace
}  // namespace ostrane
