// Archive dialogs for tests: the chooser answers the queued paths in order (absent: cancelled, and when none is
// left), the confirmations answer the set values, and every question is recorded.
//
//   ScriptedArchiveDialogs dialogs;
//   dialogs.paths = {"/tmp/sauvegarde"};
//   dialogs.confirmed = false;
//   dialogs.asked;   // {"confirm:Importer un entraînement Ostrane", "overwrite:sauvegarde.zip", ...}
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildWindows/editor/core/learning_archive_actions.hpp"

namespace ostrane::test_support {

class ScriptedArchiveDialogs final : public ArchiveDialogs {
public:
    std::deque<std::optional<std::string>> paths;
    bool overwrite = false;
    bool confirmed = true;
    std::vector<std::string> asked;  // "overwrite:<name>", "confirm:<title>"
    std::string confirm_body;

    std::optional<std::string> choose_archive_path(bool) override {
        if (paths.empty()) return std::nullopt;
        std::optional<std::string> path = paths.front();
        paths.pop_front();
        return path;
    }
    bool confirm_overwrite(const std::filesystem::path& path) override {
        asked.push_back("overwrite:" + path.filename().string());
        return overwrite;
    }
    bool confirm(const std::string& title, const std::string& body, const std::string&) override {
        asked.push_back("confirm:" + title);
        confirm_body = body;
        return confirmed;
    }
};

}  // namespace ostrane::test_support
