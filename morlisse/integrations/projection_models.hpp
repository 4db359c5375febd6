// The projection model: what may happen to the editor's text on its way into an armed field of a web page.
//
// The browser extension arms a page field after an explicit gesture on its Dock; the field reaches the editor as a
// `TargetDescriptor`. A `ProjectionManager` runs one projection session at a time through a small state machine,
// and a `ProjectionTargetRegistry` lists the armed fields with one of them active. Neither touches a file, a socket
// or a window: transports (projection_transport.hpp, windows_projection.hpp) carry what they produce.
//
//   ProjectionManager manager;
//   manager.arm(TargetDescriptor({.session_id = "s1", .field_id = "f", .tab_id = 3, .frame_id = 0,
//                                 .field_kind = "textarea"}));
//   SendText send = manager.begin_send("Bonjour");            // state waiting_ack, seq 1
//   manager.acknowledge("s1", 1, AckStatus::applied);          // state committed
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

// Version of the projection protocol; every bridge message and the runtime descriptor carry it.
inline constexpr std::int64_t PROTOCOL_VERSION = 1;
// Default largest text of one send, in UTF-8 bytes.
inline constexpr std::size_t MAX_PROJECTED_TEXT_BYTES = 65536;
// The page-field kinds a target may have (an unordered set; exact, case-sensitive membership).
inline constexpr std::string_view SUPPORTED_FIELD_KINDS[] = {"textarea",     "input_text", "input_search",
                                                             "input_url",    "input_tel",  "contenteditable"};

bool is_supported_field_kind(std::string_view kind) noexcept;

// Every refusal of the model: a forbidden transition, an invalid target, an unknown acknowledgement status.
class ProjectionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// ---- String enumerations ------------------------------------------------------------------------------------------
// Each member is its text: `to_text` gives it, `*_from_text` reads it back, and a member compares equal to its text.

enum class ProjectionState { idle, armed, waiting_ack, committed, cancelled, lost, conflict, error };

std::string_view to_text(ProjectionState state) noexcept;
std::optional<ProjectionState> projection_state_from_text(std::string_view text) noexcept;
inline bool operator==(ProjectionState state, std::string_view text) noexcept { return to_text(state) == text; }
// Committed, cancelled, lost and conflict end a session's sends; error does not.
bool is_terminal(ProjectionState state) noexcept;

enum class AckStatus {
    applied,
    applied_submitted,
    applied_submit_unavailable,
    applied_submit_ambiguous,
    target_lost,
    target_conflict,
    unsupported_field,
    error,
};

std::string_view to_text(AckStatus status) noexcept;
std::optional<AckStatus> ack_status_from_text(std::string_view text) noexcept;
inline bool operator==(AckStatus status, std::string_view text) noexcept { return to_text(status) == text; }
// The four outcomes in which the text reached the page.
bool is_applied(AckStatus status) noexcept;

// ---- Targets ------------------------------------------------------------------------------------------------------

// (browser_id, tab_id, frame_id, field_id): two targets with equal keys are the same page field.
using TargetKey = std::tuple<std::string, std::int64_t, std::int64_t, std::string>;

struct TargetKeyHash {
    std::size_t operator()(const TargetKey& key) const noexcept;
};

// The fields of a target, in their order, with their defaults; designated initialisers read like the record.
struct TargetFields {
    std::string session_id;
    std::string field_id;
    std::int64_t tab_id = 0;
    std::int64_t frame_id = 0;
    std::string field_kind;
    std::string target_label = "Chromium";
    bool explicit_gesture = true;
    std::string browser_id = "chromium";
    bool request_ostrane_present = true;
};

// What `TargetDescriptor::new_target` takes; the session id is a fresh random UUID.
struct NewTargetFields {
    std::string field_id;
    std::int64_t tab_id = 0;
    std::int64_t frame_id = 0;
    std::string field_kind;
    std::string target_label = "Chromium";
};

// An armed page field. Immutable and checked when built, so no invalid target can exist.
class TargetDescriptor {
public:
    // Throws ProjectionError with the message of the first failing check.
    explicit TargetDescriptor(TargetFields fields);

    // A target armed by an explicit gesture in Chromium, under a fresh random UUID (version 4, canonical text).
    static TargetDescriptor new_target(NewTargetFields fields);

    const std::string& session_id() const noexcept { return fields_.session_id; }
    const std::string& field_id() const noexcept { return fields_.field_id; }
    std::int64_t tab_id() const noexcept { return fields_.tab_id; }
    std::int64_t frame_id() const noexcept { return fields_.frame_id; }
    const std::string& field_kind() const noexcept { return fields_.field_kind; }
    const std::string& target_label() const noexcept { return fields_.target_label; }
    bool explicit_gesture() const noexcept { return fields_.explicit_gesture; }
    const std::string& browser_id() const noexcept { return fields_.browser_id; }
    bool request_ostrane_present() const noexcept { return fields_.request_ostrane_present; }
    const TargetFields& fields() const noexcept { return fields_; }

    TargetKey target_key() const;

    friend bool operator==(const TargetDescriptor& a, const TargetDescriptor& b);

private:
    TargetFields fields_;
};

// A fresh random UUID of version 4: 36 characters, lower-case hexadecimal with hyphens.
std::string random_uuid4();

// ---- Sends and sessions -------------------------------------------------------------------------------------------

// One outbound send.
struct SendText {
    std::string session_id;
    std::int64_t seq = 0;
    std::string text;
    bool submit_after = false;
    std::int64_t version = PROTOCOL_VERSION;
    std::string type = "send_text";

    // Keys in the order "version", "type", "session_id", "seq", "text", "submit_after".
    Json as_dict() const;

    friend bool operator==(const SendText&, const SendText&) = default;
};

// The current session. The manager changes its fields under its lock; read them on the thread that drives it.
struct ProjectionSession {
    explicit ProjectionSession(TargetDescriptor target_) : target(std::move(target_)) {}

    TargetDescriptor target;
    ProjectionState state = ProjectionState::armed;
    std::int64_t last_seq = 0;
    std::optional<std::int64_t> pending_seq;
    std::string last_error;

    const std::string& session_id() const noexcept { return target.session_id(); }
    bool terminal() const noexcept { return is_terminal(state); }
};

struct ProjectionManagerOptions {
    std::int64_t max_text_bytes = static_cast<std::int64_t>(MAX_PROJECTED_TEXT_BYTES);
};

// One projection session at a time. Every operation holds the manager's re-entrant lock for its whole run, and
// every refusal throws ProjectionError before anything changes.
class ProjectionManager {
public:
    // A limit of 0 or less throws std::invalid_argument "max_text_bytes doit être positif".
    explicit ProjectionManager(ProjectionManagerOptions options = {});

    std::int64_t max_text_bytes() const noexcept { return max_text_bytes_; }

    // The live session record (not a copy), or nullptr when there is none.
    std::shared_ptr<ProjectionSession> session() const;
    // The session's state, or idle without a session.
    ProjectionState state() const;

    std::shared_ptr<ProjectionSession> arm(const TargetDescriptor& target);
    std::shared_ptr<ProjectionSession> select(const TargetDescriptor& target);
    // The text must be valid UTF-8 of at most `max_text_bytes` bytes.
    SendText begin_send(std::string_view text, bool submit_after = false);
    // False, with nothing changed, unless it answers the session's pending send.
    bool acknowledge(std::string_view session_id, std::int64_t seq, AckStatus status, std::string_view error = {});
    // The status by its text: a text naming no AckStatus throws "statut ACK inconnu: {status}" (only once the
    // acknowledgement matches the pending send).
    bool acknowledge(std::string_view session_id, std::int64_t seq, std::string_view status,
                     std::string_view error = {});
    bool cancel();
    bool target_lost();
    bool target_conflict();
    void reset();

private:
    ProjectionSession& require_session() const;
    bool settle(std::string_view session_id, std::int64_t seq,
                const std::function<AckStatus()>& read_status, std::string_view error);
    bool end_as(ProjectionState state);

    mutable std::recursive_mutex mutex_;
    std::int64_t max_text_bytes_;
    std::shared_ptr<ProjectionSession> session_;
};

// The armed page fields, in discovery order, with one active. Every operation holds the registry's re-entrant lock.
class ProjectionTargetRegistry {
public:
    std::vector<TargetDescriptor> targets() const;
    std::optional<TargetDescriptor> active_target() const;
    TargetDescriptor discover(const TargetDescriptor& target, bool activate = true);
    // Throws ProjectionError "cible navigateur inconnue" for a session id that no longer names a stored target.
    TargetDescriptor activate(std::string_view session_id);
    std::optional<TargetDescriptor> remove_session(std::string_view session_id);
    void clear();

private:
    struct Entry {
        TargetKey key;
        TargetDescriptor target;
    };
    std::vector<Entry>::iterator find_key(const TargetKey& key);

    mutable std::recursive_mutex mutex_;
    std::vector<Entry> targets_;  // discovery order; a handful of fields at most
    std::map<std::string, TargetKey, std::less<>> session_keys_;
    std::optional<TargetKey> active_key_;
};

}  // namespace morlisse

template <>
struct std::hash<morlisse::TargetDescriptor> {
    std::size_t operator()(const morlisse::TargetDescriptor& target) const noexcept;
};
