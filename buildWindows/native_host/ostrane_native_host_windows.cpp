/*
 * Carries JSON messages between a browser's framed byte stream and the editor's line-based socket,
 * checking each one on the way. main_with_streams parses the arguments, checks the caller and
 * calls run_host, which reads the descriptor, connects, sends the ready message and enters
 * relay_streams. There, one thread per direction decodes, validates and re-encodes messages, so
 * bytes are not passed through raw. The two threads share a RelayState: whichever ends first stops
 * the other, and its failure, if it had one, travels back up to main_with_streams to become the
 * exit status.
 */
#include "buildWindows/native_host/ostrane_native_host_windows.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "morlisse/base/failure_text.hpp"
#include "morlisse/base/utf8.hpp"
#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/projection_transport.hpp"

namespace ostrane::native_host {

namespace {

using morlisse::MAX_BRIDGE_MESSAGE_BYTES;

// The lists are kept apart by sender, so a type valid one way is refused the other way:
// "send_text" arriving from the extension ends the run.
constexpr std::array<std::string_view, 5> ALLOWED_FROM_EXTENSION{"target_armed", "cancel", "target_lost",
                                                                  "target_conflict", "send_ack"};
constexpr std::array<std::string_view, 3> ALLOWED_FROM_OSTRANE{"send_text", "bridge_ready", "select_target"};
// How long the end of a relay waits for each of its threads.
constexpr auto RELAY_THREAD_WAIT = std::chrono::milliseconds(500);

bool type_allowed(std::string_view type, Direction direction) {
    auto in = [&](const auto& set) { return std::find(set.begin(), set.end(), type) != set.end(); };
    switch (direction) {
        case Direction::from_extension: return in(ALLOWED_FROM_EXTENSION);
        case Direction::from_ostrane: return in(ALLOWED_FROM_OSTRANE);
        case Direction::to_browser: return in(ALLOWED_FROM_EXTENSION) || in(ALLOWED_FROM_OSTRANE);
    }
    // Reached only by a value outside the enumerators, which then allows no type.
    return false;
}

Json decode_validated_json(std::string_view bytes, Direction direction) {
    Json message;
    try {
        // A byte-order mark is not JSON text.
        if (!morlisse::utf8_is_valid(bytes) || bytes.starts_with("\xEF\xBB\xBF")) throw std::runtime_error("bytes");
        message = morlisse::parse_json(bytes);
    } catch (const std::exception&) {
        // Bad UTF-8, a byte-order mark and a parser error all end in this one message.
        // validate_message stays outside the try block, because its more precise errors are
        // std::exception too and would be replaced by this text.
        throw NativeHostProtocolError("message JSON invalide");
    }
    validate_message(message, direction);
    return message;
}

// The compact re-encoding of a valid message: members in their order, non-ASCII as raw UTF-8.
std::string encode_validated_json(const Json& message, Direction direction) {
    validate_message(message, direction);
    std::string text = morlisse::dump_json_compact(message);
    // The size is measured on the re-encoded text, which can differ in length from what was
    // received. A text of exactly the limit passes.
    if (text.size() > MAX_BRIDGE_MESSAGE_BYTES) throw NativeHostProtocolError("message trop volumineux");
    return text;
}

// Reads up to `size` bytes, fewer only at the end of input.
std::size_t read_exact(ByteSource& stream, char* data, std::size_t size) {
    // A pipe may hand over a header or payload in pieces, for instance 1 byte and then 3 of a
    // 4-byte header, so reads go on from `got` until the count is reached.
    std::size_t got = 0;
    while (got < size) {
        std::size_t n = stream.read_some(data + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

std::uint32_t little_endian_u32(const char* bytes) {
    std::uint32_t value = 0;
    // Starts from the last, most significant byte: 05 01 00 00 gives 0, 0, 1, then 1 * 256 + 5 =
    // 261. The unsigned char cast matters where char is signed: a byte of 0x80 or more would
    // otherwise set all the higher bits.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::size_t checked_frame_length(const char* header) {
    const std::uint32_t length = little_endian_u32(header);
    // Both callers size their work by this value, so the bound keeps a header from asking for an
    // allocation of up to 4 GiB.
    if (length == 0 || length > MAX_BRIDGE_MESSAGE_BYTES) throw NativeHostProtocolError("taille Native Messaging invalide");
    return length;
}

// The stop flag and the first failure of a relay, shared with its threads.
struct RelayState {
    // Guards `stop`, `failure` and `running`; `changed` is notified whenever one of them is
    // updated.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::exception_ptr failure;
    // One for each relay thread. It must match the number of threads that call finished(), or
    // relay_streams would misjudge whether both have ended.
    int running = 2;

    bool stopped() {
        std::lock_guard lock(mutex);
        return stop;
    }
    // A failure counts only when nothing had stopped the relay yet: errors caused by the stopping are dropped.
    void stop_with(std::exception_ptr error) {
        // A null `error` means a normal end: the relay stops, `failure` stays null and
        // relay_streams returns without throwing.
        std::lock_guard lock(mutex);
        if (!stop && error) failure = error;
        stop = true;
        changed.notify_all();
    }
    void finished() {
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    }
};

}  // namespace

// ---- Streams ------------------------------------------------------------------------------------------------------

std::size_t FdSource::read_some(char* data, std::size_t size) {
    for (;;) {
        // Waits without a time limit on the input and on the wake descriptor together; a plain
        // blocking read could not be ended by interrupt().
        pollfd waiting[2] = {{fd_, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            morlisse::throw_errno(errno);
        }
        // Tested before the input, so after an interrupt even bytes already waiting are left
        // unread.
        if (waiting[1].revents != 0) return 0;  // interrupted: the relay is over
        ssize_t n = ::read(fd_, data, size);
        // Goes back to poll instead of failing: a signal or a descriptor with nothing to give yet
        // is not the end of input, which read reports as 0.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) morlisse::throw_errno(errno);
        return static_cast<std::size_t>(n);
    }
}

void FdSink::write_all(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) morlisse::throw_errno(errno);
        // The system may accept only part of the data; the rest is sent on the next turn, so that
        // a frame is not cut short.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// ---- Caller and messages ------------------------------------------------------------------------------------------

void validate_native_origin(const std::optional<std::string>& origin) {
    if (origin && *origin != ALLOWED_EXTENSION_ORIGIN) throw NativeHostProtocolError("origine Chromium non autorisée");
}

void validate_native_caller(const std::optional<std::string>& caller, const std::optional<std::string>& extension_id) {
    // The presence of an extension identifier is what tells the two browser families apart;
    // without one, the argument is judged as a Chromium origin.
    if (!extension_id) return validate_native_origin(caller);
    if (!caller || caller->empty()) throw NativeHostProtocolError("manifeste Firefox absent");
    if (*extension_id != ALLOWED_FIREFOX_EXTENSION_ID) throw NativeHostProtocolError("extension Firefox non autorisée");
}

void validate_message(const Json& message, Direction direction) {
    // The order counts: the member lookups below expect an object, and `type` must be known to be
    // a string before a string reference is taken from it.
    if (!message.is_object()) throw NativeHostProtocolError("le message doit être un objet JSON");
    if (!morlisse::protocol_version_matches(message)) throw NativeHostProtocolError("version de protocole incompatible");
    const Json* type = morlisse::json_find(message, "type");
    if (!type || !type->is_string() || !type_allowed(type->get_ref<const std::string&>(), direction)) {
        throw NativeHostProtocolError("type de message interdit");
    }
}

std::optional<Json> read_native_message(ByteSource& stream) {
    char header[NATIVE_HEADER_SIZE];
    const std::size_t got = read_exact(stream, header, NATIVE_HEADER_SIZE);
    // No byte at all is a normal end between frames, while 1 to 3 bytes mean that the input
    // stopped inside a header.
    if (got == 0) return std::nullopt;
    if (got < NATIVE_HEADER_SIZE) throw NativeHostProtocolError("trame Native Messaging tronquée");
    const std::size_t length = checked_frame_length(header);  // before any byte of the payload is read
    std::string payload(length, '\0');
    if (read_exact(stream, payload.data(), length) < length) {
        throw NativeHostProtocolError("trame Native Messaging tronquée");
    }
    return decode_validated_json(payload, Direction::from_extension);
}

std::string encode_native_message(const Json& message) {
    const std::string payload = encode_validated_json(message, Direction::to_browser);
    std::string frame;
    frame.reserve(NATIVE_HEADER_SIZE + payload.size());
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Least significant byte first, the reverse of little_endian_u32: a payload of 300 bytes
    // (0x012C) gets the header 2C 01 00 00.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    frame += payload;
    return frame;
}

void write_native_message(ByteSink& stream, const Json& message) { stream.write_all(encode_native_message(message)); }

std::vector<Json> decode_native_frames(std::string& buffer) {
    std::vector<Json> messages;
    std::size_t start = 0;
    // `start` only moves past whole frames, so it stays within the buffer and the subtraction
    // cannot wrap. With a 10-byte payload followed by 3 stray bytes, `start` becomes 14, 17 - 14 =
    // 3 is less than a header, and the loop ends.
    while (buffer.size() - start >= NATIVE_HEADER_SIZE) {
        const std::size_t length = checked_frame_length(buffer.data() + start);  // even before the payload is there
        if (buffer.size() - start - NATIVE_HEADER_SIZE < length) break;
        messages.push_back(
            decode_validated_json(std::string_view(buffer).substr(start + NATIVE_HEADER_SIZE, length),
                                  Direction::from_extension));
        start += NATIVE_HEADER_SIZE + length;
    }
    // Erased once, after the loop: the 3 stray bytes of that example stay for the next call. If a
    // frame is refused, the exception leaves before this line and the buffer is unchanged.
    buffer.erase(0, start);
    return messages;
}

std::vector<Json> decode_socket_lines(morlisse::BridgeLineReader& buffer) {
    std::vector<Json> messages;
    for (;;) {
        std::optional<std::string> line;
        try {
            line = buffer.next_line();
        } catch (const morlisse::BridgeMessageError&) {
            // Translated so that callers see the same exception type for an oversized line as for
            // other refused messages.
            throw NativeHostProtocolError("message socket trop volumineux");
        }
        if (!line) return messages;
        // An invalid line throws and discards the messages decoded before it in this call, so the
        // caller gets the whole batch or none of it.
        messages.push_back(decode_validated_json(*line, Direction::from_ostrane));
    }
}

std::string encode_bridge_line(const Json& message) {
    validate_message(message, Direction::from_extension);
    std::string line = morlisse::encode_bridge_line(message);
    // The line feed is not counted, so the limit applies to the JSON text alone, as it does for
    // frames.
    if (line.size() - 1 > MAX_BRIDGE_MESSAGE_BYTES) throw NativeHostProtocolError("message trop volumineux");
    return line;
}

// ---- A run --------------------------------------------------------------------------------------------------------

void relay_streams(ByteSource& input, ByteSink& output, int connection) {
    // Shared ownership, copied into both threads: a thread detached below may still call stop_with
    // and finished after this function has returned.
    auto state = std::make_shared<RelayState>();

    // Browser to editor: standard input is read by this thread alone, the connection written by it alone.
    std::thread to_editor([state, &input, connection] {
        morlisse::name_current_thread("ostrane-native-input");
        try {
            // The flag is looked at only between messages. A thread blocked in a read does not see
            // it and has to be woken by interrupt().
            while (!state->stopped()) {
                std::optional<Json> message = read_native_message(input);
                if (!message) break;  // the browser closed its end between two frames
                morlisse::send_all(connection, encode_bridge_line(*message));
            }
            // An end of input stops both directions, not just this one: the waiting code below
            // then shuts the connection down.
            state->stop_with(nullptr);
        } catch (...) {
            state->stop_with(std::current_exception());
        }
        // Outside the try block and after stop_with, so the count falls whether the loop ended
        // normally or by an exception.
        state->finished();
    });

    // Editor to browser: the connection is read by this thread alone, standard output written by it alone.
    std::thread to_browser([state, &output, connection] {
        morlisse::name_current_thread("ostrane-native-socket");
        try {
            // The reader does not measure complete lines, but an overlong message is still
            // refused: encode_validated_json checks the size of its compact form when the frame is
            // built.
            morlisse::BridgeLineReader lines(/*measure_complete_lines=*/false);
            std::string chunk(morlisse::BRIDGE_RECEIVE_CHUNK_BYTES, '\0');
            while (!state->stopped()) {
                // One chunk may hold several lines or only part of one. `lines` lives outside the
                // loop so that an unfinished line is completed by later chunks.
                std::size_t received = morlisse::receive_some(connection, chunk.data(), chunk.size());
                if (received == 0) break;  // the editor closed the connection
                lines.append(std::string_view(chunk.data(), received));
                // Every complete line is checked before any is written.
                for (const Json& message : decode_socket_lines(lines)) write_native_message(output, message);
            }
            state->stop_with(nullptr);
        } catch (...) {
            state->stop_with(std::current_exception());
        }
        state->finished();
    });

    std::unique_lock lock(state->mutex);
    // The predicate covers a thread that stopped the relay before this wait began; its
    // notification alone would have been missed.
    state->changed.wait(lock, [&] { return state->stop; });
    // The lock is released before the wake-ups, since the woken threads need it in stop_with and
    // finished.
    lock.unlock();
    ::shutdown(connection, SHUT_RDWR);  // wakes the socket thread
    input.interrupt();                  // wakes the input thread
    // A thread still stuck after that (writing to a browser that reads nothing) is left to the end of the process.
    lock.lock();
    // One wait of 2 * 500 ms = 1 second covers both threads together. The result is false if at
    // least one is still running by then.
    const bool all_ended = state->changed.wait_for(lock, 2 * RELAY_THREAD_WAIT, [&] { return state->running == 0; });
    lock.unlock();
    // Destroying a std::thread that is neither joined nor detached terminates the process, so each
    // gets one or the other. If a single thread is stuck both are detached, as the count does not
    // say which one it is.
    for (std::thread* thread : {&to_editor, &to_browser}) {
        if (all_ended) {
            thread->join();
        } else {
            thread->detach();
        }
    }
    // Read without the lock: stop_with assigns `failure` only while `stop` is false, so it can no
    // longer change here.
    if (state->failure) std::rethrow_exception(state->failure);
}

void run_host(ByteSource& input, ByteSink& output, const std::optional<std::filesystem::path>& descriptor_path,
              const Connector& connector) {
    const std::filesystem::path path = descriptor_path ? *descriptor_path : morlisse::default_projection_descriptor_path();
    const morlisse::ProjectionRuntimeDescriptor descriptor = morlisse::read_projection_descriptor(path);
    // Whoever may rewrite the descriptor chooses where the browser's traffic goes.
    morlisse::check_projection_descriptor_file(path);
    // Checked before connecting, so a descriptor naming another host ends the run with no
    // connection opened and nothing sent to the browser.
    if (descriptor.host != morlisse::LOOPBACK_HOST) throw NativeHostProtocolError("endpoint Ostrane non local interdit");
    morlisse::UniqueFd connection;
    try {
        // Only system errors are reworded below with the host and port; other exceptions go up
        // with their own text.
        connection = connector ? connector(path) : morlisse::connect_to_projection(path);
    } catch (const std::system_error& error) {
        // The descriptor is there but nothing answers at its port: most often an editor that has quit.
        throw std::runtime_error("connexion au pont de l'éditeur impossible (" + descriptor.host + ":" +
                                 std::to_string(descriptor.port) + "): " + morlisse::failure_text(error));
    }
    // The browser learns that the bridge is there only once it has taken the connection.
    write_native_message(output, morlisse::bridge_ready_message());
    relay_streams(input, output, connection.get());
}

std::string usage_text() {
    return "usage: ostrane-native-host [--parent-window FENÊTRE] [--descriptor FICHIER] [ORIGINE | MANIFESTE "
           "ID_EXTENSION]";
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::string>* option = nullptr;
        // Without "=" the name is the whole argument. For "--descriptor=x.json" it is the first 12
        // characters, and the value starts at 13, after the sign.
        std::string name = argument.substr(0, argument.find('='));
        if (name == "--parent-window") option = &line.parent_window;
        // A temporary text, because `option` points to an optional string while the command line
        // stores a path; it is converted once the value is known.
        std::optional<std::string> descriptor;
        if (name == "--descriptor") option = &descriptor;
        if (option) {
            // The form with "=" takes whatever follows, even nothing: "--parent-window=" gives an
            // empty value. In the two-argument form, a next argument such as "--x" is not taken as
            // the value, but a lone "-" is.
            if (name.size() < argument.size()) {
                *option = argument.substr(name.size() + 1);  // --name=value
            } else if (i + 1 < arguments.size() && !(arguments[i + 1].size() > 1 && arguments[i + 1][0] == '-')) {
                *option = arguments[++i];
            } else {
                throw UsageError(name + " attend une valeur");
            }
            if (descriptor) line.descriptor = std::filesystem::path(*descriptor);
            continue;
        }
        // A lone "-" and an empty argument are not options; they count as positional.
        if (argument.size() > 1 && argument[0] == '-') throw UsageError("option inconnue: " + argument);
        positional.push_back(argument);
    }
    if (positional.size() > 2) throw UsageError("argument en trop: " + positional[2]);
    if (!positional.empty()) line.origin_or_manifest = positional[0];
    if (positional.size() > 1) line.extension_id = positional[1];
    return line;
}

int main_with_streams(const std::vector<std::string>& arguments, ByteSource& input, ByteSink& output,
                      std::ostream& err, const Connector& connector) {
    CommandLine line;
    // Parsing has its own try block because its failures give status 2 and the usage text, while
    // those of the run itself give status 1.
    try {
        line = parse_command_line(arguments);
    } catch (const UsageError& error) {
        err << FAILURE_PREFIX << error.what() << "; " << usage_text() << '\n' << std::flush;
        return 2;
    }
    // Nothing about a failure is ever written to the browser: the run ends, with one line for whoever looks.
    try {
        // Comes before run_host, so a refused caller causes neither a read of the descriptor nor a
        // connection to the editor.
        validate_native_caller(line.origin_or_manifest, line.extension_id);
        run_host(input, output, line.descriptor, connector);
        return 0;
    } catch (const std::exception& error) {
        err << FAILURE_PREFIX << morlisse::failure_text(error) << '\n' << std::flush;
    } catch (...) {
        // relay_streams rethrows whatever a thread caught, which need not derive from
        // std::exception; this still yields one line and status 1.
        err << FAILURE_PREFIX << "erreur inconnue" << '\n' << std::flush;
    }
    return 1;
}

}  // namespace ostrane::native_host
