#include "hud/replay_control.h"
#include "files.h"
#include "platform/fakes.h"
#include "platform/video_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <fstream>
#include <mutex>

namespace orvane::hud {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    using Sent = std::pair<std::string, std::string>; // event, payload JSON

    struct Events : commands::EventSink {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<Sent> seen;
        void emit(std::string_view event, std::string payload) override
        {
            std::lock_guard lock(mutex);
            seen.emplace_back(event, std::move(payload));
            arrived.notify_all();
        }
        Sent next(std::size_t index)
        {
            std::unique_lock lock(mutex);
            arrived.wait_for(lock, 30s, [&] { return seen.size() > index; });
            return seen.size() > index ? seen[index] : Sent {};
        }
    };

    // Where a save starts writing (it opens its taskbar entry): held there
    // while `held`, at most 30 s (then `gave_out`).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool gave_out = false;
        int waiting = 0;

        void pass()
        {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            if (!changed.wait_for(lock, 30s, [&] { return !held; }))
                gave_out = true;
            --waiting;
        }
        void hold()
        {
            std::lock_guard lock(mutex);
            held = true;
        }
        void release()
        {
            std::lock_guard lock(mutex);
            held = false;
            changed.notify_all();
        }
        // A save waits at the gate.
        bool reached()
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 30s, [&] { return waiting > 0; });
        }
    };

    // The recorder as the buffer sees it: whether it holds a session, which
    // kind, and the sink a start hands it.
    struct ReplayRig {
        testing::ScratchFolder folder;
        Events events;
        bool session = false;
        bool replay = false;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        std::optional<platform::VideoPacketSink> sink;
        int starts = 0, stops = 0;
        // The services of a control; `token` goes along into its save's thread.
        ReplayServices services(std::shared_ptr<void> token = {})
        {
            return {
            .session_running = [this] { return session; },
            .replay_running = [this] { return session && replay; },
            .start_session = [this](platform::VideoPacketSink given) -> std::expected<void, std::string> {
                ++starts;
                sink = std::move(given);
                session = replay = true;
                return {};
            },
            .stop_session = [this]() -> std::expected<void, std::string> {
                ++stops;
                session = replay = false;
                return {};
            },
            .save_folder = [this]() -> std::expected<fs::path, std::string> { return folder.path(); },
            .replay_seconds = [] { return 10u; },
            .time_text = [] { return std::string("20260101_120000"); },
            .events = &events,
            .taskbar = { .begin = [gate = gate, token](std::string_view) {
                gate->pass();
                return shell::ProgressScope();
            } },
            };
        }
        ReplayControl control { services() };

        // `seconds` of 64 × 64 frames at 10 fps through the real encoder into the sink.
        void record(int seconds)
        {
            auto encoder = platform::open_h264_packet_encoder({ .width = 64, .height = 64, .frame_rate = 10 }, *sink);
            ASSERT_TRUE(encoder) << encoder.error();
            std::vector<std::uint8_t> frame(64 * 64 * 4);
            for (int i = 0; i < seconds * 10; ++i) {
                std::fill(frame.begin(), frame.end(), std::uint8_t(i * 7));
                ASSERT_TRUE((*encoder)->write_video(frame, 64 * 4, std::int64_t(i) * 1'000'000));
            }
            ASSERT_TRUE((*encoder)->finish());
        }
    };

    TEST(ReplayControl, CommandsAnswerTheRecordersStateAsTheTableSays)
    {
        enum class Cmd { start, stop, save, toggle };
        struct Row {
            const char* name;
            bool session, replay;
            Cmd command;
            std::optional<std::string> refusal;
            int starts, stops;
        };
        const Row rows[] = {
            { "start when idle", false, false, Cmd::start, std::nullopt, 1, 0 },
            { "start beside a recording", true, false, Cmd::start, replay_refused_while_recording, 0, 0 },
            { "start beside the buffer", true, true, Cmd::start, replay_refused_while_recording, 0, 0 },
            { "stop when idle", false, false, Cmd::stop, replay_not_running, 0, 0 },
            { "stop of a recording", true, false, Cmd::stop, replay_not_running, 0, 0 },
            { "stop of the buffer", true, true, Cmd::stop, std::nullopt, 0, 1 },
            { "save when idle", false, false, Cmd::save, replay_not_running, 0, 0 },
            { "save during a recording", true, false, Cmd::save, replay_not_running, 0, 0 },
            { "toggle when idle starts", false, false, Cmd::toggle, std::nullopt, 1, 0 },
            { "toggle leaves a recording alone", true, false, Cmd::toggle, std::nullopt, 0, 0 },
            { "toggle stops the buffer", true, true, Cmd::toggle, std::nullopt, 0, 1 },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            ReplayRig rig;
            rig.session = row.session;
            rig.replay = row.replay;
            auto answer = row.command == Cmd::start ? rig.control.start()
                : row.command == Cmd::stop          ? rig.control.stop()
                : row.command == Cmd::save          ? rig.control.save()
                                                    : rig.control.toggle();
            EXPECT_EQ(answer ? std::nullopt : std::optional(answer.error()), row.refusal);
            EXPECT_EQ(rig.starts, row.starts);
            EXPECT_EQ(rig.stops, row.stops);
        }
    }

    TEST(ReplayControl, ASaveWritesTheLastSecondsFromAKeyframeAndAnnouncesTheFile)
    {
        ReplayRig rig;
        ASSERT_TRUE(rig.control.start());
        // Before any frame: nothing to save, said as the failure event.
        ASSERT_TRUE(rig.control.save());
        EXPECT_EQ(rig.events.next(0), Sent("video-replay-failed", "\"" + std::string(nothing_to_save) + "\""));
        // A file of that name is there already: the save takes the next name.
        std::ofstream(rig.folder.path() / "OV_Replay_20260101_120000.mp4") << "x";
        rig.record(25);
        auto saved = rig.folder.path() / "OV_Replay_20260101_120000-1.mp4";
        {
            testing::ScopedUmask strict(077);
            ASSERT_TRUE(rig.control.save());
            EXPECT_EQ(rig.events.next(1), Sent("video-replay-saved", "\"" + saved.string() + "\""));
            rig.control.join();
        }
        // Readable by all as the captures are, though the umask is strict.
        EXPECT_EQ(testing::mode_of(saved), 0644u);
        auto file = platform::read_video_packets(saved);
        ASSERT_TRUE(file) << file.error();
        ASSERT_FALSE(file->packets.empty());
        EXPECT_TRUE(file->packets.front().keyframe);
        // 10 s asked for, key frames every 2 s: between 10 and 12 s of 25.
        auto seconds = double(file->packets.size()) / 10;
        EXPECT_GE(seconds, 10.0);
        EXPECT_LE(seconds, 12.0);
        EXPECT_EQ(file->info.width, 64);
    }

    TEST(ReplayControl, ASecondSaveWhileTheFirstWritesIsRefusedAndTheNextOneAfterItGoes)
    {
        ReplayRig rig;
        ASSERT_TRUE(rig.control.start());
        rig.record(3);
        rig.gate->hold();
        ASSERT_TRUE(rig.control.save());
        ASSERT_TRUE(rig.gate->reached());
        auto second = rig.control.save();
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), replay_save_busy);
        EXPECT_TRUE(rig.control.saving());
        rig.gate->release();
        EXPECT_EQ(rig.events.next(0).first, "video-replay-saved");
        rig.control.join();
        EXPECT_FALSE(rig.control.saving());
        ASSERT_TRUE(rig.control.save());
        EXPECT_EQ(rig.events.next(1).first, "video-replay-saved");
        EXPECT_EQ(rig.events.seen.size(), 2u) << "the refused save announced something";
    }

    // The exit's wait for a replay save (it gives one a few seconds).
    TEST(ReplayControlExit, WaitsNotWithoutASaveAndUntilTheEndOfOneThatEndsWithinTheBound)
    {
        ReplayRig rig;
        // With no save under way the answer comes at once, whatever the bound.
        auto answered_at_once = [&] {
            auto began = std::chrono::steady_clock::now();
            return rig.control.wait_saved(20s) && std::chrono::steady_clock::now() - began < 20s;
        };
        EXPECT_TRUE(answered_at_once()) << "before any save";

        ASSERT_TRUE(rig.control.start());
        rig.record(3);
        rig.gate->hold();
        ASSERT_TRUE(rig.control.save());
        ASSERT_TRUE(rig.gate->reached());
        std::thread release([&] { rig.gate->release(); });
        EXPECT_TRUE(rig.control.wait_saved(30s));
        release.join();
        // It ended: its file is announced by then.
        EXPECT_FALSE(rig.control.saving());
        {
            std::lock_guard lock(rig.events.mutex);
            ASSERT_EQ(rig.events.seen.size(), 1u);
            EXPECT_EQ(rig.events.seen[0].first, "video-replay-saved");
        }
        EXPECT_TRUE(answered_at_once()) << "after the save ended";
    }

    TEST(ReplayControlExit, GivesUpAfterTheBoundOnASaveThatGoesOnWhichThenFinishesAloneSendingNothing)
    {
        ReplayRig rig;
        auto token = std::make_shared<int>();
        std::weak_ptr<int> save_thread = token;
        auto control = std::make_unique<ReplayControl>(rig.services(std::move(token)));
        ASSERT_TRUE(control->start());
        rig.record(3);
        rig.gate->hold();
        ASSERT_TRUE(control->save());
        ASSERT_TRUE(rig.gate->reached());
        EXPECT_FALSE(control->wait_saved(50ms));
        EXPECT_TRUE(control->saving());
        // The exit goes on without it, then the save gets on.
        control.reset();
        rig.gate->release();
        for (int i = 0; i < 1500 && !save_thread.expired(); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(save_thread.expired()) << "the save's thread did not end";
        EXPECT_FALSE(rig.gate->gave_out) << "the exit waited for the save it had given up on";
        auto file = platform::read_video_packets(rig.folder.path() / "OV_Replay_20260101_120000.mp4");
        ASSERT_TRUE(file) << file.error();
        EXPECT_FALSE(file->packets.empty());
        std::lock_guard lock(rig.events.mutex);
        EXPECT_TRUE(rig.events.seen.empty()) << "an abandoned save announced " << rig.events.seen[0].first;
    }

    TEST(ReplayControl, TheLengthFollowsTheSettingClampedTo10To300Seconds)
    {
        ReplayRig rig;
        EXPECT_EQ(rig.control.keep(), std::chrono::seconds(30)) << "before any start or settings save";
        for (auto [setting, kept] : { std::pair(7u, 10), std::pair(1000u, 300), std::pair(60u, 60) }) {
            rig.control.apply_seconds(setting);
            EXPECT_EQ(rig.control.keep(), std::chrono::seconds(kept)) << setting;
        }
        // A start takes the setting of the moment (10 s in the rig).
        ASSERT_TRUE(rig.control.start());
        EXPECT_EQ(rig.control.keep(), std::chrono::seconds(10));
    }

    TEST(ReplayNotice, SaysTheKeysWhenBothAreSetElseTheTrayOrTheMainWindow)
    {
        constexpr auto tray = ReplayReach::tray;
        // A desktop with no tray: only the main window's Save and Stop are there.
        constexpr auto main = ReplayReach::main_window;
        struct Row {
            bool english;
            const char* save;
            const char* stop;
            ReplayReach reach;
            const char* title;
            const char* body;
        };
        const Row rows[] = {
            { true, "Ctrl+Alt+Shift+F12", "Ctrl+Alt+F12", tray, "Replay is on",
                "Save: Ctrl+Alt+Shift+F12. Stop: Ctrl+Alt+F12. You can also use the tray." },
            { false, " Ctrl+Alt+Shift+F12\u3000", "Ctrl+Alt+F12", tray, "リプレイ中",
                "保存は Ctrl+Alt+Shift+F12、停止は Ctrl+Alt+F12。トレイからも操作できます。" },
            { true, "", "", tray, "Replay is on", "Save and stop it from the tray." },
            { true, "Ctrl+Alt+Shift+F12", "  ", tray, "Replay is on", "Save and stop it from the tray." },
            { false, "", "Ctrl+Alt+F12", tray, "リプレイ中", "保存と停止はトレイから操作できます。" },
            { true, "Ctrl+Alt+Shift+F12", "Ctrl+Alt+F12", main, "Replay is on",
                "Save: Ctrl+Alt+Shift+F12. Stop: Ctrl+Alt+F12. The main window has Save and Stop too." },
            { false, "Ctrl+Alt+Shift+F12", "Ctrl+Alt+F12", main, "リプレイ中",
                "保存は Ctrl+Alt+Shift+F12、停止は Ctrl+Alt+F12。メインウィンドウの保存・停止でも操作できます。" },
            { true, "", "", main, "Replay is on", "Save and stop it in the main window." },
            { false, "", "", main, "リプレイ中", "保存と停止はメインウィンドウから操作できます。" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.save);
            auto notice = replay_notice(row.english, row.save, row.stop, row.reach);
            EXPECT_EQ(notice.title, row.title);
            EXPECT_EQ(notice.body, row.body);
        }
    }

    TEST(ReplayControl, StartsNoticePointsWhereTheDesktopLetsTheUserReachTheBuffer)
    {
        for (bool tray : { true, false }) {
            SCOPED_TRACE(tray);
            ReplayRig rig;
            std::vector<ReplayNotice> told;
            auto services = rig.services();
            services.notify = [&told](const ReplayNotice& notice) { told.push_back(notice); };
            services.notice_inputs = [] { return std::tuple<bool, std::string, std::string> { true, "", "" }; };
            services.tray_shown = [tray] { return tray; };
            ReplayControl control { std::move(services) };
            ASSERT_TRUE(control.start());
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].body, tray ? "Save and stop it from the tray." : "Save and stop it in the main window.");
            ASSERT_TRUE(control.stop());
        }
    }

    TEST(FreeReplayPath, TakesTheFirstNameNotOnDisk)
    {
        testing::ScratchFolder folder;
        EXPECT_EQ(free_replay_path(folder.path(), "T"), folder.path() / "OV_Replay_T.mp4");
        std::ofstream(folder.path() / "OV_Replay_T.mp4") << "x";
        std::ofstream(folder.path() / "OV_Replay_T-1.mp4") << "x";
        fs::create_symlink("nowhere", folder.path() / "OV_Replay_T-2.mp4");
        EXPECT_EQ(free_replay_path(folder.path(), "T"), folder.path() / "OV_Replay_T-3.mp4");
    }

}
}
