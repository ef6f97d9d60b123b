#include "platform/clipboard_seq.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform {

namespace {

class X11ClipboardSequence final : public ClipboardSequence {
public:
    X11ClipboardSequence()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        int event_base = 0;
        int error_base = 0;
        if (!XFixesQueryExtension(m_display, &event_base, &error_base) || pipe(m_stop_pipe) != 0) {
            XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        m_event_base = event_base;
        Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), clipboard,
            XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask | XFixesSelectionClientCloseNotifyMask);
        XFlush(m_display);
        m_sequence = 1;
        m_thread = std::thread([this] { watch(); });
    }

    ~X11ClipboardSequence() override
    {
        if (!m_display)
            return;
        char stop = 0;
        [[maybe_unused]] auto written = write(m_stop_pipe[1], &stop, 1);
        m_thread.join();
        close(m_stop_pipe[0]);
        close(m_stop_pipe[1]);
        XCloseDisplay(m_display);
    }

    std::uint32_t current() const override { return m_sequence.load(); }

private:
    void watch()
    {
        pthread_setname_np(pthread_self(), "ov-clip-seq");
        pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
        for (;;) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_event_base + XFixesSelectionNotify)
                    m_sequence.fetch_add(1);
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLERR | POLLHUP))
                return;
        }
    }

    Display* m_display = nullptr;
    int m_event_base = 0;
    int m_stop_pipe[2] = { -1, -1 };
    std::atomic<std::uint32_t> m_sequence { 0 };
    std::thread m_thread;
};

}

std::unique_ptr<ClipboardSequence> make_linux_clipboard_sequence()
{
    return std::make_unique<X11ClipboardSequence>();
}

}
