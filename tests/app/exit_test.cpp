#include "app/exit.h"

#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    TEST(ExitSequence, OwnersInOrderAndSeamStickOnlyWhenHeld)
    {
        for (bool held : { true, false }) {
            std::vector<std::string> calls;
            std::atomic<bool> seam = held;
            ExitOwners owners {
                .vault_lock_tick = [&](std::string_view reason) { calls.push_back("vault:" + std::string(reason)); },
                .stop_sync_engine = [&] { calls.push_back("sync"); },
                .seam_stick_active = &seam,
                .stop_seam_stick = [&](std::string_view reason) { calls.push_back("seam:" + std::string(reason)); },
                .quit_seam_stick_thread = [&] { calls.push_back("seam-thread"); },
                .shutdown_recorder = [&] { calls.push_back("recorder"); },
                .remove_run_marker = [&] { calls.push_back("marker"); },
            };
            run_exit_sequence(owners);
            std::vector<std::string> expected { "vault:quit", "sync" };
            if (held)
                expected.insert(expected.end(), { "seam:stop", "seam-thread" });
            expected.insert(expected.end(), { "recorder", "marker" });
            EXPECT_EQ(calls, expected);
            EXPECT_FALSE(seam.load());
        }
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
            testing::FakeClock clock;
            std::vector<std::string> log;
            // The finishing job is held back, as if it never returned.
            shutdown_recorder(
                c.recorder, clock, [](std::function<void()>) { },
                [&](std::string_view line) { log.emplace_back(line); });
            EXPECT_EQ(clock.monotonic_now().time_since_epoch(), c.waited);
            EXPECT_EQ(log, c.log);
        }

        testing::FakeClock clock;
        int polls = 0;
        std::vector<std::string> log;
        shutdown_recorder({ {}, {}, [&] { return ++polls < 4; }, {} }, clock, [](std::function<void()>) { },
            [&](std::string_view line) { log.emplace_back(line); });
        EXPECT_EQ(clock.monotonic_now().time_since_epoch(), 100ms); // busy at the check and two polls
        EXPECT_EQ(log.size(), 1u);
    }

}
}
