#include "recorder/keep_awake.h"
#include "recorder/save_progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using platform::PowerKind;

    // The platform's wish, noted call by call; it can refuse.
    class NotedRequest final : public platform::PowerRequest {
    public:
        std::expected<void, std::string> set(PowerKind kind, bool on) override
        {
            std::string call
                = std::string(kind == PowerKind::system ? "system" : "display") + (on ? " on" : " off");
            if (refuse) {
                refused.push_back(call);
                return std::unexpected(std::string("no power service"));
            }
            calls.push_back(call);
            return {};
        }
        bool refuse = false;
        std::vector<std::string> calls;
        std::vector<std::string> refused;
    };

    TEST(KeepAwake, TheWishFollowsTheHoldersAndThePause)
    {
        enum class Step { record, pause, resume, save, stop_recording, stop_saving };
        struct Case {
            const char* name;
            std::vector<Step> steps;
            std::vector<std::string> calls;
        };
        const std::vector<Case> cases = {
            { "start, pause, resume: the display goes off and on, the system stays",
                { Step::record, Step::pause, Step::resume },
                { "system on", "display on", "display off", "display on" } },
            { "a stop trades the recording for a save without a gap",
                { Step::record, Step::save, Step::stop_recording, Step::stop_saving },
                { "system on", "display on", "display off", "system off" } },
            { "a save still running keeps the system on after the next recording",
                { Step::save, Step::record, Step::stop_recording, Step::stop_saving },
                { "system on", "display on", "display off", "system off" } },
            { "a second release of one holder changes nothing",
                { Step::record, Step::stop_recording, Step::stop_recording },
                { "system on", "display on", "system off", "display off" } },
            { "a paused recording's stop", { Step::record, Step::pause, Step::stop_recording },
                { "system on", "display on", "display off", "system off" } },
        };
        for (const auto& c : cases) {
            NotedRequest request;
            KeepAwake awake(&request, {});
            for (Step step : c.steps) {
                switch (step) {
                case Step::record:
                    awake.acquire(GuardKind::recording);
                    break;
                case Step::pause:
                    awake.set_paused(true);
                    break;
                case Step::resume:
                    awake.set_paused(false);
                    break;
                case Step::save:
                    awake.acquire(GuardKind::saving);
                    break;
                case Step::stop_recording:
                    awake.release(GuardKind::recording);
                    break;
                case Step::stop_saving:
                    awake.release(GuardKind::saving);
                    break;
                }
            }
            EXPECT_EQ(request.calls, c.calls) << c.name;
        }
    }

    TEST(KeepAwake, ARefusedChangeIsLoggedAndTriedAgainAtTheNextChange)
    {
        NotedRequest request;
        request.refuse = true;
        std::vector<std::string> lines;
        KeepAwake awake(&request, [&](std::string_view line) { lines.emplace_back(line); });
        awake.acquire(GuardKind::recording);
        EXPECT_EQ(awake.applied(), KeepAwake::Applied {});
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "[video] keep awake: System on=true failed (no power service)");
        EXPECT_EQ(lines[1], "[video] keep awake: Display on=true failed (no power service)");
        request.refuse = false;
        awake.acquire(GuardKind::saving);
        EXPECT_EQ(awake.applied(), (KeepAwake::Applied { true, true }));
        EXPECT_EQ(request.calls, (std::vector<std::string> { "system on", "display on" }));
    }

    TEST(KeepAwake, AHoldLetsGoWhenDroppedAndMovesWithItsOwner)
    {
        NotedRequest request;
        KeepAwake awake(&request, {});
        {
            KeepAwakeHold outer;
            {
                KeepAwakeHold held(&awake, GuardKind::saving);
                outer = std::move(held);
            }
            EXPECT_EQ(awake.applied(), (KeepAwake::Applied { true, false }));
        }
        EXPECT_EQ(awake.applied(), KeepAwake::Applied {});
        KeepAwakeHold none(nullptr, GuardKind::recording);
        EXPECT_EQ(none.kind(), GuardKind::none);
    }

    TEST(SavePercent, StagesAreWeightedAndNeverReachAHundred)
    {
        struct Case {
            SaveStage stage;
            std::uint64_t done, total;
            bool has_mic;
            std::uint32_t percent;
        };
        const std::vector<Case> cases = {
            { SaveStage::join, 50, 100, false, 50 },
            { SaveStage::join, 50, 100, true, 20 },
            { SaveStage::microphone, 50, 100, true, 70 },
            { SaveStage::join, 100, 100, false, 99 },
            { SaveStage::join, 100, 100, true, 40 },
            { SaveStage::microphone, 100, 100, true, 99 },
            { SaveStage::join, 0, 0, false, 0 },
            { SaveStage::microphone, 7, 0, true, 40 },
            { SaveStage::join, 300, 100, false, 99 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(save_percent(c.stage, c.done, c.total, c.has_mic), c.percent)
                << int(c.stage) << " " << c.done << "/" << c.total << " mic=" << c.has_mic;
    }

    struct NoticeSeen {
        std::mutex mutex;
        std::vector<SaveProgress> events;
        std::vector<std::uint32_t> mirrored;
        std::vector<SaveProgress> take()
        {
            std::lock_guard lock(mutex);
            return events;
        }
    };

    TEST(SaveProgressNotice, AShortSaveSaysNothingALongOneSaysShowProgressAndDone)
    {
        NoticeSeen seen;
        auto callback = [&](const SaveProgress& p) {
            std::lock_guard lock(seen.mutex);
            seen.events.push_back(p);
        };
        {
            SaveProgressNotice quick(callback, {}, 200ms);
            report_save_progress(SaveStage::join, 1, 2);
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(seen.take().empty());

        std::uint64_t id = 0;
        {
            SaveProgressNotice slow(
                callback,
                [&](std::uint32_t percent) {
                    std::lock_guard lock(seen.mutex);
                    seen.mirrored.push_back(percent);
                },
                100ms);
            id = slow.id();
            report_save_progress(SaveStage::join, 1, 4);
            std::this_thread::sleep_for(300ms);
            report_save_progress(SaveStage::join, 1, 4); // the same percent again
            report_save_progress(SaveStage::join, 2, 4);
        }
        report_save_progress(SaveStage::join, 3, 4); // after the end: nothing
        EXPECT_EQ(seen.take(),
            (std::vector<SaveProgress> { { id, 25, false }, { id, 50, false }, { id, 50, true } }));
        EXPECT_EQ(seen.mirrored, (std::vector<std::uint32_t> { 25, 50 }));
    }

    TEST(SaveProgressNotice, ReportsReachOnlyTheNoticeOfTheirThread)
    {
        std::vector<SaveProgress> events;
        std::mutex mutex;
        {
            SaveProgressNotice notice(
                [&](const SaveProgress& p) {
                    std::lock_guard lock(mutex);
                    events.push_back(p);
                },
                {}, 0ms);
            std::this_thread::sleep_for(100ms);
            std::thread([] { report_save_progress(SaveStage::join, 1, 2); }).join();
        }
        std::lock_guard lock(mutex);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].percent, std::nullopt);
        EXPECT_EQ(events[1].percent, std::nullopt);
        EXPECT_TRUE(events[1].done);
    }

}
}
