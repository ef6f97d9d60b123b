#include "shell/shell_impl.h"

#include <gdk/gdkx.h>

namespace orvane::shell {

namespace {

    // Whether no pixel of x, y, width × height lies on the screen.
    bool off_every_screen(GtkWidget* widget, int x, int y, int width, int height)
    {
        Screen* screen = gdk_x11_screen_get_xscreen(gtk_widget_get_screen(widget));
        return x + width <= 0 || y + height <= 0 || x >= WidthOfScreen(screen) || y >= HeightOfScreen(screen);
    }

    bool off_every_screen(PageWindow& window)
    {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(GTK_WINDOW(window.window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(window.window), &width, &height);
        return off_every_screen(window.window, x, y, width, height);
    }

}

// Windows are warmed by showing them parked off every screen. A window
// manager keeps some of each window it manages on a screen (openbox pulls a
// window parked at x = -30000 back until its last tenth, at least 20
// pixels, shows), so a parked window would show its first, unpainted frame
// there. Shown off every screen, the window is left to the X server alone,
// which keeps it where it was asked to be; shown where a screen shows it,
// the window manager has it again.
void Shell::Impl::suit_management(PageWindow& window)
{
    if (gtk_widget_get_visible(window.window))
        return;
    gtk_widget_realize(window.window);
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native || !GDK_IS_X11_WINDOW(native))
        return;
    bool const parked = off_every_screen(window);
    if (parked == window.unmanaged)
        return;
    gdk_window_set_override_redirect(native, parked);
    window.unmanaged = parked;
}

// A parked window asked onto a screen while shown: its managed state can
// change only while it is unmapped, so it is unmapped behind the toolkit's
// back (the page goes on as shown), handed to the window manager and mapped
// again; the toolkit's move then places it unmapped, before the window
// manager takes it.
void Shell::Impl::manage_onto_screen(PageWindow& window, int x, int y, int width, int height)
{
    if (!window.unmanaged || !gtk_widget_get_visible(window.window)
        || off_every_screen(window.window, x, y, width, height))
        return;
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native || !GDK_IS_X11_WINDOW(native))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(native);
    Window const xid = GDK_WINDOW_XID(native);
    XUnmapWindow(display, xid);
    gdk_window_set_override_redirect(native, FALSE);
    window.unmanaged = false;
    XMoveResizeWindow(display, xid, x, y, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)));
    XMapWindow(display, xid);
    XFlush(display);
}

}
