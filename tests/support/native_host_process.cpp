/*
 * Starts a child program with pipes on its standard streams and exchanges length-prefixed frames
 * with it. Output is read when the caller asks, while a background thread drains standard error
 * and marks its end, the signal that wait() relies on. ExtensionThroughHost adds a thread that
 * cuts the output into frames for the scripted extension, whose messages are framed and written
 * back. Teardown closes the child's input and makes sure the child has ended before it joins the
 * threads, since they block on its pipes.
 */
#include "support/native_host_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace morlisse::test_support {

namespace {

// Close-on-exec keeps the test's own pipe ends out of the child, while dup2 clears the flag on the
// three copies it does get. Otherwise the child would hold the write end of its own input and
// never see it close.
void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe");
}

// Clamped at 0 because poll takes a negative timeout as "wait for ever". Fractions are cut: 0.9 ms
// left gives 0.
int milliseconds(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace

const char* native_host_program() { return OSTRANE_NATIVE_HOST_PROGRAM; }

NativeHostProcess::NativeHostProcess(const std::vector<std::string>& arguments, const HostLaunch& launch) {
    // Writing to a host that has ended must fail the write, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv points into these strings, so the vector must not change before the spawn returns.
    std::vector<std::string> words{launch.program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = launch.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // posix_spawn returns the error number and leaves errno out of it. An environment given but
    // empty starts the child with no variables; an absent one passes on environ.
    const int failure = ::posix_spawn(&pid_, launch.program.c_str(), &actions, nullptr, argv.data(),
                                      launch.environment ? envp.data() : environ);
    // The parent drops the child's ends, or its reads would not see the streams end when the child
    // does.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    output_ = out[0];
    if (failure != 0) {
        ::close(err[0]);
        throw std::system_error(failure, std::system_category(), "posix_spawn");
    }
    // Draining all the time keeps the child from blocking on a full error pipe. The read runs
    // without the lock, so error_output() is not held up by a silent child.
    error_reader_ = std::thread([this, fd = err[0]] {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                errors_closed_ = true;
                changed_.notify_all();
                break;
            }
            errors_.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
}

NativeHostProcess::~NativeHostProcess() {
    close_input();
    // The kill comes before the join: the reader thread leaves its loop only when standard error
    // closes.
    kill();
    if (error_reader_.joinable()) error_reader_.join();
    if (output_ >= 0) ::close(output_);
}

void NativeHostProcess::kill() {
    // Once a status is stored the child is reaped and its pid may belong to another process, so it
    // must not be signalled again.
    if (status_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = 128 + SIGKILL;
}

bool NativeHostProcess::write(std::string_view bytes) {
    // Held for the whole loop, so that two messages cannot mix and the descriptor cannot be closed
    // between partial writes.
    std::lock_guard lock(input_mutex_);
    if (input_ < 0) return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void NativeHostProcess::close_input() {
    std::lock_guard lock(input_mutex_);
    if (input_ >= 0) ::close(input_);
    // The -1 makes a second close harmless and later writes return false.
    input_ = -1;
}

std::string NativeHostProcess::read_output(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd waiting{output_, POLLIN, 0};
        // The time left is worked out again on each turn, so an interrupted poll does not extend
        // the timeout.
        int ready = ::poll(&waiting, 1, milliseconds(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char chunk[65536];
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        return std::string(chunk, static_cast<std::size_t>(n));
    }
}

std::string NativeHostProcess::read_all_output(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all;
    for (;;) {
        // All pieces share one deadline; each read gets only what remains of it.
        std::string piece = read_output(std::chrono::milliseconds(milliseconds(deadline)));
        if (piece.empty()) return all;
        all += piece;
    }
}

std::optional<int> NativeHostProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    {
        // The program's standard error closes when it ends.
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return errors_closed_; })) return std::nullopt;
    }
    int status = 0;
    // waitpid has no timeout, so the bounded wait is the one above. The lock is released before
    // this call.
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    // Shell convention: exit code 3 gives 3, death by signal 15 gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

std::string NativeHostProcess::error_output() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::string NativeHostProcess::frame(std::string_view payload) {
    std::string bytes;
    const auto length = static_cast<std::uint32_t>(payload.size());
    // A payload of 300 bytes (0x12C) starts with 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    bytes += payload;
    return bytes;
}

ExtensionThroughHost::ExtensionThroughHost(const std::vector<std::string>& arguments, const HostLaunch& launch)
    : host_(std::make_unique<NativeHostProcess>(arguments, launch)) {
    // The host must exist before this callback can run, and the reader thread starts last because
    // it uses both objects.
    extension_ = std::make_unique<ExtensionStandin>([this](const std::string& line) {
        std::string_view payload(line);
        if (payload.ends_with('\n')) payload.remove_suffix(1);
        host_->write(NativeHostProcess::frame(payload));
    });
    reader_ = std::thread([this] { read_frames(); });
}

ExtensionThroughHost::~ExtensionThroughHost() {
    {
        // Set under the lock that read_frames holds while it uses the extension, so after this
        // block the reader no longer touches it and it can be destroyed.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    extension_.reset();      // nothing more is written to the host
    host_->close_input();    // the browser goes away: the host ends
    if (!host_->wait(std::chrono::seconds(5))) host_->kill();  // which ends its output too
    reader_.join();
    host_.reset();
}

void ExtensionThroughHost::read_frames() {
    std::string buffer;
    for (;;) {
        std::string piece = host_->read_output(std::chrono::seconds(30));
        if (piece.empty()) return;  // the host closed its output
        buffer += piece;
        // One read may bring several frames or part of one; an incomplete frame stays in the
        // buffer for the next piece.
        while (buffer.size() >= 4) {
            std::uint32_t length = 0;
            // Starts from the highest byte: 2C 01 00 00 gives 0, 0, 1, then 0x12C = 300, and the
            // frame is cut once 304 bytes are there.
            for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(buffer[i]);
            if (buffer.size() < 4 + length) break;
            std::string payload = buffer.substr(4, length);
            buffer.erase(0, 4 + length);
            {
                std::lock_guard lock(mutex_);  // the extension stays while this lock is held
                if (stopping_) return;
                frames_.push_back(payload);
                // Runs with mutex_ held, so nothing called from here on this thread may use
                // frames() or wait_frames(). In return, a frame seen by a waiting test has already
                // been handled by the extension.
                extension_->receive(payload);
            }
            changed_.notify_all();
        }
    }
}

std::vector<std::string> ExtensionThroughHost::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool ExtensionThroughHost::wait_frames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

}  // namespace morlisse::test_support
