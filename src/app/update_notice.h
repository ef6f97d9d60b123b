#pragma once

// The desktop notification that a newer version exists, shown only while the
// main window is out of view and only once per version in a run.

#include "platform/notifications.h"

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

// In view: visible and not minimized. A visibility that cannot be read counts
// as out of view; a minimized state that cannot be read, as not minimized.
bool main_window_in_view(const std::expected<bool, std::string>& visible,
    const std::expected<bool, std::string>& minimized);

class UpdateNotifier {
public:
    explicit UpdateNotifier(platform::Notifications& notifications);

    // Shows "Version {v} is available" unless the window is in view, the
    // version is empty or was shown already; a failed show is not remembered,
    // so a later call tries again. Calls are serialised; any thread.
    void notify_if_hidden(std::string_view version, bool main_in_view, bool english);

private:
    platform::Notifications& m_notifications;
    std::mutex m_mutex;
    std::optional<std::string> m_last_notified;
};

}
