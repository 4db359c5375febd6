/*
 * Starts the program: names it to the desktop, splits the command line into editor options and
 * toolkit arguments, then hands control to the application's main loop, whose exit status is
 * returned.
 */
#include "buildWindows/editor/gtk/camborin_gtk_dark.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "buildWindows/bundle/resource_layout.hpp"
#include "buildWindows/editor/core/editor_options.hpp"
#include "buildWindows/editor/gtk/camborin_application.hpp"
#include "morlisse/records/paths.hpp"

namespace ostrane {

int editor_main(int argc, char** argv) {
    g_set_prgname("ostrane");
    gdk_set_program_class("Ostrane");
    gtk_window_set_default_icon_name("ostrane");
    // An icon that cannot be read is skipped without a word.
    gtk_window_set_default_icon_from_file(application_icon_path().c_str(), nullptr);

    const std::vector<std::string> arguments(argv, argv + argc);
    // An empty argument list is replaced by the program name alone, so the parser gets at least
    // one element.
    const EditorCommandLine line = parse_editor_command_line(
        arguments.empty() ? std::vector<std::string>{"ostrane"} : arguments, morlisse::process_environment());

    std::vector<char*> toolkit_argv;
    std::vector<std::string> kept = line.toolkit_args;
    // These pointers lead into the strings of kept, which must stay alive and unresized until run
    // returns.
    for (std::string& argument : kept) toolkit_argv.push_back(argument.data());
    // The closing null is not counted: two arguments give three pointers and a toolkit_argc of 2.
    toolkit_argv.push_back(nullptr);
    int toolkit_argc = static_cast<int>(kept.size());
    char** toolkit_args = toolkit_argv.data();

    Glib::RefPtr<CamborinApplication> app = CamborinApplication::create(line.options);
    return app->run(toolkit_argc, toolkit_args);
}

}  // namespace ostrane
