#pragma once

// One process-wide wish that the machine stay awake: the system (no sleep)
// and the display (no blanking), each switched on and off on its own.

#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

enum class PowerKind {
    none,
    system,
    display,
};

class PowerRequest {
public:
    virtual ~PowerRequest() = default;
    // Switches one kind on or off; switching on what is on (or off what is
    // off) succeeds and changes nothing. Fails when the session's power
    // service cannot be reached or refuses. Blocks for at most about 2 s.
    // Any thread; callers serialise their calls.
    virtual std::expected<void, std::string> set(PowerKind kind, bool on) = 0;
};

// The display through the session bus's screen saver (its idle inhibit),
// the system through the login manager's sleep inhibitor on the system bus.
// `reason` is shown by the desktop beside the inhibit. An address names a bus
// in place of the session's or the system's (tests stand both in on one).
std::unique_ptr<PowerRequest> make_linux_power_request(
    std::string reason, std::string session_bus_address = {}, std::string system_bus_address = {});

}
