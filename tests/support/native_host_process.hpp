// The native host program run as a browser runs it: a child process whose standard input, output and error are
// pipes held by the test. `ExtensionThroughHost` puts the scripted extension (extension_standin.hpp) on the
// browser's side of those pipes, so that a test drives the whole way from the editor's bridge to a page field.
//
//   ExtensionThroughHost browser({std::string(ALLOWED_EXTENSION_ORIGIN), "--descriptor", path});
//   browser.wait_frames(1, 5s);                    // "bridge_ready"
//   browser.extension().arm(target);                // framed and written to the host's input
//   ...
//   browser.host().close_input();                   // the browser goes away; the host ends with status 0
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/extension_standin.hpp"

namespace morlisse::test_support {

// The built program (set by the build).
const char* native_host_program();

// Which program is started and with which environment: "NAME=value" entries, this process's own when absent. A
// browser starts the program its manifest names, with the browser's environment.
struct HostLaunch {
    std::string program = native_host_program();
    std::optional<std::vector<std::string>> environment = std::nullopt;
};

class NativeHostProcess {
public:
    // Starts the program with these arguments (its name is added).
    explicit NativeHostProcess(const std::vector<std::string>& arguments, const HostLaunch& launch = {});
    // Kills the program if it still runs, and reaps it.
    ~NativeHostProcess();

    NativeHostProcess(const NativeHostProcess&) = delete;
    NativeHostProcess& operator=(const NativeHostProcess&) = delete;

    // Writes to the program's standard input; false once it no longer reads.
    bool write(std::string_view bytes);
    void close_input();
    // Some bytes of the program's standard output within `timeout`: empty at its end or on time-out.
    std::string read_output(std::chrono::milliseconds timeout);
    // Everything the program writes on standard output until it closes it (or `timeout` passes).
    std::string read_all_output(std::chrono::milliseconds timeout);

    // The exit status once the program has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Ends the program at once if it still runs.
    void kill();
    // What the program wrote on standard error so far.
    std::string error_output() const;

    // The native-messaging frame of a payload: its length, 4 bytes little-endian, then the payload.
    static std::string frame(std::string_view payload);

private:
    pid_t pid_ = -1;
    std::mutex input_mutex_;  // the extension's thread writes while the test may close
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string errors_;
    bool errors_closed_ = false;
    std::thread error_reader_;
};

// A scripted extension behind a running native host.
class ExtensionThroughHost {
public:
    explicit ExtensionThroughHost(const std::vector<std::string>& arguments, const HostLaunch& launch = {});
    ~ExtensionThroughHost();

    ExtensionStandin& extension() { return *extension_; }
    NativeHostProcess& host() { return *host_; }
    // Every frame payload the host wrote, in order ("bridge_ready" first).
    std::vector<std::string> frames() const;
    bool wait_frames(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void read_frames();

    std::unique_ptr<NativeHostProcess> host_;
    std::unique_ptr<ExtensionStandin> extension_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> frames_;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace morlisse::test_support
