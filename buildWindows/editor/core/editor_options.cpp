/*
 * Turns an environment map and a command line into plain option structs, without keeping any state
 * between calls. Each variable is first looked up as an optional string, then judged by a rule
 * that fixes what unset, blank and unrecognised values mean. For the editor options the
 * environment gives the starting values and recognised arguments then overwrite single fields, so
 * an argument beats a variable. The window switches depend on the environment alone.
 */
#include "buildWindows/editor/core/editor_options.hpp"

#include <algorithm>
#include <array>

#include "morlisse/base/white_space.hpp"
#include "morlisse/text/text.hpp"

namespace ostrane {

namespace {

// The value is copied out, so the result stays valid whatever happens to the map later.
std::optional<std::string> lookup(const morlisse::EnvironmentMap& env, std::string_view name) {
    const auto found = env.find(std::string(name));
    if (found == env.end()) return std::nullopt;
    return found->second;
}

// Only presence counts, not meaning: "0" turns such an option on, while "" or a few spaces leave
// it off.
bool set_and_not_blank(const std::optional<std::string>& value) {
    return value && !morlisse::trim_ws(*value).empty();
}

std::string folded(std::string_view value) { return morlisse::to_lower(morlisse::trim_ws(value)); }

template <std::size_t N>
bool one_of(const std::string& value, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

}  // namespace

EditorOptions editor_options_from_environment(const morlisse::EnvironmentMap& env) {
    static constexpr std::array<std::string_view, 3> GRAMMAR_OFF{"0", "no", "false"};
    EditorOptions options;
    options.preview_enabled = set_and_not_blank(lookup(env, "CAMBORIN_PIPELINE_PREVIEW"));
    options.bigdico_enabled = set_and_not_blank(lookup(env, "CAMBORIN_BIGDICO"));
    // An unset variable is read as "1". " No " folds to "no" and turns grammar off; a blank value
    // matches no word in the list and leaves it on.
    options.grammar_enabled = !one_of(folded(lookup(env, "CAMBORIN_GRAMMAR").value_or("1")), GRAMMAR_OFF);
    return options;
}

EditorCommandLine parse_editor_command_line(const std::vector<std::string>& argv,
                                            const morlisse::EnvironmentMap& env) {
    EditorCommandLine line;
    line.options = editor_options_from_environment(env);
    // Without this return, front() would read from an empty vector; the environment's options are
    // still handed back.
    if (argv.empty()) return line;
    line.toolkit_args.push_back(argv.front());
    // Starts at 1 because the program name was already kept, unexamined. {"ostrane",
    // "--no-grammar", "--sync", "--grammar"} ends with grammar on and passes on {"ostrane",
    // "--sync"}.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        if (argument == "--apercu-pipeline" || argument == "--pipeline-preview") {
            line.options.preview_enabled = true;
        } else if (argument == "--bigdico") {
            line.options.bigdico_enabled = true;
        } else if (argument == "--no-grammar" || argument == "--no-grammaire") {
            line.options.grammar_enabled = false;
        } else if (argument == "--grammar" || argument == "--grammaire") {
            line.options.grammar_enabled = true;
        } else {
            line.toolkit_args.push_back(argument);
        }
    }
    return line;
}

// Unset, blank and unknown values such as "2" all give false.
bool switch_enabled(const std::optional<std::string>& value) {
    static constexpr std::array<std::string_view, 4> ON{"1", "on", "yes", "true"};
    return value && one_of(folded(*value), ON);
}

// Unset, blank and unknown values all give true, the opposite leaning to switch_enabled.
bool switch_not_disabled(const std::optional<std::string>& value) {
    static constexpr std::array<std::string_view, 4> OFF{"0", "no", "off", "false"};
    return !one_of(folded(value.value_or("1")), OFF);
}

WindowSwitches window_switches_from_environment(const morlisse::EnvironmentMap& env) {
    WindowSwitches switches;
    switches.debug_input_trace_enabled = switch_enabled(lookup(env, "OSTRANE_DEBUG_INPUT_TRACE"));
    switches.chromium_projection_lab_enabled = switch_enabled(lookup(env, "OSTRANE_CHROMIUM_PROJECTION_LAB"));
    switches.chromium_projection_socket_enabled =
        switch_not_disabled(lookup(env, "OSTRANE_CHROMIUM_PROJECTION_SOCKET"));
    switches.skip_shutdown_prune_if_journal_empty =
        switch_not_disabled(lookup(env, "OSTRANE_SKIP_PRUNE_IF_JOURNAL_EMPTY"));
    return switches;
}

}  // namespace ostrane
