#include "library/watcher.h"

#include "base/logs.h"

#include <fmt/format.h>

#include <utility>

namespace orvane::library {

LibraryWatcher::LibraryWatcher(WatcherHooks hooks, base::TaskGroup& jobs)
    : m_hooks(std::move(hooks))
    , m_jobs(jobs)
{
}

LibraryWatcher::~LibraryWatcher()
{
    std::unique_ptr<platform::FolderWatch> last;
    {
        std::lock_guard lock(m_current_mutex);
        last = std::move(m_current);
    }
}

void LibraryWatcher::start()
{
    auto folder = m_hooks.folder();
    if (!folder) {
        base::stderr_line("[watch] cannot resolve save dir: " + folder.error());
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    auto watch = platform::watch_folder(*folder, [this] { on_event(); });
    if (!watch) {
        base::stderr_line(fmt::format("[watch] failed to watch {}: {}", folder->string(), watch.error()));
        return;
    }
    std::unique_ptr<platform::FolderWatch> previous;
    {
        std::lock_guard lock(m_current_mutex);
        previous = std::exchange(m_current, std::move(*watch));
    }
    previous.reset();
    base::stderr_line("[watch] library watching " + folder->string());
}

void LibraryWatcher::on_event()
{
    {
        std::lock_guard lock(m_wait_mutex);
        ++m_events;
        m_last_event = std::chrono::steady_clock::now();
        if (std::exchange(m_waiting, true))
            return;
    }
    // Ends the wait's turn when the group drops the job unrun (stopped, or
    // no thread to be had), so the next event starts another.
    struct Turn {
        explicit Turn(LibraryWatcher* owner)
            : watcher(owner)
        {
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn()
        {
            if (!ran)
                watcher->wait_ended();
        }
        LibraryWatcher* watcher;
        bool ran = false;
    };
    auto turn = std::make_shared<Turn>(this);
    m_jobs.start("ov-watch", [this, turn, sleep = m_jobs.sleeper()] {
        turn->ran = true;
        settle_when_quiet(sleep);
    });
}

void LibraryWatcher::settle_when_quiet(const base::Sleeper& sleep)
{
    for (;;) {
        for (auto left = quiet_left(); left.count() > 0; left = quiet_left())
            if (!sleep(left))
                return wait_ended();
        const auto seen = m_events.load();
        if (m_hooks.settled)
            m_hooks.settled();
        std::lock_guard lock(m_wait_mutex);
        if (m_events.load() == seen) {
            m_waiting = false;
            return;
        }
    }
}

std::chrono::milliseconds LibraryWatcher::quiet_left()
{
    std::lock_guard lock(m_wait_mutex);
    auto left = m_last_event + m_hooks.quiet - std::chrono::steady_clock::now();
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

void LibraryWatcher::wait_ended()
{
    std::lock_guard lock(m_wait_mutex);
    m_waiting = false;
}

}
