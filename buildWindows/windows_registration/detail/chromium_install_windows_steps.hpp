// An inner step of the Windows registration, for its source file and the tests that pin it; not part of the public
// interface.
//
//   _same_path(Json("/tmp/../tmp/X"), "/tmp/x");  // true: both resolved, then compared as Windows does
#pragma once

#include "buildWindows/windows_registration/chromium_install_windows.hpp"

namespace ostrane::windows {

// `value` is a non-blank text naming the same file as `path` once both are resolved (links followed) and compared
// as Windows compares paths; any failure to resolve gives false.
bool _same_path(const Json& value, const std::filesystem::path& path);

}  // namespace ostrane::windows
