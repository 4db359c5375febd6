/*
 * Checks a bounded list of past commit results and the lookup that reads it. Results enter only if
 * their diagnostics say the commit was evaluated, and the oldest leave once 200 are held. A lookup
 * answers only while the text at the span still reads the word that was committed, so an old
 * diagnosis isn't shown for a changed word.
 */
#include "buildWindows/editor/core/commit_memory.hpp"

#include <gtest/gtest.h>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

// Builds a result that the memory accepts as it stands. The span and the token travel in the
// diagnostics JSON, so the key names here must match those the memory reads.
morlisse::EventResult commit(std::int64_t start, std::int64_t end, const std::string& token,
                             morlisse::DecisionReason reason = morlisse::CommitReason::keep) {
    morlisse::EventResult result;
    result.action = morlisse::DecisionAction::keep;
    result.reason = reason;
    result.confidence = 0.5;
    result.diagnostics = morlisse::Json{{"commit_evaluated", true},
                                        {"commit_text_start", start},
                                        {"commit_text_end", end},
                                        {"committed_token", token}};
    return result;
}

TEST(CommitMemoryTest, KeepsOnlyEvaluatedCommits) {
    std::vector<CommitDiagnosticsEntry> memory;
    // This result carries no diagnostics, as for a key typed inside a word.
    morlisse::EventResult typing;
    typing.action = morlisse::DecisionAction::keep;
    typing.reason = morlisse::AnalysisReason::keep;
    remember_commit_diagnostics(memory, typing);
    morlisse::EventResult not_evaluated = commit(0, 4, "chat");
    // The flag decides, even when the span, the token and a commit reason are all present.
    not_evaluated.diagnostics["commit_evaluated"] = false;
    remember_commit_diagnostics(memory, not_evaluated);
    EXPECT_TRUE(memory.empty());

    morlisse::EventResult partial;
    partial.action = morlisse::DecisionAction::apply;
    partial.reason = morlisse::CommitReason::apply;
    // An evaluated commit without span or token is still kept, with -1 for both offsets and an
    // empty token. Such an entry can't answer a lookup, since a negative left offset is refused.
    partial.diagnostics = morlisse::Json{{"commit_evaluated", true}};
    remember_commit_diagnostics(memory, partial);
    ASSERT_EQ(memory.size(), 1U);
    EXPECT_EQ(memory[0].start, -1);
    EXPECT_EQ(memory[0].end, -1);
    EXPECT_EQ(memory[0].token, "");
    EXPECT_EQ(morlisse::action_text(memory[0].action), "apply");
    EXPECT_EQ(memory[0].diagnostics, partial.diagnostics);
}

TEST(CommitMemoryTest, The201stCommitDropsTheOldest) {
    std::vector<CommitDiagnosticsEntry> memory;
    // Starts run from 0 to 200; the 201st entry pushes out the one starting at 0, leaving 1 at the
    // front and 200 at the back.
    for (int n = 0; n < 201; ++n) remember_commit_diagnostics(memory, commit(n, n + 1, "a"));
    ASSERT_EQ(memory.size(), 200U);
    EXPECT_EQ(memory.front().start, 1);
    EXPECT_EQ(memory.back().start, 200);
}

TEST(CommitMemoryTest, HistoryOfASpanThatStillReadsTheSameWord) {
    std::vector<CommitDiagnosticsEntry> memory;
    // Two entries share the span 3-7, so the lookup has to choose between them.
    remember_commit_diagnostics(memory, commit(3, 7, "chat", morlisse::CommitReason::keep));
    remember_commit_diagnostics(memory, commit(3, 7, "Chat", morlisse::CommitReason::apply));
    remember_commit_diagnostics(memory, commit(8, 12, "noir"));
    const std::u32string text = morlisse::utf8_decode("le chat noir");
    const auto found = historical_commit_diagnostics(memory, text, 3, 7, "chat");
    ASSERT_TRUE(found);
    EXPECT_EQ(morlisse::reason_text(found->reason), "commit_apply");  // the newest, surfaces compared without case
    struct Miss {
        const char* what;
        std::int64_t left;
        std::int64_t right;
        const char* token;
    };
    // Each case breaks one condition. The text has 12 code points, so 13 is out of range; "le"
    // does stand at 0-2, but no commit was stored for it.
    const std::vector<Miss> misses = {
        {"other token", 3, 7, "chats"},
        {"accents count", 8, 12, "no\u00efr"},
        {"negative left", -1, 7, "chat"},
        {"beyond the text", 8, 13, "noir"},
        {"empty span", 3, 3, "chat"},
        {"no entry there", 0, 2, "le"},
    };
    for (const Miss& miss : misses) {
        SCOPED_TRACE(miss.what);
        EXPECT_FALSE(historical_commit_diagnostics(memory, text, miss.left, miss.right, miss.token));
    }
    // The word at the span was changed since: no history.
    EXPECT_FALSE(historical_commit_diagnostics(memory, morlisse::utf8_decode("le chien noir"), 3, 7, "chat"));
}

}  // namespace
}  // namespace ostrane
