#pragma once

// Whether a page whose web process died is loaded again. A page that brings
// its process down each time it loads would otherwise restart it forever, so
// a window whose page dies too often within a short time is left gone.

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace orvane::shell {

enum class PageRevival { none, reload, give_up };

class PageRevivals {
public:
    using Clock = std::chrono::steady_clock;

    // A page is reloaded up to `most_reloads` times within `span`; the next
    // death within that span gives it up.
    explicit PageRevivals(int most_reloads = 3, Clock::duration span = std::chrono::seconds(60))
        : m_most_reloads(most_reloads)
        , m_span(span)
    {
    }

    // Notes that the page of `label` died at `now` (times never go back) and
    // says what to do with it. Deaths older than the span are forgotten.
    PageRevival page_died(std::string_view label, Clock::time_point now);
    // Forgets the deaths of `label`, for a window that was closed: a new
    // window of that label starts afresh.
    void forget(std::string_view label);

    int most_reloads() const { return m_most_reloads; }
    Clock::duration span() const { return m_span; }

private:
    int m_most_reloads;
    Clock::duration m_span;
    std::map<std::string, std::deque<Clock::time_point>, std::less<>> m_deaths;
};

}
