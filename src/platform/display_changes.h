#pragma once

// Tells when the screen's configuration changes (a monitor added, removed,
// moved or resized, or the screen's own size) and when the machine goes to
// sleep and wakes up.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform {

// Dropping the watch stops its thread and waits for it; no call of its
// handler runs after that.
class DisplayWatch {
public:
    virtual ~DisplayWatch() = default;
};

// Watches on a thread and display connection of its own: the server's
// change notices, and a comparison of the monitor layout every `poll` for the
// changes no notice announces. `changed` runs on the watch's thread, once for
// each new layout seen. `display_name` empty: DISPLAY. Fails when the display
// cannot be reached.
std::expected<std::unique_ptr<DisplayWatch>, std::string> watch_display_changes(
    std::function<void()> changed, std::string display_name = {},
    std::chrono::milliseconds poll = std::chrono::milliseconds(2000));

enum class PowerEvent {
    none,
    suspending,
    resumed,
};

// Watches the login manager's sleep notices on a thread of its own;
// `changed` runs there. `bus_address` empty: the system bus. Fails when the
// bus cannot be reached.
std::expected<std::unique_ptr<DisplayWatch>, std::string> watch_power_changes(
    std::function<void(PowerEvent)> changed, std::string bus_address = {});

}
