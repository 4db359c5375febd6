// The word (or short span) the user edits in place, followed until the edit closes, and what the window teaches
// the engine when it closes; and the guard that keeps a just-accepted suggestion from being offered again. Pure
// functions over the buffer's text decoded to code points (offsets count characters); the window reads its buffer,
// calls these and makes the engine calls they describe.
//
//   std::optional<NativeEditEpisode> episode = episode_from_token(text, cursor, memory, now_ms);
//   ... the user types, the window moves the episode while episode_follows_span(*episode, span, cursor, false) ...
//   const EditClosurePlan plan = plan_edit_closure(*episode, episode_replacement(text, *episode, cursor));
//   if (plan.kind == EditClosurePlan::Kind::edit_closure) { /* engine.observe_edit_closure_replacement(...) */ }
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/core/buffer_spans.hpp"
#include "buildWindows/editor/core/engine_vocabulary.hpp"
#include "buildWindows/editor/core/window_records.hpp"

namespace ostrane {

// An edit in place, from its first key to its closing.
struct NativeEditEpisode {
    std::string original;  // the word or span before the edit, cleaned
    // The automatic correction remembered at the same span: what the user had typed before it was corrected.
    std::string source_override;
    std::int64_t source_override_ts_ms = 0;
    std::int64_t source_override_start = -1;
    std::int64_t source_override_end = -1;
    std::string source_override_provenance;
    std::int64_t start = 0;  // the episode's span; moves with the word while the episode follows it
    std::int64_t end = 0;
    std::int64_t distance_to_end = 0;  // from `end` to the logical end, when it began or last followed the word
    std::int64_t updated_ts_ms = 0;
    bool allow_span_rewrite = false;  // a selection of 2 or 3 words, learned as a span rewrite
    bool selection_mode = false;
    std::string close_reason{CLOSE_IDLE_SAME_WORD};  // EditClosureReplacementOptions::close_reason

    bool operator==(const NativeEditEpisode&) const = default;
};

// An open episode closes this long after its last change.
inline constexpr int NATIVE_EDIT_FINALIZE_DELAY_MS = 950;
// An episode whose word ends further than this before the logical end is a late re-read.
inline constexpr std::int64_t LATE_RE_READ_DISTANCE = 24;

// The episode a key about to change `selection` begins: the selection grown to the whole word when it holds no
// white space, the cleaned text holding a word character, and, when it holds white space, a short span (as
// `short_span_test` judges). Nothing otherwise. `memory` (pruned) gives the source override.
std::optional<NativeEditEpisode> episode_from_selection(std::u32string_view text, OffsetRange selection,
                                                        const std::vector<RecentAutoApply>& memory,
                                                        const std::function<bool(std::string_view)>& short_span_test,
                                                        std::int64_t now_ms);

// The episode an edit at the cursor begins: the word the cursor touches, when its cleaned form holds a word
// character.
std::optional<NativeEditEpisode> episode_from_token(std::u32string_view text, std::int64_t cursor,
                                                    const std::vector<RecentAutoApply>& memory, std::int64_t now_ms);

// Whether the episode follows the edit to `span` (the word or empty span at the cursor): a word episode, no
// selection, a non-empty span holding the cursor (ends included) and one of the episode's anchors (its start and
// its last character).
bool episode_follows_span(const NativeEditEpisode& episode, OffsetRange span, std::int64_t cursor,
                          bool has_selection);

// What stands where the episode was: for a span episode the short text from its start to the cursor, else the
// word at its start (or just before it). Empty when nothing is left.
std::string episode_replacement(std::u32string_view text, const NativeEditEpisode& episode, std::int64_t cursor);

// What the window does when an episode closes.
struct EditClosurePlan {
    enum class Kind {
        span_rewrite,    // observe_manual_span_rewrite(original, replacement)
        nothing_left,    // the word is gone: nothing learned
        edit_closure,    // observe_edit_closure_replacement(learning_source, replacement, ...)
    };
    Kind kind = Kind::nothing_left;
    std::string replacement;
    std::string learning_source;  // the source override when set, else the original
    std::string provenance;       // "user_edit" unless the remembered correction had one
    std::string close_reason;     // "idle_same_word" when the episode had none
    bool late_re_read = false;
    // A second edit-closure call with the original as source, when the first does not confirm a correction,
    // the original is not a lexicon word, and it differs from both the override and the replacement.
    bool second_try_candidate = false;
    // Negative feedback on the remembered automatic correction: the edit changed the corrected word.
    bool reedit_feedback = false;
    bool same_span = false;                  // the edit stands on the corrected word's own span
    std::optional<std::int64_t> elapsed_ms;  // since the correction, when its time is known

    bool operator==(const EditClosurePlan&) const = default;
};
EditClosurePlan plan_edit_closure(const NativeEditEpisode& episode, std::string replacement, std::int64_t now_ms);

// The last accepted inline suggestion: no suggestion is offered on its span for a while.
struct InlineAcceptGuard {
    std::int64_t start = 0;
    std::int64_t end = 0;  // start + length of `replacement`
    std::string replacement;
    std::int64_t ts_ms = 0;

    bool operator==(const InlineAcceptGuard&) const = default;
};

// The guard for `accepted` put in at `start`; nothing when the normalised text is empty.
std::optional<InlineAcceptGuard> inline_accept_guard(std::int64_t start, std::string_view accepted,
                                                     std::int64_t now_ms);
// Whether the guard still covers [span_start, span_end): young enough, its span still holding the accepted text,
// the given span non-empty and inside it. A guard that does not hold is spent (the caller forgets it).
bool inline_accept_guard_holds(const InlineAcceptGuard& guard, std::string_view text, std::int64_t span_start,
                               std::int64_t span_end, std::int64_t now_ms);

}  // namespace ostrane
