// Socket plumbing shared by the bridge servers, the native host and their tests: an owning file descriptor, a
// connection bounded in time, whole writes (bounded by a deadline where a stalled peer must not hold the writer),
// receives that retry interrupted calls, and a wake-up signal for poll loops.
//
//   UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
//   connect_within(sock.get(), address, 2.0);                       // throws std::system_error, ETIMEDOUT included
//   send_all_before(sock.get(), line, SteadyClock::now() + 2s);     // a peer that stops reading fails the write
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace morlisse {

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

using SteadyClock = std::chrono::steady_clock;

// Throws std::system_error for `error` (an errno value) in the system's own words.
[[noreturn]] void throw_errno(int error);

// Connects a fresh stream socket, waiting at most `timeout_seconds`; the socket blocks again afterwards.
// Throws std::system_error: the refusal, ETIMEDOUT, or any other failure.
void connect_within(int fd, const sockaddr* address, socklen_t length, double timeout_seconds);

// Sends each write of a TCP socket at once rather than waiting to fill a segment (the bridge's lines are short
// and each waits for its answer). Best effort: a socket that refuses keeps working as before.
void disable_nagle(int fd) noexcept;

// Writes every byte (never raising SIGPIPE). Throws std::system_error.
void send_all(int fd, std::string_view data);
// The same, but fails with ETIMEDOUT once `deadline` has passed; the socket's own mode is left alone, so another
// thread may keep reading from it in blocking mode. Bytes already written stay written.
void send_all_before(int fd, std::string_view data, SteadyClock::time_point deadline);

// Receives what is there (at least one byte), or 0 when the peer has closed. Throws std::system_error.
std::size_t receive_some(int fd, char* buffer, std::size_t size);

// Seconds as a steady-clock duration, clamped to [0, 10^6] so that any configured value is safe to add.
SteadyClock::duration seconds_duration(double seconds);

// A level-triggered wake-up for poll loops: once raised, `fd()` stays readable until `clear`.
class WakeSignal {
public:
    WakeSignal();  // throws std::system_error
    int fd() const noexcept { return fd_.get(); }
    void raise() noexcept;
    void clear() noexcept;

private:
    UniqueFd fd_;
};

}  // namespace morlisse
