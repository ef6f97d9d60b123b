// Key press to action: a shortcut taken on the X server, pressed through
// XTest by a second client, timed until the action's body is entered.
// Prints the median and the 90th percentile of the runs.

#include "input/dispatch.h"
#include "platform/global_shortcuts.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <vector>

using namespace orvane;

namespace {

class RealClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    auto made = platform::make_x11_global_shortcuts();
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    auto& shortcuts = **made;
    RealClock clock;
    input::HotkeyRegistry registry(shortcuts, clock, { .settings = [] { return input::HotkeySettings {}; } });

    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t entered = 0;
    std::chrono::steady_clock::time_point entered_at;
    input::HotkeyActions actions;
    actions.run[std::size_t(input::HotkeyAction::region)] = [&]() -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        entered_at = std::chrono::steady_clock::now();
        ++entered;
        cv.notify_all();
        return {};
    };
    input::HotkeyDispatch dispatch(registry, {}, {}, std::move(actions));
    shortcuts.set_handler([&](platform::Shortcut s, platform::KeyTransition t) { dispatch.on_global_shortcut(s, t); });
    if (!registry.register_all(true).empty()) {
        std::fprintf(stderr, "Print Screen is held by another client\n");
        return 1;
    }

    const KeyCode print = XKeysymToKeycode(display, XK_Print);
    constexpr int runs = 200;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        std::uint64_t before;
        {
            std::lock_guard lock(mutex);
            before = entered;
        }
        auto pressed_at = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(display, print, True, CurrentTime);
        XFlush(display);
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return entered > before; })) {
            std::fprintf(stderr, "press %d never reached the action\n", i);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(entered_at - pressed_at).count());
        lock.unlock();
        XTestFakeKeyEvent(display, print, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ranges::sort(ms);
    std::printf("hotkey press (XTest) -> action entered, %d runs: median %.3f ms, p90 %.3f ms, max %.3f ms (goal: median < 5 ms)\n",
        runs, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    XCloseDisplay(display);
    return 0;
}
