#include "app/startup.h"

#include "app/startup_state.h"
#include "base/logs.h"
#include "base/threads.h"

#include <fmt/format.h>

namespace orvane::app {

namespace {

    class ThreadScheduler final : public StepScheduler {
    public:
        explicit ThreadScheduler(base::TaskGroup& jobs)
            : m_jobs(jobs)
        {
        }
        void start(std::string_view thread_name, StepTiming timing, std::chrono::milliseconds delay,
            std::function<void()> job) override
        {
            // A throw of the step ends its thread with a panic entry; the
            // start and the other steps go on.
            m_jobs.start(std::string(thread_name), [sleep = m_jobs.sleeper(), timing, delay, job = std::move(job)] {
                do {
                    if (!sleep(delay))
                        return;
                    job();
                } while (timing == StepTiming::repeating);
            });
        }

    private:
        base::TaskGroup& m_jobs;
    };

}

std::unique_ptr<StepScheduler> make_thread_scheduler(base::TaskGroup& jobs)
{
    return std::make_unique<ThreadScheduler>(jobs);
}

std::expected<StepOutcome, std::string> run_startup_steps(const std::vector<StartupStep>& steps,
    const StepActions& actions, StartupState& state, StepScheduler& scheduler)
{
    for (const auto& row : steps) {
        if (row.condition && !row.condition(state))
            continue;
        auto found = actions.find(row.name);
        commands::StepAction action = found == actions.end() ? commands::StepAction() : found->second;
        if (row.timing == StepTiming::inline_) {
            if (!action)
                continue;
            auto outcome = action();
            if (!outcome)
                return outcome;
            if (*outcome == StepOutcome::end_start)
                return outcome;
            continue;
        }
        scheduler.start(step_thread_name(row.name), row.timing, row.delay, [action, name = row.name] {
            if (!action)
                return;
            if (auto outcome = action(); !outcome)
                base::geom_log(fmt::format("[startup] {} failed: {}", name, outcome.error()));
        });
    }
    return StepOutcome::go_on;
}

}
