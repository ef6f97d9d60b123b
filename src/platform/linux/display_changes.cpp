#include "platform/display_changes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

namespace orvane::platform {

namespace {

    // The monitors as one text: names, places and sizes in the server's order.
    std::string layout_of(Display* display)
    {
        int count = 0;
        std::string layout = fmt::format("{}x{}", DisplayWidth(display, DefaultScreen(display)),
            DisplayHeight(display, DefaultScreen(display)));
        XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        for (int i = 0; infos && i < count; ++i)
            layout += fmt::format("|{}:{},{} {}x{}{}", infos[i].name, infos[i].x, infos[i].y, infos[i].width,
                infos[i].height, infos[i].primary ? "*" : "");
        if (infos)
            XRRFreeMonitors(infos);
        return layout;
    }

    class X11DisplayWatch final : public DisplayWatch {
    public:
        X11DisplayWatch(Display* display, int stop_read, int stop_write, std::function<void()> changed)
            : m_display(display)
            , m_stop_read(stop_read)
            , m_stop_write(stop_write)
        {
            m_thread = std::thread([this, changed = std::move(changed)] { run(changed); });
        }
        ~X11DisplayWatch() override
        {
            char byte = 1;
            (void)!::write(m_stop_write, &byte, 1);
            m_thread.join();
            ::close(m_stop_read);
            ::close(m_stop_write);
            XCloseDisplay(m_display);
        }

    private:
        void run(const std::function<void()>& changed)
        {
            pthread_setname_np(pthread_self(), "ov-monitor-note");
            std::string known = layout_of(m_display);
            pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_stop_read, POLLIN, 0 } };
            while (true) {
                fds[0].revents = fds[1].revents = 0;
                int ready = XPending(m_display) ? 1 : ::poll(fds, 2, -1);
                if (fds[1].revents)
                    return;
                if (ready < 0 && errno != EINTR)
                    return;
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    XRRUpdateConfiguration(&event);
                }
                // Notices come in bursts for one change: the layout decides.
                std::string now = layout_of(m_display);
                if (now == known)
                    continue;
                known = std::move(now);
                changed();
            }
        }

        Display* m_display;
        int m_stop_read;
        int m_stop_write;
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<DisplayWatch>, std::string> watch_display_changes(
    std::function<void()> changed, std::string display_name)
{
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return std::unexpected(std::string("cannot open the X display to watch its monitors"));
    int event_base = 0;
    int error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return std::unexpected(std::string("the X server has no RandR extension"));
    }
    XRRSelectInput(display, DefaultRootWindow(display),
        RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // A monitor defined or removed on its own (no output or CRTC changed)
    // sends no RandR notice; the server announces it with the root window's
    // configure notice instead.
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    XFlush(display);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        XCloseDisplay(display);
        return std::unexpected(std::string("cannot make the display watch's stop pipe"));
    }
    return std::make_unique<X11DisplayWatch>(display, pipe_ends[0], pipe_ends[1], std::move(changed));
}

namespace {

    class X11DisplayProbe final : public DisplayProbe {
    public:
        explicit X11DisplayProbe(Display* display)
            : m_display(display)
            , m_selection(XInternAtom(display, fmt::format("_NET_WM_CM_S{}", DefaultScreen(display)).c_str(), False))
        {
        }
        ~X11DisplayProbe() override { XCloseDisplay(m_display); }

        std::string signature() override
        {
            std::string out;
            Window root = DefaultRootWindow(m_display);
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, root);
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(m_display, root, True, &count);
            for (int i = 0; monitors && i < count; ++i) {
                const auto& m = monitors[i];
                char* name = XGetAtomName(m_display, m.name);
                unsigned hz = resources && m.noutput > 0 ? refresh_of(resources, m.outputs[0]) : 0;
                out += fmt::format("[{} ({},{}) {}x{}@{}]", name ? name : "?", m.x, m.y, m.width, m.height, hz);
                if (name)
                    XFree(name);
            }
            if (monitors)
                XRRFreeMonitors(monitors);
            if (resources)
                XRRFreeScreenResources(resources);
            return out;
        }

        std::optional<std::uint64_t> compositor() override
        {
            Window owner = XGetSelectionOwner(m_display, m_selection);
            if (owner == 0)
                return std::nullopt;
            return std::uint64_t(owner);
        }

    private:
        unsigned refresh_of(XRRScreenResources* resources, RROutput output)
        {
            XRROutputInfo* info = XRRGetOutputInfo(m_display, resources, output);
            unsigned hz = 0;
            if (info && info->crtc) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, resources, info->crtc)) {
                    for (int i = 0; i < resources->nmode; ++i) {
                        const auto& mode = resources->modes[i];
                        if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
                            hz = unsigned(double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal)) + 0.5);
                    }
                    XRRFreeCrtcInfo(crtc);
                }
            }
            if (info)
                XRRFreeOutputInfo(info);
            return hz;
        }

        Display* m_display;
        Atom m_selection;
    };

}

std::expected<std::unique_ptr<DisplayProbe>, std::string> make_linux_display_probe(std::string display_name)
{
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return std::unexpected(std::string("cannot open the X display to read its monitors"));
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return std::unexpected(std::string("the X server has no RandR extension"));
    }
    return std::make_unique<X11DisplayProbe>(display);
}

}
