#include "support/learned_store_fixture.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace morlisse::test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ostrane-learned-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary test folder");
    path_ = fs::path(buffer.data());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::file_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool FaultyFileOps::begin_step() {
    if (crashed) throw SimulatedCrash{steps};
    const std::int64_t step = steps++;
    if (fail_at && *fail_at == step) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "simulated failure");
    }
    partial_ = crash_at && *crash_at == step;
    if (partial_) crashed = true;
    return true;
}

void FaultyFileOps::create_directories(const fs::path& folder) {
    begin_step();
    if (partial_) throw SimulatedCrash{steps - 1};
    real_learned_file_ops()->create_directories(folder);
}

void FaultyFileOps::write(const fs::path& path, std::string_view content) {
    begin_step();
    if (partial_) {
        // A torn write: worse than the atomic replacement production uses, which never shows half a file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size() / 2));
        throw SimulatedCrash{steps - 1};
    }
    real_learned_file_ops()->write(path, content);
    if (after_write) after_write(path);
}

void FaultyFileOps::append(const fs::path& path, std::string_view content) {
    begin_step();
    if (partial_) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(content.data(), static_cast<std::streamsize>(content.size() / 2));
        throw SimulatedCrash{steps - 1};
    }
    real_learned_file_ops()->append(path, content);
}

void FaultyFileOps::rename(const fs::path& from, const fs::path& to) {
    begin_step();
    if (partial_) throw SimulatedCrash{steps - 1};
    real_learned_file_ops()->rename(from, to);
}

std::string FaultyFileOps::read(const fs::path& path) {
    if (crashed) throw SimulatedCrash{steps};
    if (fail_reads_of && *fail_reads_of == path) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "simulated read failure");
    }
    return real_learned_file_ops()->read(path);
}

bool FaultyFileOps::holds(const fs::path& path, std::string_view content) {
    if (crashed) throw SimulatedCrash{steps};
    if (fail_reads_of && *fail_reads_of == path) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "simulated read failure");
    }
    return real_learned_file_ops()->holds(path, content);
}

LearnedFileStatus FaultyFileOps::status(const fs::path& path) {
    if (crashed) throw SimulatedCrash{steps};
    return real_learned_file_ops()->status(path);
}

std::optional<char> FaultyFileOps::last_byte(const fs::path& path) {
    if (crashed) throw SimulatedCrash{steps};
    return real_learned_file_ops()->last_byte(path);
}

}  // namespace morlisse::test_support
