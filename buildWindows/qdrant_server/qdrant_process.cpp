/*
 * Spawns a program as a detached child and hands back an object that later tells how it ended. The
 * log file is opened first, then a list of descriptor and signal settings is built, and
 * posix_spawn applies them in the child before the program runs. A detached thread then waits on
 * the pid and stores the result in the object it shares with the caller, under a mutex. Callers
 * therefore poll return_code() and must not call waitpid on the pid themselves.
 */
#include "buildWindows/qdrant_server/qdrant_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace ostrane {

namespace {

// Written by the reaper thread and read by callers, so code_ is touched under mutex_; pid_ is set
// once in the constructor and needs no lock.
class ReapedProcess : public StartedProcess {
public:
    explicit ReapedProcess(pid_t pid) : pid_(pid) {}

    std::optional<int> return_code() const override {
        std::lock_guard lock(mutex_);
        return code_;
    }
    pid_t pid() const override { return pid_; }

    void set_return_code(int code) {
        std::lock_guard lock(mutex_);
        code_ = code;
    }

private:
    pid_t pid_;
    mutable std::mutex mutex_;
    std::optional<int> code_;
};

// Closes a descriptor at the end of a scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Pairs each init with its destroy, so a throw from check() halfway through the set-up still
// releases both objects. Copying is deleted because two owners would destroy them twice.
struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

// The posix_spawn family returns the error number instead of setting errno, which is why rc itself
// goes into the exception.
void check(int rc, const std::string& what) {
    if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

}  // namespace

std::shared_ptr<StartedProcess> start_detached_process(const std::vector<std::string>& command,
                                                       const std::filesystem::path& working_dir,
                                                       const std::filesystem::path& log_file) {
    if (command.empty()) throw std::system_error(EINVAL, std::generic_category(), "commande vide");
    const int log_fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (log_fd < 0) throw std::system_error(errno, std::generic_category(), log_file.string());
    const FdCloser log_closer{log_fd};

    SpawnActions spawn;
    check(posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0), "/dev/null");
    // File actions run in the child in the order they are added. log_fd carries O_CLOEXEC, but the
    // copies made by dup2 do not, so outputs 1 and 2 survive the exec; they must be made before
    // the close-from action below closes log_fd.
    check(posix_spawn_file_actions_adddup2(&spawn.actions, log_fd, STDOUT_FILENO), log_file.string());
    check(posix_spawn_file_actions_adddup2(&spawn.actions, log_fd, STDERR_FILENO), log_file.string());
    check(posix_spawn_file_actions_addchdir_np(&spawn.actions, working_dir.c_str()), working_dir.string());
    // Nothing of the program's own (sockets, pipes, files) reaches the server.
    check(posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1), command[0]);

    // A session of its own: the server outlives the program and ignores its terminal. Signals are as new: the
    // program's blocked or ignored signals are not the server's business.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t all_signals;
    sigfillset(&all_signals);
    check(posix_spawnattr_setflags(&spawn.attributes,
                                   POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          command[0]);
    check(posix_spawnattr_setsigmask(&spawn.attributes, &no_signals), command[0]);
    check(posix_spawnattr_setsigdefault(&spawn.attributes, &all_signals), command[0]);

    // The pointers refer to the strings inside `command`, which must stay unchanged until
    // posix_spawn returns. The final null pointer ends the list.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    check(posix_spawn(&pid, command[0].c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ),
          command[0]);

    auto process = std::make_shared<ReapedProcess>(pid);
    // The thread captures its own shared_ptr, so the object stays alive until the child is reaped
    // even if the caller drops its copy at once.
    std::thread([process] {
        int status = 0;
        pid_t waited = 0;
        // A signal handled by this thread can interrupt the wait with EINTR, which says nothing
        // about the child, so the wait is repeated.
        do {
            waited = ::waitpid(process->pid(), &status, 0);
        } while (waited < 0 && errno == EINTR);
        // With no status to decode, return_code() stays empty.
        if (waited < 0) return;
        // An exit with status 3 is stored as 3, an end by signal 9 as -9, so the sign tells the
        // two apart.
        if (WIFEXITED(status)) {
            process->set_return_code(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            process->set_return_code(-WTERMSIG(status));
        }
    }).detach();
    return process;
}

}  // namespace ostrane
