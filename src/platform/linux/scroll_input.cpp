#include "platform/scroll_input.h"

#include "platform/linux/xtest_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <mutex>

namespace orvane::platform {

namespace {

    // The buttons a wheel turns: 4 up, 5 down.
    unsigned wheel_button(int notches) { return notches < 0 ? 5 : 4; }

    class X11ScrollInput final : public ScrollInput {
    public:
        explicit X11ScrollInput(Display* display)
            : m_display(display)
        {
        }
        ~X11ScrollInput() override { XCloseDisplay(m_display); }

        bool post_wheel(DesktopPoint at, int notches) override
        {
            std::lock_guard lock(m_mutex);
            Window root = DefaultRootWindow(m_display);
            Window target = root;
            int x = at.x, y = at.y;
            // Down the tree to the innermost window holding the point.
            for (int depth = 0; depth < 32; ++depth) {
                Window child = None;
                int cx = 0, cy = 0;
                if (!XTranslateCoordinates(m_display, root, target, at.x, at.y, &cx, &cy, &child))
                    break;
                x = cx, y = cy;
                if (child == None)
                    break;
                target = child;
            }
            if (target == root)
                return false;
            XTranslateCoordinates(m_display, root, target, at.x, at.y, &x, &y, &root);
            root = DefaultRootWindow(m_display);
            for (int i = 0; i < std::abs(notches); ++i)
                for (int type : { ButtonPress, ButtonRelease }) {
                    XEvent event {};
                    auto& b = event.xbutton;
                    b.type = type;
                    b.display = m_display;
                    b.window = target;
                    b.root = root;
                    b.subwindow = None;
                    b.time = CurrentTime;
                    b.x = x;
                    b.y = y;
                    b.x_root = at.x;
                    b.y_root = at.y;
                    b.state = type == ButtonRelease ? (notches < 0 ? Button5Mask : Button4Mask) : 0;
                    b.button = wheel_button(notches);
                    b.same_screen = True;
                    XSendEvent(m_display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
                }
            XFlush(m_display);
            return true;
        }

        void send_wheel(int notches) override
        {
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < std::abs(notches); ++i) {
                XTestFakeButtonEvent(m_display, wheel_button(notches), True, CurrentTime);
                XTestFakeButtonEvent(m_display, wheel_button(notches), False, CurrentTime);
            }
            XFlush(m_display);
        }

        void tap_key(NavigationKey key) override
        {
            if (key == NavigationKey::none)
                return;
            std::lock_guard lock(m_mutex);
            // So that a held Ctrl or Shift does not turn End into Ctrl+End.
            release_held_modifiers(m_display);
            KeyCode code = XKeysymToKeycode(m_display, key == NavigationKey::end ? XK_End : XK_Home);
            if (code) {
                XTestFakeKeyEvent(m_display, code, True, CurrentTime);
                XTestFakeKeyEvent(m_display, code, False, CurrentTime);
            }
            XSync(m_display, False);
        }

    private:
        std::mutex m_mutex;
        Display* m_display;
    };

}

std::unique_ptr<ScrollInput> make_linux_scroll_input(std::string display_name)
{
    Display* display = open_xtest_display(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return nullptr;
    return std::make_unique<X11ScrollInput>(display);
}

}
