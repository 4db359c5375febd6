// ostrane-native-host: started by the browser for the projection extension (see ostrane_native_host_windows.hpp).
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "buildWindows/native_host/ostrane_native_host_windows.hpp"

int main(int argc, char** argv) {
    using namespace ostrane::native_host;
    // A browser that closes its end is a normal end: writes then fail, they do not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Frames go to a private copy of standard output, and standard output itself now leads to standard error, so
    // that nothing but frames can ever reach the browser.
    const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (frames < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << FAILURE_PREFIX << "sortie standard inutilisable\n";
        return 1;
    }
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::unique_ptr<FdSource> input;
    try {
        input = std::make_unique<FdSource>(STDIN_FILENO);
    } catch (const std::exception& error) {
        std::cerr << FAILURE_PREFIX << error.what() << '\n';
        return 1;
    }
    FdSink output(frames);
    return main_with_streams(arguments, *input, output, std::cerr);
}
