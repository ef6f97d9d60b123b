// Whether a file manager is in front, read off a real desktop: windows of
// this test named as programs name theirs, each made active by the window
// manager in turn.

#include "capture/grab/grab_housekeeping.h"

#include "capture/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

    TEST(ExplorerInForegroundX11, TrueOnlyWhileAFileManagersWindowIsActive)
    {
        testing::XServer server { 640, 400, { { "only", 0, 0, 640, 400 } }, true };
        ASSERT_TRUE(server.ok()) << server.error();
        Display* display = server.display();
        auto desktop = platform::make_linux_desktop_windows(server.name());
        Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        auto active = [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            Window found = 0;
            if (XGetWindowProperty(display, DefaultRootWindow(display), active_atom, 0, 1, False, XA_WINDOW, &type,
                    &format, &count, &after, &data)
                    == Success
                && count == 1)
                found = *reinterpret_cast<Window*>(data);
            if (data)
                XFree(data);
            return found;
        };

        struct Case {
            const char* instance;
            const char* name;
            bool file_manager;
        } cases[] = {
            { "org.gnome.Nautilus", "org.gnome.Nautilus", true },
            { "xterm", "XTerm", false },
            { "thunar", "Thunar", true },
            { "gimp", "Gimp", false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 50, 200, 150, 0, 0, 0xffffff);
            XClassHint hint { const_cast<char*>(c.instance), const_cast<char*>(c.name) };
            XSetClassHint(display, window, &hint);
            XMapWindow(display, window);
            ASSERT_TRUE(server.wait_for([&] { return active() == window; }, 5000)) << "the window never became active";
            EXPECT_EQ(explorer_in_foreground(*desktop, 3), c.file_manager);
            EXPECT_FALSE(explorer_in_foreground(*desktop, 0));
            XDestroyWindow(display, window);
            XSync(display, False);
        }
    }

}
}
