#include "app/exit.h"

#include "app/log_support.h"
#include "platform/fakes.h"

#include <sstream>

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    // The lines written to the diagnostic log, without their time stamps.
    std::vector<std::string> geom_lines(const testing::ScratchLogs& logs)
    {
        std::vector<std::string> lines;
        std::istringstream text(logs.read(base::geom_log_file));
        for (std::string line; std::getline(text, line);)
            lines.push_back(testing::log_message(line));
        return lines;
    }

    TEST(ExitSequence, FilledStepsRunInTheTableOrder)
    {
        EXPECT_EQ(exit_steps(),
            (std::vector<std::string_view> {
                "lock_vault", "stop_sync_engine", "release_seam_stick", "shutdown_recorder", "remove_run_marker" }));
        std::vector<std::string> calls;
        ExitActions actions;
        // Filled out of order and with a gap: the table decides the order.
        for (std::string_view name : { "remove_run_marker", "lock_vault", "shutdown_recorder" })
            actions.emplace(std::string(name), [&calls, name] { calls.emplace_back(name); });
        run_exit_sequence(actions);
        EXPECT_EQ(calls, (std::vector<std::string> { "lock_vault", "shutdown_recorder", "remove_run_marker" }));
        run_exit_sequence({}); // owners not built: nothing to do
    }

    TEST(ExitSequence, RecorderWaitsAreBounded)
    {
        struct Case {
            const char* name;
            RecorderShutdown recorder;
            std::chrono::milliseconds waited;
            std::vector<std::string> log;
        };
        auto forever = [] { return true; };
        Case cases[] = {
            { "idle", {}, 0ms, {} },
            { "stop never ends", { {}, {}, forever, {} }, 8000ms,
                { "[video] shutdown: waiting for the stop in progress",
                    "[video] shutdown: stop still running after 8000ms (exiting anyway)" } },
            { "replay save never ends", { {}, {}, {}, forever }, 30000ms,
                { "[video] shutdown: waiting for the replay save in progress",
                    "[video] shutdown: replay save still running after 30000ms (exiting anyway)" } },
            { "finish never returns", { forever, [] { }, {}, {} }, 8000ms,
                { "[video] shutdown: finish did not return in 8s (exiting anyway)" } },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            testing::ScratchLogs logs;
            testing::FakeClock clock;
            // The finishing job is held back, as if it never returned.
            shutdown_recorder(c.recorder, clock, [](std::function<void()>) { });
            EXPECT_EQ(clock.monotonic_now().time_since_epoch(), c.waited);
            EXPECT_EQ(geom_lines(logs), c.log);
        }

        testing::ScratchLogs logs;
        testing::FakeClock clock;
        int polls = 0;
        shutdown_recorder({ {}, {}, [&] { return ++polls < 4; }, {} }, clock, [](std::function<void()>) { });
        EXPECT_EQ(clock.monotonic_now().time_since_epoch(), 100ms); // busy at the check and two polls
        EXPECT_EQ(geom_lines(logs).size(), 1u);
    }

}
}
