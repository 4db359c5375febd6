/*
 * Carries out connects, writes, receives and waits on raw descriptors and reports their failures
 * as std::system_error. Sends, receives and polls that a signal interrupts are retried, and the
 * bounded waits share one poll helper that takes an absolute deadline, so retries do not lengthen
 * the total wait. A connection is made in non-blocking mode and then gets its former flags back,
 * while deadline-bound writes ask for non-blocking behaviour call by call. An eventfd supplies a
 * wake-up that poll can watch beside sockets.
 */
#include "morlisse/integrations/socket_io.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace morlisse {

namespace {

// Milliseconds left until `deadline` for poll, rounded up so that a wait never ends before it.
int milliseconds_until(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // A negative time-out would make poll wait for ever, so a passed deadline becomes 0, a mere
    // look at the state. The ceiling of 10^9 ms equals the 10^6 s cap of seconds_duration and fits
    // an int.
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1'000'000'000));
}

// Waits until `fd` is ready for `events` or the deadline passes; false on time-out.
bool wait_ready(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd waiting{fd, events, 0};
        int ready = ::poll(&waiting, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw_errno(errno);
        // An error or a hang-up also makes poll return 1, so true does not promise that the next
        // call succeeds.
        return ready > 0;
    }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void throw_errno(int error) { throw std::system_error(error, std::system_category()); }

SteadyClock::duration seconds_duration(double seconds) {
    if (!(seconds > 0.0)) return SteadyClock::duration::zero();  // NaN included
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(std::min(seconds, 1e6)));
}

void connect_within(int fd, const sockaddr* address, socklen_t length, double timeout_seconds) {
    // Non-blocking connect and a bounded wait, then blocking again: the time-out covers the connection only.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno(errno);
    if (::connect(fd, address, length) != 0) {
        if (errno != EINPROGRESS) throw_errno(errno);
        if (!wait_ready(fd, POLLOUT, SteadyClock::now() + seconds_duration(timeout_seconds))) throw_errno(ETIMEDOUT);
        // Writable only says that the attempt has ended; SO_ERROR tells how, with 0 for a
        // connection made.
        int failure = 0;
        socklen_t size = sizeof failure;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) throw_errno(errno);
        if (failure != 0) throw_errno(failure);
    }
    if (::fcntl(fd, F_SETFL, flags) < 0) throw_errno(errno);
}

void disable_nagle(int fd) noexcept {
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) throw_errno(errno);
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void send_all_before(int fd, std::string_view data, SteadyClock::time_point deadline) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw_errno(errno);
        // Reached only when the socket's buffer is full: data that fits goes out even after the
        // deadline. A partial write, say 300 of 1000 bytes, resumes at byte 300.
        if (!wait_ready(fd, POLLOUT, deadline)) throw_errno(ETIMEDOUT);
    }
}

std::size_t receive_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t received = ::recv(fd, buffer, size, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) throw_errno(errno);
        return static_cast<std::size_t>(received);
    }
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_) throw_errno(errno);
}

void WakeSignal::raise() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(fd_.get(), &one, sizeof one);  // only fails when already raised
}

void WakeSignal::clear() noexcept {
    std::uint64_t count = 0;
    // The read takes the whole count and sets it to 0, so three raises need one clear; with
    // nothing raised, the non-blocking descriptor returns at once.
    [[maybe_unused]] ssize_t ignored = ::read(fd_.get(), &count, sizeof count);
}

}  // namespace morlisse
