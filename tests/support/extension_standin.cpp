/*
 * Plays the browser's end of the bridge with one queue of timed lines. Test calls and answers both
 * end in `schedule`, which files a line by its due time; `write_loop` takes lines from the front
 * on its own thread and passes them to the socket or the test's function. Incoming lines reach
 * `receive`, from `read_loop` or straight from a test, where they are recorded and may be
 * answered. One mutex guards the queue, the script and the record, and neither the socket nor the
 * test's function is called while it is held.
 */
#include "support/extension_standin.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace morlisse::test_support {

ExtensionStandin::ExtensionStandin(LineWriter writer) : writer_(std::move(writer)) {
    writer_thread_ = std::thread([this] { write_loop(); });
}

// `writer_` stays empty here, and `write_loop` looks at the connection first. Both threads read
// `connection_` without the mutex, which works because it is set before they start and not
// reassigned.
ExtensionStandin::ExtensionStandin(UniqueFd connection) : connection_(std::move(connection)) {
    writer_thread_ = std::thread([this] { write_loop(); });
    reader_thread_ = std::thread([this] { read_loop(); });
}

ExtensionStandin::~ExtensionStandin() {
    {
        // Set under the mutex so that the writer cannot check the flag, miss the notification and
        // then go to sleep for good.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (connection_) ::shutdown(connection_.get(), SHUT_RDWR);  // wakes the reader
    if (writer_thread_.joinable()) writer_thread_.join();
    // With function wiring no reader was started, so there is nothing to join.
    if (reader_thread_.joinable()) reader_thread_.join();
}

// Ends a silence but keeps the delay: after `answer_late(50ms)`, answers with the new status still
// come 50 ms late. Answers already queued keep their old text.
void ExtensionStandin::answer_with(std::string status, std::string error) {
    std::lock_guard lock(mutex_);
    silent_ = false;
    status_ = std::move(status);
    error_ = std::move(error);
}

void ExtensionStandin::answer_late(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    silent_ = false;
    delay_ = delay;
}

void ExtensionStandin::stay_silent() {
    std::lock_guard lock(mutex_);
    silent_ = true;
}

void ExtensionStandin::arm(const TargetFields& target) {
    {
        std::lock_guard lock(mutex_);
        // A second target for the same session replaces the first. The lock ends before
        // `schedule`, which takes the same non-recursive mutex itself.
        armed_.insert_or_assign(target.session_id, target);
    }
    schedule(target_armed_line(target));
}

// The session stays in `armed_`, so a later "select_target" for it is still answered.
void ExtensionStandin::announce(std::string_view type, std::string_view session_id) {
    schedule(event_line(type, session_id));
}

void ExtensionStandin::write_raw(std::string bytes) { schedule(std::move(bytes)); }

void ExtensionStandin::receive(std::string_view line) {
    Json message;
    try {
        message = parse_json(line);
    } catch (const std::exception&) {
        return;  // the editor never writes such a line; a test looks at received() to notice
    }
    std::string type = message.value("type", "");
    std::optional<std::string> answer;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        // The message becomes visible to `wait_received` before its answer is queued, so a
        // successful wait says nothing yet about the answer.
        received_.push_back(message);
        if (type == "send_text" && !silent_) {
            answer = send_ack_line(message.value("session_id", ""), message.value("seq", std::int64_t{0}), status_,
                                   error_);
            delay = delay_;
        } else if (type == "select_target") {
            // Silence, status and delay apply to "send_text" only. A session that was never armed
            // gets no answer.
            auto it = armed_.find(message.value("session_id", ""));
            if (it != armed_.end()) answer = target_armed_line(it->second);
        }
    }
    changed_.notify_all();
    if (answer) schedule(std::move(*answer), delay);
}

std::vector<Json> ExtensionStandin::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// `count` is the total since construction, not the number of new lines: after three lines, waiting
// for 3 returns at once and waiting for 4 needs one more.
bool ExtensionStandin::wait_received(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool ExtensionStandin::wait_written(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Late answers sit in the queue until due, so they count as unwritten: one due in 200 ms makes
    // a wait of 100 ms return false.
    return changed_.wait_for(lock, timeout, [&] { return queue_.empty() && writing_ == 0; });
}

std::string ExtensionStandin::target_armed_line(const TargetFields& target) {
    Json fields = Json::object();
    fields["session_id"] = target.session_id;
    fields["field_id"] = target.field_id;
    fields["tab_id"] = target.tab_id;
    fields["frame_id"] = target.frame_id;
    fields["field_kind"] = target.field_kind;
    fields["target_label"] = target.target_label;
    fields["explicit_gesture"] = target.explicit_gesture;
    fields["browser_id"] = target.browser_id;
    fields["request_ostrane_present"] = target.request_ostrane_present;
    Json message = Json::object();
    message["version"] = PROTOCOL_VERSION;
    message["type"] = "target_armed";
    message["target"] = std::move(fields);
    return encode_bridge_line(message);
}

std::string ExtensionStandin::send_ack_line(std::string_view session_id, std::int64_t seq, std::string_view status,
                                            std::string_view error) {
    Json message = Json::object();
    message["version"] = PROTOCOL_VERSION;
    message["type"] = "send_ack";
    message["session_id"] = std::string(session_id);
    message["seq"] = seq;
    message["status"] = std::string(status);
    message["error"] = std::string(error);
    return encode_bridge_line(message);
}

std::string ExtensionStandin::event_line(std::string_view type, std::string_view session_id) {
    Json message = Json::object();
    message["version"] = PROTOCOL_VERSION;
    message["type"] = std::string(type);
    message["session_id"] = std::string(session_id);
    return encode_bridge_line(message);
}

void ExtensionStandin::schedule(std::string line, std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(mutex_);
        Scheduled item{Clock::now() + delay, std::move(line)};
        // `upper_bound` puts a line behind those due at the same moment, so equal times keep their
        // order of arrival. A line with no delay goes ahead of an answer due later.
        auto at = std::upper_bound(queue_.begin(), queue_.end(), item.due,
                                   [](Clock::time_point due, const Scheduled& other) { return due < other.due; });
        queue_.insert(at, std::move(item));
    }
    changed_.notify_all();
}

void ExtensionStandin::write_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;  // a closing browser answers nothing more
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        if (Clock::now() < queue_.front().due) {
            changed_.wait_until(lock, queue_.front().due);
            continue;
        }
        std::string line = std::move(queue_.front().line);
        queue_.pop_front();
        // Counted before the mutex is released; otherwise `wait_written` could see an empty queue
        // while the last line is still on its way out.
        ++writing_;
        lock.unlock();
        try {
            if (connection_) {
                write_socket(line);
            } else if (writer_) {
                writer_(line);
            }
        } catch (...) {
            // A test's writer that throws only loses this line.
        }
        lock.lock();
        --writing_;
        changed_.notify_all();
    }
}

void ExtensionStandin::write_socket(const std::string& line) {
    try {
        send_all(connection_.get(), line);
    } catch (const std::system_error&) {
        // The editor's end is gone: a browser has nobody left to tell.
    }
}

void ExtensionStandin::read_loop() {
    // Lives outside the loop because one `recv` may end in the middle of a line or bring several;
    // the inner loop hands on every line that is complete.
    BridgeLineReader reader(/*measure_complete_lines=*/false);
    std::string chunk(BRIDGE_RECEIVE_CHUNK_BYTES, '\0');
    for (;;) {
        ssize_t n = ::recv(connection_.get(), chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the peer closed or that the destructor shut the socket down; either way
        // only reading ends, and the writer carries on by itself.
        if (n <= 0) return;
        try {
            reader.append(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
            while (std::optional<std::string> line = reader.next_line()) receive(*line);
        } catch (const BridgeMessageError&) {
            return;
        }
    }
}

}  // namespace morlisse::test_support
