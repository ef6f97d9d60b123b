// The real program ended by the signals a desktop sends it: a logout's
// SIGHUP, a service manager's SIGTERM, a terminal's Ctrl-C. Each must end the
// run the way Quit does: exit code 0 and the run marker removed, so the next
// start does not count a crash.

#include "app/process_support.h"
#include "needs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    TEST(SignalExit, EachEndingSignalRunsTheExitSequence)
    {
        ASSERT_TRUE(testing::display_available());
        struct Case {
            int signal;
            const char* name;
        };
        const Case cases[] = { { SIGTERM, "SIGTERM" }, { SIGINT, "SIGINT" }, { SIGHUP, "SIGHUP" } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Home home;
            auto const marker = home.roaming_data() / "run-marker";
            Started app(home, {});
            // Up: the start-up sequence wrote the marker and the main window is mapped.
            ASSERT_TRUE(wait_until(
                [&] { return std::filesystem::exists(marker) && !window_of(app.pid(), "Orvane").empty(); }, 30s))
                << app.error_output();

            ASSERT_EQ(::kill(app.pid(), c.signal), 0);
            EXPECT_EQ(app.wait(15s), 0) << app.error_output();
            EXPECT_FALSE(std::filesystem::exists(marker));
            // The signal comes while the helper windows are still warmed up:
            // their waits end at the stop, so no thread outlives the exit.
            EXPECT_EQ(app.error_output().find("a background job is still running"), std::string::npos)
                << app.error_output();
        }
    }

}
}
