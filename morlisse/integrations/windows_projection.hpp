// The bridge leg of the projection protocol, shared by the editor's bridge servers and the native host.
//
// The running editor publishes the port of its bridge in the projection runtime descriptor
// (`runtime/projection.json` in the data folder); the native host, started by the browser, reads it, connects with
// `connect_to_projection` and relays JSON lines both ways. This module holds the constants, the descriptor's record,
// writer and strict reader, the connection, the line format and the whole message catalogue with its checks.
//
//   BridgeLineReader reader;                        // one per connection
//   reader.append(received_bytes);
//   while (auto line = reader.next_line()) {        // throws BridgeMessageError on an oversized line
//       BridgeIncoming message = decode_bridge_line(*line);   // throws BridgeMessageError on a refused line
//       ...
//   }
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "morlisse/integrations/projection_models.hpp"
#include "morlisse/integrations/projection_transport.hpp"
#include "morlisse/integrations/socket_io.hpp"
#include "morlisse/base/json_io.hpp"
#include "morlisse/records/paths.hpp"

namespace morlisse {

// ---- Constants ----------------------------------------------------------------------------------------------------

// Largest bridge line in bytes; the native host bounds its frames with the same value.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = 131072;
// The only address the bridge listens on and the only host a descriptor may name.
inline constexpr std::string_view LOOPBACK_HOST = "127.0.0.1";
// The descriptor's place inside the data folder.
inline const std::filesystem::path RUNTIME_DESCRIPTOR_RELATIVE_PATH = std::filesystem::path("runtime") / "projection.json";
// Largest piece read from a bridge connection at once.
inline constexpr std::size_t BRIDGE_RECEIVE_CHUNK_BYTES = 65536;
// Cuts applied to what the browser side sends, in code points.
inline constexpr std::size_t MAX_TARGET_LABEL_CHARS = 160;
inline constexpr std::size_t MAX_BROWSER_ID_CHARS = 40;
inline constexpr std::size_t MAX_ACK_ERROR_CHARS = 1024;

// Serialises writing and removing the descriptor within the process.
std::mutex& projection_descriptor_lock();

// ---- Messages of the bridge leg -----------------------------------------------------------------------------------

inline constexpr std::string_view BRIDGE_JSON_INVALID = "message bridge JSON invalide";
inline constexpr std::string_view BRIDGE_INCOMPATIBLE = "message bridge incompatible";
inline constexpr std::string_view BRIDGE_ACK_SEQ_INVALID = "séquence ACK bridge invalide";
inline constexpr std::string_view BRIDGE_ACK_STATUS_UNKNOWN = "statut ACK bridge inconnu";
inline constexpr std::string_view BRIDGE_TARGET_MISSING = "cible Chromium manquante";
inline constexpr std::string_view BRIDGE_TARGET_INVALID_PREFIX = "cible Chromium invalide: ";
inline constexpr std::string_view BRIDGE_SESSION_MISSING = "session cible manquante";
inline constexpr std::string_view BRIDGE_TYPE_FORBIDDEN = "type de message bridge interdit";
inline constexpr std::string_view BRIDGE_OUTBOUND_TOO_LARGE = "message bridge trop volumineux";
inline constexpr std::string_view BRIDGE_INBOUND_TOO_LARGE = "message bridge entrant trop volumineux";

// A refused bridge line: the connection that sent it fails with this message as its error text.
class BridgeMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Runtime descriptor -------------------------------------------------------------------------------------------

// A missing, unreadable or invalid descriptor, or a bridge port that another user's program holds.
class ProjectionDescriptorError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct ProjectionRuntimeDescriptor {
    std::int64_t version = PROTOCOL_VERSION;
    std::string host = std::string(LOOPBACK_HOST);
    std::int64_t port = 0;
    std::int64_t pid = 0;

    // Keys in the order "version", "host", "port", "pid".
    Json as_dict() const;

    friend bool operator==(const ProjectionRuntimeDescriptor&, const ProjectionRuntimeDescriptor&) = default;
};

// The data folder, joined with runtime/projection.json: CAMBORIN_DATA_DIR when set, else ~/.local/share/ostrane,
// read from `env` or the process environment. The editor's bridge and a native host started by a browser (whose
// environment lacks the variable that the launcher exports) meet there. Creates nothing.
std::filesystem::path default_projection_descriptor_path(const std::optional<EnvironmentMap>& env = std::nullopt);

// The file's exact bytes: the compact JSON of `as_dict` and one line feed.
std::string encode_projection_descriptor(const ProjectionRuntimeDescriptor& descriptor);

// Throws ProjectionDescriptorError. Without a path, reads default_projection_descriptor_path().
ProjectionRuntimeDescriptor read_projection_descriptor(const std::optional<std::filesystem::path>& path = std::nullopt);

// ---- Connecting ---------------------------------------------------------------------------------------------------

// The user owning the socket that listens on 127.0.0.1 at `port`, or nothing when it cannot be found.
using ListenerOwnerLookup = std::function<std::optional<uid_t>(std::uint16_t port)>;

struct ConnectOptions {
    // Connect time-out in seconds; the returned socket blocks.
    double timeout = 2.0;
    // Who owns the listener (default: the kernel's socket tables) and who must own it (default: geteuid()).
    ListenerOwnerLookup listener_owner;
    std::optional<uid_t> expected_uid;
};

// Connects to the bridge that the descriptor names and checks that the listening socket belongs to this user, so
// that a stale descriptor whose port another local user has taken never receives the browser's traffic.
// Throws ProjectionDescriptorError (descriptor, listener owner) or std::system_error (refused, timed out).
UniqueFd connect_to_projection(const std::optional<std::filesystem::path>& path = std::nullopt,
                               const ConnectOptions& options = {});

// Who owns a TCP socket on the loopback, read from the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6).
// Every matching entry must name the same user; nothing when none matches or they disagree.
struct LoopbackSocketMatch {
    std::string_view state;                    // the table's state code: "0A" listening, "01" established
    std::uint16_t local_port = 0;              // the socket's own end, at 127.0.0.1
    std::optional<std::uint16_t> remote_port;  // the other end, at 127.0.0.1, when it must match too
};
std::optional<uid_t> loopback_socket_owner_in(std::string_view tcp_table, std::string_view tcp6_table,
                                              const LoopbackSocketMatch& match);

// The owner of the socket that listens on 127.0.0.1:`port`.
std::optional<uid_t> loopback_listener_owner(std::uint16_t port);
std::optional<uid_t> loopback_listener_owner_in(std::string_view tcp_table, std::string_view tcp6_table,
                                                std::uint16_t port);
// The owner of the connected socket at 127.0.0.1:`peer_port` whose other end is 127.0.0.1:`server_port`: the user
// account of a local peer that a loopback server has accepted.
std::optional<uid_t> loopback_peer_owner(std::uint16_t peer_port, std::uint16_t server_port);

// Refuses a descriptor file that another user owns, or that a user other than its owner may write
// (ProjectionDescriptorError): whoever can change it can point the browser's traffic at a port of their own.
// A file that cannot be examined is left to read_projection_descriptor, which reports it.
void check_projection_descriptor_file(const std::filesystem::path& path, std::optional<uid_t> expected_uid = {});

// ---- Line format --------------------------------------------------------------------------------------------------

// One bridge line: compact JSON (no blanks, non-ASCII as is, only what JSON requires escaped) and one line feed.
std::string encode_bridge_line(const Json& message);
// "send_text" with the keys of SendText::as_dict, not measured here: the sender refuses a line longer than
// MAX_BRIDGE_MESSAGE_BYTES (line feed included) with BRIDGE_OUTBOUND_TOO_LARGE.
std::string encode_send_text_line(const SendText& message);
// {"version":1,"type":"select_target","session_id":...}; never measured.
std::string encode_select_target_line(std::string_view session_id);
// {"version":1,"type":"bridge_ready"}: the native host's announcement to the browser; the editor never writes it.
Json bridge_ready_message();

// Splits what one connection receives into lines. Empty lines are skipped. A buffer without a line feed that has
// grown beyond MAX_BRIDGE_MESSAGE_BYTES fails, and so does (when `measure_complete_lines`, the Windows server's rule)
// a complete line longer than that before its line feed.
class BridgeLineReader {
public:
    explicit BridgeLineReader(bool measure_complete_lines = true) : measure_complete_lines_(measure_complete_lines) {}

    void append(std::string_view chunk);
    // The next complete non-empty line without its line feed, or nothing until more bytes arrive.
    // Throws BridgeMessageError(BRIDGE_INBOUND_TOO_LARGE).
    std::optional<std::string> next_line();
    // Bytes held that no line has taken yet.
    std::size_t buffered() const noexcept { return buffer_.size() - start_; }

private:
    bool measure_complete_lines_;
    std::string buffer_;
    std::size_t start_ = 0;
};

// A "send_ack" as read, before the pending send is looked up: the status is judged only for a send that counts.
struct BridgeAck {
    std::string session_id;
    std::int64_t seq = 0;
    std::string status;
    std::string error;  // already cut to MAX_ACK_ERROR_CHARS

    friend bool operator==(const BridgeAck&, const BridgeAck&) = default;
};

using BridgeIncoming = std::variant<BridgeAck, ProjectionInboundEvent>;

// Whether a message's "version" compares equal to the protocol version as a number: 1, 1.0 and the literal true
// pass; a missing member, a text or any other value fails.
bool protocol_version_matches(const Json& message);

// Decodes one line from the browser side (without its line feed); throws BridgeMessageError for a refused line.
BridgeIncoming decode_bridge_line(std::string_view line);

// The acknowledgement that the pending send (session_id, seq) receives. An unknown status gives status error with
// BRIDGE_ACK_STATUS_UNKNOWN, and the connection must then fail with that message (`fails_connection`).
struct BridgeAckOutcome {
    ProjectionAck ack;
    bool fails_connection = false;
};
BridgeAckOutcome settle_bridge_ack(const std::string& session_id, std::int64_t seq, const BridgeAck& received);

}  // namespace morlisse
