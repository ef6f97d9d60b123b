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
