/*
 * Checks where the theme choice is kept, how it is read and saved, and how it becomes a
 * stylesheet. The fixture gives its tests an empty folder and an environment map pointing into it,
 * so that path lookup, loading and saving all meet at one preferences file there. The other tests
 * need no folder: they turn a stored id and the desktop's own preference into "dark" or "light".
 */
#include "buildWindows/editor/core/theme_preferences.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "morlisse/base/atomic_file.hpp"
#include "support/read_only_folder.hpp"

namespace ostrane {
namespace {

namespace fs = std::filesystem;
using morlisse::EnvironmentMap;

class ThemePreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs at the same time apart. Tests of one process share the
        // name, so whatever an earlier one left is removed before the folder is made.
        root_ = fs::temp_directory_path() / ("ostrane_theme_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        env_ = EnvironmentMap{{"HOME", (root_ / "home").string()}, {"XDG_CONFIG_HOME", (root_ / "config").string()}};
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path file() const { return root_ / "config" / "ostrane" / "preferences.json"; }
    // SetUp makes only root_, so the first write relies on write_file_atomic to create
    // config/ostrane.
    void write(const std::string& text) const { morlisse::write_file_atomic(file(), text); }

    fs::path root_;
    EnvironmentMap env_;
};

TEST_F(ThemePreferencesTest, ConfigurationHome) {
    EXPECT_EQ(preferences_path(env_), file());
    // A value of blanks counts as unset and HOME decides; the next line shows that a real value is
    // trimmed.
    EXPECT_EQ(_config_home(EnvironmentMap{{"XDG_CONFIG_HOME", " \t "}, {"HOME", "/h"}}), fs::path("/h/.config"));
    EXPECT_EQ(_config_home(EnvironmentMap{{"XDG_CONFIG_HOME", " /x/cfg "}, {"HOME", "/h"}}), fs::path("/x/cfg"));
    // The map has no HOME here, so the expected folder comes from home_folder(), not from a fixed
    // path.
    EXPECT_EQ(_config_home(EnvironmentMap{{"XDG_CONFIG_HOME", "~/cfg"}}), morlisse::home_folder() / "cfg");
    EXPECT_EQ(_config_home(EnvironmentMap{}), morlisse::home_folder() / ".config");
}

TEST_F(ThemePreferencesTest, LoadNeverFailsAndFallsBackToDark) {
    EXPECT_EQ(load_theme_preference(env_), "dark");  // no file
    // The value is trimmed and lowercased before it is compared, so "  Light " gives "light". An
    // unknown id, a wrong type, a missing member, a root that is not an object and text that does
    // not parse must all give "dark" without throwing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"theme": "  Light "})", "light"},
        {R"({"theme": "SYSTEM"})", "system"},
        {R"({"theme": "blue"})", "dark"},
        {R"({"theme": 3})", "dark"},
        {R"({"other": 1})", "dark"},
        {R"(["light"])", "dark"},
        {"42", "dark"},
        {"{not json", "dark"},
        {"\xff\xfe", "dark"},
    };
    for (const auto& [text, expected] : cases) {
        write(text);
        EXPECT_EQ(load_theme_preference(env_), expected) << text;
    }
}

TEST_F(ThemePreferencesTest, SaveKeepsOtherMembersInOrderAndIsOwnerOnly) {
    write(R"({"theme": "dark", "font": "Sans", "size": 12})");
    // The id is normalised before it is stored: " System " is written as "system", in the place
    // the member already had.
    save_theme_preference(" System ", env_);
    EXPECT_EQ(morlisse::read_file_contents(file()),
              "{\n  \"theme\": \"system\",\n  \"font\": \"Sans\",\n  \"size\": 12\n}\n");
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits,
    // so a stray special bit would fail too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(load_theme_preference(env_), "system");

    // A new member goes last; a damaged file starts over from an empty object.
    write(R"({"font": "Mono"})");
    save_theme_preference("light", env_);
    EXPECT_EQ(morlisse::read_file_contents(file()), "{\n  \"font\": \"Mono\",\n  \"theme\": \"light\"\n}\n");
    write("[1, 2]");
    save_theme_preference("dark", env_);
    EXPECT_EQ(morlisse::read_file_contents(file()), "{\n  \"theme\": \"dark\"\n}\n");
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "preferences.json");  // no temporary file left
    }
}

TEST_F(ThemePreferencesTest, SaveRefusesUnknownIdsAndReportsFileErrors) {
    try {
        // The message quotes the id as it was passed, with its capital. The file must not even be
        // created.
        save_theme_preference("Blue", env_);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "unknown Ostrane theme: Blue");
    }
    EXPECT_FALSE(fs::exists(file()));

    write(R"({"theme": "light"})");
    {
        morlisse::test_support::ReadOnlyFolder read_only(file().parent_path());
        // Where the folder cannot be made read-only the save could succeed, so the test stops here
        // instead of failing.
        if (!read_only.active()) GTEST_SKIP() << read_only.why_inactive();
        EXPECT_ANY_THROW(save_theme_preference("system", env_));
    }
    EXPECT_EQ(load_theme_preference(env_), "light");  // untouched
}

TEST(ThemeResolveTest, ResolveAndStylesheets) {
    // The second argument is the desktop's dark preference and counts for "system" only; an
    // unknown id gives "dark" even when it is false.
    EXPECT_EQ(resolve_theme("dark", false), "dark");
    EXPECT_EQ(resolve_theme("light", true), "light");
    EXPECT_EQ(resolve_theme("system", true), "dark");
    EXPECT_EQ(resolve_theme("system", false), "light");
    EXPECT_EQ(resolve_theme("blue", false), "dark");

    EXPECT_EQ(theme_css_path("light").filename(), "light.css");
    EXPECT_EQ(theme_css_path("light").parent_path().filename(), "themes");
    EXPECT_NE(load_theme_css("dark").find(".camborin-window"), std::string::npos);
    EXPECT_NE(load_theme_css("light").find(".camborin-window"), std::string::npos);
    try {
        // "system" has no stylesheet of its own: it has to go through resolve_theme first.
        load_theme_css("system");
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "theme has no concrete stylesheet: system");
    }
}

// Reports whatever scheme and theme name a case sets, and drops the watch callback, so no change
// is ever announced.
class StandInAppearance : public DesktopAppearance {
public:
    std::optional<std::string> scheme;
    std::string name;
    std::optional<std::string> color_scheme() const override { return scheme; }
    std::string theme_name() const override { return name; }
    void watch(std::function<void()>) override {}
};

TEST(ThemeResolveTest, DesktopPreference) {
    struct Case {
        std::optional<std::string> scheme;
        std::string name;
        bool dark;
    };
    // Only "prefer-dark" settles the answer by itself. Otherwise a theme name ending in "dark", in
    // upper or lower case, means dark, even against "prefer-light".
    const std::vector<Case> cases = {
        {"prefer-dark", "Adwaita", true},
        {"default", "Adwaita", false},
        {"default", "Adwaita-Dark", true},  // any other scheme: the theme name decides
        {"prefer-light", "HighContrastDARK", true},
        {std::nullopt, "", false},
        {std::nullopt, "Yaru-dark", true},
    };
    for (const Case& c : cases) {
        StandInAppearance appearance;
        appearance.scheme = c.scheme;
        appearance.name = c.name;
        EXPECT_EQ(system_prefers_dark(appearance), c.dark) << c.scheme.value_or("-") << " " << c.name;
    }
}

}  // namespace
}  // namespace ostrane
