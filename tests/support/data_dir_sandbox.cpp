/*
 * Redirects the process environment into a fresh folder for one test and undoes it afterwards. The
 * constructor creates the folder first, since the home, data and XDG paths derive from it, then
 * sends each variable through set_env, which notes the earlier value in the map that the
 * destructor replays. The free functions below work on any path and share no state with the
 * sandbox. Because the environment belongs to the whole process, two sandboxes alive at once must
 * end in reverse order of creation.
 */
#include "support/data_dir_sandbox.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "morlisse/base/atomic_file.hpp"
#include "morlisse/base/json_io.hpp"

namespace morlisse::test_support {

namespace fs = std::filesystem;

DataDirSandbox::DataDirSandbox() {
    std::string pattern = (fs::temp_directory_path() / "ostrane-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // copy.
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot create a temporary test folder");
    root_ = fs::canonical(fs::path(buffer.data()));
    fs::create_directories(home());
    set_env("HOME", home().string());
    set_env("CAMBORIN_DATA_DIR", (root_ / "data").string());
    set_env("XDG_DATA_HOME", (root_ / "xdg").string());
}

DataDirSandbox::~DataDirSandbox() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::error_code ec;
    // Owner rights come back on the root folder alone, in case a test took them away. The error
    // code keeps a failed cleanup from throwing out of the destructor.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void DataDirSandbox::set_env(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name is saved; a second one would otherwise record the sandbox's
    // own value as the one to restore.
    if (!saved_.contains(name)) {
        const char* previous = std::getenv(name.c_str());
        saved_.emplace(name, previous ? std::optional<std::string>(previous) : std::nullopt);
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

void write_test_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

std::string read_test_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void learn_elsewhere(const fs::path& store_path, const std::string& typed, const std::string& corrected,
                     std::int64_t at_ms) {
    Json snapshot = parse_json(read_file_contents(store_path.string()));
    Json record = Json::object();
    json_append_member(record, "count", 1.0);
    json_append_member(record, "accept_count", 1.0);
    json_append_member(record, "score", 1.0);
    json_append_member(record, "last_seen_ms", at_ms);
    Json bucket = Json::object();
    json_append_member(bucket, corrected, std::move(record));
    // Assignment replaces the whole bucket of a typed form already present, including its other
    // corrections.
    snapshot[typed] = std::move(bucket);
    write_file_atomic(store_path.string(), dump_json_indented(snapshot));
}

}  // namespace morlisse::test_support
