#include "windowing/face.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::windowing {
namespace {

    // A capture that runs before the main window is managed hides nothing
    // and so restores nothing: each call answers false.
    TEST(WindowingFace, BeforeTheMainWindowIsManagedNothingIsHiddenOrRestored)
    {
        commands::StateRegistry states;
        EXPECT_FALSE(hide_main_for_capture(states));
        EXPECT_FALSE(hide_main_for_capture_when_shown(states));
        EXPECT_FALSE(restore_main_after_capture(states));
    }

    // A link taken before the progress is managed finds it once it is, and
    // the exit's clearing goes through the face too.
    TEST(WindowingFace, TaskbarLinkLooksTheProgressUpAtEachCall)
    {
        commands::StateRegistry states;
        auto link = taskbar_link(states);
        link.start("rename").set(1, 2);
        link.changed();
        spawn_taskbar_refresh(states);
        shut_down_taskbar_progress(states);

        std::mutex mutex;
        std::vector<std::uint32_t> words;
        auto progress = std::make_shared<shell::TaskbarProgress>(std::function<bool()> {});
        progress->set_hook([&](std::uint32_t word) {
            std::lock_guard lock(mutex);
            words.push_back(word);
        });
        ASSERT_TRUE(states.manage(progress));
        auto last = [&] {
            EXPECT_TRUE(progress->wait_idle(std::chrono::seconds(3)));
            std::lock_guard lock(mutex);
            return words.empty() ? ~0u : words.back();
        };
        {
            auto scope = link.start("rename");
            scope.set(1, 2);
            EXPECT_EQ(
                last(), (shell::TaskbarState { false, platform::TaskbarProgressMode::normal, 50 }.word()));
        }
        EXPECT_EQ(last(), 0u);
        auto running = taskbar_progress_begin(states, "process");
        EXPECT_EQ(
            last(), (shell::TaskbarState { false, platform::TaskbarProgressMode::indeterminate, 0 }.word()));
        shut_down_taskbar_progress(states);
        EXPECT_EQ(last(), 0u);
        auto applied = [&] {
            std::lock_guard lock(mutex);
            return words.size();
        };
        auto before = applied();
        running.set(1, 1);
        ensure_taskbar_sender(states, shell::TaskbarPass::forced);
        EXPECT_EQ(last(), 0u);
        EXPECT_EQ(applied(), before);
    }

}
}
