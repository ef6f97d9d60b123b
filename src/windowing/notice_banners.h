#pragma once

// The notices the desktop could not show. Where no notification server
// answers (a bare window manager runs none), a notice would reach nobody but
// the log; it waits here instead, and the main page shows each as a banner
// until the user dismisses it. The page reads the list when it loads and
// again at each change, so a notice sent while the window is hidden,
// minimised or not loaded yet shows when the window is next seen.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::windowing {

struct NoticeBanner {
    std::uint64_t id = 0;
    std::string title;
    std::string body;
};

// Any thread.
class NoticeBanners {
public:
    // The most banners kept: beyond it the oldest goes, so the page stays
    // usable when many notices fail in a row.
    static constexpr std::size_t kept_most = 3;

    // `changed` is told after each change, outside the lock.
    explicit NoticeBanners(std::function<void()> changed);

    // A notice the same as one still waiting is not added again: it shows once.
    void add(std::string title, std::string body);
    // Oldest first.
    std::vector<NoticeBanner> waiting() const;
    // Nothing when `id` is not waiting (dismissed already, or pushed out).
    void dismiss(std::uint64_t id);

private:
    std::function<void()> m_changed;
    mutable std::mutex m_mutex;
    std::vector<NoticeBanner> m_waiting;
    std::uint64_t m_next_id = 1;
};

}
