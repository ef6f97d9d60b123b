#include "platform/folder_watcher.h"

#include "platform/linux/stop_signal.h"
#include "platform/os_error.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace orvane::platform {

namespace {

    // Created entries count only for folders: a new file is reported when it
    // is closed after writing (or moved in whole), not while it grows.
    constexpr std::uint32_t watched = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
        | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

    bool matters(std::uint32_t mask)
    {
        if (mask & IN_CREATE)
            return mask & IN_ISDIR;
        return mask & watched;
    }

    class InotifyWatch final : public FolderWatch {
    public:
        InotifyWatch(int inotify, std::function<void()> on_change)
            : m_inotify(inotify)
            , m_thread([this, on_change = std::move(on_change)] { run(on_change); })
        {
        }
        ~InotifyWatch() override
        {
            m_stop.raise();
            m_thread.join();
            ::close(m_inotify);
        }

    private:
        void run(const std::function<void()>& on_change)
        {
            alignas(inotify_event) char buffer[8192];
            while (m_stop.wait_readable(m_inotify)) {
                ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
                if (got <= 0)
                    continue;
                for (ssize_t at = 0; at < got;) {
                    auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (matters(event->mask))
                        on_change();
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
        }

        int m_inotify;
        StopSignal m_stop;
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
    const std::filesystem::path& folder, std::function<void()> on_change)
{
    int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0)
        return std::unexpected(os_step_text("inotify_init1", errno));
    if (::inotify_add_watch(inotify, folder.c_str(), watched | IN_ONLYDIR) < 0) {
        std::string text = os_message(errno);
        ::close(inotify);
        return std::unexpected(text);
    }
    return std::make_unique<InotifyWatch>(inotify, std::move(on_change));
}

}
