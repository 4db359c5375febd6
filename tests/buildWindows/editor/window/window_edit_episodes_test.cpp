// Editing inside the text, on the real window and the real engine: a word edited in place is followed and learned
// from when it closes (after a pause, or at once when the cursor leaves it), a selection of two words is learned
// as a span, a word typed in front of existing text is corrected within its own span at any typing pace (also
// when typed against the next word), and deleting the space between two words joins them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using test_support::click_at;
using test_support::press_key;
using test_support::pump_until;
using test_support::refreshed;
using test_support::ready_window;
using test_support::type_text;
using Probe = CamborinWindowProbe;

// The text as if it had been there before, the engine state rebuilt from it, the cursor placed at `cursor` as the
// text view places it, and the refresh that follows run.
void load_text(CamborinWindow& window, const std::string& text, int cursor) {
    Probe::set_buffer_text(window, text);
    Probe::rebuild_state_from_buffer(window);
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(cursor));
    ASSERT_TRUE(pump_until([&] { return !Probe::post_native_refresh_source(window).pending(); }));
}


bool pair_learned(CamborinWindow& window, const char* typed, const char* corrected) {
    return window.engine->use(
        [&](morlisse::RealTimeEngine& core) { return core.learned->exact_pair_active(typed, corrected); });
}

std::string status(CamborinWindow& window) { return window.status_label->get_text(); }

// The words after the edited one: far enough for edition mode, near enough for the edit to be learned.
const std::string TAIL = " dort bien ici ";

TEST(WindowEditEpisodesTest, AWordEditedInPlaceIsFollowedAndLearnedAfterAPause) {
    CamborinWindow& window = ready_window();
    load_text(window, "le cht" + TAIL, 5);
    EXPECT_TRUE(window.edit_mode);
    EXPECT_EQ(status(window), "\u00e9dition | keep | mode_edition");

    type_text(window, "a");
    EXPECT_EQ(window.buffer->get_text(), "le chat" + TAIL);
    ASSERT_TRUE(window.native_edit_episode);
    EXPECT_EQ(window.native_edit_episode->original, "cht");
    ASSERT_TRUE(refreshed(window));
    // The episode grew with the word and waits for a pause.
    ASSERT_TRUE(window.native_edit_episode);
    EXPECT_EQ((OffsetRange{window.native_edit_episode->start, window.native_edit_episode->end}), (OffsetRange{3, 7}));
    EXPECT_TRUE(Probe::native_edit_finalize_source(window).pending());
    EXPECT_FALSE(pair_learned(window, "cht", "chat"));

    ASSERT_TRUE(pump_until([&] { return !window.native_edit_episode; }, std::chrono::seconds(3)));
    EXPECT_TRUE(pair_learned(window, "cht", "chat"));
    EXPECT_EQ(status(window), "\u00e9dition | keep | edition_apprise");

}

TEST(WindowEditEpisodesTest, LeavingTheWordClosesItAtOnce) {
    CamborinWindow& window = ready_window();
    load_text(window, "le chin" + TAIL, 6);
    type_text(window, "e");
    ASSERT_TRUE(refreshed(window));
    ASSERT_TRUE(window.native_edit_episode);

    // An arrow into the next word: closed in the refresh that follows, long before the pause ends.
    press_key(window, GDK_KEY_Right);
    press_key(window, GDK_KEY_Right);
    ASSERT_TRUE(refreshed(window));
    EXPECT_FALSE(window.native_edit_episode);
    EXPECT_FALSE(Probe::native_edit_finalize_source(window).pending());
    EXPECT_TRUE(pair_learned(window, "chin", "chien"));
    EXPECT_TRUE(window.edit_mode) << "the next word is far from the end too";
    EXPECT_EQ(status(window), "\u00e9dition | keep | mode_edition");

    // A click names the way the word was left until a refresh stays on a word.
    click_at(window, 13);
    EXPECT_EQ(Probe::pending_close_reason(window), "leave_word_click");
    ASSERT_TRUE(refreshed(window));
    EXPECT_EQ(Probe::pending_close_reason(window), "idle_same_word");
}

TEST(WindowEditEpisodesTest, EditingAnAutomaticCorrectionBackCountsAgainstIt) {
    CamborinWindow& window = ready_window();
    window.engine->use([](morlisse::RealTimeEngine& core) { return core.observe_manual_replacement("amsi", "amis"); });
    // "amis" was "amsi" as typed, corrected by the engine a moment ago.
    load_text(window, "mes amis sont ici bien ", 7);
    Probe::recent_auto_applied_tokens(window) = {
        {"amsi", "amis", 4, 8, g_get_real_time() / 1000, "commit_lexical_apply", ""}};

    // "ami|s": BackSpace, then an "i" after the "s".
    press_key(window, GDK_KEY_BackSpace);
    ASSERT_TRUE(window.native_edit_episode);
    EXPECT_EQ(window.native_edit_episode->source_override, "amsi");
    ASSERT_TRUE(refreshed(window));
    press_key(window, GDK_KEY_Right);
    ASSERT_TRUE(refreshed(window));
    type_text(window, "i");
    EXPECT_EQ(window.buffer->get_text(), "mes amsi sont ici bien ");
    ASSERT_TRUE(refreshed(window));
    ASSERT_TRUE(window.native_edit_episode) << "still the same word";
    ASSERT_TRUE(pump_until([&] { return !window.native_edit_episode; }, std::chrono::seconds(3)));
    // Counted in the window's engine state (the engine unlearns the pair at the second count in one state).
    const auto counted = window.state->negative_feedback_pairs.find({"amsi", "amis"});
    ASSERT_NE(counted, window.state->negative_feedback_pairs.end());
    EXPECT_EQ(counted->second, 1);
}

TEST(WindowEditEpisodesTest, ASelectionOfTwoWordsIsLearnedAsASpanAndFourWordsAreNot) {
    CamborinWindow& window = ready_window();
    load_text(window, "ce sont les enfant de la maison et demain ", 0);
    window.buffer->select_range(window.buffer->get_iter_at_offset(8), window.buffer->get_iter_at_offset(18));
    Probe::insert_pasted_text(window, "les enfants");
    EXPECT_EQ(window.buffer->get_text(), "ce sont les enfants de la maison et demain ");
    // The cursor now stands on another span than the selection: the episode closed at once.
    EXPECT_FALSE(window.native_edit_episode);
    const auto learned = window.engine->use([](morlisse::RealTimeEngine& core) {
        const auto best = core.span_rewrites->best_for("les enfant");
        return best ? best->corrected_seq : std::string();
    });
    EXPECT_EQ(learned, "les enfants");

    window.buffer->select_range(window.buffer->get_iter_at_offset(0), window.buffer->get_iter_at_offset(19));
    press_key(window, GDK_KEY_x);
    EXPECT_FALSE(window.native_edit_episode);
}

TEST(WindowEditEpisodesTest, AWordTypedAboveTheTextIsCorrectedThereAndTheTextBelowStays) {
    CamborinWindow& window = ready_window();
    const std::string below = "\nla maison est belle ";
    load_text(window, "le chat dort\n" + below, 13);
    ASSERT_TRUE(window.edit_mode);

    type_text(window, "l");
    ASSERT_TRUE(window.recomposition_episode);
    EXPECT_EQ(window.recomposition_episode->source, "inserted_word");
    EXPECT_EQ(window.state->session_id, "gtk-main-bounded");
    EXPECT_EQ(window.state->committed_text, "le chat dort\n");
    EXPECT_TRUE(status(window).starts_with("recomposition | ")) << status(window);
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "bounded_char");
    type_text(window, "e ");
    EXPECT_EQ(window.buffer->get_text(), "le chat dort\nle " + below);
    EXPECT_FALSE(window.recomposition_episode);

    // The next word: its own episode, shown as the engine displays it, corrected when it commits.
    type_text(window, "theatr");
    // A pause: the refresh that follows keeps the episode and its engine state.
    ASSERT_TRUE(refreshed(window));
    ASSERT_TRUE(window.recomposition_episode);
    EXPECT_EQ(window.recomposition_episode->start_offset, 16);
    EXPECT_EQ(window.state->session_id, "gtk-main-bounded");
    EXPECT_EQ(window.state->raw_active, "theatr");
    type_text(window, "e");
    EXPECT_EQ(window.buffer->get_text(), "le chat dort\nle " + window.state->display_active + below);
    type_text(window, " ");
    EXPECT_EQ(window.buffer->get_text(), "le chat dort\nle th\u00e9\u00e2tre " + below);
    EXPECT_FALSE(window.recomposition_episode);
    EXPECT_EQ(Probe::cursor_offset(window), 24);
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "bounded_delimiter");
    // The engine state is rebuilt around the cursor; the raw text keeps the word as typed.
    EXPECT_EQ(window.state->session_id, "gtk-main");
    EXPECT_EQ(window.state->raw_committed_text, "le chat dort\nle theatre " + below);
    EXPECT_EQ(window.state->committed_text, window.buffer->get_text());
}

TEST(WindowEditEpisodesTest, ClickingAwayCommitsTheInsertedWordWithoutASpace) {
    CamborinWindow& window = ready_window();
    const std::string below = "\nla maison est belle ";
    load_text(window, "le chat dort\n" + below, 13);
    type_text(window, "le ce n est");
    ASSERT_TRUE(window.recomposition_episode);
    // A click on "est" below, after the word: the commit writes "n est" as "n'est", without the space.
    click_at(window, 37);
    ASSERT_TRUE(refreshed(window));
    EXPECT_FALSE(window.recomposition_episode);
    EXPECT_EQ(window.buffer->get_text(), "le chat dort\nle ce n'est" + below);
    EXPECT_EQ(Probe::cursor_offset(window), 37) << "as long as before: the cursor stays on the clicked letter";
}

// How the main loop runs between two keys: not at all (keys that arrive together), only for what is ready (keys
// sent in one burst), for 20 ms (the refresh after an edit runs after every other key), or until every refresh the
// key started has run (a person typing: the next key comes long after the 40 ms refresh, long before an edited word
// closes after its pause).
enum class Pace { together, burst, fast, person };

void between_keys(CamborinWindow& window, Pace pace) {
    switch (pace) {
        case Pace::together:
            break;
        case Pace::burst:
            test_support::pump_pending();
            break;
        case Pace::fast:
            test_support::pump_for(std::chrono::milliseconds(20));
            break;
        case Pace::person:
            ASSERT_TRUE(refreshed(window));
            test_support::pump_pending();
            break;
    }
}

const char* pace_name(Pace pace) {
    switch (pace) {
        case Pace::together: return "all together";
        case Pace::burst: return "in one burst";
        case Pace::fast: return "20 ms apart";
        case Pace::person: return "at a person's pace";
    }
    return "?";
}

// The keys of typed text, one per character.
std::vector<guint> keys_of(std::string_view text) {
    std::vector<guint> keys;
    for (const char32_t c : morlisse::utf8_decode(text)) keys.push_back(test_support::keyval_for_char(c));
    return keys;
}

std::vector<guint> operator+(std::vector<guint> keys, const std::vector<guint>& more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

TEST(WindowEditEpisodesTest, AWordTypedInFrontOfTheTextIsCorrectedAtAnyPace) {
    struct Row {
        const char* what;
        std::string first;       // typed at the end first, then left to settle
        std::vector<guint> keys;  // then these, one at a time
        std::string after;       // the text after the new word, which no key may rewrite
        std::string expected;
    };
    const std::vector<guint> right8(8, GDK_KEY_Right);
    const std::vector<Row> rows = {
        {"at the start of the text", "le chat dort ", std::vector<guint>{GDK_KEY_Home} + keys_of("cest "),
         "le chat dort ", "c'est le chat dort "},
        {"after a space", "le chat dort ", std::vector<guint>{GDK_KEY_Home} + right8 + keys_of("cest "), "dort ",
         "le chat c'est dort "},
        {"at the start of a line", "bonjour.\nle chat dort ", std::vector<guint>{GDK_KEY_Home} + keys_of("cest "),
         "le chat dort ", "bonjour.\nc'est le chat dort "},
        {"merged into the word before it", "est grand ", std::vector<guint>{GDK_KEY_Home} + keys_of("l arbre "),
         "est grand ", "l'arbre est grand "},
    };
    for (const Pace pace : {Pace::person, Pace::fast, Pace::burst, Pace::together}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", " + pace_name(pace));
            CamborinWindow& window = ready_window();
            type_text(window, row.first);
            ASSERT_TRUE(refreshed(window));
            ASSERT_EQ(window.buffer->get_text().raw(), row.first);
            for (const guint key : row.keys) {
                press_key(window, key);
                ASSERT_TRUE(window.buffer->get_text().raw().ends_with(row.after)) << window.buffer->get_text();
                between_keys(window, pace);
            }
            EXPECT_EQ(window.buffer->get_text().raw(), row.expected);
            EXPECT_FALSE(window.recomposition_episode);
            EXPECT_EQ(window.undo_history.undo_stack.back().reason, "bounded_delimiter")
                << "committed by the engine on the word's own state";
        }
    }
}

TEST(WindowEditEpisodesTest, ALetterTypedAgainstTheNextWordStaysTheNewWordUntilTheCursorLeavesIt) {
    CamborinWindow& window = ready_window();
    load_text(window, "le chat" + TAIL, 3);
    // A key left to the text view, which types nothing for it: the rebuild it asked for waits for the next refresh.
    press_key(window, GDK_KEY_AudioPlay);
    type_text(window, "x");
    EXPECT_EQ(window.buffer->get_text(), "le xchat" + TAIL);
    ASSERT_TRUE(refreshed(window));
    ASSERT_TRUE(window.recomposition_episode) << "the refresh leaves the new word to its own state";
    EXPECT_EQ(window.state->session_id, "gtk-main-bounded");
    EXPECT_TRUE(window.edit_mode);
    type_text(window, "y");
    EXPECT_EQ(window.buffer->get_text(), "le xychat" + TAIL) << "shown as typed against the next word";
    ASSERT_TRUE(refreshed(window));
    ASSERT_TRUE(window.recomposition_episode);
    EXPECT_EQ(window.state->session_id, "gtk-main-bounded");
    EXPECT_EQ(window.state->raw_active, "xy");
    EXPECT_FALSE(window.native_edit_episode);

    // An arrow out of it: the two read as one word, left as typed and edited in place from then on.
    press_key(window, GDK_KEY_Right);
    ASSERT_TRUE(refreshed(window));
    EXPECT_FALSE(window.recomposition_episode);
    EXPECT_EQ(window.buffer->get_text(), "le xychat" + TAIL);
    EXPECT_TRUE(window.edit_mode);
    EXPECT_EQ(window.state->session_id, "gtk-main");
    type_text(window, "z");
    EXPECT_EQ(window.buffer->get_text(), "le xyczhat" + TAIL);
    ASSERT_TRUE(window.native_edit_episode);
    EXPECT_EQ(window.native_edit_episode->original, "xychat");
}

TEST(WindowEditEpisodesTest, KeysAroundANewWordGiveTheSameTextAllTogetherAsAfterPauses) {
    struct Case {
        const char* what;
        std::vector<guint> keys;
        std::string expected;
    };
    // "le |chat dort bien ici ": a new word typed against "chat".
    const std::vector<Case> cases = {
        {"a letter right after BackSpace", keys_of("cesr") + std::vector<guint>{GDK_KEY_BackSpace} + keys_of("t "),
         "le cest chat" + TAIL},
        {"a letter right after leaving the word",
         keys_of("ab") + std::vector<guint>{GDK_KEY_Right} + keys_of("u"), "le abcuhat" + TAIL},
    };
    for (const Case& c : cases) {
        for (const Pace pace : {Pace::person, Pace::together}) {
            SCOPED_TRACE(std::string(c.what) + ", " + pace_name(pace));
            CamborinWindow& window = ready_window();
            load_text(window, "le chat" + TAIL, 3);
            for (const guint key : c.keys) {
                press_key(window, key);
                between_keys(window, pace);
            }
            EXPECT_EQ(window.buffer->get_text().raw(), c.expected);
        }
    }
}

TEST(WindowEditEpisodesTest, DeletingTheSpaceBetweenTwoWordsJoinsThem) {
    CamborinWindow& window = ready_window();
    load_text(window, "et pour quoi faire" + TAIL, 8);
    press_key(window, GDK_KEY_BackSpace);
    // Before the refresh: the episode is open and in the undo step, no edit episode began.
    ASSERT_TRUE(window.recomposition_episode);
    EXPECT_EQ(window.recomposition_episode->source, "deleted_space");
    EXPECT_FALSE(window.native_edit_episode);
    ASSERT_TRUE(window.undo_history.undo_stack.back().recomposition_episode);
    EXPECT_EQ(window.buffer->get_text(), "et pourquoi faire" + TAIL);
    ASSERT_TRUE(refreshed(window));
    EXPECT_FALSE(window.recomposition_episode);
    EXPECT_TRUE(window.edit_mode);

    // Next to punctuation: nothing opens.
    load_text(window, "et pour, quoi faire" + TAIL, 9);
    press_key(window, GDK_KEY_BackSpace);
    EXPECT_FALSE(window.recomposition_episode);
}

TEST(WindowEditEpisodesTest, AnAcceptedSuggestionDropsTheEpisodeAndGuardsItsSpan) {
    CamborinWindow& window = ready_window();
    load_text(window, "le jor" + TAIL, 5);
    type_text(window, "u");
    ASSERT_TRUE(window.native_edit_episode);
    Probe::consume_inline_accept_state(window);
    EXPECT_FALSE(window.native_edit_episode);
    EXPECT_FALSE(Probe::native_edit_finalize_source(window).pending());
    Probe::remember_recent_inline_accept(window, 3, "jour");
    EXPECT_TRUE(Probe::recent_inline_accept_guard_matches(window, 3, 7));
    EXPECT_FALSE(Probe::recent_inline_accept_guard_matches(window, 3, 8));
    EXPECT_FALSE(Probe::recent_inline_accept_guard_matches(window, 3, 7)) << "a guard that failed is spent";
    test_support::pump_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(pair_learned(window, "jor", "jour"));
}

}  // namespace
}  // namespace ostrane
