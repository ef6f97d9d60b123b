#include "app/exit.h"

#include "base/logs.h"

#include <fmt/format.h>
#include <memory>
#include <mutex>

namespace orvane::app {

using namespace std::chrono_literals;

bool wait_bounded(const std::function<bool()>& done, std::chrono::milliseconds limit, platform::Clock& clock)
{
    auto start = clock.monotonic_now();
    while (!done()) {
        if (clock.monotonic_now() - start >= limit)
            return false;
        clock.sleep_for(recorder_poll_interval);
    }
    return true;
}

void shutdown_recorder(const RecorderShutdown& recorder, platform::Clock& clock,
    const std::function<void(std::function<void()>)>& spawn_detached)
{
    auto holds = [](const std::function<bool()>& test) { return test && test(); };
    auto elapsed_ms = [&](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - start).count();
    };

    if (holds(recorder.recording_running) && recorder.finish_recording) {
        // The finishing thread may outlive the wait; the flag it sets is shared.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        spawn_detached([finish = recorder.finish_recording, finished] {
            finish();
            finished->store(true);
        });
        if (!wait_bounded([&] { return finished->load(); }, recorder_finish_limit, clock))
            base::geom_log("[video] shutdown: finish did not return in 8s (exiting anyway)");
        return;
    }
    auto wait_for = [&](const std::function<bool()>& busy, std::chrono::milliseconds limit, std::string_view what) {
        if (!holds(busy))
            return;
        base::geom_log(fmt::format("[video] shutdown: waiting for the {} in progress", what));
        auto start = clock.monotonic_now();
        if (!wait_bounded([&] { return !busy(); }, limit, clock))
            base::geom_log(fmt::format(
                "[video] shutdown: {} still running after {}ms (exiting anyway)", what, elapsed_ms(start)));
    };
    wait_for(recorder.stop_in_progress, recorder_finish_limit, "stop");
    wait_for(recorder.replay_save_in_progress, replay_save_limit, "replay save");
}

const std::vector<std::string_view>& exit_steps()
{
    static const std::vector<std::string_view> steps
        = { "lock_vault", "stop_sync_engine", "release_seam_stick", "shutdown_recorder", "remove_run_marker" };
    return steps;
}

void run_exit_sequence(const ExitActions& actions)
{
    for (std::string_view name : exit_steps()) {
        if (auto found = actions.find(name); found != actions.end() && found->second)
            found->second();
    }
}

}
