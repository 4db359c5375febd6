// A throw-away home and data folder for one test. While it lives, HOME, CAMBORIN_DATA_DIR and XDG_DATA_HOME point
// into a fresh folder under the system's temporary folder (unique across the test processes that ctest runs in
// parallel); when it goes, the three variables get their previous values back and the folder is removed.
//
//   DataDirSandbox sandbox;                       // HOME=<root>/home, CAMBORIN_DATA_DIR=<root>/data,
//                                                 // XDG_DATA_HOME=<root>/xdg (none of them created but home)
//   sandbox.set_env("CAMBORIN_DATA_DIR", std::nullopt);   // unset: the data folder is <home>/.local/share/ostrane
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morlisse::test_support {

class DataDirSandbox {
public:
    DataDirSandbox();
    ~DataDirSandbox();
    DataDirSandbox(const DataDirSandbox&) = delete;
    DataDirSandbox& operator=(const DataDirSandbox&) = delete;

    // The sandbox folder, absolute with symbolic links resolved.
    const std::filesystem::path& root() const { return root_; }
    // <root>/home, created.
    std::filesystem::path home() const { return root_ / "home"; }

    // Sets (or, with nothing, unsets) a variable; its value from before the sandbox comes back at the end.
    void set_env(const std::string& name, const std::optional<std::string>& value);

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Writes `content` to `path`, creating its parent folders.
void write_test_file(const std::filesystem::path& path, std::string_view content);
// The bytes of a file ("" when unreadable).
std::string read_test_file(const std::filesystem::path& path);

// Another program adds a learned pair to the learned-corrections snapshot at `store_path` (an import, another
// process's engine): it reads the snapshot, adds the pair seen and accepted once at `at_ms`, and replaces the file
// whole in one step.
void learn_elsewhere(const std::filesystem::path& store_path, const std::string& typed, const std::string& corrected,
                     std::int64_t at_ms);

}  // namespace morlisse::test_support
