#include "library/watcher.h"

#include <utility>

namespace orvane::library {

LibraryWatcher::LibraryWatcher(WatcherHooks hooks, base::TaskGroup& jobs, std::ostream& log)
    : m_hooks(std::move(hooks))
    , m_jobs(jobs)
    , m_log(log)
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
        m_log << "[watch] cannot resolve save dir: " << folder.error() << '\n';
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    auto watch = platform::watch_folder(*folder, [this] { on_event(); });
    if (!watch) {
        m_log << "[watch] failed to watch " << folder->string() << ": " << watch.error() << '\n';
        return;
    }
    std::unique_ptr<platform::FolderWatch> previous;
    {
        std::lock_guard lock(m_current_mutex);
        previous = std::exchange(m_current, std::move(*watch));
    }
    previous.reset();
    m_log << "[watch] library watching " << folder->string() << '\n';
}

void LibraryWatcher::on_event()
{
    auto mine = m_events.fetch_add(1) + 1;
    auto sleep = m_jobs.sleeper();
    m_jobs.start_unnamed([this, mine, sleep] {
        if (!sleep(m_hooks.quiet))
            return;
        if (m_events.load() == mine && m_hooks.settled)
            m_hooks.settled();
    });
}

}
