#include "platform/key_observer.h"
#include "platform/linux/stop_signal.h"
#include "platform/linux/xi_events.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

// XInput2 raw key events on a connection of our own: they arrive whatever
// window has the focus and whoever grabbed the key, and name the device they
// came from, so keys typed through XTest are told apart from the keyboard's.
// The live-state questions go over a second connection: their replies would
// otherwise wake the event thread, and events read while a question waited
// for its reply would sit in the queue until the next one came. The event
// thread sleeps until the server sends something, so at rest the observer
// costs nothing.

namespace orvane::platform {

namespace {

    class X11KeyObserver final : public KeyObserver {
    public:
        X11KeyObserver(Display* events, Display* display, std::function<void(const ObservedKey&)> on_key,
            std::function<void()> on_input)
            : m_events(events)
            , m_display(display)
            , m_on_key(std::move(on_key))
            , m_on_input(std::move(on_input))
        {
            find_synthetic_devices();
            select_raw_events(m_events, { XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress });
            m_thread = std::thread([this] { pump(); });
        }

        ~X11KeyObserver() override
        {
            m_stop.raise();
            if (m_thread.joinable())
                m_thread.join();
            XCloseDisplay(m_events);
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
            XIDeviceInfo* devices = XIQueryDevice(m_events, XIAllDevices, &count);
            for (int i = 0; i < count; ++i)
                if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST"))
                    m_synthetic.insert(devices[i].deviceid);
            XIFreeDeviceInfo(devices);
        }

        void pump()
        {
            // Drained before each wait: the set-up's round trips may have
            // queued events already, which leave nothing on the socket.
            do {
                bool input = false;
                std::vector<ObservedKey> keys;
                while (XPending(m_events)) {
                    XEvent event;
                    XNextEvent(m_events, &event);
                    if (event.xcookie.type != GenericEvent || !XGetEventData(m_events, &event.xcookie))
                        continue;
                    auto type = event.xcookie.evtype;
                    input = input || type != XI_RawKeyRelease;
                    if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                        auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
                        KeySym sym = XkbKeycodeToKeysym(m_events, KeyCode(raw->detail), 0, 0);
                        keys.push_back(
                            { type == XI_RawKeyPress, std::uint32_t(sym), m_synthetic.contains(raw->sourceid) });
                    }
                    XFreeEventData(m_events, &event.xcookie);
                }
                for (const auto& key : keys)
                    m_on_key(key);
                if (input && m_on_input)
                    m_on_input();
            } while (m_stop.wait_readable(ConnectionNumber(m_events)));
        }

        Display* m_events;
        Display* m_display;
        std::function<void(const ObservedKey&)> m_on_key;
        std::function<void()> m_on_input;
        std::mutex m_mutex;
        std::set<int> m_synthetic;
        StopSignal m_stop;
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<KeyObserver>, std::string> make_x11_key_observer(
    std::function<void(const ObservedKey&)> on_key, std::function<void()> on_input)
{
    Display* events = XOpenDisplay(nullptr);
    if (!events)
        return std::unexpected("cannot open the display for the key observer");
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(events, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(events, &major, &minor) != Success) {
        XCloseDisplay(events);
        return std::unexpected("the display has no XInput 2");
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        XCloseDisplay(events);
        return std::unexpected("cannot open the display for the key observer");
    }
    return std::make_unique<X11KeyObserver>(events, display, std::move(on_key), std::move(on_input));
}

}
