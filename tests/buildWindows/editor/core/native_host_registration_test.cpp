/*
 * Checks, against files in a temporary sandbox, which native host program the editor picks and
 * that registering one for a user takes effect.
 */
#include "buildWindows/editor/core/native_host_registration.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/data_dir_sandbox.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using morlisse::test_support::DataDirSandbox;
using morlisse::test_support::write_test_file;

// The host beside an installed editor wins over the build tree's; with neither, the installed place is named.
TEST(NativeHostRegistrationTest, TheHostThatCameWithTheEditor) {
    DataDirSandbox sandbox;
    const fs::path editor = sandbox.root() / "build" / "editor" / "ostrane";
    const fs::path beside = editor.parent_path() / NATIVE_HOST_PROGRAM_NAME;
    const fs::path built = sandbox.root() / "build" / "native_host" / NATIVE_HOST_PROGRAM_NAME;
    EXPECT_EQ(bundled_native_host_path(editor), beside);
    // Files appear from the lowest priority up: once the copy beside the editor exists it hides
    // the build tree's, so this step has to come first.
    write_test_file(built, "#!/bin/sh\n");
    EXPECT_EQ(bundled_native_host_path(editor), built);
    write_test_file(beside, "#!/bin/sh\n");
    EXPECT_EQ(bundled_native_host_path(editor), beside);
}

TEST(NativeHostRegistrationTest, InstallsTheGivenProgramForTheUser) {
    DataDirSandbox sandbox;
    const fs::path host = sandbox.root() / "bin" / NATIVE_HOST_PROGRAM_NAME;
    write_test_file(host, "#!/bin/sh\nexit 0\n");
    fs::permissions(host, fs::perms::owner_all);
    // The sandbox's home is passed in, so the registration is made there and not for whoever runs
    // the test.
    LinuxNativeHostRegistration registration(host, {.home = sandbox.home()});
    EXPECT_FALSE(registration.check().installed);
    registration.install();
    EXPECT_TRUE(registration.check().installed);

    // A path with no program behind it is accepted by the constructor and refused by install().
    LinuxNativeHostRegistration missing(sandbox.root() / "nowhere", {.home = sandbox.home()});
    EXPECT_THROW(missing.install(), morlisse::NativeHostSourceError);
}

}  // namespace
}  // namespace ostrane
