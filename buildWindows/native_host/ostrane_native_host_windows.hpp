// The native-messaging host: the program a browser starts for the projection extension. One run serves one
// connection of the extension: it checks the caller, finds the editor's bridge through the projection runtime
// descriptor, connects, announces "bridge_ready" to the browser, then relays the protocol's messages both ways
// until either side ends. It keeps nothing between runs, writes no file, and looks at no member of a message beyond
// "version" and "type": the editor's bridge server applies the full checks.
//
// The browser leg is native-messaging frames on standard input and output: a 4-byte little-endian length, then
// that many bytes of one JSON object (1 to MAX_BRIDGE_MESSAGE_BYTES). The editor leg is bridge lines.
//
//   FdSource in(STDIN_FILENO);
//   FdSink out(frames_fd);
//   return main_with_streams(arguments, in, out, std::cerr);   // 0, 1 (one line on `err`), or 2 (usage)
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "morlisse/base/json_io.hpp"
#include "morlisse/integrations/extension_identity.hpp"
#include "morlisse/integrations/socket_io.hpp"
#include "morlisse/integrations/windows_projection.hpp"

namespace ostrane::native_host {

using morlisse::Json;

inline constexpr std::size_t NATIVE_HEADER_SIZE = 4;
inline constexpr std::string_view ALLOWED_EXTENSION_ORIGIN = morlisse::ALLOWED_EXTENSION_ORIGIN;
inline constexpr std::string_view ALLOWED_FIREFOX_EXTENSION_ID = morlisse::OSTRANE_FIREFOX_EXTENSION_ID;
// The prefix of the one line a failed run writes on standard error.
inline constexpr std::string_view FAILURE_PREFIX = "ostrane-native-host: ";

// Which types a message may have, by where it goes.
enum class Direction {
    from_extension,  // "target_armed", "cancel", "target_lost", "target_conflict", "send_ack"
    from_ostrane,    // "send_text", "bridge_ready", "select_target"
    to_browser,      // both sets
};

// A refused caller, frame or message; its text is the reason the run ends with.
class NativeHostProtocolError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A command line that does not parse: the run ends with status 2 and the usage.
class UsageError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// ---- Streams ------------------------------------------------------------------------------------------------------

// Where frames come from. `read_some` returns at least one byte, or 0 at the end of input; it throws
// std::system_error on a read failure. `interrupt` makes a pending and every later read return 0.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read_some(char* data, std::size_t size) = 0;
    virtual void interrupt() noexcept {}
};

// Where frames go: each call writes all of `data` at once, with nothing held back. Throws std::system_error.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write_all(std::string_view data) = 0;
};

// A file descriptor read raw (the browser's pipe); interruptible while it waits.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::size_t read_some(char* data, std::size_t size) override;
    void interrupt() noexcept override { wake_.raise(); }

private:
    int fd_;
    morlisse::WakeSignal wake_;
};

class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    void write_all(std::string_view data) override;

private:
    int fd_;
};

// ---- Caller and messages ------------------------------------------------------------------------------------------

// A Chromium origin: absent, or exactly ALLOWED_EXTENSION_ORIGIN ("origine Chromium non autorisée").
void validate_native_origin(const std::optional<std::string>& origin);
// Without an extension identifier the first argument is a Chromium origin; with one, it is the Firefox manifest's
// path, which must not be empty ("manifeste Firefox absent", the path is not opened), and the identifier must be
// ALLOWED_FIREFOX_EXTENSION_ID ("extension Firefox non autorisée").
void validate_native_caller(const std::optional<std::string>& caller, const std::optional<std::string>& extension_id);

// Throws NativeHostProtocolError: "le message doit être un objet JSON", "version de protocole incompatible",
// "type de message interdit", in that order.
void validate_message(const Json& message, Direction direction);

// The next valid message from the browser, or nothing at a clean end of input (before a header).
std::optional<Json> read_native_message(ByteSource& stream);
// One frame of a message valid towards the browser: the length and the compact re-encoding.
std::string encode_native_message(const Json& message);
void write_native_message(ByteSink& stream, const Json& message);
// Takes every complete frame from the front of `buffer`; an incomplete frame stays.
std::vector<Json> decode_native_frames(std::string& buffer);

// Every complete line held by `buffer` (a reader that does not measure complete lines), decoded and valid from
// the editor, in order; empty lines skipped. All are checked before any is returned. More than
// MAX_BRIDGE_MESSAGE_BYTES without a line feed: "message socket trop volumineux".
std::vector<Json> decode_socket_lines(morlisse::BridgeLineReader& buffer);
// One bridge line of a message valid from the browser, line feed included.
std::string encode_bridge_line(const Json& message);

// ---- A run --------------------------------------------------------------------------------------------------------

// Returns a connected socket to the editor's bridge, given the descriptor's path.
using Connector = std::function<morlisse::UniqueFd(const std::filesystem::path& descriptor_path)>;

// Relays until either side ends (the browser closes its input, or the editor the connection); throws the first
// failure. The connection is shut down when the relay stops; the caller closes it.
void relay_streams(ByteSource& input, ByteSink& output, int connection);

// Reads and checks the descriptor, connects (connect_to_projection unless `connector` is given), announces
// "bridge_ready", relays, closes the connection. Throws the first failure.
void run_host(ByteSource& input, ByteSink& output, const std::optional<std::filesystem::path>& descriptor_path = {},
              const Connector& connector = {});

struct CommandLine {
    std::optional<std::string> origin_or_manifest;
    std::optional<std::string> extension_id;
    std::optional<std::string> parent_window;  // accepted and ignored
    std::optional<std::filesystem::path> descriptor;
};

// Throws UsageError for an option not listed, a third positional argument or an option without its value.
CommandLine parse_command_line(const std::vector<std::string>& arguments);
// "usage: ostrane-native-host …", one line without its end.
std::string usage_text();

// The whole program on given streams: `arguments` without the program's name. Returns the exit status: 2 with one
// line "ostrane-native-host: {what is wrong}; usage: …" on `err` when the command line does not parse, 1 with one
// line "ostrane-native-host: {reason}" (in French, a system error's reason too) on `err` on any other failure, 0
// when either side ends normally.
int main_with_streams(const std::vector<std::string>& arguments, ByteSource& input, ByteSink& output,
                      std::ostream& err, const Connector& connector = {});

}  // namespace ostrane::native_host
