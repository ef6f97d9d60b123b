#pragma once

// Tells when the screen's configuration changes (a monitor added, removed,
// moved or resized, or the screen's own size) and when the machine goes to
// sleep and wakes up.

#include <expected>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

// Dropping the watch stops its thread and waits for it; no call of its
// handler runs after that.
class DisplayWatch {
public:
    virtual ~DisplayWatch() = default;
};

// Watches the server's change notices on a thread ("ov-monitor-note") and
// display connection of its own, and compares the monitor layout only when one comes: at rest the
// thread sleeps. `changed` runs on the watch's thread, once for each new
// layout seen. `display_name` empty: DISPLAY. Fails when the display cannot
// be reached.
std::expected<std::unique_ptr<DisplayWatch>, std::string> watch_display_changes(
    std::function<void()> changed, std::string display_name = {});

enum class PowerEvent {
    none,
    suspending,
    resumed,
    session_locked,
    session_unlocked,
};

// Watches the login manager's sleep notices and the lock and unlock of this
// process's session on a thread of its own; `changed` runs there. Only the
// login manager's own signals count (its bus name's owner). The session is
// the one the login manager names for this process; when it names none, any
// session's lock counts. `bus_address` empty: the system bus. Fails when the
// bus cannot be reached.
std::expected<std::unique_ptr<DisplayWatch>, std::string> watch_power_changes(
    std::function<void(PowerEvent)> changed, std::string bus_address = {});

// What the display watch samples on a connection of its own: the display
// signature, one "[<monitor> (<x>,<y>) <w>x<h>@<hz>]" item per RandR monitor
// in the server's order (empty when none is active; the rate is 0 when no
// mode shows it), and the compositor's identity, the window owning the
// screen's compositing selection (none when nothing composes). One thread
// at a time.
class DisplayProbe {
public:
    virtual ~DisplayProbe() = default;
    virtual std::string signature() = 0;
    virtual std::optional<std::uint64_t> compositor() = 0;
};

// `display_name` empty: DISPLAY. Fails when the display cannot be reached.
std::expected<std::unique_ptr<DisplayProbe>, std::string> make_linux_display_probe(std::string display_name = {});

}
