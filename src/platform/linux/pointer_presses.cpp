#include "platform/pointer_presses.h"
#include "platform/linux/stop_signal.h"
#include "platform/linux/xi_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <thread>
#include <vector>

// XInput2 raw events on a connection of our own: they arrive for every
// press and move on the desktop, also over other programs' windows, and
// take nothing from them. Raw events carry no screen position, so the
// pointer is asked for it once per batch.

namespace orvane::platform {

namespace {

    class X11PointerWatch final : public PointerPresses {
    public:
        X11PointerWatch(Display* display, PointerHandlers handlers)
            : m_display(display)
            , m_handlers(std::move(handlers))
        {
            // A press may come once per device that saw it (a physical
            // one and its master); closing pins needs only its order.
            if (m_handlers.moved)
                select_raw_events(m_display, { XI_RawButtonPress, XI_RawMotion });
            else
                select_raw_events(m_display, { XI_RawButtonPress });
            m_thread = std::thread([this] { pump(); });
        }

        ~X11PointerWatch() override
        {
            m_stop.raise();
            if (m_thread.joinable())
                m_thread.join();
            XCloseDisplay(m_display);
        }

    private:
        bool pointer(int& x, int& y)
        {
            Window root = 0, child = 0;
            int wx = 0, wy = 0;
            unsigned int state = 0;
            return XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &state);
        }

        void pump()
        {
            // Asleep until the server sends something; drained before each
            // wait, as the set-up's round trips may have queued events.
            do {
                std::vector<std::pair<int, int>> presses;
                bool moved = false;
                bool wheel = false;
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.xcookie.type != GenericEvent || !XGetEventData(m_display, &event.xcookie))
                        continue;
                    auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
                    bool press = event.xcookie.evtype == XI_RawButtonPress;
                    // Wheel notches arrive as buttons 4 to 7: not clicks.
                    bool notch = press && raw->detail >= 4 && raw->detail <= 7;
                    moved = moved || event.xcookie.evtype == XI_RawMotion;
                    wheel = wheel || notch;
                    XFreeEventData(m_display, &event.xcookie);
                    int x = 0, y = 0;
                    if (press && !notch && pointer(x, y))
                        presses.emplace_back(x, y);
                }
                if (m_handlers.pressed)
                    for (auto [x, y] : presses)
                        m_handlers.pressed(x, y);
                if (wheel && m_handlers.wheel)
                    m_handlers.wheel();
                int x = 0, y = 0;
                if (moved && m_handlers.moved && pointer(x, y))
                    m_handlers.moved(x, y);
            } while (m_stop.wait_readable(ConnectionNumber(m_display)));
        }

        Display* m_display;
        PointerHandlers m_handlers;
        StopSignal m_stop;
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<PointerPresses>, std::string> watch_pointer(PointerHandlers handlers)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::unexpected(std::string("cannot open the display"));
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return std::unexpected(std::string("the display has no XInput 2"));
    }
    return std::make_unique<X11PointerWatch>(display, std::move(handlers));
}

}
