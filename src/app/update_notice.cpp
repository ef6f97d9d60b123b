#include "app/update_notice.h"

namespace orvane::app {

namespace {

    std::string with_version(std::string_view text, std::string_view version)
    {
        std::string out(text);
        for (auto at = out.find("{v}"); at != std::string::npos; at = out.find("{v}", at + version.size()))
            out.replace(at, 3, version);
        return out;
    }

}

bool main_window_in_view(
    const std::expected<bool, std::string>& visible, const std::expected<bool, std::string>& minimized)
{
    if (!visible || !*visible)
        return false;
    return !minimized || !*minimized;
}

UpdateNotifier::UpdateNotifier(platform::Notifications& notifications)
    : m_notifications(notifications)
{
}

void UpdateNotifier::notify_if_hidden(std::string_view version, bool main_in_view, bool english)
{
    std::lock_guard lock(m_mutex);
    if (main_in_view || version.empty() || m_last_notified == version)
        return;
    platform::Notification notification {
        .title = with_version(english ? "Version {v} is available" : "新しいバージョン {v} が利用できます", version),
        .body = english ? "Update from the tray menu: Help > Check for updates."
                        : "トレイのメニューの［ヘルプ］→［更新を確認］から更新できます。",
    };
    if (m_notifications.notify(notification))
        m_last_notified = std::string(version);
}

}
