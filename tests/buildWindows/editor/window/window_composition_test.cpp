// Typing at the end of the text: every key goes to the real engine (over the fixture word list) and the buffer
// shows its rendering, changed by the smallest edit; the status line, the commit memory, dead keys, the keys that
// mean nothing in composition, and the erase button; a word typed in pieces (an address, a word with œ) ends as typed
// and undo and redo lose nothing of it; a word fixed at a full stop stays fixed when the next sentence follows with no
// space; a word is corrected at its space however long the user paused before it; keys typed just before the end keep
// what follows the cursor, and Delete there takes one character; a correction the user rejects twice is unlearned and
// stays so. Screenshots of the window after typing are kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "buildWindows/editor/window/panel_test_support.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/text/text.hpp"
#include "support/data_dir_sandbox.hpp"
#include "support/engine_probe.hpp"
#include "support/lexicon_fixture.hpp"

namespace ostrane {
namespace {

using test_support::press_key;
using test_support::pump_for;
using test_support::pump_pending;
using test_support::ready_window;
using test_support::type_text;

// What the engine alone makes of the text typed one key at a time (the same word list, a fresh folder).
std::string typed_headless(const std::string& typed) {
    const auto folder = morlisse::test_support::fixture_temp_folder();
    const morlisse::EngineConfig config = morlisse::test_support::fixture_config(folder);
    morlisse::QdrantSettings hints;
    hints.enabled = false;
    morlisse::RealTimeEngine engine({.config = config,
                                     .lexicon = morlisse::LexiconStore::build(config, morlisse::test_support::fixture_word_list()),
                                     .qdrant = std::make_shared<morlisse::QdrantRuntime>(hints)});
    morlisse::EngineState state = engine.new_state("gtk-main");
    morlisse::EventResult last;
    for (const char32_t c : morlisse::utf8_decode(typed)) {
        const std::string value = morlisse::utf8_encode(std::u32string(1, c));
        last = engine.process_event(state, morlisse::is_word_char(value) ? "char" : "delimiter", {.value = value});
    }
    return last.rendered_text;
}

// Counts the window's insertions and deletions of buffer text.
struct BufferEdits {
    explicit BufferEdits(CamborinWindow& window) {
        // Before the buffer's own handlers, while the range still holds the text.
        inserted = window.buffer->signal_insert().connect(
            [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) { insertions.push_back(text); },
            false);
        erased = window.buffer->signal_erase().connect(
            [this](const Gtk::TextBuffer::iterator& from, const Gtk::TextBuffer::iterator& to) {
                deletions.push_back(to.get_offset() - from.get_offset());
            },
            false);
    }
    ~BufferEdits() {
        inserted.disconnect();
        erased.disconnect();
    }
    std::vector<Glib::ustring> insertions;
    std::vector<int> deletions;
    sigc::connection inserted;
    sigc::connection erased;
};

TEST(WindowCompositionTest, AFrenchSentenceWithTyposIsCorrectedAsItIsTyped) {
    CamborinWindow& window = ready_window();
    const std::string typed = "les enfants aiment le theatre, ce n est pas une idee de mon frere. ";
    type_text(window, typed);
    const std::string shown = window.buffer->get_text();
    EXPECT_EQ(shown, typed_headless(typed));
    EXPECT_EQ(shown, "les enfants aiment le th\u00e9\u00e2tre, ce n'est pas une id\u00e9e de mon frere. ");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), static_cast<std::int64_t>(morlisse::utf8_length(shown)));
    // An engine result: its action, reason and latency.
    const std::string status = window.status_label->get_text();
    EXPECT_TRUE(status.starts_with("composition | ")) << status;
    EXPECT_TRUE(status.ends_with(" ms")) << status;
    ASSERT_TRUE(window.last_result);
    EXPECT_EQ(window.last_result->rendered_text, shown);
    // One undo step per key.
    EXPECT_EQ(window.undo_history.undo_stack.size(), morlisse::utf8_length(typed));
}

TEST(WindowCompositionTest, AnElidedArticleMergedInsideTheTextKeepsItsLetter) {
    CamborinWindow& window = ready_window();
    const std::string typed = "les enfants vont a l ecole ";
    type_text(window, typed);
    EXPECT_EQ(window.buffer->get_text(), "les enfants vont a l'école ");
}

TEST(WindowCompositionTest, EachKeyChangesTheBufferByTheSmallestEdit) {
    CamborinWindow& window = ready_window();
    type_text(window, "le cha");
    {
        BufferEdits edits(window);
        type_text(window, "t");
        EXPECT_EQ(edits.insertions, std::vector<Glib::ustring>{"t"});
        EXPECT_TRUE(edits.deletions.empty());
    }
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        std::vector<Glib::ustring> insertions;
        std::vector<int> deletions;
    };
    const std::vector<Case> cases = {
        {"one letter more", "le cha", "le chat", {"t"}, {}},
        {"a doubled letter made single", "le chatt", "le chat", {}, {1}},
        {"nothing shared", "abc", "xyz", {"xyz"}, {3}},
        {"the same text", "le chat", "le chat", {}, {}},
        {"a merge into the previous word", "ce n est", "ce n'est", {"'"}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CamborinWindowProbe::set_buffer_text(window, c.before);
        window.buffer->place_cursor(window.buffer->begin());
        BufferEdits edits(window);
        CamborinWindowProbe::set_buffer_text(window, c.after);
        EXPECT_EQ(window.buffer->get_text(), c.after);
        EXPECT_EQ(edits.insertions, c.insertions);
        EXPECT_EQ(edits.deletions, c.deletions);
        // Written by the window itself, the cursor at the end.
        EXPECT_EQ(CamborinWindowProbe::cursor_offset(window),
                  static_cast<std::int64_t>(morlisse::utf8_length(c.after)));
        EXPECT_FALSE(CamborinWindowProbe::buffer_update(window));
    }
}

TEST(WindowCompositionTest, DeadKeysComposeBeforeTheEngineSeesTheLetter) {
    CamborinWindow& window = ready_window();
    struct Case {
        const char* what;
        std::vector<std::pair<guint, guint>> keys;  // key value, modifiers
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"f ^ e t e", {{GDK_KEY_f, 0}, {GDK_KEY_dead_circumflex, 0}, {GDK_KEY_e, 0}, {GDK_KEY_t, 0}, {GDK_KEY_e, 0}},
         "f\u00eate"},
        // Shift pressed on the way to the capital keeps the dead key.
        {"^ Shift E",
         {{GDK_KEY_dead_circumflex, 0}, {GDK_KEY_Shift_L, 0}, {GDK_KEY_E, GDK_SHIFT_MASK}, {GDK_KEY_t, 0}},
         "\u00cat"},
        {"¨ i", {{GDK_KEY_n, 0}, {GDK_KEY_a, 0}, {GDK_KEY_dead_diaeresis, 0}, {GDK_KEY_i, 0}, {GDK_KEY_f, 0}},
         "na\u00eff"},
        {"^ space", {{GDK_KEY_a, 0}, {GDK_KEY_dead_circumflex, 0}, {GDK_KEY_space, 0}}, "a^"},
        {"´ x", {{GDK_KEY_dead_acute, 0}, {GDK_KEY_x, 0}}, "x\u0301"},
        {"´ then ` then a", {{GDK_KEY_dead_acute, 0}, {GDK_KEY_dead_grave, 0}, {GDK_KEY_a, 0}}, "\u00e0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready_window();
        for (const auto& [keyval, modifiers] : c.keys) EXPECT_TRUE(press_key(window, keyval, modifiers));
        EXPECT_EQ(window.buffer->get_text(), c.expected);
        EXPECT_FALSE(window.pending_dead_key);
    }
    // A pending dead key is dropped by a navigation or editing key.
    ready_window();
    press_key(window, GDK_KEY_dead_circumflex);
    EXPECT_TRUE(window.pending_dead_key);
    press_key(window, GDK_KEY_Return);
    EXPECT_FALSE(window.pending_dead_key);
    type_text(window, "e");
    EXPECT_EQ(window.buffer->get_text(), "\ne");
}

TEST(WindowCompositionTest, KeysWithoutMeaningHereAreSwallowedAndClipboardShortcutsPassed) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat");
    for (const guint keyval : {GDK_KEY_F5, GDK_KEY_Escape, GDK_KEY_Shift_L, GDK_KEY_Caps_Lock}) {
        EXPECT_TRUE(press_key(window, keyval));
    }
    EXPECT_EQ(window.buffer->get_text(), "le chat");
    // Ctrl+A and Ctrl+C are passed on; the text view's own binding then selects everything.
    for (const guint keyval : {GDK_KEY_a, GDK_KEY_c}) {
        GdkEventKey shortcut = test_support::key_event(window, keyval, GDK_CONTROL_MASK);
        EXPECT_FALSE(window.on_key_press(&shortcut));
    }
    press_key(window, GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_EQ(CamborinWindowProbe::selection_offsets(window), (OffsetRange{0, 7}));
    window.buffer->place_cursor(window.buffer->end());
    // Return is a line end for the engine.
    EXPECT_TRUE(press_key(window, GDK_KEY_Return));
    EXPECT_EQ(window.buffer->get_text(), "le chat\n");
    // Delete at the end: nothing sent, no undo step.
    const std::size_t steps = window.undo_history.undo_stack.size();
    EXPECT_TRUE(press_key(window, GDK_KEY_Delete));
    EXPECT_EQ(window.buffer->get_text(), "le chat\n");
    EXPECT_EQ(window.undo_history.undo_stack.size(), steps);
}

TEST(WindowCompositionTest, BackspacesGoToTheEngineAndTypingNearTheEndGoesOnFromTheCursor) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat dort");
    EXPECT_TRUE(press_key(window, GDK_KEY_BackSpace));
    EXPECT_EQ(window.buffer->get_text(), "le chat dor");
    EXPECT_EQ(window.undo_history.undo_stack.back().reason, "composition_backspace");

    // Ctrl+Backspace: the last word and the blanks after it, one undo step.
    type_text(window, "t  ");
    const std::size_t steps = window.undo_history.undo_stack.size();
    EXPECT_TRUE(press_key(window, GDK_KEY_BackSpace, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), "le chat ");
    EXPECT_EQ(window.undo_history.undo_stack.size(), steps + 1);
    EXPECT_EQ(window.state->committed_text + window.state->display_active, "le chat ");

    // The cursor a few blanks before the end: the letter continues the word from the cursor, what follows stays.
    type_text(window, "  ");
    const std::string before = window.buffer->get_text();
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(7));
    EXPECT_TRUE(press_key(window, GDK_KEY_s));
    EXPECT_FALSE(window.edit_mode);
    EXPECT_EQ(window.buffer->get_text(), "le chats   ");
    EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), 8);
    EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), before) << "the rewind and the letter are one step";

    // Delete with blanks after the cursor takes the next one alone, in an undo step of its own.
    window.buffer->place_cursor(window.buffer->get_iter_at_offset(7));
    const std::size_t before_delete = window.undo_history.undo_stack.size();
    EXPECT_TRUE(press_key(window, GDK_KEY_Delete));
    EXPECT_EQ(window.buffer->get_text(), "le chat  ");
    EXPECT_EQ(window.undo_history.undo_stack.size(), before_delete + 1);
    EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), before);
}

TEST(WindowCompositionTest, CommitsAreRememberedForTheSuggestionMenu) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat dort ");
    ASSERT_FALSE(window.recent_commit_diagnostics.empty());
    const auto chat = CamborinWindowProbe::historical_commit_diagnostics(window, 3, 7, "chat");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->token, "chat");
    EXPECT_FALSE(CamborinWindowProbe::historical_commit_diagnostics(window, 3, 7, "chien"));

    // A result that empties the buffer forgets every earlier commit before remembering its own.
    morlisse::EventResult emptied;
    emptied.action = morlisse::DecisionAction::keep;
    emptied.reason = morlisse::CommitReason::keep;
    emptied.diagnostics = morlisse::Json{{"commit_evaluated", true}, {"commit_text_start", 0},
                                         {"commit_text_end", 0}, {"committed_token", ""}};
    CamborinWindowProbe::apply_result(window, emptied);
    ASSERT_EQ(window.recent_commit_diagnostics.size(), 1U);
    EXPECT_EQ(window.buffer->get_text(), "");
}

TEST(WindowCompositionTest, EraseEmptiesTheEditorAndCanBeUndone) {
    CamborinWindow& window = ready_window();
    type_text(window, "le chat dort ");
    window.erase_zone_button->clicked();
    EXPECT_EQ(window.buffer->get_text(), "");
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | saisie_effacee");
    EXPECT_EQ(window.state->committed_text, "");
    EXPECT_FALSE(window.last_result);
    EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), "le chat dort ");
    EXPECT_EQ(window.status_label->get_text(), "composition | keep | undo:erase_all");
    // Typing goes on from the text brought back.
    type_text(window, "bien ");
    EXPECT_EQ(window.buffer->get_text(), "le chat dort bien ");
}

// An engine at the last stage over the fixture word list, in a folder of its own.
std::shared_ptr<morlisse::RealTimeEngine> expert_fixture_engine(const morlisse::EngineConfig&) {
    const auto folder = morlisse::test_support::fixture_temp_folder();
    auto engine = std::make_shared<morlisse::RealTimeEngine>(
        morlisse::RealTimeEngineOptions{.config = morlisse::test_support::fixture_config(folder),
                                        .lexicon = morlisse::test_support::fixture_lexicon(folder),
                                        .qdrant = morlisse::test_support::hints_off()});
    morlisse::test_support::seed_learning_stage(*engine->learned, "expert");
    return engine;
}

// The same over the standard word list.
std::shared_ptr<morlisse::RealTimeEngine> expert_standard_engine(const morlisse::EngineConfig&) {
    std::shared_ptr<morlisse::RealTimeEngine> engine =
        morlisse::test_support::standard_engine(morlisse::test_support::fixture_temp_folder());
    morlisse::test_support::seed_learning_stage(*engine->learned, "expert");
    return engine;
}

// Types `keys` one at a time; the text shown before the first and after each.
std::vector<std::string> type_keys(CamborinWindow& window, const std::vector<const char*>& keys) {
    std::vector<std::string> shown = {window.buffer->get_text()};
    for (const char* key : keys) {
        type_text(window, key);
        shown.push_back(window.buffer->get_text());
    }
    return shown;
}

// Ctrl+Z walks back through what was shown, key by key; Ctrl+Y walks forward again to the last text.
void expect_undo_and_redo_walk_through(CamborinWindow& window, const std::vector<std::string>& shown) {
    for (std::size_t step = shown.size() - 1; step > 0; --step) {
        EXPECT_TRUE(press_key(window, GDK_KEY_z, GDK_CONTROL_MASK));
        EXPECT_EQ(window.buffer->get_text(), shown[step - 1]);
    }
    for (std::size_t step = 1; step < shown.size(); ++step) {
        EXPECT_TRUE(press_key(window, GDK_KEY_y, GDK_CONTROL_MASK));
        EXPECT_EQ(window.buffer->get_text(), shown[step]);
    }
}

// A word typed in pieces at the last stage: a word fixed at its dot is put back as typed once the address goes on,
// and every undo step and every redo step shows a text that was on screen.
TEST(WindowCompositionTest, AWordTypedInPiecesEndsAsTypedAndUndoAndRedoLoseNothing) {
    const EngineBuilder previous = use_engine_builder(expert_fixture_engine);
    test_support::OwnWindow window;
    use_engine_builder(previous);
    ASSERT_EQ(window->engine->use([](morlisse::RealTimeEngine& core) { return core.learning_stage().stage_id; }),
              "expert");

    type_text(*window, "Tout est sur etudiant.");
    EXPECT_EQ(window->buffer->get_text(), "Tout est sur étudiant.");  // fixed at its full stop, at once
    const std::vector<std::string> shown = type_keys(*window, {"g", "o", "u", "v", ".", "f", "r", " ", "e", "t", " ",
                                                               "l", "e", "s", " ", "œ", "u", "v", "r", "e", "s", " "});
    const std::string typed = "Tout est sur etudiant.gouv.fr et les œuvres ";
    EXPECT_EQ(shown.back(), typed);
    EXPECT_EQ(shown[1], "Tout est sur etudiant.g");  // one edit, in the key's own event
    expect_undo_and_redo_walk_through(*window, shown);
    // Typing goes on from the text brought back, as typed.
    type_text(*window, "d'art ");
    EXPECT_EQ(window->buffer->get_text(), typed + "d'art ");
    test_support::present_and_save_screenshot(*window, "ostrane_word_pieces.png");
}

// A sentence typed right after the full stop, with no space, on the standard word list: the word fixed at the dot stays
// fixed through the next sentence, each key adding its letter alone, and undo and redo lose nothing.
TEST(WindowCompositionTest, ANewSentenceWithoutItsSpaceKeepsTheWordFixedAtTheFullStop) {
    const EngineBuilder previous = use_engine_builder(expert_standard_engine);
    test_support::OwnWindow window;
    use_engine_builder(previous);

    type_text(*window, "Merci pour ton messgae.");
    EXPECT_EQ(window->buffer->get_text(), "Merci pour ton message.");
    const BufferEdits edits(*window);
    const std::vector<std::string> shown =
        type_keys(*window, {"B", "o", "n", "n", "e", " ", "s", "o", "i", "r", "é", "e"});
    EXPECT_EQ(shown.back(), "Merci pour ton message.Bonne soirée");
    EXPECT_EQ(shown[1], "Merci pour ton message.B");
    ASSERT_FALSE(edits.insertions.empty());
    EXPECT_EQ(edits.insertions.front(), "B");
    EXPECT_TRUE(edits.deletions.empty());
    expect_undo_and_redo_walk_through(*window, shown);
    type_text(*window, ".");
    EXPECT_EQ(window->buffer->get_text(), "Merci pour ton message.Bonne soirée.");
    test_support::present_and_save_screenshot(*window, "ostrane_new_sentence.png");
}

// The user stops to think before the space, on the standard word list at the last stage: the window's timers run and
// the engine's clock moves on through the pause (the window gives it no time of its own), and the word is still
// corrected as it is at once. The pause teaches nothing the commit at once would not.
TEST(WindowCompositionTest, APauseBeforeTheSpaceStillCorrectsTheWord) {
    const EngineBuilder previous = use_engine_builder(expert_standard_engine);
    test_support::OwnWindow window;
    use_engine_builder(previous);
    const auto learning_revision = [&] {
        return window->engine->use([](morlisse::RealTimeEngine& core) { return core.learning_revision(); });
    };
    ASSERT_EQ(window->engine->use([](morlisse::RealTimeEngine& core) { return core.learning_stage().stage_id; }),
              "expert");

    std::optional<std::int64_t> learned_at_once;
    for (const int pause_s : {0, 2, 5}) {
        SCOPED_TRACE("a pause of " + std::to_string(pause_s) + " s");
        window->on_erase_zone_clicked();
        const std::int64_t before = learning_revision();
        type_text(*window, "Le documant");
        EXPECT_EQ(window->buffer->get_text(), "Le documant");
        pump_for(std::chrono::seconds(pause_s));
        type_text(*window, " est prêt. ");
        EXPECT_EQ(window->buffer->get_text(), "Le document est prêt. ");
        const std::int64_t learned = learning_revision() - before;
        if (!learned_at_once) learned_at_once = learned;
        EXPECT_EQ(learned, *learned_at_once);
        test_support::present_and_save_screenshot(*window,
                                                  "ostrane_pause_" + std::to_string(pause_s) + "s_before_space.png");
    }
}

// Keys typed a few characters before the end: the engine takes the word at the cursor as it does at the end, and what
// follows the cursor stays after it. Each key is one undo step; redo brings every key back.
TEST(WindowCompositionTest, KeysTypedJustBeforeTheEndKeepWhatFollowsTheCursor) {
    struct Row {
        const char* what;
        std::string first;  // typed at the end
        int lefts;          // then the cursor moved back
        std::vector<const char*> keys;
        std::string expected;
        std::int64_t cursor;
    };
    const std::vector<Row> rows = {
        {"a letter before a full stop", "le chat. ", 2, {"s"}, "le chats. ", 8},
        {"a letter before a question mark", "tu viens ? ", 3, {"s"}, "tu vienss ? ", 9},
        {"a word corrected at its space", "bonjour . ", 2, {"c", "e", "s", "t", " "}, "bonjour c'est . ", 14},
        {"a line end", "le chat. ", 2, {"\n"}, "le chat\n. ", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CamborinWindow& window = ready_window();
        type_text(window, row.first);
        ASSERT_EQ(window.buffer->get_text().raw(), row.first);
        for (int n = 0; n < row.lefts; ++n) press_key(window, GDK_KEY_Left);
        ASSERT_TRUE(test_support::refreshed(window));
        const std::vector<std::string> shown = type_keys(window, row.keys);
        EXPECT_FALSE(window.edit_mode);
        EXPECT_EQ(shown.back(), row.expected);
        EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), row.cursor);
        expect_undo_and_redo_walk_through(window, shown);
    }

    // BackSpace and Ctrl+Backspace there take what lies before the cursor, never what follows it.
    CamborinWindow& window = ready_window();
    type_text(window, "il dort bien. ");
    press_key(window, GDK_KEY_Left);
    press_key(window, GDK_KEY_Left);
    ASSERT_TRUE(test_support::refreshed(window));
    EXPECT_TRUE(press_key(window, GDK_KEY_BackSpace));
    EXPECT_EQ(window.buffer->get_text(), "il dort bie. ");
    EXPECT_TRUE(press_key(window, GDK_KEY_BackSpace, GDK_CONTROL_MASK));
    EXPECT_EQ(window.buffer->get_text(), "il dort . ");
    type_text(window, "ici");
    EXPECT_EQ(window.buffer->get_text(), "il dort ici. ");
    // Moved to the end, the cursor finds the whole text for the engine again.
    press_key(window, GDK_KEY_End);
    ASSERT_TRUE(test_support::refreshed(window));
    type_text(window, "Oui");
    EXPECT_EQ(window.buffer->get_text(), "il dort ici. Oui");
}

// Delete a few characters before the end, at the first stage and at the last: the character after the cursor goes
// alone, in an undo step of its own, and the keys that follow give what they give on the text shown. Undo and redo
// walk through every text on the way. At the live end Delete then changes nothing and takes no undo step.
TEST(WindowCompositionTest, DeleteJustBeforeTheEndTakesOneCharacter) {
    struct Row {
        const char* what;
        std::string first;        // typed at the end
        std::vector<guint> back;  // then the cursor moved back
        std::string deleted;      // the text once Delete is pressed
        std::int64_t cursor;
        std::vector<guint> next;  // the keys that follow
        std::string typed;        // then typed
        std::string then;
    };
    const std::vector<Row> rows = {
        {"a blank after a full stop", "le chat. ", {GDK_KEY_Left, GDK_KEY_Left}, "le chat ", 7, {GDK_KEY_Delete}, "",
         "le chat"},
        {"the blank before a question mark", "il dort ?", {GDK_KEY_Left, GDK_KEY_Left}, "il dort?", 7,
         {GDK_KEY_End}, " Oui", "il dort? Oui"},
        {"the blank between two words, typed again", "oui ou non", std::vector<guint>(4, GDK_KEY_Left),
         "oui ounon", 6, {}, " ", "oui ou non"},
        {"line ends after the word", "bonjour\n\n\n", {GDK_KEY_Up, GDK_KEY_Up, GDK_KEY_Up, GDK_KEY_End},
         "bonjour\n\n", 7, {GDK_KEY_Down, GDK_KEY_Down}, "merci", "bonjour\n\nmerci"},
        {"an emoji and its skin tone", "merci \U0001F44D\U0001F3FD", {GDK_KEY_Left}, "merci ", 6, {}, "!",
         "merci !"},
    };
    const auto check_rows = [&](CamborinWindow& window) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            window.on_erase_zone_clicked();
            type_text(window, row.first);
            ASSERT_EQ(window.buffer->get_text().raw(), row.first);
            for (const guint key : row.back) press_key(window, key);
            ASSERT_TRUE(test_support::refreshed(window));
            const std::size_t steps = window.undo_history.undo_stack.size();
            EXPECT_TRUE(press_key(window, GDK_KEY_Delete));
            EXPECT_EQ(window.buffer->get_text().raw(), row.deleted);
            EXPECT_EQ(CamborinWindowProbe::cursor_offset(window), row.cursor);
            EXPECT_EQ(window.undo_history.undo_stack.size(), steps + 1);
            // Each key at a person's pace; the texts shown on the way.
            std::vector<std::string> shown = {row.first, row.deleted};
            std::vector<guint> next = row.next;
            for (const char32_t c : morlisse::utf8_decode(row.typed)) next.push_back(test_support::keyval_for_char(c));
            for (const guint key : next) {
                press_key(window, key);
                ASSERT_TRUE(test_support::refreshed(window));
                if (window.buffer->get_text().raw() != shown.back()) shown.push_back(window.buffer->get_text());
            }
            EXPECT_EQ(shown.back(), row.then);
            expect_undo_and_redo_walk_through(window, shown);
        }
        // The last row left the cursor at the live end.
        ASSERT_EQ(CamborinWindowProbe::cursor_offset(window), window.buffer->get_char_count());
        const std::size_t steps = window.undo_history.undo_stack.size();
        EXPECT_TRUE(press_key(window, GDK_KEY_Delete));
        EXPECT_EQ(window.buffer->get_text().raw(), rows.back().then);
        EXPECT_EQ(window.undo_history.undo_stack.size(), steps);
    };
    {
        SCOPED_TRACE("cold_start");
        check_rows(ready_window());
    }
    SCOPED_TRACE("expert");
    const EngineBuilder previous = use_engine_builder(expert_fixture_engine);
    test_support::OwnWindow window;
    use_engine_builder(previous);
    check_rows(*window);
}

// At the last stage, a correction the user taught and then rejects twice by erasing the corrected word and typing
// the word again: the second re-edit deletes the pair, says so, and the same key does not learn it again.
TEST(WindowCompositionTest, ACorrectionRejectedTwiceIsUnlearnedAndNotLearnedAgainByTheSameKey) {
    const EngineBuilder previous = use_engine_builder([](const morlisse::EngineConfig& config) {
        std::shared_ptr<morlisse::RealTimeEngine> engine = expert_fixture_engine(config);
        const std::int64_t now = g_get_real_time() / 1000;
        for (const std::int64_t ago : {60000, 30000}) {
            engine->observe_manual_replacement("masion", "maison", {.now_ms = now - ago});
        }
        return engine;
    });
    test_support::OwnWindow window;
    use_engine_builder(previous);
    const auto taught = [&] {
        return window->engine->use(
            [](morlisse::RealTimeEngine& core) { return core.learned->exact_pair_active("masion", "maison"); });
    };
    const std::filesystem::path journal =
        window->engine->use([](morlisse::RealTimeEngine& core) { return core.learned->journal_path(); });
    ASSERT_TRUE(taught());

    type_text(*window, "la masion ");
    EXPECT_EQ(window->buffer->get_text(), "la maison ");
    const auto erase_and_retype = [&] {
        for (int n = 0; n < 7; ++n) press_key(*window, GDK_KEY_BackSpace);
        EXPECT_EQ(window->buffer->get_text(), "la ");
        type_text(*window, "masion ");
    };
    erase_and_retype();
    EXPECT_EQ(window->buffer->get_text(), "la maison ");
    EXPECT_TRUE(taught());

    ::testing::internal::CaptureStdout();
    erase_and_retype();
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("suppression de la paire apprenante masion -> maison"), std::string::npos) << said;
    EXPECT_EQ(window->buffer->get_text(), "la maison ");
    EXPECT_FALSE(taught()) << "what the engine said stays true";
    const std::string lines = morlisse::test_support::read_test_file(journal);
    const std::string last = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
    EXPECT_NE(last.find(R"("op":"delete","typed_key":"masion","corrected_key":"maison")"), std::string::npos) << last;
    test_support::present_and_save_screenshot(*window, "ostrane_rejected_twice.png");
}

TEST(WindowCompositionTest, ScreenshotAfterTyping) {
    CamborinWindow& window = ready_window();
    type_text(window,
              "Bonjour \u00e0 tous, ce n est pas une bone idee de partir si tard.\n"
              "Il fait beau aujourd hui et nous allons \u00e0 la plage avec les enfants. ");
    pump_for(std::chrono::milliseconds(300));
    const Glib::RefPtr<Gdk::Pixbuf> shot = test_support::save_screenshot(window, "ostrane_typing.png");
    EXPECT_NE(window.buffer->get_text().find("n'est"), std::string::npos);
}

}  // namespace
}  // namespace ostrane
