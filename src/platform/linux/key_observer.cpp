#include "platform/key_observer.h"
#include "platform/linux/xi_events.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <thread>

// XInput2 raw key events on a connection of our own: they arrive whatever
// window has the focus and whoever grabbed the key, and name the device they
// came from, so keys typed through XTest are told apart from the keyboard's.

namespace orvane::platform {

namespace {

    class X11KeyObserver final : public KeyObserver {
    public:
        X11KeyObserver(Display* display, std::function<void(const ObservedKey&)> on_key)
            : m_display(display)
            , m_on_key(std::move(on_key))
        {
            find_synthetic_devices();
            select_raw_events(m_display, { XI_RawKeyPress, XI_RawKeyRelease });
            m_thread = std::thread([this] { pump(); });
        }

        ~X11KeyObserver() override
        {
            m_stop = true;
            if (m_thread.joinable())
                m_thread.join();
            XCloseDisplay(m_display);
        }

        bool key_down(std::uint32_t key) override
        {
            std::lock_guard lock(m_mutex);
            KeyCode code = XKeysymToKeycode(m_display, KeySym(key));
            if (code == 0)
                return false;
            char keys[32] = {};
            XQueryKeymap(m_display, keys);
            return keys[code / 8] & (1 << (code % 8));
        }

        HeldKeys held_now() override
        {
            std::lock_guard lock(m_mutex);
            HeldKeys held;
            held.keys = held_key_symbols(m_display);
            Window root = 0, child = 0;
            int root_x = 0, root_y = 0, x = 0, y = 0;
            unsigned int state = 0;
            if (XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &root_x, &root_y, &x, &y, &state))
                held.pointer_button = state & (Button1Mask | Button2Mask | Button3Mask);
            return held;
        }

        bool keyboard_held_elsewhere() override
        {
            std::lock_guard lock(m_mutex);
            int status = XGrabKeyboard(
                m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (status == GrabSuccess) {
                XUngrabKeyboard(m_display, CurrentTime);
                XSync(m_display, False);
                return false;
            }
            return status == AlreadyGrabbed || status == GrabFrozen;
        }

    private:
        void find_synthetic_devices()
        {
            int count = 0;
            XIDeviceInfo* devices = XIQueryDevice(m_display, XIAllDevices, &count);
            for (int i = 0; i < count; ++i)
                if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST"))
                    m_synthetic.insert(devices[i].deviceid);
            XIFreeDeviceInfo(devices);
        }

        void pump()
        {
            pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
            while (!m_stop) {
                ::poll(&fd, 1, 50);
                std::vector<ObservedKey> keys;
                {
                    std::lock_guard lock(m_mutex);
                    while (XPending(m_display)) {
                        XEvent event;
                        XNextEvent(m_display, &event);
                        if (event.xcookie.type != GenericEvent || !XGetEventData(m_display, &event.xcookie))
                            continue;
                        auto type = event.xcookie.evtype;
                        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                            auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
                            KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(raw->detail), 0, 0);
                            keys.push_back({ type == XI_RawKeyPress, std::uint32_t(sym),
                                m_synthetic.contains(raw->sourceid) });
                        }
                        XFreeEventData(m_display, &event.xcookie);
                    }
                }
                for (const auto& key : keys)
                    m_on_key(key);
            }
        }

        Display* m_display;
        std::function<void(const ObservedKey&)> m_on_key;
        std::mutex m_mutex;
        std::set<int> m_synthetic;
        std::atomic<bool> m_stop { false };
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<KeyObserver>, std::string> make_x11_key_observer(
    std::function<void(const ObservedKey&)> on_key)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::unexpected("cannot open the display for the key observer");
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return std::unexpected("the display has no XInput 2");
    }
    return std::make_unique<X11KeyObserver>(display, std::move(on_key));
}

}
