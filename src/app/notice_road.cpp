#include "app/notice_road.h"

#include "base/logs.h"

#include <fmt/format.h>

namespace orvane::app {

NoticeRoad::NoticeRoad(std::unique_ptr<platform::Notifications> server)
    : m_server(std::move(server))
{
}

void NoticeRoad::set_fallback(Fallback fallback)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(fallback);
}

std::expected<std::uint32_t, std::string> NoticeRoad::notify(
    const platform::Notification& notification, std::chrono::milliseconds bound)
{
    auto shown = m_server->notify(notification, bound);
    if (shown)
        return shown;
    std::lock_guard lock(m_mutex);
    if (!m_fallback || !m_fallback(notification))
        return shown;
    base::geom_log(fmt::format("[notice] {} -> shown in the main window: {}", shown.error(), notification.title));
    return 0u;
}

std::expected<void, std::string> NoticeRoad::close(std::uint32_t id)
{
    if (id == 0)
        return {};
    return m_server->close(id);
}

}
