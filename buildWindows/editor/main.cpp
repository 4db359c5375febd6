// ostrane: the French typing window. The launcher's steps, then the editor.
#include "buildWindows/editor/gtk/camborin_gtk_dark.hpp"
#include "buildWindows/launcher/camborin_launcher.hpp"

int main(int argc, char** argv) { return ostrane::launcher_main(argc, argv, &ostrane::editor_main); }
