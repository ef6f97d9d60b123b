#include "platform/pointer_barriers.h"

#include "platform/linux/quiet_x_errors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace orvane::platform {

namespace {

    using namespace std::chrono_literals;

    // How often the run compares the monitors with those it was raised on:
    // a monitor defined anew comes without a RandR notice.
    constexpr auto layout_check_interval = 250ms;

    using Layout = std::vector<std::tuple<int, int, int, int>>;

    Layout layout_of(Display* display)
    {
        Layout layout;
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        for (int i = 0; infos && i < count; ++i)
            layout.emplace_back(infos[i].x, infos[i].y, infos[i].width, infos[i].height);
        if (infos)
            XRRFreeMonitors(infos);
        return layout;
    }

    short to_short(std::int64_t value) { return short(std::clamp<std::int64_t>(value, -32768, 32767)); }

    struct XBarrierSpec {
        short x1, y1, x2, y2;
    };

    // An X barrier at x lies between the columns x - 1 and x, and with no
    // direction let through it stops motion both ways.
    XBarrierSpec x_barrier_of(const BarrierLine& line)
    {
        short at = to_short(line.at);
        short from = to_short(line.from);
        short to = to_short(line.to);
        if (line.axis == LineAxis::vertical)
            return { at, from, at, to };
        return { from, at, to, at };
    }

    class XBarrierRun final : public BarrierRun {
    public:
        XBarrierRun(Display* display, int xi_opcode, std::map<PointerBarrier, std::size_t> lines,
            BarrierHolder& holder, std::chrono::milliseconds lifetime)
            : m_display(display)
            , m_xi_opcode(xi_opcode)
            , m_lines(std::move(lines))
            , m_holder(holder)
            , m_lifetime(lifetime)
            , m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        {
            m_thread = std::thread([this] { run(); });
        }
        ~XBarrierRun() override
        {
            m_stop = true;
            std::uint64_t one = 1;
            (void)!::write(m_wake_fd, &one, sizeof one);
            m_thread.join();
            ::close(m_wake_fd);
        }

    private:
        void run()
        {
            auto raised = std::chrono::steady_clock::now();
            auto checked = raised;
            const Layout raised_on = layout_of(m_display);
            bool watching = false;
            std::string_view ended_by;
            pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake_fd, POLLIN, 0 } };
            while (!m_stop) {
                if (!XPending(m_display)) {
                    fds[0].revents = fds[1].revents = 0;
                    int ready = ::poll(fds, 2, int(layout_check_interval.count()));
                    if (ready < 0 && errno != EINTR) {
                        ended_by = "display lost";
                        break;
                    }
                    if (fds[1].revents)
                        break;
                    if (fds[0].revents & (POLLHUP | POLLERR)) {
                        ended_by = "display lost";
                        break;
                    }
                }
                while (!m_stop && XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    handle(event, watching);
                }
                auto now = std::chrono::steady_clock::now();
                if (now - raised >= m_lifetime) {
                    ended_by = "time up";
                    break;
                }
                if (now - checked >= layout_check_interval) {
                    checked = now;
                    if (layout_of(m_display) != raised_on) {
                        ended_by = "monitors changed";
                        break;
                    }
                }
            }
            for (const auto& [barrier, line] : m_lines)
                XFixesDestroyPointerBarrier(m_display, barrier);
            XSync(m_display, False);
            close_quiet_display(m_display);
            if (!ended_by.empty() && !m_stop)
                m_holder.ended(ended_by);
        }

        void handle(XEvent& event, bool& watching)
        {
            if (event.type != GenericEvent || event.xcookie.extension != m_xi_opcode
                || !XGetEventData(m_display, &event.xcookie))
                return;
            if (event.xcookie.evtype == XI_BarrierHit) {
                const auto* hit = static_cast<const XIBarrierEvent*>(event.xcookie.data);
                auto found = m_lines.find(hit->barrier);
                // A hit that went through a released line is no stop.
                if (found != m_lines.end() && !(hit->flags & XIBarrierPointerReleased)) {
                    DesktopPoint towards { std::int32_t(hit->root_x + hit->dx), std::int32_t(hit->root_y + hit->dy) };
                    auto answer = m_holder.pushed(found->second, towards);
                    if (answer == PushAnswer::let_pass) {
                        XIBarrierReleasePointer(m_display, hit->deviceid, hit->barrier, hit->eventid);
                        XFlush(m_display);
                    }
                    watching = answer == PushAnswer::hold;
                }
            } else if (event.xcookie.evtype == XI_RawMotion && watching) {
                if (auto at = pointer_position())
                    watching = m_holder.moved(*at);
            }
            XFreeEventData(m_display, &event.xcookie);
        }

        std::optional<DesktopPoint> pointer_position()
        {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask))
                return std::nullopt;
            return DesktopPoint { x, y };
        }

        Display* m_display;
        int m_xi_opcode;
        std::map<PointerBarrier, std::size_t> m_lines;
        BarrierHolder& m_holder;
        std::chrono::milliseconds m_lifetime;
        int m_wake_fd;
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };

    class XPointerBarriers final : public PointerBarriers {
    public:
        explicit XPointerBarriers(std::string display_name)
            : m_display_name(std::move(display_name))
        {
        }

        std::expected<std::unique_ptr<BarrierRun>, std::string> raise(
            const std::vector<BarrierLine>& lines, BarrierHolder& holder, std::chrono::milliseconds lifetime) override
        {
            Display* display = XOpenDisplay(m_display_name.empty() ? nullptr : m_display_name.c_str());
            if (!display)
                return std::unexpected(std::string("cannot open the X display to hold the pointer at the seams"));
            keep_x_errors_quiet(display);
            auto fail = [display](std::string text) -> std::expected<std::unique_ptr<BarrierRun>, std::string> {
                close_quiet_display(display);
                return std::unexpected(std::move(text));
            };
            int fixes_event = 0, fixes_error = 0, fixes_major = 0, fixes_minor = 0;
            if (!XFixesQueryExtension(display, &fixes_event, &fixes_error)
                || !XFixesQueryVersion(display, &fixes_major, &fixes_minor) || fixes_major < 5)
                return fail("the X display has no pointer barriers (XFixes 5)");
            int xi_opcode = 0, xi_event = 0, xi_error = 0;
            int xi_major = 2, xi_minor = 3;
            // Barrier events come only to a client that said it speaks 2.3.
            if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &xi_event, &xi_error)
                || XIQueryVersion(display, &xi_major, &xi_minor) != Success || xi_major < 2
                || (xi_major == 2 && xi_minor < 3))
                return fail("the X display has no pointer barrier events (XInput 2.3)");
            Window root = DefaultRootWindow(display);
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_BarrierHit);
            XISetMask(bits, XI_RawMotion);
            XIEventMask mask { XIAllMasterDevices, int(sizeof bits), bits };
            XISelectEvents(display, root, &mask, 1);

            (void)take_quiet_x_error(display);
            std::map<PointerBarrier, std::size_t> raised;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                auto spec = x_barrier_of(lines[i]);
                raised.emplace(
                    XFixesCreatePointerBarrier(display, root, spec.x1, spec.y1, spec.x2, spec.y2, 0, 0, nullptr), i);
            }
            if (int error = take_quiet_x_error(display); error != 0) {
                // Closing the connection takes down the barriers it did raise.
                return fail("the X display refused a pointer barrier (error " + std::to_string(error) + ")");
            }
            return std::make_unique<XBarrierRun>(display, xi_opcode, std::move(raised), holder, lifetime);
        }

    private:
        std::string m_display_name;
    };

}

std::unique_ptr<PointerBarriers> make_linux_pointer_barriers(std::string display_name)
{
    return std::make_unique<XPointerBarriers>(std::move(display_name));
}

}
