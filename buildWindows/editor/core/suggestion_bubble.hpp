// The suggestion bubble's behaviour: showing a record, hiding it at once or after a delay (fading), the passive
// refresh after each engine result or cursor move, the menu that Tab opens, rotation by the wheel and the arrows,
// and taking the bubble over by a click. The bubble's state lives in the window's fields; this controller runs its
// transitions over them and draws through a BubbleView, so the same rules run in the window and in tests.
//
//   SuggestionBubble bubble(fields, view, hide_timer, [&] { finish_hide(); }, clock);
//   bubble.refresh(request);        // shows, holds, fades or hides after the word at the cursor
//   bubble.rotate(+1);              // the next candidate
//   bubble.hide(/*soft=*/true);     // fades out after SUGGESTION_HIDE_DELAY_MS unless shown again meanwhile
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "buildWindows/editor/core/inline_suggestion.hpp"
#include "buildWindows/editor/core/one_shot_timer.hpp"
#include "buildWindows/editor/core/suggestion_candidates.hpp"
#include "buildWindows/editor/core/window_records.hpp"

namespace ostrane {

// Draws the bubble.
class BubbleView {
public:
    virtual ~BubbleView() = default;
    // Writes the labels and reveals the bubble; `top1` marks a selection on the first candidate.
    virtual void show_bubble(const std::string& markup, const std::string& hint, const std::string& tooltip,
                             bool top1) = 0;
    virtual void hide_bubble() = 0;
};

// The window's fields the bubble runs on.
struct BubbleFields {
    std::optional<InlineSuggestion>& record;
    bool& visible;
    bool& arrow_mode_active;
    std::optional<std::string>& dismissed_token;
    const std::int64_t& last_navigation_ts_ms;
};

// What the passive refresh reads of the window, asked in this order and only as far as needed.
struct PassiveRefreshRequest {
    bool inside_quotes = false;
    bool selection_blocks_menu = false;  // text is selected and that selection allows no menu
    bool edit_mode = false;
    // The word the bubble is about: in edition the span the suggestion works on, in composition the word at the
    // cursor.
    std::function<morlisse::SelectionSpan()> span;
    // The guard on a suggestion just accepted covers the span.
    std::function<bool(const morlisse::SelectionSpan&)> accept_guard_matches;
    // In edition a fresh analysis of the word, in composition the state's last decision.
    std::function<std::optional<morlisse::Decision>(const std::string& word)> decision;
    // The engine (null: none) and the collectors.
    SuggestionServices* services = nullptr;
    const CandidateCollector* collector = nullptr;
};

// What the menu reads of the window.
struct MenuRequest {
    bool explicit_request = true;  // Tab; false for the passive menus after a pointer release or Ctrl+arrow
    bool inside_quotes = false;
    bool selection_blocks_menu = false;
    bool edit_mode = false;
    std::function<morlisse::SelectionSpan()> span;  // the span the suggestion works on
    std::function<bool(const morlisse::SelectionSpan&)> accept_guard_matches;
    // The newest remembered commit of exactly this span and word, if any.
    std::function<std::optional<CommitDiagnosticsEntry>(const morlisse::SelectionSpan&)> historical_commit;
    SuggestionServices* services = nullptr;  // null: no engine, the menu hides the bubble
    const CandidateCollector* collector = nullptr;
};

class SuggestionBubble {
public:
    using Clock = std::function<std::int64_t()>;

    // `on_hide_delay` runs when a soft hide's delay has passed; it calls finish_hide on the window's bubble.
    SuggestionBubble(BubbleFields fields, BubbleView& view, OneShotTimer& hide_timer,
                     std::function<void()> on_hide_delay, Clock clock)
        : fields_(fields), view_(view), hide_timer_(hide_timer), on_hide_delay_(std::move(on_hide_delay)),
          clock_(std::move(clock)) {}

    // Draws `text` (with the record's hint and tooltip), cancels a pending fade and reveals the bubble.
    void show(const std::string& text);
    // Soft while visible: fade out after SUGGESTION_HIDE_DELAY_MS (a pending fade is left as it is). Otherwise at
    // once: the record goes, arrow mode goes off.
    void hide(bool soft = false);
    // End of a fade.
    void finish_hide();

    void refresh(const PassiveRefreshRequest& request);
    void open_menu(const MenuRequest& request);

    // The next (+1) or previous (-1) candidate; nothing with fewer than 2.
    void rotate(int step);
    bool arrow_capture_ready() const;
    // A wheel turn over the bubble (step +1 down, -1 up, 0 none): rotates and takes the bubble over; false when
    // nothing is shown or there is no step.
    bool wheel(int step);
    // A click on the bubble: arrow mode on, the record explicit and ready for the arrows at once; false when the
    // bubble is not visible. A click does not accept.
    bool take_over();

    // The selected candidate while a record is visible (the status line shows it).
    std::optional<std::string> visible_suggestion() const;

private:
    const InlineSuggestion* record() const { return fields_.record ? &*fields_.record : nullptr; }

    BubbleFields fields_;
    BubbleView& view_;
    OneShotTimer& hide_timer_;
    std::function<void()> on_hide_delay_;
    Clock clock_;
};

}  // namespace ostrane
