/*
 * Checks how the editor's settings are read from environment variables and the command line. The
 * environment sets the starting values, command-line options then override them, and arguments
 * that aren't recognised are passed on to the toolkit. Window switches come from the environment
 * alone and follow two rules, one for switches that start off and one for those that start on.
 */
#include "buildWindows/editor/core/editor_options.hpp"

#include <gtest/gtest.h>

namespace ostrane {
namespace {

using morlisse::EnvironmentMap;

TEST(EditorOptionsTest, EnvironmentSwitches) {
    struct Case {
        const char* name;
        EnvironmentMap env;
        EditorOptions expected;
    };
    // Expected values are preview, bigdico and grammar, in that order. The first two turn on for
    // any text that isn't blank, so even "0" enables bigdico. Grammar starts on and turns off for
    // 0, no or false, after trimming and without regard to case; "off" is not among those words.
    const std::vector<Case> cases = {
        {"nothing set", {}, {false, false, true}},
        {"preview on", {{"CAMBORIN_PIPELINE_PREVIEW", "x"}}, {true, false, true}},
        {"bigdico blanks only", {{"CAMBORIN_BIGDICO", " \t "}}, {false, false, true}},
        {"bigdico on", {{"CAMBORIN_BIGDICO", "0"}}, {false, true, true}},
        {"grammar false, any case, blanks", {{"CAMBORIN_GRAMMAR", "  FALSE "}}, {false, false, false}},
        {"grammar no", {{"CAMBORIN_GRAMMAR", "No"}}, {false, false, false}},
        {"grammar 0", {{"CAMBORIN_GRAMMAR", "0"}}, {false, false, false}},
        {"grammar off stays on", {{"CAMBORIN_GRAMMAR", "off"}}, {false, false, true}},
        {"grammar empty stays on", {{"CAMBORIN_GRAMMAR", ""}}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editor_options_from_environment(c.env), c.expected);
    }
}

TEST(EditorOptionsTest, CommandLineOverridesTheEnvironmentAndKeepsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        EnvironmentMap env;
        EditorOptions expected;
        std::vector<std::string> kept;
    };
    // Recognised options are removed and the rest keep their order, program name first. Options
    // are applied from left to right, so the last one for a setting decides. They take no value:
    // the "x" after --apercu-pipeline is kept as an argument of its own. Unlike the environment
    // values, option names must match in case.
    const std::vector<Case> cases = {
        {"bigdico then unknown", {"ostrane", "--bigdico", "--gtk-debug=x"}, {}, {false, true, true},
         {"ostrane", "--gtk-debug=x"}},
        {"later grammar option wins", {"ostrane", "--no-grammar", "--grammaire"}, {}, {false, false, true},
         {"ostrane"}},
        {"option beats environment", {"ostrane", "--no-grammaire"}, {{"CAMBORIN_GRAMMAR", "1"}},
         {false, false, false}, {"ostrane"}},
        {"--grammar beats CAMBORIN_GRAMMAR=0", {"ostrane", "--grammar"}, {{"CAMBORIN_GRAMMAR", "0"}},
         {false, false, true}, {"ostrane"}},
        {"both preview spellings", {"ostrane", "--apercu-pipeline", "x", "--pipeline-preview"}, {},
         {true, false, true}, {"ostrane", "x"}},
        {"exact case only", {"ostrane", "--BIGDICO", "--No-Grammar"}, {}, {false, false, true},
         {"ostrane", "--BIGDICO", "--No-Grammar"}},
        {"program name only", {"ostrane"}, {{"CAMBORIN_BIGDICO", "1"}}, {false, true, true}, {"ostrane"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorCommandLine line = parse_editor_command_line(c.argv, c.env);
        EXPECT_EQ(line.options, c.expected);
        EXPECT_EQ(line.toolkit_args, c.kept);
    }
}

TEST(EditorOptionsTest, WindowSwitches) {
    struct Case {
        std::optional<std::string> value;
        bool enabled;       // off unless one of 1, on, yes, true
        bool not_disabled;  // on unless one of 0, no, off, false
    };
    // The two readings differ for an unset, empty or unknown value: "2" is neither enabled nor
    // disabled, so each switch falls back to its own default. Surrounding blanks and case are
    // ignored in both.
    const std::vector<Case> cases = {
        {std::nullopt, false, true}, {"1", true, true},      {" On ", true, true},  {"YES", true, true},
        {"true", true, true},        {"2", false, true},     {"", false, true},     {"  OFF  ", false, false},
        {"0", false, false},         {"No", false, false},   {"false", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        EXPECT_EQ(switch_enabled(c.value), c.enabled);
        EXPECT_EQ(switch_not_disabled(c.value), c.not_disabled);
    }

    // With nothing set, the first two switches are off and the last two are on.
    EXPECT_EQ(window_switches_from_environment({}), (WindowSwitches{false, false, true, true}));
    const WindowSwitches switches = window_switches_from_environment({
        {"OSTRANE_DEBUG_INPUT_TRACE", "2"},
        {"OSTRANE_CHROMIUM_PROJECTION_LAB", "yes"},
        {"OSTRANE_CHROMIUM_PROJECTION_SOCKET", " OFF "},
        {"OSTRANE_SKIP_PRUNE_IF_JOURNAL_EMPTY", "0"},
    });
    // "2" can't turn on the input trace, which needs an explicit yes, while " OFF " and "0" do
    // turn off the two that start on.
    EXPECT_EQ(switches, (WindowSwitches{false, true, false, false}));
}

}  // namespace
}  // namespace ostrane
