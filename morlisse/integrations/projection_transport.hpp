// What carries the projection model's sends to the browser side and brings back what happens there.
//
// `send_text` returns without waiting: the outcome reaches the send's callback later, once, on a thread of the
// transport (possibly before `send_text` has returned). The receiver re-posts every callback to the thread that
// owns the projection model before touching it.
//
// `MemoryProjectionTransport` stands in for a browser in the laboratory: it records every send and, unless told to
// stay silent, acknowledges it at once with a fixed status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "morlisse/integrations/projection_models.hpp"

namespace morlisse {

// The outcome of one send.
struct ProjectionAck {
    std::string session_id;
    std::int64_t seq = 0;
    AckStatus status = AckStatus::error;
    std::string error;

    friend bool operator==(const ProjectionAck&, const ProjectionAck&) = default;
};

// One announcement of the browser side: "target_armed" (with its target), "cancel", "target_lost" or
// "target_conflict".
struct ProjectionInboundEvent {
    std::string type;
    std::string session_id;
    std::optional<TargetDescriptor> target;

    friend bool operator==(const ProjectionInboundEvent&, const ProjectionInboundEvent&) = default;
};

// Names the calling thread for debuggers and `top`; the system keeps the first 15 bytes of the name.
void name_current_thread(std::string_view name) noexcept;

using AckCallback = std::function<void(const ProjectionAck&)>;
using EventCallback = std::function<void(const ProjectionInboundEvent&)>;

class ProjectionTransport {
public:
    virtual ~ProjectionTransport() = default;

    // Hands the send over and returns at once; the outcome reaches `callback` later, at most once.
    virtual void send_text(const SendText& message, AckCallback callback) = 0;
    // Asks the browser side to arm again the field of that session.
    virtual void select_target(const std::string& session_id) = 0;
};

struct MemoryProjectionTransportOptions {
    // Absent: no send is ever acknowledged.
    std::optional<AckStatus> auto_status = AckStatus::applied;
    std::string auto_error;
};

class MemoryProjectionTransport final : public ProjectionTransport {
public:
    explicit MemoryProjectionTransport(MemoryProjectionTransportOptions options = {});
    // Waits for every acknowledgement thread it started: once it has returned, no callback of this transport runs.
    // A callback that destroys the transport itself is allowed; its own thread then ends on its own.
    ~MemoryProjectionTransport() override;

    MemoryProjectionTransport(const MemoryProjectionTransport&) = delete;
    MemoryProjectionTransport& operator=(const MemoryProjectionTransport&) = delete;

    const std::optional<AckStatus>& auto_status() const noexcept { return auto_status_; }
    const std::string& auto_error() const noexcept { return auto_error_; }

    // Records the send; with an automatic status, acknowledges it on a new thread "ostrane-memory-projection-ack".
    void send_text(const SendText& message, AckCallback callback) override;
    // Every send handed over so far, in order, acknowledged or not.
    std::vector<SendText> snapshot() const;
    // The id is ignored; never fails.
    void select_target(const std::string& session_id) override;

private:
    struct AckThreads;

    std::optional<AckStatus> auto_status_;
    std::string auto_error_;
    mutable std::mutex sent_mutex_;
    std::vector<SendText> sent_;
    std::shared_ptr<AckThreads> threads_;
};

}  // namespace morlisse
