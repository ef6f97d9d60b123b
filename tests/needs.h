#pragma once

// What a test needs from the machine beyond its own process: an X display, a
// session bus, a program on PATH. A case that lacks one fails and names the
// missing piece, because a case that did not run must not count as passed:
//
//     ASSERT_TRUE(testing::display_available());
//
// The ctest labels x11, dbus and browser (CMakeLists.txt) group the cases by
// the same needs, so `ctest -L x11` runs only those that draw.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace orvane::testing {

// The X server named by DISPLAY accepts a connection. Main thread or any.
::testing::AssertionResult display_available();

// As display_available, and GTK is initialised on it. Main thread only.
::testing::AssertionResult gtk_available();

// The session bus named by DBUS_SESSION_BUS_ADDRESS accepts a connection.
::testing::AssertionResult session_bus_available();

// `program` is an executable on PATH.
::testing::AssertionResult tool_available(const std::string& program);

// Every one of `programs` is on PATH and the session bus answers: what a
// real program started on a private X server needs.
::testing::AssertionResult tools_and_bus_available(std::initializer_list<const char*> programs);

// The test runs as root (it needs another user's processes or files).
::testing::AssertionResult running_as_root();

}
