// The editor's options and switches: the three options of the program (pipeline preview windows, large
// vocabulary, grammar) from the environment and the command line, and the window's own environment switches.
//
//   EditorCommandLine line = parse_editor_command_line({"ostrane", "--bigdico", "--sync"}, env);
//   line.options.bigdico_enabled;   // true
//   line.toolkit_args;              // {"ostrane", "--sync"}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/records/paths.hpp"

namespace ostrane {

struct EditorOptions {
    bool preview_enabled = false;  // open the two pipeline preview windows
    bool bigdico_enabled = false;  // large vocabulary
    bool grammar_enabled = true;   // French grammar rewrites
    bool operator==(const EditorOptions&) const = default;
};

struct EditorCommandLine {
    EditorOptions options;
    // The program name followed by the arguments the editor did not recognise, in order: they go to the toolkit.
    std::vector<std::string> toolkit_args;
};

// CAMBORIN_PIPELINE_PREVIEW and CAMBORIN_BIGDICO: on when set and not blank. CAMBORIN_GRAMMAR (default "1"): off
// only for "0", "no" or "false" (trimmed, any case).
EditorOptions editor_options_from_environment(const morlisse::EnvironmentMap& env);

// argv[0] is the program name. "--apercu-pipeline"/"--pipeline-preview", "--bigdico", "--no-grammar"/
// "--no-grammaire" and "--grammar"/"--grammaire" (exact, case included) override the environment, the later of two
// grammar options winning; they are taken out of the arguments handed on.
EditorCommandLine parse_editor_command_line(const std::vector<std::string>& argv, const morlisse::EnvironmentMap& env);

// The window's environment switches, read once when the window is built.
struct WindowSwitches {
    bool debug_input_trace_enabled = false;           // OSTRANE_DEBUG_INPUT_TRACE
    bool chromium_projection_lab_enabled = false;     // OSTRANE_CHROMIUM_PROJECTION_LAB
    bool chromium_projection_socket_enabled = true;   // OSTRANE_CHROMIUM_PROJECTION_SOCKET
    bool skip_shutdown_prune_if_journal_empty = true; // OSTRANE_SKIP_PRUNE_IF_JOURNAL_EMPTY
    bool operator==(const WindowSwitches&) const = default;
};

// A switch that is off unless its value (trimmed, lower-cased) is "1", "on", "yes" or "true".
bool switch_enabled(const std::optional<std::string>& value);
// A switch that is on (default "1") unless its value (trimmed, lower-cased) is "0", "no", "off" or "false".
bool switch_not_disabled(const std::optional<std::string>& value);

WindowSwitches window_switches_from_environment(const morlisse::EnvironmentMap& env);

}  // namespace ostrane
