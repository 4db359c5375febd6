// The inner steps of the native-host installation, shared by its source file; not part of the public interface.
//
//   _atomic_write_json(folder / "com.ostrane.native_host.json", manifest);
#pragma once

#include <filesystem>

#include "morlisse/base/json_io.hpp"

namespace morlisse {

// The program's bytes into `target` (mode 0700) through an exclusive temporary file in its folder.
void _atomic_copy_executable(const std::filesystem::path& source, const std::filesystem::path& target);
// The manifest into `target` (mode 0600).
void _atomic_write_json(const std::filesystem::path& target, const Json& manifest);

}  // namespace morlisse
