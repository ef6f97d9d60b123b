#pragma once

// The one road every notice of the program takes, whichever part sends it:
// the desktop's notification server, and where none answers (no server on
// the session bus, or the call fails) the main window's banners, so that a
// notice the user must see never ends in the log alone.

#include "platform/notifications.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvane::app {

class NoticeRoad final : public platform::Notifications {
public:
    // Where a notice goes that the server did not take; true when it took it.
    using Fallback = std::function<bool(const platform::Notification&)>;

    explicit NoticeRoad(std::unique_ptr<platform::Notifications> server);

    // Set once the main window's banners exist; empty: such a notice is
    // dropped. Waits for a notice on its way there. Any thread.
    void set_fallback(Fallback fallback);

    // The server's id; 0 when the banners took the notice instead. Fails
    // only when neither did (the server's error). Any thread.
    std::expected<std::uint32_t, std::string> notify(
        const platform::Notification& notification, std::chrono::milliseconds bound) override;
    // Id 0, a banner, is the user's to dismiss: nothing is withdrawn.
    std::expected<void, std::string> close(std::uint32_t id) override;

private:
    std::unique_ptr<platform::Notifications> m_server;
    std::mutex m_mutex;
    Fallback m_fallback;
};

}
