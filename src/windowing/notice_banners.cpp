#include "windowing/notice_banners.h"

#include <algorithm>

namespace orvane::windowing {

NoticeBanners::NoticeBanners(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

void NoticeBanners::add(std::string title, std::string body)
{
    {
        std::lock_guard lock(m_mutex);
        bool waiting = std::ranges::any_of(
            m_waiting, [&](const NoticeBanner& banner) { return banner.title == title && banner.body == body; });
        if (waiting)
            return;
        m_waiting.push_back({ m_next_id++, std::move(title), std::move(body) });
        if (m_waiting.size() > kept_most)
            m_waiting.erase(m_waiting.begin());
    }
    if (m_changed)
        m_changed();
}

std::vector<NoticeBanner> NoticeBanners::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void NoticeBanners::dismiss(std::uint64_t id)
{
    {
        std::lock_guard lock(m_mutex);
        if (std::erase_if(m_waiting, [id](const NoticeBanner& banner) { return banner.id == id; }) == 0)
            return;
    }
    if (m_changed)
        m_changed();
}

}
