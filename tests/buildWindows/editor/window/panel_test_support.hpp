// What the window tests of the maintenance, close, archive and projection panels share: a window of its own with
// its engine loaded, the reason last shown on the status line, stand-ins for the local server and the host
// registration.
#pragma once

#include <gtkmm.h>

#include <atomic>
#include <memory>
#include <string>

#include "buildWindows/editor/window/window_fixture.hpp"
#include "support/scripted_archive_dialogs.hpp"

namespace ostrane::test_support {

// A new window of the test application, shown, with its engine loaded; taken out of the application when it goes.
struct OwnWindow {
    std::unique_ptr<CamborinWindow> window;
    OwnWindow();
    ~OwnWindow();
    CamborinWindow* operator->() const { return window.get(); }
    CamborinWindow& operator*() const { return *window; }
};

// Whether the status line ends with this reason of the action "keep".
bool status_shows(CamborinWindow& window, const std::string& reason);


class StandInQdrantServer final : public QdrantServerControl {
public:
    explicit StandInQdrantServer(morlisse::Json diagnostic) : diagnostic_(std::move(diagnostic)) {}
    morlisse::Json diagnose() override { return diagnostic_; }
    void start() override { ++starts; }
    std::atomic<int> starts{0};

private:
    morlisse::Json diagnostic_;
};

class StandInRegistration final : public NativeHostRegistration {
public:
    morlisse::ChromiumInstallStatus status;
    std::atomic<int> installs{0};
    morlisse::ChromiumInstallStatus check() override { return status; }
    void install() override {
        ++installs;
        status.installed = true;
    }
};

}  // namespace ostrane::test_support
