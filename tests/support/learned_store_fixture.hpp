// Test helpers for the learned-corrections store: a throw-away folder, and a file layer that fails or "crashes"
// at a chosen step so that every step of an append, a checkpoint or a load can be interrupted.
//
//   TempFolder folder;                                    // removed at the end of the test
//   auto ops = std::make_shared<FaultyFileOps>();
//   ops->crash_at = 3;                                    // the 4th writing step is cut short, then nothing works
//   LearnedCorrectionStore store(folder.path() / "learned_corrections.json", ops);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

class FaultyFileOps : public LearnedFileOps {
public:
    // Writing steps (create_directories, write, append, rename) counted from 0.
    std::int64_t steps = 0;
    // At this step the write or append leaves half of its bytes (a rename or folder creation does nothing), and
    // SimulatedCrash is thrown; every later step throws it too.
    std::optional<std::int64_t> crash_at;
    // At this step a std::system_error is thrown instead (an I/O failure the program survives); nothing is written.
    std::optional<std::int64_t> fail_at;
    // Reads of this file throw std::system_error.
    std::optional<std::filesystem::path> fail_reads_of;
    bool crashed = false;
    // Called after each whole write with the written file (the checkpoint's temporary snapshot, for one): a test
    // uses the store from there, between the steps of a checkpoint.
    std::function<void(const std::filesystem::path&)> after_write;

    void create_directories(const std::filesystem::path& folder) override;
    void write(const std::filesystem::path& path, std::string_view content) override;
    void append(const std::filesystem::path& path, std::string_view content) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::string read(const std::filesystem::path& path) override;
    bool holds(const std::filesystem::path& path, std::string_view content) override;
    LearnedFileStatus status(const std::filesystem::path& path) override;
    std::optional<char> last_byte(const std::filesystem::path& path) override;

private:
    // True when the step must do its work; throws for a failure or a crash.
    bool begin_step();
    bool partial_ = false;
};

}  // namespace morlisse::test_support
