/*
 * Checks how resource paths follow from where the program sits. A share/ostrane folder above the
 * program's folder marks an installed tree, and its root then holds the resources; otherwise paths
 * come from the repository passed as the second argument. The last test reads real files, so it
 * needs the checkout it was built from.
 */
#include "buildWindows/bundle/resource_layout.hpp"

#include <gtest/gtest.h>

#include "support/data_dir_sandbox.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using morlisse::test_support::DataDirSandbox;

TEST(ResourceLayoutTest, InstalledTreeKeepsEverythingUnderItsRoot) {
    DataDirSandbox sandbox;
    const fs::path root = sandbox.root() / "prefix" / "lib" / "ostrane";
    // This folder alone makes the tree count as installed; the executable's path is never created
    // on disk.
    fs::create_directories(root / "share" / "ostrane");
    const ResourceLayout layout = ResourceLayout::for_executable(root / "bin" / "ostrane", "/repo");

    ASSERT_TRUE(layout.installation_root.has_value());
    EXPECT_EQ(layout.resource_root(), root);
    EXPECT_EQ(layout.resource_path({"visus", "logo_sys.png"}), root / "visus" / "logo_sys.png");
    EXPECT_EQ(layout.resource_path({"morlisse", "themes", "dark.css"}), root / "morlisse" / "themes" / "dark.css");
    EXPECT_EQ(layout.application_icon_path(), root / "share" / "ostrane" / "ostrane.png");
}

TEST(ResourceLayoutTest, DevelopmentTreeReadsTheRepository) {
    DataDirSandbox sandbox;
    // A build folder: no share/ostrane above the program's folder.
    const ResourceLayout layout =
        ResourceLayout::for_executable(sandbox.root() / "build" / "buildWindows" / "editor" / "ostrane", "/repo");

    EXPECT_FALSE(layout.installation_root.has_value());
    // Here the resource root and the resource paths part ways: "visus" resolves from the
    // repository's top, not from the bundle folder, so callers can't build a path by joining parts
    // to resource_root().
    EXPECT_EQ(layout.resource_root(), fs::path("/repo/buildWindows/WindowsBundle"));
    EXPECT_EQ(layout.resource_path({"visus", "App_Entete.png"}), fs::path("/repo/visus/App_Entete.png"));
    EXPECT_EQ(layout.application_icon_path(), fs::path("/repo/ostrane.png"));
}

TEST(ResourceLayoutTest, RunningProgramFindsThisRepository) {
    const ResourceLayout& layout = running_resource_layout();
    // Holds as long as the test program runs from a folder with no share/ostrane above it.
    EXPECT_FALSE(layout.installation_root.has_value());
    EXPECT_TRUE(fs::is_regular_file(application_icon_path()));
    EXPECT_TRUE(fs::is_regular_file(resource_path({"visus", "logo_sys.png"})));
    EXPECT_TRUE(fs::is_regular_file(resource_path({"morlisse", "themes", "light.css"})));
    EXPECT_EQ(bundle_root(), resource_root());
}

}  // namespace
}  // namespace ostrane
