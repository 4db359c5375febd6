// Test helpers for the learned-corrections store: a throw-away folder, and a file layer that fails or "crashes"
// at a chosen step so that every step of an append, a checkpoint or a load can be interrupted.
//
//   TempFolder folder;                                    // removed at the end of the test
//   auto ops = std::make_shared<FaultyFileOps>();
//   ops->crash_at = 3;                                    // the 4th writing step is cut short, then nothing works
//   LearnedCorrectionStore store(folder.path() / "learned_corrections.json", ops);
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "morlisse/learning/learned_file_ops.hpp"

namespace morlisse::test_support {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> file_names() const;

private:
    std::filesystem::path path_;
};

// Thrown by FaultyFileOps once it "crashed": the process is taken as dead from then on.
struct SimulatedCrash {
    std::int64_t step = 0;
};

// The real files, with faults at chosen writing steps. Safe to use from several threads, as a store does (a
// checkpoint's file work runs outside the store's lock while another thread appends); the knobs are set while no
// other thread uses the layer.
class FaultyFileOps : public LearnedFileOps {
public:
    // Writing steps (create_directories, write, append, rename, truncate, sync, sync_folder) counted from 0.
    std::atomic<std::int64_t> steps{0};
    // At this step a write or append leaves half of its bytes (any other step does nothing), and SimulatedCrash is
    // thrown; every later step throws it too.
    std::optional<std::int64_t> crash_at;
    // At this step a std::system_error is thrown instead (an I/O failure the program survives); nothing is written.
    std::optional<std::int64_t> fail_at;
    // At this step an append writes half of its bytes and then fails with "no space left on device", as a full
    // disk does; the program survives it.
    std::optional<std::int64_t> fail_half_way_at;
    // Reads of this file throw std::system_error.
    std::optional<std::filesystem::path> fail_reads_of;
    std::atomic<bool> crashed{false};
    // Called after each whole write with the written file (the checkpoint's temporary snapshot, for one): a test
    // uses the store from there, between the steps of a checkpoint. Called without any lock of the layer held.
    std::function<void(const std::filesystem::path&)> after_write;

    // The writing steps done, in order, as "write NAME", "append NAME", "rename FROM TO", "truncate NAME SIZE",
    // "sync NAME", "sync_folder", "mkdir" (file names only).
    std::vector<std::string> events() const;
    void clear_events();

    void create_directories(const std::filesystem::path& folder) override;
    void write(const std::filesystem::path& path, std::string_view content) override;
    void append(const std::filesystem::path& path, std::string_view content) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void truncate(const std::filesystem::path& path, std::uintmax_t size) override;
    void sync(const std::filesystem::path& path) override;
    void sync_folder(const std::filesystem::path& folder) override;
    void remove_dead_temporaries(const std::filesystem::path& folder, std::string_view name_prefix) override;
    std::string read(const std::filesystem::path& path) override;
    bool holds(const std::filesystem::path& path, std::string_view content) override;
    LearnedFileStatus status(const std::filesystem::path& path) override;
    std::optional<char> last_byte(const std::filesystem::path& path) override;

private:
    enum class StepOutcome { whole, torn, half_then_full_disk };
    // Counts the step and records it; throws for a failure or after a crash; says how much of the step to do.
    StepOutcome begin_step(std::string event);
    void check_alive() const;
    void check_readable(const std::filesystem::path& path) const;

    mutable std::mutex mutex_;  // the knobs, the event log and the crash
    std::vector<std::string> events_;
};

}  // namespace morlisse::test_support
