// Where an installed program keeps its own files. An installation puts every program and its files in one folder,
// its resource root (lib/ostrane under the installation prefix): the programs in <root>/bin, the shared files under
// <root>/share/ostrane. A program run from a build tree has no resource root and reads its files from the tree.
//
//   installation_root_for("/usr/lib/ostrane/bin/ostrane-type");   // "/usr/lib/ostrane" once share/ostrane exists
//   running_installation_root();                                   // the same for this process
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace morlisse {

// The folder of the shared files inside a resource root.
inline constexpr std::string_view INSTALLED_SHARE_RELATIVE_PATH = "share/ostrane";

// The resource root of a program whose executable is `executable`: the folder above the executable's folder when
// that folder holds share/ostrane; absent otherwise.
std::optional<std::filesystem::path> installation_root_for(const std::filesystem::path& executable);
// The same for the running program, its executable as /proc/self/exe names it (links resolved, so a program
// started through the prefix's bin/ link finds its own root). Absent when the executable cannot be named.
std::optional<std::filesystem::path> running_installation_root();

}  // namespace morlisse
