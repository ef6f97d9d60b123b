#include "app/log_support.h"
#include "base/logs.h"
#include "base/text_helpers.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvane::base {
namespace {

    using namespace std::chrono_literals;
    using orvane::testing::ScratchLogs;
    namespace fs = std::filesystem;

    void fill(const fs::path& path, std::size_t bytes)
    {
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    }

    const std::string pid = fmt::format("pid={}", ::getpid());

    TEST(Logs, EntryFormats)
    {
        ScratchLogs logs;
        logs.clock().set_wall(std::chrono::system_clock::time_point(1'700'000'000'123ms));
        geom_log("[startup] ready");
        append_temp_log(panic_log_file, "first");
        append_temp_log(panic_log_file, "two\nlines");

        // Each entry names its process: instances of one user share the files.
        EXPECT_EQ(logs.read(geom_log_file), "1700000000123 " + pid + " [startup] ready\n");
        std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.123 )" + pid + R"( first\n)"
                           R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.123 )" + pid + R"( two\nlines\n)");
        EXPECT_TRUE(std::regex_match(logs.read(panic_log_file), stamped)) << logs.read(panic_log_file);

        struct stat info { };
        ASSERT_EQ(::stat(logs.path(panic_log_file).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // Every instance of a user writes the same files: a process started
    // from this one (a forked child keeps its parent's writer) names itself.
    TEST(LogsDeathTest, EntriesOfTwoProcessesNameEachTheirOwn)
    {
        ScratchLogs logs;
        geom_log("[a] parent");
        EXPECT_EXIT(
            {
                geom_log("[a] child");
                append_temp_log(panic_log_file, "child");
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        std::smatch parent, child;
        auto geom = logs.read(geom_log_file);
        ASSERT_TRUE(std::regex_match(geom, parent, std::regex(R"(\d+ pid=(\d+) \[a\] parent\n\d+ pid=(\d+) \[a\] child\n)")))
            << geom;
        EXPECT_EQ(parent[1].str(), std::to_string(::getpid()));
        EXPECT_NE(parent[2].str(), parent[1].str());
        auto panic = logs.read(panic_log_file);
        EXPECT_TRUE(panic.ends_with(" pid=" + parent[2].str() + " child\n")) << panic;
    }

    TEST(Logs, GeomTimeIsZeroBeforeTheEpoch)
    {
        ScratchLogs logs;
        logs.clock().set_wall(std::chrono::system_clock::time_point(-1500ms));
        geom_log("early");
        EXPECT_EQ(logs.read(geom_log_file), "0 " + pid + " early\n");
    }

    TEST(Logs, RotationHappensOnlyAboveTheLimit)
    {
        struct Case {
            std::string_view file;
            std::size_t limit;
            void (*write)(std::string_view file, std::string_view message);
        };
        const Case cases[] = {
            { geom_log_file, 5'000'000,
                [](std::string_view, std::string_view message) { geom_log(message); } },
            { panic_log_file, 1'000'000, append_temp_log },
            { frontend_log_file, 1'000'000, append_temp_log },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.file);
            ScratchLogs logs;
            auto rotated = fs::path(logs.path(c.file)).replace_extension(".old.log");

            fill(logs.path(c.file), c.limit);
            c.write(c.file, "at the limit");
            EXPECT_FALSE(fs::exists(rotated));
            EXPECT_GT(fs::file_size(logs.path(c.file)), c.limit);

            fill(logs.path(c.file), c.limit + 1);
            fill(rotated, 10); // an older rotated copy is replaced
            c.write(c.file, "above the limit");
            EXPECT_EQ(fs::file_size(rotated), c.limit + 1);
            EXPECT_THAT(logs.read(c.file), ::testing::EndsWith(" above the limit\n"));
            EXPECT_LT(fs::file_size(logs.path(c.file)), 100u);
        }
    }

    TEST(Logs, PlantedLinkIsNotFollowedAndTheEntryIsDroppedAfterRetries)
    {
        ScratchLogs logs;
        auto target = logs.path("target");
        fill(target, 3);
        fs::create_symlink(target, logs.path(panic_log_file));

        append_temp_log(panic_log_file, "secret");
        EXPECT_EQ(logs.read("target"), "xxx");
        EXPECT_EQ(logs.clock().sleeps(), std::vector<std::chrono::milliseconds>(25, 2ms));
    }

    TEST(Logs, MissingFolderDropsTheEntryAfterRetries)
    {
        orvane::testing::FakeClock clock;
        LogWriter writer("/nonexistent/orvane-logs", clock);
        writer.geom_log("lost");
        EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(80, 4ms));
    }

    TEST(Logs, ConcurrentEntriesStayWhole)
    {
        // 8000 entries of about 80 bytes stay below the rotation limit.
        ScratchLogs logs;
        constexpr int thread_count = 8;
        constexpr int lines_per_thread = 1000;
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < lines_per_thread; ++i)
                    append_temp_log(
                        frontend_log_file, fmt::format("thread {} line {} {}", t, i, std::string(40, 'p')));
            });
        }
        for (auto& thread : threads)
            thread.join();

        std::istringstream content(logs.read(frontend_log_file));
        std::regex whole(R"(\S+ \S+ pid=\d+ thread (\d) line (\d+) p{40})");
        std::set<std::string> seen;
        for (std::string line; std::getline(content, line);) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
            seen.insert(match[1].str() + ":" + match[2].str());
        }
        EXPECT_EQ(seen.size(), std::size_t(thread_count * lines_per_thread));
    }

    TEST(PageLogs, FrontendErrorIsCutOnACharacterAndFlattened)
    {
        ScratchLogs logs;
        // 3998 ASCII bytes, then "日" over bytes 3998..4000, then filler to 5000 bytes.
        std::string message = std::string(3998, 'm') + "日" + std::string(999, 'z');
        ASSERT_EQ(message.size(), 5000u);

        log_frontend_error("main", "window-error", message);
        log_frontend_error("main", "react-crash", "a\r\nb");

        std::string expected_first = "v" ORVANE_VERSION " [main] window-error: " + std::string(3998, 'm');
        std::istringstream content(logs.read(frontend_log_file));
        std::string first, second;
        std::getline(content, first);
        std::getline(content, second);
        EXPECT_THAT(first, ::testing::EndsWith(" " + expected_first));
        EXPECT_TRUE(is_valid_utf8(first));
        EXPECT_THAT(second, ::testing::EndsWith(" v" ORVANE_VERSION " [main] react-crash: a | b"));
        EXPECT_THAT(logs.stderr_lines(), ::testing::ElementsAre(::testing::StartsWith("[frontend-error] [main] window-error: mmm"),
                                              "[frontend-error] [main] react-crash: a | b\n"));
    }

    // A page can report errors without end; standard error gets a bounded
    // share of them and the page-error log keeps every one whole.
    TEST(PageLogs, StderrGetsABoundedSummaryWhileTheFileKeepsEveryError)
    {
        ScratchLogs logs;
        const std::string message = std::string(500, 'e');
        for (int i = 0; i < 1000; ++i)
            log_frontend_error("main", "window-error", message);

        std::istringstream content(logs.read(frontend_log_file));
        int kept = 0;
        for (std::string line; std::getline(content, line);)
            kept += line.ends_with("[main] window-error: " + message);
        EXPECT_EQ(kept, 1000);
        auto shown = logs.stderr_lines();
        ASSERT_EQ(shown.size(), LogWriter::summary_lines_per_window);
        for (const auto& line : shown) {
            EXPECT_TRUE(line.starts_with("[frontend-error] [main] window-error: eee")) << line;
            EXPECT_EQ(line.size(), LogWriter::summary_line_bytes + 1); // cut, then its line feed
        }

        // The next window opens with the count of what the last one left out.
        logs.clock().advance(LogWriter::summary_window);
        log_frontend_error("edge", "react-crash", "late");
        shown = logs.stderr_lines();
        ASSERT_EQ(shown.size(), LogWriter::summary_lines_per_window + 2);
        EXPECT_EQ(shown[shown.size() - 2],
            fmt::format("[frontend-error] 980 more page errors not shown here; see {}\n",
                logs.path(frontend_log_file).string()));
        EXPECT_EQ(shown.back(), "[frontend-error] [edge] react-crash: late\n");
    }

    TEST(PageLogs, FrontendFieldsCannotForgeLines)
    {
        ScratchLogs logs;
        ::testing::internal::CaptureStderr();
        log_frontend_error(
            "main\nPANIC v" ORVANE_VERSION " thread=main", std::string(300, 'k') + "\r\n", "m");
        ::testing::internal::GetCapturedStderr();

        auto content = logs.read(frontend_log_file);
        EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
        EXPECT_THAT(content,
            ::testing::HasSubstr(
                "[main | PANIC v" ORVANE_VERSION " thread=main] " + std::string(200, 'k') + ": m\n"));
    }

    TEST(PageLogs, DiagLinesAreCutAt2000Bytes)
    {
        ScratchLogs logs;
        logs.clock().set_wall(std::chrono::system_clock::time_point(7ms));
        log_diag(std::string(2000, 'a'));
        log_diag(std::string(2001, 'b'));
        log_diag("[library] x\r\ny\nz");
        auto stamp = "7 " + pid + " ";
        EXPECT_EQ(logs.read(geom_log_file),
            stamp + std::string(2000, 'a') + "\n" + stamp + std::string(2000, 'b') + "\n" + stamp + "[library] x | y | z\n");
    }

}
}
