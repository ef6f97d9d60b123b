#include "platform/pointer_presses.h"
#include "platform/linux/xi_events.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

// XInput2 raw button events on a connection of our own: they arrive for
// every press on the desktop, also on other programs' windows, and take
// nothing from them.

namespace orvane::platform {

namespace {

    class X11PointerPresses final : public PointerPresses {
    public:
        X11PointerPresses(Display* display, std::function<void(std::int32_t, std::int32_t)> on_press)
            : m_display(display)
            , m_on_press(std::move(on_press))
        {
            // A press may come once per device that saw it (a physical
            // one and its master); closing pins needs only its order.
            select_raw_events(m_display, { XI_RawButtonPress });
            m_thread = std::thread([this] { pump(); });
        }

        ~X11PointerPresses() override
        {
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
            XCloseDisplay(m_display);
        }

    private:
        void pump()
        {
            pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
            while (!m_stop) {
                ::poll(&fd, 1, 25);
                std::vector<std::pair<int, int>> presses;
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.xcookie.type != GenericEvent || !XGetEventData(m_display, &event.xcookie))
                        continue;
                    auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
                    // Wheel notches arrive as buttons 4 to 7: not clicks.
                    bool click = event.xcookie.evtype == XI_RawButtonPress && (raw->detail < 4 || raw->detail > 7);
                    XFreeEventData(m_display, &event.xcookie);
                    if (!click)
                        continue;
                    Window root = 0, child = 0;
                    int x = 0, y = 0, wx = 0, wy = 0;
                    unsigned int state = 0;
                    if (XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &state))
                        presses.emplace_back(x, y);
                }
                for (auto [x, y] : presses)
                    m_on_press(x, y);
            }
        }

        Display* m_display;
        std::function<void(std::int32_t, std::int32_t)> m_on_press;
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<PointerPresses>, std::string> watch_pointer_presses(
    std::function<void(std::int32_t x, std::int32_t y)> on_press)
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
    return std::make_unique<X11PointerPresses>(display, std::move(on_press));
}

}
