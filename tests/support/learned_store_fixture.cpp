/*
 * Wraps the real file operations so that a chosen writing step can fail, stop half-way or end in a
 * crash. Each counted operation first calls `begin_step`, which numbers the step and picks the
 * outcome; the operation then does the real work, half of it or none. Reads and status queries are
 * not counted, so they do not shift the step numbers a test has chosen. `TempFolder` supplies a
 * real folder for the files.
 */
#include "support/learned_store_fixture.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace morlisse::test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ostrane-learned-XXXXXX").string();
    // `mkdtemp` overwrites the X characters in place, so it needs a writable copy that ends in a
    // null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary test folder");
    path_ = fs::path(buffer.data());
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal is ignored instead of throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::file_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets a test compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FaultyFileOps::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FaultyFileOps::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

FaultyFileOps::StepOutcome FaultyFileOps::begin_step(std::string event) {
    std::lock_guard lock(mutex_);
    // Checked before counting, so `steps` stands still after a crash. With `crash_at` = 3 the
    // crash itself reports step 3, and every later attempt reports 4.
    if (crashed) throw SimulatedCrash{steps.load()};
    const std::int64_t step = steps++;
    // A failing step uses up its number but is not logged. It is also tested before `crash_at`, so
    // if both name the same step, the failure wins and the crash never happens.
    if (fail_at && *fail_at == step) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "simulated failure");
    }
    events_.push_back(std::move(event));
    if (crash_at && *crash_at == step) {
        crashed = true;
        return StepOutcome::torn;
    }
    // Only `append` acts on this outcome; the other operations compare with `torn` alone and do
    // their whole work.
    if (fail_half_way_at && *fail_half_way_at == step) return StepOutcome::half_then_full_disk;
    return StepOutcome::whole;
}

void FaultyFileOps::check_alive() const {
    if (crashed) throw SimulatedCrash{steps.load()};
}

void FaultyFileOps::check_readable(const fs::path& path) const {
    check_alive();
    std::lock_guard lock(mutex_);
    if (fail_reads_of && *fail_reads_of == path) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "simulated read failure");
    }
}

void FaultyFileOps::create_directories(const fs::path& folder) {
    // `steps` already points past this step, hence the minus one. No other thread can have moved
    // it, because `crashed` was set under the lock that guards the counting.
    if (begin_step("mkdir") == StepOutcome::torn) throw SimulatedCrash{steps - 1};
    real_learned_file_ops()->create_directories(folder);
}

void FaultyFileOps::write(const fs::path& path, std::string_view content) {
    if (begin_step("write " + path.filename().string()) == StepOutcome::torn) {
        // A torn write: worse than the atomic replacement production uses, which never shows half a file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size() / 2));
        throw SimulatedCrash{steps - 1};
    }
    real_learned_file_ops()->write(path, content);
    std::function<void(const fs::path&)> callback;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called after it, so the callback can use this layer again
        // without blocking on the mutex.
        callback = after_write;
    }
    if (callback) callback(path);
}

void FaultyFileOps::append(const fs::path& path, std::string_view content) {
    const StepOutcome outcome = begin_step("append " + path.filename().string());
    if (outcome != StepOutcome::whole) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        // Integer division rounds down: of 7 bytes 3 are written, and of a single byte none.
        out.write(content.data(), static_cast<std::streamsize>(content.size() / 2));
        out.close();
        if (outcome == StepOutcome::torn) throw SimulatedCrash{steps - 1};
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "cannot write '" + path.string() + "'");
    }
    real_learned_file_ops()->append(path, content);
}

void FaultyFileOps::rename(const fs::path& from, const fs::path& to) {
    if (begin_step("rename " + from.filename().string() + " " + to.filename().string()) == StepOutcome::torn) {
        throw SimulatedCrash{steps - 1};
    }
    real_learned_file_ops()->rename(from, to);
}

void FaultyFileOps::truncate(const fs::path& path, std::uintmax_t size) {
    if (begin_step("truncate " + path.filename().string() + " " + std::to_string(size)) == StepOutcome::torn) {
        throw SimulatedCrash{steps - 1};
    }
    real_learned_file_ops()->truncate(path, size);
}

void FaultyFileOps::sync(const fs::path& path) {
    if (begin_step("sync " + path.filename().string()) == StepOutcome::torn) throw SimulatedCrash{steps - 1};
    real_learned_file_ops()->sync(path);
}

void FaultyFileOps::sync_folder(const fs::path& folder) {
    if (begin_step("sync_folder") == StepOutcome::torn) throw SimulatedCrash{steps - 1};
    real_learned_file_ops()->sync_folder(folder);
}

void FaultyFileOps::remove_dead_temporaries(const fs::path& folder, std::string_view name_prefix) {
    // Returns instead of throwing, and is not counted as a step, so the numbers for `crash_at` and
    // `fail_at` do not depend on it.
    if (crashed) return;
    real_learned_file_ops()->remove_dead_temporaries(folder, name_prefix);
}

std::string FaultyFileOps::read(const fs::path& path) {
    check_readable(path);
    return real_learned_file_ops()->read(path);
}

bool FaultyFileOps::holds(const fs::path& path, std::string_view content) {
    check_readable(path);
    return real_learned_file_ops()->holds(path, content);
}

LearnedFileStatus FaultyFileOps::status(const fs::path& path) {
    // Only a crash stops this query and `last_byte`; `fail_reads_of` affects `read` and `holds`.
    check_alive();
    return real_learned_file_ops()->status(path);
}

std::optional<char> FaultyFileOps::last_byte(const fs::path& path) {
    check_alive();
    return real_learned_file_ops()->last_byte(path);
}

}  // namespace morlisse::test_support
