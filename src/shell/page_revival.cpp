#include "shell/page_revival.h"

namespace orvane::shell {

PageRevival PageRevivals::page_died(std::string_view label, Clock::time_point now)
{
    auto it = m_deaths.find(label);
    if (it == m_deaths.end())
        it = m_deaths.emplace(std::string(label), std::deque<Clock::time_point> {}).first;
    auto& deaths = it->second;
    while (!deaths.empty() && now - deaths.front() >= m_span)
        deaths.pop_front();
    deaths.push_back(now);
    return static_cast<int>(deaths.size()) > m_most_reloads ? PageRevival::give_up : PageRevival::reload;
}

void PageRevivals::forget(std::string_view label)
{
    if (auto const it = m_deaths.find(label); it != m_deaths.end())
        m_deaths.erase(it);
}

}
