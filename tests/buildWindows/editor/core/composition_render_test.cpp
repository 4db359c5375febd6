/*
 * Checks the planning of buffer changes and the texts the editor shows around them. A change is
 * planned as one replaced stretch between a shared prefix and a shared suffix, once in code points
 * and once in bytes, and both forms are applied to prove that they yield the target. The other
 * tests cover the word given to the preview, the length of a Ctrl+Backspace deletion, and the
 * wording of the status, learning-file and start-up messages.
 */
#include "buildWindows/editor/core/composition_render.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "morlisse/base/utf8.hpp"

namespace ostrane {
namespace {

using morlisse::utf8_decode;

// The edit applied to `current`, as the window applies it to its buffer.
std::u32string applied(const std::u32string& current, const std::u32string& target, const MinimalEdit& edit) {
    // An unchanged edit has to leave the buffer alone, and a full replacement ignores the offsets,
    // so both come before the splice.
    if (edit.unchanged) return current;
    if (edit.replace_all) return target;
    std::u32string out = current.substr(0, static_cast<std::size_t>(edit.prefix));
    // The prefix is shared, so the same offset is valid in both texts; old_end applies to the
    // current text and new_end to the target. For "le chatt" to "le chat" with 7, 8, 7 this
    // inserts nothing and the next step skips the last t.
    out += target.substr(static_cast<std::size_t>(edit.prefix), static_cast<std::size_t>(edit.new_end - edit.prefix));
    out += current.substr(static_cast<std::size_t>(edit.old_end));
    return out;
}

TEST(CompositionRenderTest, MinimalEditChangesOnlyWhatDiffers) {
    struct Case {
        const char* what;
        const char* current;
        const char* target;
        MinimalEdit expected;
    };
    // Expected values read: unchanged, replace_all, prefix, old_end, new_end. In "le chta " to "le
    // chat " the first five characters and the last blank are shared, so 5 to 7 changes from "ta"
    // to "at". When the texts share nothing, as when one of them is empty, the plan is a full
    // replacement and the prefix is 0.
    const std::vector<Case> cases = {
        {"one letter typed at the end", "le cha", "le chat", {false, false, 6, 6, 7}},
        {"same text", "le chat", "le chat", {true, false, 7, 7, 7}},
        {"nothing shared", "abc", "xyz", {false, true, 0, 3, 3}},
        {"into an empty buffer", "", "le", {false, true, 0, 0, 2}},
        {"emptied", "le", "", {false, true, 0, 2, 0}},
        {"doubled letter made single", "le chatt", "le chat", {false, false, 7, 8, 7}},
        {"correction in the middle of the last word", "le chta ", "le chat ", {false, false, 5, 7, 7}},
        // The common suffix stops at the common prefix: one "a" inserted, never a negative stretch.
        {"repeated letters", "aa", "aaa", {false, false, 2, 2, 3}},
        {"repeated letters shortened", "aaa", "aa", {false, false, 2, 3, 2}},
        {"accent put on the first letter", "ecole", "\u00e9cole", {false, false, 0, 1, 1}},
        {"a word merged into the previous one", "de le", "du", {false, false, 1, 5, 2}},
        // é and è share their first byte, à and è their last: neither is half kept.
        {"one accent for another", "le p\u00e9re", "le p\u00e8re", {false, false, 4, 5, 5}},
        {"accented letters on both sides", "\u00e0\u00e8", "\u00e8\u00e8", {false, false, 0, 1, 1}},
        {"a letter typed after an accented one", "d\u00e9j\u00e0", "d\u00e9j\u00e0 ", {false, false, 4, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u32string current = utf8_decode(c.current);
        const std::u32string target = utf8_decode(c.target);
        const MinimalEdit edit = plan_minimal_edit(c.current, c.target);
        EXPECT_EQ(edit, c.expected);
        EXPECT_EQ(applied(current, target, edit), target);
        // The same stretches in bytes, as the window's copy of its text is spliced.
        const TextEdit bytes = plan_text_edit(c.current, c.target, static_cast<std::int64_t>(current.size()));
        EXPECT_EQ(bytes.chars, c.expected);
        const std::string before(c.current);
        const std::string after(c.target);
        // The byte offsets must rebuild the target in the same way: shared bytes, new stretch,
        // then the rest of the old text.
        EXPECT_EQ(before.substr(0, bytes.byte_prefix) + after.substr(bytes.byte_prefix, bytes.byte_new_end - bytes.byte_prefix) +
                      before.substr(bytes.byte_old_end),
                  after);
        // The byte prefix must end between characters. With "é" changed to "è" after "le p", a
        // plain byte comparison would share 5 bytes, one of them half a letter; the right prefix
        // is 4 bytes, which decodes to the 4 code points expected.
        EXPECT_EQ(utf8_decode(before.substr(0, bytes.byte_prefix)).size(), static_cast<std::size_t>(edit.prefix));
    }
}

TEST(CompositionRenderTest, PreviewSourceIsTheActiveWordAsTypedAfterTheEvent) {
    morlisse::EngineState state;
    state.raw_active = "chta";
    // A typed character is added to the word as it was before the event, while a delimiter ends
    // the word and adds nothing.
    EXPECT_EQ(preview_source_for_event(&state, "char", "t"), "chtat");
    EXPECT_EQ(preview_source_for_event(&state, "delimiter", " "), "chta");
    // Once set, the raw preview word is used in place of raw_active, which still holds "chta".
    state.raw_preview_active = "chtax";
    EXPECT_EQ(preview_source_for_event(&state, "char", "e"), "chtaxe");
    // Backspace gives no source even with an active word, and so does a missing state.
    EXPECT_EQ(preview_source_for_event(&state, "backspace", ""), "");
    EXPECT_EQ(preview_source_for_event(nullptr, "char", "a"), "");
}

TEST(CompositionRenderTest, CtrlBackspaceTakesTheLastWordAndTheBlanksAfterIt) {
    // Four letters and two blanks make 6. In the third text the apostrophe belongs to the word and
    // the comma after it goes too, so "l'été," also gives 6. With no word, the blanks themselves
    // are deleted.
    EXPECT_EQ(ctrl_backspace_count(utf8_decode("le chat  ")), 6);
    EXPECT_EQ(ctrl_backspace_count(utf8_decode("un mot  ")), 5);
    EXPECT_EQ(ctrl_backspace_count(utf8_decode("un l'\u00e9t\u00e9,")), 6);
    EXPECT_EQ(ctrl_backspace_count(utf8_decode("   ")), 3);
    EXPECT_EQ(ctrl_backspace_count(utf8_decode("")), 0);
}

TEST(CompositionRenderTest, StatusLine) {
    struct Case {
        std::string_view mode;
        const char* action;
        const char* reason;
        std::optional<double> latency;
        std::optional<std::string> suggestion;
        const char* expected;
    };
    // A part without a value is left out along with its separator. Presence decides, not the
    // value, so a latency of 0.0 is still shown. Latencies keep at least one decimal (12.0) and do
    // not round 0.734.
    const std::vector<Case> cases = {
        {MODE_COMPOSITION, "keep", "saisie_effacee", {}, {}, "composition | keep | saisie_effacee"},
        {MODE_EDITION, "keep", "mode_edition", {}, {}, "\u00e9dition | keep | mode_edition"},
        {MODE_COMPOSITION, "apply", "commit_apply", 12.0, {}, "composition | apply | commit_apply | 12.0 ms"},
        {MODE_COMPOSITION, "keep", "typing", 0.734, {}, "composition | keep | typing | 0.734 ms"},
        {MODE_COMPOSITION, "keep", "typing", 0.0, {}, "composition | keep | typing | 0.0 ms"},
        {MODE_RECOMPOSITION, "suggest", "typing", 1.5, "maison",
         "recomposition | suggest | typing | 1.5 ms | Tab: maison"},
        {MODE_COMPOSITION, "keep", "mode_composition", {}, "maison", "composition | keep | mode_composition | Tab: maison"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(status_line(c.mode, c.action, c.reason, c.latency, c.suggestion), c.expected);
    }
    // When both flags are set, recomposition wins over edition.
    EXPECT_EQ(status_mode_name(true, true), MODE_RECOMPOSITION);
    EXPECT_EQ(status_mode_name(false, true), MODE_EDITION);
    EXPECT_EQ(status_mode_name(false, false), MODE_COMPOSITION);
}

TEST(CompositionRenderTest, LearningFileProblemsByFileName) {
    using Kind = morlisse::LearningFileProblem::Kind;
    // Only a set-aside file has a copy to name, and the detail of a failed write does not reach
    // the text.
    const std::vector<morlisse::LearningFileProblem> problems = {
        {.kind = Kind::set_aside, .file = "/d/quoted_entities.json", .copy = "/d/quoted_entities.json.damaged-x"},
        {.kind = Kind::left_in_place, .file = "/d/learned_corrections.json"},
        {.kind = Kind::write_failed, .file = "/d/learned_corrections.journal.jsonl", .detail = "Is a directory"}};
    // Folders are dropped from the paths, the copy follows its file after ">", and problems are
    // joined with a comma and a blank.
    EXPECT_EQ(learning_file_problems_reason(problems),
              "fichier_apprentissage_mis_de_cote:quoted_entities.json>quoted_entities.json.damaged-x, "
              "fichier_apprentissage_intact:learned_corrections.json, "
              "apprentissage_non_enregistre:learned_corrections.journal.jsonl");
    EXPECT_EQ(learning_file_problems_reason({}), "");
}

TEST(CompositionRenderTest, StartUpAndFailureTexts) {
    EXPECT_EQ(startup_buffer_text("pr\u00e9paration du moteur de correction\u2026"),
              "Montage de Ostrane v2.0.0\u2026\n\npr\u00e9paration du moteur de correction\u2026");
    // The status form stays on one line, while the buffer form sets the message in its own
    // paragraph.
    EXPECT_EQ(boot_failure_status("liste absente"), "\u00c9chec d\u2019initialisation: liste absente");
    EXPECT_EQ(boot_failure_buffer_text("liste absente"), "\u00c9chec d\u2019initialisation du moteur.\n\nliste absente");
}

}  // namespace
}  // namespace ostrane
