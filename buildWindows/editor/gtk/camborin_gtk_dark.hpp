// The editor's entry: program identity and default icon, the options from the environment and the command line,
// then the application, run with the arguments the editor did not take.
//
//   int status = ostrane::editor_main(argc, argv);
#pragma once

namespace ostrane {

int editor_main(int argc, char** argv);

}  // namespace ostrane
