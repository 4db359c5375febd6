/*
 * Lets a local client find and reach the projection server, and translates the newline-ended JSON
 * exchanged with it. The server's address travels in a small descriptor file;
 * connect_to_projection reads and validates it, connects over loopback, then looks up the user
 * behind the port before handing the socket over. Received bytes pass through BridgeLineReader,
 * whose lines decode_bridge_line turns into acknowledgements or events, and settle_bridge_ack
 * gives an acknowledgement the identity of its send. Bad input surfaces as
 * ProjectionDescriptorError for the file and the port's owner, and as BridgeMessageError for
 * lines.
 */
#include "morlisse/integrations/windows_projection.hpp"
#include "morlisse/integrations/detail/windows_projection_steps.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/numbers.hpp"
#include "morlisse/base/utf8.hpp"

namespace morlisse {

std::mutex& projection_descriptor_lock() {
    static std::mutex lock;
    return lock;
}

namespace {

constexpr std::string_view LISTEN_STATE = "0A";
constexpr std::string_view ESTABLISHED_STATE = "01";

bool starts_with_bom(std::string_view bytes) { return bytes.substr(0, 3) == "\xEF\xBB\xBF"; }

// A JSON integer in the strict sense: neither a boolean nor a real, whatever its value.
bool is_json_integer(const Json& value) { return value.is_number_integer(); }

// The value of a JSON integer that fits 64 signed bits.
std::optional<std::int64_t> json_int64(const Json& value) {
    // Unsigned comes first because is_number_integer is true for unsigned values too, and reading
    // 9223372036854775808 (2^63) as signed would turn it into a negative number; here it gives
    // nullopt.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// A member that should be text, turned into text: a string as is, null or absence as empty, anything else as its
// compact JSON (the browser side sends text there; this only keeps odd values readable in messages).
std::optional<std::string> member_text(const Json& object, std::string_view key) {
    const Json* value = json_find(object, key);
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    return dump_json_compact(*value);
}

std::string member_text_or(const Json& object, std::string_view key, std::string_view fallback) {
    std::optional<std::string> text = member_text(object, key);
    // The fallback replaces only null or absence, not an empty string: with the fallback
    // "Chromium", null becomes "Chromium" while "" stays empty.
    return text ? std::move(*text) : std::string(fallback);
}

// An integer member of a target: a JSON integer unchanged, a real truncated toward zero, a boolean as 0 or 1, a text
// holding a signed decimal integer (white space around it allowed); anything else fails with a message.
std::int64_t target_integer(const Json& target, std::string_view key) {
    const Json* value = json_find(target, key);
    // Only absence gives -1; a null that is present matches none of the types below and ends in
    // the last throw.
    if (!value) return -1;
    const std::string name(key);
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) {
        if (auto v = json_int64(*value)) return *v;
        throw ProjectionError(name + " hors des limites des entiers");
    }
    if (value->is_number_float()) {
        double real = value->get<double>();
        if (std::isnan(real) || std::isinf(real)) throw ProjectionError(name + " n'est pas un nombre fini");
        // Truncation comes before the range test, and the test before the cast, since converting a
        // double outside the range of int64 is undefined. For example -1.9 becomes -1, -2^63 is
        // accepted and 1e19 is refused.
        double truncated = std::trunc(real);
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) {
            throw ProjectionError(name + " hors des limites des entiers");
        }
        return static_cast<std::int64_t>(truncated);
    }
    if (value->is_string()) {
        if (auto v = parse_integer(value->get<std::string>())) return *v;
        throw ProjectionError(name + " n'est pas un entier: " + value->get<std::string>());
    }
    throw ProjectionError(name + " n'est pas un entier");
}

TargetDescriptor decode_target(const Json& target) {
    TargetFields fields;
    fields.session_id = member_text_or(target, "session_id", "");
    fields.field_id = member_text_or(target, "field_id", "");
    fields.tab_id = target_integer(target, "tab_id");
    fields.frame_id = target_integer(target, "frame_id");
    fields.field_kind = member_text_or(target, "field_kind", "");
    fields.target_label = utf8_substr(member_text_or(target, "target_label", "Chromium"), 0, MAX_TARGET_LABEL_CHARS);
    const Json* gesture = json_find(target, "explicit_gesture");
    // Counts only as JSON true: absence, null, 1 and "true" all read as no gesture.
    fields.explicit_gesture = gesture && gesture->is_boolean() && gesture->get<bool>();
    fields.browser_id = utf8_substr(member_text_or(target, "browser_id", "chromium"), 0, MAX_BROWSER_ID_CHARS);
    const Json* present = json_find(target, "request_ostrane_present");
    // Here absence means yes, but a member that is present must be JSON true, so null or 1 means
    // no.
    fields.request_ostrane_present = !present || (present->is_boolean() && present->get<bool>());
    return TargetDescriptor(std::move(fields));
}

BridgeAck decode_ack(const Json& message) {
    BridgeAck ack;
    ack.session_id = member_text_or(message, "session_id", "");
    const Json* seq = json_find(message, "seq");
    std::optional<std::int64_t> number;
    // The number must be a JSON integer, without the conversions target_integer allows: 7 is
    // taken, while 7.0, "7" and true leave `number` empty and are refused.
    if (seq && is_json_integer(*seq)) number = json_int64(*seq);
    // No send ever carries a number beyond 64 bits, so such a number is refused with the other non-numbers.
    if (!number) throw BridgeMessageError(std::string(BRIDGE_ACK_SEQ_INVALID));
    ack.seq = *number;
    ack.status = member_text_or(message, "status", "");
    ack.error = utf8_substr(member_text_or(message, "error", ""), 0, MAX_ACK_ERROR_CHARS);
    return ack;
}

// Builds the event by type: an armed target brings its session id inside `target`, while the three
// other announcements carry it at the top level and must not leave it empty. A missing type reads
// as empty text and falls through to the last throw.
ProjectionInboundEvent decode_event(const Json& message) {
    std::string type = member_text_or(message, "type", "");
    if (type == "target_armed") {
        const Json* target = json_find(message, "target");
        if (!target || !target->is_object()) throw BridgeMessageError(std::string(BRIDGE_TARGET_MISSING));
        try {
            TargetDescriptor descriptor = decode_target(*target);
            // Copied before the descriptor is moved into the event, because the move may leave the
            // original without its text.
            std::string session_id = descriptor.session_id();
            return ProjectionInboundEvent{std::move(type), std::move(session_id), std::move(descriptor)};
        } catch (const ProjectionError& error) {
            throw BridgeMessageError(std::string(BRIDGE_TARGET_INVALID_PREFIX) + error.what());
        }
    }
    if (type == "cancel" || type == "target_lost" || type == "target_conflict") {
        std::string session_id = member_text_or(message, "session_id", "");
        if (session_id.empty()) throw BridgeMessageError(std::string(BRIDGE_SESSION_MISSING));
        return ProjectionInboundEvent{std::move(type), std::move(session_id), std::nullopt};
    }
    throw BridgeMessageError(std::string(BRIDGE_TYPE_FORBIDDEN));
}

// ---- /proc/net/tcp ------------------------------------------------------------------------------------------------

std::vector<std::string_view> split_blanks(std::string_view line) {
    // The fields are views into `line`, so they live no longer than the table's text. A run of
    // blanks counts as one separator and leading ones add no empty field: "   0: 0100007F:1F90"
    // gives "0:" and "0100007F:1F90".
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool parse_hex32(std::string_view text, std::uint32_t& value) {
    if (text.size() != 8) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// Whether an address field of the tables (hex address ':' hex port) is 127.0.0.1 (or its IPv4-mapped IPv6 form) at
// `port`. The kernel prints each 32-bit word of the address as it lies in memory, in network byte order.
bool is_loopback_endpoint(std::string_view field, std::uint16_t port) {
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view address = field.substr(0, colon);
    std::string_view port_hex = field.substr(colon + 1);
    unsigned int listed_port = 0;
    auto [end, error] = std::from_chars(port_hex.data(), port_hex.data() + port_hex.size(), listed_port, 16);
    if (error != std::errc() || end != port_hex.data() + port_hex.size() || listed_port != port) return false;
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (address.size() == 8) {
        std::uint32_t word = 0;
        return parse_hex32(address, word) && word == loopback;
    }
    if (address.size() == 32) {
        std::uint32_t words[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (!parse_hex32(address.substr(static_cast<std::size_t>(i) * 8, 8), words[i])) return false;
        }
        // On a little-endian machine the mapped form reads as two zero words, then FFFF0000 and
        // 0100007F. The native IPv6 loopback ::1 does not match, having zero in the third word.
        return words[0] == 0 && words[1] == 0 && words[2] == htonl(0x0000FFFFu) && words[3] == loopback;
    }
    return false;
}

// Columns: sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, ...
void collect_socket_owners(std::string_view table, const LoopbackSocketMatch& match, std::vector<uid_t>& owners) {
    std::size_t pos = 0;
    bool header = true;
    while (pos < table.size()) {
        std::size_t end = table.find('\n', pos);
        if (end == std::string_view::npos) end = table.size();
        std::string_view line = table.substr(pos, end - pos);
        pos = end + 1;
        if (header) {  // the first line names the columns
            header = false;
            continue;
        }
        std::vector<std::string_view> fields = split_blanks(line);
        // Splitting on blanks puts the state at index 3 and the uid at 7, since joined pairs such
        // as tx_queue:rx_queue count as one field each; a shorter row is skipped before anything
        // is indexed.
        if (fields.size() < 8 || fields[3] != match.state || !is_loopback_endpoint(fields[1], match.local_port)) {
            continue;
        }
        if (match.remote_port && !is_loopback_endpoint(fields[2], *match.remote_port)) continue;
        uid_t uid = 0;
        auto [uid_end, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
        if (error != std::errc() || uid_end != fields[7].data() + fields[7].size()) {
            // The sentinel makes loopback_socket_owner_in return nullopt even when the other rows
            // agree, so an unreadable row is not merely ignored.
            owners.push_back(static_cast<uid_t>(-1));  // unreadable: counts as nobody we trust
            continue;
        }
        owners.push_back(uid);
    }
}

std::optional<uid_t> loopback_socket_owner(const LoopbackSocketMatch& match) {
    // A table for which read_file_bytes returns nothing counts as empty, so the other can still
    // answer, as on a system without IPv6; with neither, the owner is nullopt.
    std::string tcp = read_file_bytes("/proc/net/tcp").value_or("");
    std::string tcp6 = read_file_bytes("/proc/net/tcp6").value_or("");
    return loopback_socket_owner_in(tcp, tcp6, match);
}

}  // namespace

// ---- Runtime descriptor -------------------------------------------------------------------------------------------

Json ProjectionRuntimeDescriptor::as_dict() const {
    Json object = Json::object();
    json_append_member(object, "version", version);
    json_append_member(object, "host", host);
    json_append_member(object, "port", port);
    json_append_member(object, "pid", pid);
    return object;
}

std::filesystem::path default_projection_descriptor_path(const std::optional<EnvironmentMap>& env) {
    return default_data_dir_location(env) / RUNTIME_DESCRIPTOR_RELATIVE_PATH;
}

std::string encode_projection_descriptor(const ProjectionRuntimeDescriptor& descriptor) {
    std::string content = dump_json_compact(descriptor.as_dict());
    content += '\n';
    return content;
}

void _write_descriptor_atomic(const std::filesystem::path& path, const ProjectionRuntimeDescriptor& descriptor) {
    // Readers (the native host) must never see a half-written file, even after a crash.
    write_file_atomic(path, encode_projection_descriptor(descriptor),
                      AtomicWriteOptions{.sync = true, .create_parents = true});
}

ProjectionRuntimeDescriptor _validate_descriptor_payload(const Json& payload) {
    if (!payload.is_object()) throw ProjectionDescriptorError("le descripteur de projection doit être un objet JSON");
    static constexpr std::string_view KEYS[] = {"version", "host", "port", "pid"};
    // Four members in total and each of the four names found leave no room for an unknown one: a
    // fifth key fails the size test, a misspelt one the search. Once this holds, the json_find
    // results below can be dereferenced without a null test.
    bool keys_exact = payload.size() == std::size(KEYS);
    for (std::string_view key : KEYS) keys_exact = keys_exact && json_find(payload, key) != nullptr;
    if (!keys_exact) throw ProjectionDescriptorError("champs du descripteur de projection invalides");

    const Json& version = *json_find(payload, "version");
    std::optional<std::int64_t> version_value = is_json_integer(version) ? json_int64(version) : std::nullopt;
    // An empty optional differs from every value, so a version that is not a JSON integer, such as
    // 1.0 or "1", fails here along with the wrong ones, and *version_value holds a number at the
    // return.
    if (version_value != PROTOCOL_VERSION) {
        throw ProjectionDescriptorError("version du descripteur de projection incompatible");
    }
    const Json& host = *json_find(payload, "host");
    if (!host.is_string() || host.get<std::string>() != LOOPBACK_HOST) {
        throw ProjectionDescriptorError("hôte du descripteur de projection non autorisé");
    }
    const Json& port = *json_find(payload, "port");
    std::optional<std::int64_t> port_value = is_json_integer(port) ? json_int64(port) : std::nullopt;
    // These bounds let connect_to_projection narrow the port to 16 bits without loss; 65536 would
    // otherwise become 0.
    if (!port_value || *port_value < 1 || *port_value > 65535) {
        throw ProjectionDescriptorError("port du descripteur de projection invalide");
    }
    const Json& pid = *json_find(payload, "pid");
    std::optional<std::int64_t> pid_value = is_json_integer(pid) ? json_int64(pid) : std::nullopt;
    if (!pid_value || *pid_value <= 0) throw ProjectionDescriptorError("PID du descripteur de projection invalide");

    return ProjectionRuntimeDescriptor{*version_value, std::string(LOOPBACK_HOST), *port_value, *pid_value};
}

ProjectionRuntimeDescriptor read_projection_descriptor(const std::optional<std::filesystem::path>& path) {
    const std::filesystem::path file = path ? *path : default_projection_descriptor_path();
    std::error_code error;
    std::optional<std::string> bytes;
    if (!std::filesystem::is_directory(file, error)) bytes = read_file_bytes(file);
    if (!bytes || !utf8_is_valid(*bytes)) {
        throw ProjectionDescriptorError("descripteur de projection absent ou illisible: " + file.string());
    }
    Json payload;
    try {
        // A byte-order mark is not JSON: the writer never puts one.
        if (starts_with_bom(*bytes)) throw std::runtime_error("BOM");
        payload = parse_json(*bytes);
    } catch (const std::exception&) {
        throw ProjectionDescriptorError("descripteur de projection JSON invalide");
    }
    return _validate_descriptor_payload(payload);
}

// ---- Connecting ---------------------------------------------------------------------------------------------------

std::optional<uid_t> loopback_socket_owner_in(std::string_view tcp_table, std::string_view tcp6_table,
                                              const LoopbackSocketMatch& match) {
    std::vector<uid_t> owners;
    collect_socket_owners(tcp_table, match, owners);
    collect_socket_owners(tcp6_table, match, owners);
    // Rows must be unanimous: {1000, 1000} gives 1000, while {1000, 1001} gives nullopt, as does a
    // single unreadable owner. No row at all also gives nullopt, which means unknown and must not
    // be taken for a match.
    if (owners.empty()) return std::nullopt;
    for (uid_t owner : owners) {
        if (owner != owners.front() || owner == static_cast<uid_t>(-1)) return std::nullopt;
    }
    return owners.front();
}

std::optional<uid_t> loopback_listener_owner_in(std::string_view tcp_table, std::string_view tcp6_table,
                                                std::uint16_t port) {
    return loopback_socket_owner_in(tcp_table, tcp6_table,
                                    {.state = LISTEN_STATE, .local_port = port, .remote_port = std::nullopt});
}

std::optional<uid_t> loopback_listener_owner(std::uint16_t port) {
    return loopback_socket_owner({.state = LISTEN_STATE, .local_port = port, .remote_port = std::nullopt});
}

// Looks for the client's own end of the connection: for a client at port 51000 and a server at
// 8080, that row has 51000 as local and 8080 as remote port. The server's end lists them the other
// way round and is not matched.
std::optional<uid_t> loopback_peer_owner(std::uint16_t peer_port, std::uint16_t server_port) {
    // Only the established entry: a connection of the same ports that is closing may linger under another owner.
    return loopback_socket_owner({.state = ESTABLISHED_STATE, .local_port = peer_port, .remote_port = server_port});
}

void check_projection_descriptor_file(const std::filesystem::path& path, std::optional<uid_t> expected_uid) {
    struct stat info {};
    // stat follows links, so the file at their end is judged. A path it can't examine passes
    // without complaint; a missing file is reported by read_projection_descriptor.
    if (::stat(path.c_str(), &info) != 0) return;
    if (info.st_uid != expected_uid.value_or(::geteuid())) {
        throw ProjectionDescriptorError("descripteur de projection détenu par un autre utilisateur");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw ProjectionDescriptorError("descripteur de projection modifiable par d'autres utilisateurs");
    }
}

UniqueFd connect_to_projection(const std::optional<std::filesystem::path>& path, const ConnectOptions& options) {
    const ProjectionRuntimeDescriptor descriptor = read_projection_descriptor(path);

    UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) throw_errno(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(descriptor.port));
    // inet_pton leaves errno alone when the text is not an address, hence the fixed EINVAL.
    if (::inet_pton(AF_INET, descriptor.host.c_str(), &address.sin_addr) != 1) throw_errno(EINVAL);

    connect_within(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, options.timeout);

    // A descriptor left behind by an editor that has ended may name a port that another local user now listens on:
    // that user must not receive the browser's traffic.
    const auto port = static_cast<std::uint16_t>(descriptor.port);
    // The lookup comes after the connection but before anything is sent, and `listener_owner`,
    // when set, replaces the search of the kernel's tables. An unknown owner fails just as a
    // foreign one does, and either throw closes the socket through UniqueFd.
    std::optional<uid_t> owner = options.listener_owner ? options.listener_owner(port) : loopback_listener_owner(port);
    const uid_t expected = options.expected_uid.value_or(::geteuid());
    if (!owner) throw ProjectionDescriptorError("propriétaire du port de projection introuvable");
    if (*owner != expected) throw ProjectionDescriptorError("port de projection détenu par un autre utilisateur");
    disable_nagle(sock.get());
    return sock;
}

// ---- Line format --------------------------------------------------------------------------------------------------

std::string encode_bridge_line(const Json& message) {
    // JSON escapes a line break inside a string, so one within a message can't end the line early;
    // the byte added below is the separator that BridgeLineReader looks for.
    std::string line = dump_json_compact(message);
    line += '\n';
    return line;
}

std::string encode_send_text_line(const SendText& message) { return encode_bridge_line(message.as_dict()); }

std::string encode_select_target_line(std::string_view session_id) {
    Json message = Json::object();
    json_append_member(message, "version", PROTOCOL_VERSION);
    json_append_member(message, "type", "select_target");
    json_append_member(message, "session_id", std::string(session_id));
    return encode_bridge_line(message);
}

Json bridge_ready_message() {
    Json message = Json::object();
    json_append_member(message, "version", PROTOCOL_VERSION);
    json_append_member(message, "type", "bridge_ready");
    return message;
}

void BridgeLineReader::append(std::string_view chunk) {
    // `start_` is where the unread bytes begin; both branches drop the consumed ones before more
    // are added, and reset it. With 100 bytes held and `start_` at 60, the 40 unread bytes move to
    // the front; with `start_` at 40, nothing moves yet.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);  // keeps the cost linear in what was received
        start_ = 0;
    }
    buffer_.append(chunk);
}

// Returns one line without its newline, skipping empty ones; nullopt asks for another append. One
// chunk may hold several lines, so callers need to repeat the call until nullopt: "a\n\nb\nc"
// gives a, then b, and keeps c until its newline arrives.
std::optional<std::string> BridgeLineReader::next_line() {
    for (;;) {
        std::size_t newline = buffer_.find('\n', start_);
        if (newline == std::string::npos) {
            // An unfinished line is measured in either mode, or a peer that sends no newline would
            // make the buffer grow without end. Neither throw moves `start_`, so the same bytes
            // are still there on the next call.
            if (buffered() > MAX_BRIDGE_MESSAGE_BYTES) throw BridgeMessageError(std::string(BRIDGE_INBOUND_TOO_LARGE));
            return std::nullopt;
        }
        std::size_t length = newline - start_;
        if (measure_complete_lines_ && length > MAX_BRIDGE_MESSAGE_BYTES) {
            throw BridgeMessageError(std::string(BRIDGE_INBOUND_TOO_LARGE));
        }
        std::string line = buffer_.substr(start_, length);
        start_ = newline + 1;
        if (!line.empty()) return line;
    }
}

// ---- Decoding -----------------------------------------------------------------------------------------------------

BridgeIncoming decode_bridge_line(std::string_view line) {
    Json message;
    try {
        if (!utf8_is_valid(line) || starts_with_bom(line)) throw std::runtime_error("not UTF-8 JSON");
        message = parse_json(line);
    } catch (const std::exception&) {
        throw BridgeMessageError(std::string(BRIDGE_JSON_INVALID));
    }
    // The version is settled before the type is looked at, so a line of another protocol version
    // is reported as incompatible even when its type is unknown as well.
    if (!message.is_object() || !protocol_version_matches(message)) {
        throw BridgeMessageError(std::string(BRIDGE_INCOMPATIBLE));
    }
    if (member_text_or(message, "type", "") == "send_ack") return decode_ack(message);
    return decode_event(message);
}

bool protocol_version_matches(const Json& message) {
    const Json* version = json_find(message, "version");
    if (!version) return false;
    if (version->is_boolean()) return version->get<bool>() == (PROTOCOL_VERSION == 1);
    // More lenient than the descriptor's check, which takes JSON integers only: a real equal to
    // the version passes, as 1.0 equals 1, while text never does.
    if (version->is_number_float()) return version->get<double>() == static_cast<double>(PROTOCOL_VERSION);
    if (auto v = json_int64(*version)) return *v == PROTOCOL_VERSION;
    return false;
}

// Answers with the caller's session id and sequence number and does not compare them with those in
// `received`, so the caller must already have found the send this acknowledgement belongs to.
BridgeAckOutcome settle_bridge_ack(const std::string& session_id, std::int64_t seq, const BridgeAck& received) {
    if (std::optional<AckStatus> status = ack_status_from_text(received.status)) {
        return BridgeAckOutcome{ProjectionAck{session_id, seq, *status, received.error}, false};
    }
    // An unknown status still settles the send, as an error with a fixed text in place of the
    // peer's own; the true in the second member marks this case.
    return BridgeAckOutcome{ProjectionAck{session_id, seq, AckStatus::error, std::string(BRIDGE_ACK_STATUS_UNKNOWN)},
                            true};
}

}  // namespace morlisse
