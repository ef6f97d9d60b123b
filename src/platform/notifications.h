#pragma once

// Desktop notifications through the session's notification server.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

struct Notification {
    std::string title;
    std::string body; // plain text; markup characters are shown as they are
    std::string icon; // icon name or file path; empty for the app's default
};

class Notifications {
public:
    virtual ~Notifications() = default;

    // Shows `notification`; returns the server's id for it. Blocks for at most
    // `bound`; fails when no notification server answers. Any thread.
    virtual std::expected<std::uint32_t, std::string> notify(
        const Notification& notification, std::chrono::milliseconds bound = std::chrono::seconds(2))
        = 0;
    // Withdraws a notification shown earlier. Any thread.
    virtual std::expected<void, std::string> close(std::uint32_t id) = 0;
};

// `app_name` is the sender's name the server shows.
std::unique_ptr<Notifications> make_linux_notifications(std::string app_name);

}
