// A server process that the program starts and then leaves running: started in a session of its own, standard
// input from /dev/null, standard output and errors appended to a log file, no other descriptor inherited. A thread
// of its own reaps it when it ends, so it never lingers as a zombie and nobody has to wait for it.
//
//   auto process = start_detached_process({"/opt/qdrant/qdrant", "--config-path", config}, "/opt/qdrant", log);
//   if (auto code = process->return_code()) { /* it has ended */ }
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrane {

class StartedProcess {
public:
    virtual ~StartedProcess() = default;
    // The exit status once the process has ended (minus the signal number when a signal ended it), else nothing.
    virtual std::optional<int> return_code() const = 0;
    virtual pid_t pid() const = 0;
};

// Opens `log_file` for appending (created when missing), starts command[0] with the arguments in `working_dir`,
// and closes its own handle on the log file. Throws std::system_error when the log cannot be opened or the
// program cannot be started; its message names the file.
std::shared_ptr<StartedProcess> start_detached_process(const std::vector<std::string>& command,
                                                       const std::filesystem::path& working_dir,
                                                       const std::filesystem::path& log_file);

}  // namespace ostrane
