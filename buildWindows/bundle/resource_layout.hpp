// Where the program finds its own files.
//
// An installed program keeps them in one folder, its resource root (`lib/ostrane` under the installation prefix):
//   <root>/bin/ostrane                 the program (the prefix's bin/ostrane links to it)
//   <root>/share/ostrane/ostrane.png   the window icon
//   <root>/share/ostrane/wordfreq/     the French word-frequency lists and their licence
//   <root>/visus/*.png                 the logo and header pictures
//   <root>/morlisse/themes/*.css       the stylesheets
//   <root>/bin/qdrant/qdrant           the Qdrant server, when the installation brings one
// A program run from a development tree reads its icon, pictures and stylesheets from the repository root and looks
// for the server under buildWindows/WindowsBundle there.
//
//   const ResourceLayout layout = ResourceLayout::current();
//   layout.resource_path({"visus", "logo_sys.png"});   // <root>/visus/logo_sys.png, or <repository>/visus/...
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace ostrane {

struct ResourceLayout {
    // The resource root of an installed program; absent in a development tree.
    std::optional<std::filesystem::path> installation_root;
    // The repository the program was built from.
    std::filesystem::path repository_root;

    // The layout of the running program (its executable as /proc/self/exe names it).
    static ResourceLayout current();
    // The layout of a program whose executable is `executable`: installed when the folder above the executable's
    // folder holds share/ostrane (morlisse::installation_root_for).
    static ResourceLayout for_executable(const std::filesystem::path& executable,
                                         const std::filesystem::path& repository_root);

    // The installation's resource root, else buildWindows/WindowsBundle in the repository.
    std::filesystem::path resource_root() const;
    // The parts joined onto the installation's resource root, else onto the repository root.
    std::filesystem::path resource_path(std::initializer_list<std::string_view> parts) const;
    // share/ostrane/ostrane.png under the installation's resource root, else ostrane.png at the repository root.
    std::filesystem::path application_icon_path() const;
};

// The same for the running program.
const ResourceLayout& running_resource_layout();
// Replaces the running program's layout (tests build windows against a tree of their own); call it before any
// other thread reads the layout.
void use_resource_layout(const ResourceLayout& layout);
std::filesystem::path resource_root();
std::filesystem::path resource_path(std::initializer_list<std::string_view> parts);
std::filesystem::path application_icon_path();
// Where the Qdrant server executable is looked up by default: the same folder as resource_root.
std::filesystem::path bundle_root();

}  // namespace ostrane
