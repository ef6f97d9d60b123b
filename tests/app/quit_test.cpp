#include "app/quit.h"
#include "app/log_support.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    // Records what the handshake does; fallback threads are kept to be run
    // by the test, and their waits recorded.
    struct Host {
        bool main_window = true;
        std::optional<std::string> emit_error;
        std::vector<std::uint64_t> emitted;
        int restored = 0;
        int exits = 0;
        std::vector<std::function<void()>> pending;
        orvane::testing::ScratchLogs logs;
        std::vector<std::chrono::milliseconds> sleeps;
        bool going_away = false; // the application stops during the wait

        QuitHost make()
        {
            return {
                .has_main_window = [this] { return main_window; },
                .emit_quit_request = [this](std::uint64_t gen) -> std::expected<void, std::string> {
                    if (emit_error)
                        return std::unexpected(*emit_error);
                    emitted.push_back(gen);
                    return {};
                },
                .restore_main_window = [this] { ++restored; },
                .request_exit = [this] { ++exits; },
                .start_job = [this](std::function<void()> job) { pending.push_back(std::move(job)); },
                .sleep =
                    [this](std::chrono::milliseconds duration) {
                        sleeps.push_back(duration);
                        return !going_away;
                    },
            };
        }
        void run_fallbacks()
        {
            for (auto& job : pending)
                job();
            pending.clear();
        }
    };

    TEST(QuitHandshake, AnswerWithoutHoldQuitsAndFallbackStaysSilent)
    {
        Host host;
        QuitHandshake quit(host.make());
        quit.tray_quit();
        EXPECT_EQ(host.emitted, std::vector<std::uint64_t> { 1 });
        ASSERT_TRUE(quit.answer("main", 1, false));
        EXPECT_EQ(host.exits, 1);
        host.run_fallbacks();
        EXPECT_EQ(host.sleeps, std::vector<std::chrono::milliseconds> { 2000ms });
        EXPECT_EQ(host.restored, 0);
        EXPECT_TRUE(host.logs.geom_lines().empty());
    }

    TEST(QuitHandshake, NoAnswerShowsWindowAndKeepsRunning)
    {
        Host host;
        QuitHandshake quit(host.make());
        quit.tray_quit();
        host.run_fallbacks();
        EXPECT_EQ(host.restored, 1);
        EXPECT_EQ(host.exits, 0);
        EXPECT_EQ(host.logs.geom_lines(), std::vector<std::string> { "[quit] tray: no answer gen=1 -> show and wait" });
        // A late answer still acts.
        ASSERT_TRUE(quit.answer("main", 1, false));
        EXPECT_EQ(host.exits, 1);
    }

    // A fallback still waiting when the application goes away touches
    // nothing of it.
    TEST(QuitHandshake, FallbackOfAnEndingRunDoesNothing)
    {
        Host host;
        QuitHandshake quit(host.make());
        quit.tray_quit();
        host.going_away = true;
        host.run_fallbacks();
        EXPECT_EQ(host.restored, 0);
        EXPECT_TRUE(host.logs.geom_lines().empty());
    }

    TEST(QuitHandshake, HoldShowsWindowThenConfirmQuits)
    {
        Host host;
        QuitHandshake quit(host.make());
        quit.tray_quit();
        ASSERT_TRUE(quit.answer("main", 1, true));
        EXPECT_EQ(host.restored, 1);
        EXPECT_EQ(host.exits, 0);
        EXPECT_FALSE(quit.after_confirm("dock"));
        EXPECT_EQ(host.exits, 0);
        ASSERT_TRUE(quit.after_confirm("main"));
        EXPECT_EQ(host.exits, 1);
        EXPECT_EQ(host.logs.geom_lines(), (std::vector<std::string> { "[quit] tray: editor has unsaved changes gen=1 -> ask",
                                "[quit] tray: confirmed -> exit" }));
    }

    TEST(QuitHandshake, ForeignSenderAndStaleGenerationsAreIgnored)
    {
        Host host;
        QuitHandshake quit(host.make());
        EXPECT_FALSE(quit.answer("main", 1, false)); // nothing issued yet
        quit.tray_quit();
        quit.tray_quit();
        EXPECT_EQ(host.emitted, (std::vector<std::uint64_t> { 1, 2 }));
        EXPECT_FALSE(quit.answer("dock", 2, false));
        EXPECT_FALSE(quit.answer("main", 1, false)); // an older request
        EXPECT_FALSE(quit.answer("main", 3, false)); // never issued
        EXPECT_EQ(host.exits, 0);
        EXPECT_EQ(quit.answered_generation(), 0u);

        ASSERT_TRUE(quit.answer("main", 2, true));
        EXPECT_FALSE(quit.answer("main", 2, false)); // answered once only
        EXPECT_EQ(host.exits, 0);
        host.run_fallbacks(); // the answer for 2 covers 1 too
        EXPECT_EQ(host.restored, 1);
        EXPECT_EQ(host.logs.geom_lines().size(), 1u);
    }

    TEST(QuitHandshake, NoMainWindowOrFailedEmit)
    {
        Host none;
        none.main_window = false;
        QuitHandshake direct(none.make());
        direct.tray_quit();
        EXPECT_EQ(none.exits, 1);
        EXPECT_EQ(none.logs.geom_lines(), std::vector<std::string> { "[quit] tray: no main window -> exit" });

        Host failing;
        failing.emit_error = "gone";
        QuitHandshake shown(failing.make());
        shown.tray_quit();
        EXPECT_EQ(failing.exits, 0);
        EXPECT_EQ(failing.restored, 1);
        EXPECT_TRUE(failing.pending.empty());
        EXPECT_EQ(failing.logs.geom_lines(), std::vector<std::string> { "[quit] tray: emit failed (gone) -> show and wait" });
    }

    TEST(Restart, SpawnsRelauncherThenQuitsOrStays)
    {
        struct Case {
            bool exe_known, spawn_ok;
            int exits;
            std::vector<std::string> stderr_lines;
        };
        const Case cases[] = {
            { true, true, 1, {} },
            { false, true, 0, { "[restart] current_exe failed: no exe\n" } },
            { true, false, 0, { "[restart] relauncher spawn failed: denied\n" } },
        };
        for (const auto& c : cases) {
            int exits = 0;
            orvane::testing::ScratchLogs logs;
            std::vector<std::pair<std::filesystem::path, int>> spawned;
            restart_via_relauncher({
                .executable = [&]() -> std::expected<std::filesystem::path, std::string> {
                    if (!c.exe_known)
                        return std::unexpected(std::string("no exe"));
                    return "/opt/a 'b'/orvane";
                },
                .spawn_relauncher = [&](const std::filesystem::path& exe, int pid) -> std::expected<void, std::string> {
                    spawned.emplace_back(exe, pid);
                    if (!c.spawn_ok)
                        return std::unexpected(std::string("denied"));
                    return {};
                },
                .process_id = [] { return 4242; },
                .request_exit = [&] { ++exits; },
            });
            EXPECT_EQ(exits, c.exits);
            EXPECT_EQ(logs.stderr_lines(), c.stderr_lines);
            EXPECT_EQ(logs.geom_lines().front(), "[restart] requested from tray");
            if (c.exe_known) {
                EXPECT_EQ(spawned.at(0), std::make_pair(std::filesystem::path("/opt/a 'b'/orvane"), 4242));
            }
        }
    }

    TEST(SecondInstance, SwitchRules)
    {
        struct Case {
            std::vector<std::string> args;
            int exits, restores;
        };
        const Case cases[] = {
            { { "orvane", "--autostart", "--quit" }, 1, 0 },
            { { "orvane", "--quit", "--autostart" }, 1, 0 },
            { { "orvane", "--autostart" }, 0, 0 },
            { { "orvane", "--QUIT" }, 0, 1 },
            { { "orvane", "--quit=now" }, 0, 1 },
            { { "orvane" }, 0, 1 },
        };
        for (const auto& c : cases) {
            int exits = 0, restores = 0;
            handle_second_start({ [&] { ++exits; }, [&] { ++restores; } }, c.args);
            EXPECT_EQ(exits, c.exits) << c.args.back();
            EXPECT_EQ(restores, c.restores) << c.args.back();
        }
    }

}
}
