#include "app/exit.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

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

}
}
