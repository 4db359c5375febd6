// The appearance: the stylesheet chosen by the preference and the desktop (through a stand-in), reloads only while
// the choice follows the desktop, choices saved, a save failure that still applies the choice.
#include <gtest/gtest.h>

#include "buildWindows/editor/gtk/theme_controller.hpp"
#include "buildWindows/editor/window/window_fixture.hpp"
#include "morlisse/base/atomic_file.hpp"

namespace ostrane {
namespace {

class StandInDesktop : public DesktopAppearance {
public:
    std::optional<std::string> scheme;
    std::string name = "Adwaita";
    std::function<void()> listener;
    std::optional<std::string> color_scheme() const override { return scheme; }
    std::string theme_name() const override { return name; }
    void watch(std::function<void()> changed) override { listener = std::move(changed); }
    void change() {
        if (listener) listener();
    }
};

morlisse::EnvironmentMap config_env(const std::string& leaf) {
    return {{"XDG_CONFIG_HOME", (test_support::sandbox_root() / leaf).string()},
            {"HOME", test_support::sandbox_root().string()}};
}

TEST(ThemeControllerTest, SystemFollowsTheDesktop) {
    StandInDesktop desktop;
    desktop.scheme = "prefer-dark";
    ThemeController theme(desktop, "system", config_env("theme-a"));
    EXPECT_EQ(theme.loaded_theme(), "dark");
    desktop.scheme = "default";
    desktop.change();
    EXPECT_EQ(theme.loaded_theme(), "light");  // default scheme, no "dark" in the theme name
    desktop.name = "Adwaita-Dark";
    desktop.change();
    EXPECT_EQ(theme.loaded_theme(), "dark");
    EXPECT_EQ(theme.load_count(), 3);
}

TEST(ThemeControllerTest, FixedChoiceIgnoresTheDesktopAndChoicesAreSaved) {
    StandInDesktop desktop;
    const auto env = config_env("theme-b");
    ThemeController theme(desktop, "dark", env);
    ASSERT_EQ(theme.load_count(), 1);
    desktop.scheme = "prefer-light";
    desktop.change();
    EXPECT_EQ(theme.load_count(), 1);  // nothing loaded

    theme.choose("bleu");  // not a choice: ignored
    EXPECT_EQ(theme.preference(), "dark");
    theme.choose("light");
    EXPECT_EQ(theme.loaded_theme(), "light");
    EXPECT_EQ(load_theme_preference(env), "light");
    theme.choose("system");
    EXPECT_EQ(load_theme_preference(env), "system");
    EXPECT_EQ(theme.loaded_theme(), "light");
}

TEST(ThemeControllerTest, AChoiceThatCannotBeSavedStillApplies) {
    StandInDesktop desktop;
    // The configuration home is a file: the preference cannot be written.
    const std::filesystem::path blocked = test_support::sandbox_root() / "theme-c";
    morlisse::write_file_atomic(blocked, "not a folder");
    ThemeController theme(desktop, "dark", config_env("theme-c"));
    ::testing::internal::CaptureStderr();
    theme.choose("light");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[theme] préférence non enregistrée: ", 0), 0u) << err;
    EXPECT_EQ(theme.loaded_theme(), "light");
    EXPECT_EQ(theme.preference(), "light");
}

}  // namespace
}  // namespace ostrane
