#include "needs.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <unistd.h>

namespace orvane::testing {

namespace {

    const char* under_scripts_test
        = "; scripts/test runs the suites under scripts/with-display and dbus-run-session";

}

::testing::AssertionResult display_available()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return ::testing::AssertionFailure()
            << "needs an X display, and DISPLAY is not set" << under_scripts_test;
    Display* display = XOpenDisplay(name);
    if (!display)
        return ::testing::AssertionFailure()
            << "needs an X display, and DISPLAY=" << name << " does not answer" << under_scripts_test;
    XCloseDisplay(display);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult gtk_available()
{
    if (auto display = display_available(); !display)
        return display;
    if (!gtk_init_check(nullptr, nullptr))
        return ::testing::AssertionFailure()
            << "needs GTK on the X display DISPLAY=" << std::getenv("DISPLAY")
            << ", and it could not be initialised there";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult session_bus_available()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return ::testing::AssertionFailure()
            << "needs a D-Bus session bus, and DBUS_SESSION_BUS_ADDRESS is not set" << under_scripts_test;
    GError* error = nullptr;
    // A private connection: the process's shared one would outlive the check
    // and pin a bus that a test may want to replace.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address,
        static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        auto failure = ::testing::AssertionFailure()
            << "needs a D-Bus session bus, and " << address << " does not answer: " << error->message;
        g_error_free(error);
        return failure;
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult tool_available(const std::string& program)
{
    std::unique_ptr<gchar, decltype(&g_free)> path(g_find_program_in_path(program.c_str()), &g_free);
    if (!path)
        return ::testing::AssertionFailure()
            << "needs the program " << program << " on PATH (scripts/setup installs it)";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult tools_and_bus_available(std::initializer_list<const char*> programs)
{
    for (const char* program : programs)
        if (auto found = tool_available(program); !found)
            return found;
    return session_bus_available();
}

::testing::AssertionResult running_as_root()
{
    if (::geteuid() != 0)
        return ::testing::AssertionFailure()
            << "needs root (uid 0), and runs as uid " << ::geteuid()
            << "; run the suites as root, as CI does, or leave this case out with --gtest_filter";
    return ::testing::AssertionSuccess();
}

}
