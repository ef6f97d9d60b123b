#include "app/autostart.h"
#include "app/log_support.h"

#include "platform/fakes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using orvane::testing::ScratchFolder;
    using namespace platform;

    fs::path run_entry_path(const fs::path& config_home) { return config_home / "autostart" / autostart_entry_file; }

    fs::path unit_link_path(const fs::path& config_home)
    {
        return config_home / "systemd" / "user" / "graphical-session.target.wants" / autostart_unit_file;
    }

    void write(const fs::path& path, std::string_view text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    TEST(AutostartEntry, ExecQuoting)
    {
        struct Case {
            std::string path, exec;
        };
        const Case cases[] = {
            { "/usr/bin/orvane", R"("/usr/bin/orvane" --autostart)" },
            { "/home/k/My Apps/orvane", R"("/home/k/My Apps/orvane" --autostart)" },
            { "/home/k/it's \"x\"/orvane", R"("/home/k/it's \\"x\\"/orvane" --autostart)" },
            { "/o/$HOME`id`/100%/a\\b", R"("/o/\\$HOME\\`id\\`/100%%/a\\\\b" --autostart)" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(autostart_exec_value(c.path), c.exec) << c.path;
        EXPECT_EQ(autostart_unit_exec_value("/a b/\"q\"/$x%"), R"("/a b/\"q\"/$$x%%" --autostart)");
        EXPECT_FALSE(autostart_unit_text("/a\nb/orvane"));
    }

    TEST(AutostartEntries, ConfigHomeFromTheEnvironment)
    {
        using Home = std::optional<std::string>;
        EXPECT_EQ(config_home_from(Home("/x/config"), Home("/home/u")), fs::path("/x/config"));
        EXPECT_EQ(config_home_from(Home("rel/config"), Home("/home/u")), fs::path("/home/u/.config"));
        EXPECT_EQ(config_home_from(std::nullopt, Home("/home/u")), fs::path("/home/u/.config"));
        EXPECT_EQ(config_home_from(std::nullopt, Home("home/u")), std::nullopt);
        EXPECT_EQ(config_home_from(std::nullopt, std::nullopt), std::nullopt);
    }

    TEST(AutostartEntries, EnableAndDisableAreIdempotent)
    {
        ScratchFolder home;
        auto owned = platform::make_linux_start_entries(home.path());
        auto& entries = *owned;
        fs::path exe = "/opt/my app/orvane";
        write(home.path() / "autostart" / legacy_autostart_entry_file, "[Desktop Entry]\nExec=velstrand\n");

        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(entries.write_run_entry(true, exe));
            ASSERT_TRUE(entries.register_task(exe, true));
        }
        EXPECT_EQ(entries.read_run_entry(), autostart_exec_value(exe));
        EXPECT_TRUE(entries.task_exists());
        EXPECT_EQ(entries.task_command(), autostart_unit_exec_value(exe));
        EXPECT_FALSE(fs::exists(home.path() / "autostart" / legacy_autostart_entry_file));
        EXPECT_EQ(fs::read_symlink(unit_link_path(home.path())), fs::path("..") / autostart_unit_file);
        EXPECT_TRUE(autostart_enabled_for(entries, exe));
        EXPECT_FALSE(autostart_enabled_for(entries, "/elsewhere/orvane"));

        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(entries.write_run_entry(false, exe));
            EXPECT_TRUE(entries.register_task(exe, false));
        }
        EXPECT_FALSE(entries.read_run_entry());
        EXPECT_FALSE(entries.task_exists());
        EXPECT_FALSE(autostart_enabled_for(entries, exe));
    }

    TEST(AutostartEntries, ABuildTreeIsKnownByTheBuildsCacheBesideTheExecutable)
    {
        ScratchFolder root;
        write(root.path() / "build" / "CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n");
        write(root.path() / "usr" / "bin" / "orvane", "");
        fs::create_directories(root.path() / "odd" / "CMakeCache.txt");
        EXPECT_TRUE(runs_from_build_tree(root.path() / "build" / "orvane"));
        EXPECT_FALSE(runs_from_build_tree(root.path() / "usr" / "bin" / "orvane"));
        EXPECT_FALSE(runs_from_build_tree(root.path() / "build" / "sub" / "orvane"));
        EXPECT_FALSE(runs_from_build_tree(root.path() / "odd" / "orvane"));
    }

    TEST(AutostartEntries, FailedChangeIsReported)
    {
        ScratchFolder home;
        // A file where the autostart folder should be: nothing can be written below it.
        write(home.path() / "autostart", "not a folder");
        write(home.path() / "systemd", "not a folder");
        auto owned = platform::make_linux_start_entries(home.path());
        auto& entries = *owned;
        auto written = entries.write_run_entry(true, "/usr/bin/orvane");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find("autostart"), std::string::npos);
        EXPECT_FALSE(entries.register_task("/usr/bin/orvane", true));
    }

    struct RepairRecord {
        orvane::testing::ScratchLogs logs;
        int spawned = 0;
    };

    AutostartRepairHooks recording(RepairRecord& record)
    {
        return {
            .start_job =
                [&record](std::function<void()> job) {
                    ++record.spawned;
                    job();
                },
        };
    }

    TEST(AutostartRepair, Matrix)
    {
        fs::path exe = "/opt/new place/orvane";
        enum class Entry { none, current, stale, hidden, not_a_file };
        struct Case {
            const char* name;
            Entry entry;
            bool unit;
            bool rewritten;
            bool renewed;
        };
        const Case cases[] = {
            { "both absent: off, untouched", Entry::none, false, false, false },
            { "entry current: only the unit renewed", Entry::current, false, false, true },
            { "entry removed by hand, unit present", Entry::none, true, true, true },
            { "entry with an old path", Entry::stale, false, true, true },
            { "hidden entry counts as absent", Entry::hidden, true, true, true },
            { "a folder in the entry's place counts as absent", Entry::not_a_file, true, true, true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchFolder home;
            auto owned = platform::make_linux_start_entries(home.path());
            auto& entries = *owned;
            switch (c.entry) {
            case Entry::none:
                break;
            case Entry::current:
                write(run_entry_path(home.path()), autostart_entry_text(exe));
                break;
            case Entry::stale:
                write(run_entry_path(home.path()), autostart_entry_text("/opt/old/orvane"));
                break;
            case Entry::hidden:
                write(run_entry_path(home.path()), autostart_entry_text(exe) + "Hidden=true\n");
                break;
            case Entry::not_a_file:
                fs::create_directories(run_entry_path(home.path()));
                break;
            }
            if (c.unit) {
                ASSERT_TRUE(entries.register_task("/opt/old/orvane", true));
            }
            RepairRecord record;
            repair_autostart_entry(entries, exe, recording(record));

            EXPECT_EQ(record.logs.stderr_lines().size(), c.rewritten ? 1u : 0u);
            if (c.rewritten) {
                EXPECT_TRUE(record.logs.stderr_lines()[0].starts_with("[autostart] repaired stale Run entry: "));
                EXPECT_TRUE(record.logs.stderr_lines()[0].ends_with("-> \"" + autostart_exec_value(exe) + "\"\n"));
            }
            EXPECT_EQ(record.spawned, c.renewed ? 1 : 0);
            if (c.renewed) {
                EXPECT_EQ(entries.read_run_entry(), autostart_exec_value(exe));
                EXPECT_EQ(entries.task_command(), autostart_unit_exec_value(exe));
            } else {
                EXPECT_FALSE(entries.task_exists());
            }
            EXPECT_TRUE(record.logs.geom_lines().empty());
        }
    }

    TEST(AutostartRepair, UnknownExecutableTouchesNothing)
    {
        ScratchFolder home;
        auto owned = platform::make_linux_start_entries(home.path());
        auto& entries = *owned;
        write(run_entry_path(home.path()), autostart_entry_text("/opt/old/orvane"));
        RepairRecord record;
        repair_autostart_entry(entries, std::unexpected(std::string("no exe")), recording(record));
        EXPECT_EQ(entries.read_run_entry(), autostart_exec_value("/opt/old/orvane"));
        EXPECT_EQ(record.spawned, 0);
        EXPECT_TRUE(record.logs.stderr_lines().empty());
    }

    TEST(AutostartRepair, FailedRenewalIsLogged)
    {
        ScratchFolder home;
        auto owned = platform::make_linux_start_entries(home.path());
        auto& entries = *owned;
        fs::path exe = "/usr/bin/orvane";
        write(run_entry_path(home.path()), autostart_entry_text(exe));
        write(home.path() / "systemd", "not a folder");
        RepairRecord record;
        repair_autostart_entry(entries, exe, recording(record));
        ASSERT_EQ(record.logs.geom_lines().size(), 1u);
        EXPECT_TRUE(record.logs.geom_lines()[0].starts_with("[autostart] task self-heal failed: "));
    }

}
}
