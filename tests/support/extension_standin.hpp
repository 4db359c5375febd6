// A scripted browser extension for tests: it speaks the bridge catalogue from the browser's side. It arms fields
// ("target_armed"), gives them up ("cancel", "target_lost", "target_conflict"), answers every "send_text" with one
// "send_ack" (at once, late, or never) and every "select_target" with a new "target_armed" for that session.
//
// It writes its lines either through a function (in-process wiring) or on a connected socket, in which case it
// also reads the editor's lines from that socket. All its writes come from one thread of its own, in order; the
// destructor stops and joins every thread it started, dropping answers that were not due yet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/windows_projection.hpp"
#include "morlisse/base/json_io.hpp"

namespace morlisse::test_support {

class ExtensionStandin {
public:
    // Receives each line the stand-in writes, line feed included.
    using LineWriter = std::function<void(const std::string& line)>;

    explicit ExtensionStandin(LineWriter writer);
    // Speaks over a connected socket: reads the editor's lines from it and writes its own to it.
    explicit ExtensionStandin(UniqueFd connection);
    ~ExtensionStandin();

    ExtensionStandin(const ExtensionStandin&) = delete;
    ExtensionStandin& operator=(const ExtensionStandin&) = delete;

    // How the next "send_text" lines are answered. The status is a text so that unknown statuses can be scripted.
    void answer_with(std::string status, std::string error = {});
    void answer_late(std::chrono::milliseconds delay);
    void stay_silent();

    // Writes "target_armed" for the target and remembers it for "select_target".
    void arm(const TargetFields& target);
    // Writes "cancel", "target_lost" or "target_conflict" for the session.
    void announce(std::string_view type, std::string_view session_id);
    // Writes any bytes as they are (a line feed is not added).
    void write_raw(std::string bytes);

    // One line from the editor, without its line feed.
    void receive(std::string_view line);

    // Every line received from the editor, parsed, in order; and whether `count` have arrived within `timeout`.
    std::vector<Json> received() const;
    bool wait_received(std::size_t count, std::chrono::milliseconds timeout) const;
    // Whether every line scheduled so far has been written within `timeout`.
    bool wait_written(std::chrono::milliseconds timeout) const;

    // The lines of the catalogue, as the extension writes them.
    static std::string target_armed_line(const TargetFields& target);
    static std::string send_ack_line(std::string_view session_id, std::int64_t seq, std::string_view status,
                                     std::string_view error);
    static std::string event_line(std::string_view type, std::string_view session_id);

private:
    using Clock = std::chrono::steady_clock;
    struct Scheduled {
        Clock::time_point due;
        std::string line;
    };

    void schedule(std::string line, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void write_loop();
    void read_loop();
    void write_socket(const std::string& line);

    LineWriter writer_;
    UniqueFd connection_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    bool silent_ = false;
    std::string status_ = "applied";
    std::string error_;
    std::chrono::milliseconds delay_{0};
    std::map<std::string, TargetFields, std::less<>> armed_;
    std::deque<Scheduled> queue_;  // kept sorted by due time
    std::size_t writing_ = 0;      // lines taken from the queue and not yet written
    std::vector<Json> received_;

    std::thread writer_thread_;
    std::thread reader_thread_;
};

}  // namespace morlisse::test_support
