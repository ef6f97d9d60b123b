#include "app/log_support.h"
#include "base/panic.h"
#include "base/threads.h"

#include "fixtures/vault_source/secret_vault.cpp"

#include <chrono>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace orvane::base {
namespace {

    using namespace std::chrono_literals;
    using orvane::testing::ScratchLogs;
    using ::testing::HasSubstr;
    using ::testing::Not;

    // "<stamp> PANIC v<version> thread=<t> at <location>: <message>" and at least one
    // backtrace frame line.
    std::regex panic_entry(std::string_view thread, std::string_view location, std::string_view message)
    {
        auto escape = [](std::string_view text) {
            return std::regex_replace(std::string(text), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        };
        return std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} pid=\d+ PANIC v)" + escape(ORVANE_VERSION)
            + " thread=" + escape(thread) + " at " + std::string(location) + ": " + escape(message)
            + R"(\n(  +\d+: [^\n]+\n)+)");
    }

    // Runs `thrower` on a thread named `thread_name` (empty: unnamed) and logs the
    // exception in the catch block as thread runners do.
    void panic_on_thread(std::string thread_name, void (*thrower)())
    {
        std::thread([&] {
            if (!thread_name.empty())
                name_current_thread(thread_name);
            try {
                thrower();
            } catch (...) {
                log_caught_panic();
            }
        }).join();
    }

    constexpr int throw_line = __LINE__ + 3;
    [[gnu::noinline]] void throw_runtime_error()
    {
        throw std::runtime_error("disk on fire");
    }

    TEST(Panic, EntryNamesThreadThrowSiteAndMessage)
    {
        struct Case {
            const char* thread;
            void (*thrower)();
            const char* expected_thread;
            std::string location;
            const char* message;
        };
        const std::string here = R"(tests/base/panic_test\.cpp:)";
        const Case cases[] = {
            { "ov-display-watch", throw_runtime_error, "ov-display-watch",
                here + std::to_string(throw_line) + R"(:\d+)", "disk on fire" },
            { "", [] { throw 42; }, "<unnamed>", here + R"(\d+:\d+)", "<non-string payload>" },
            { "ov-a", [] { throw std::string("composed text"); }, "ov-a", here + R"(\d+:\d+)",
                "composed text" },
            { "ov-b", [] { panic("exact place"); }, "ov-b", here + std::to_string(__LINE__) + R"(:\d+)",
                "exact place" },
        };
        for (auto& c : cases) {
            ScratchLogs logs;
            ::testing::internal::CaptureStderr();
            panic_on_thread(c.thread, c.thrower);
            auto report = ::testing::internal::GetCapturedStderr();
            auto content = logs.read(panic_log_file);
            EXPECT_TRUE(std::regex_match(content, panic_entry(c.expected_thread, c.location, c.message)))
                << content;
            EXPECT_THAT(report, HasSubstr(fmt::format("thread '{}' panicked at ", c.expected_thread)));
            EXPECT_THAT(report, HasSubstr(c.message));
        }
    }

    TEST(Panic, BacktraceShowsTheThrowingFunctionAfterUnwinding)
    {
        ScratchLogs logs;
        ::testing::internal::CaptureStderr();
        panic_on_thread("ov-x", throw_runtime_error);
        ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(logs.read(panic_log_file),
            HasSubstr(fmt::format("throw_runtime_error() at tests/base/panic_test.cpp:{}:", throw_line)));
    }

    TEST(Panic, MainThreadIsNamedMain)
    {
        ScratchLogs logs;
        try {
            throw std::runtime_error("on main");
        } catch (...) {
            ::testing::internal::CaptureStderr();
            log_caught_panic();
            ::testing::internal::GetCapturedStderr();
        }
        EXPECT_THAT(logs.read(panic_log_file),
            HasSubstr(" PANIC v" ORVANE_VERSION " thread=main at tests/base/panic_test.cpp:"));
    }

    void parse_strictly(const std::string& text)
    {
        throw std::invalid_argument("cannot parse " + text);
    }

    TEST(Panic, VaultFailuresAreHidden)
    {
        struct Case {
            const char* name;
            void (*thrower)();
        };
        const Case cases[] = {
            { "exception thrown in the vault", [] { testing::vault_fixture::reject_pin("123456"); } },
            { "panic raised in the vault", [] { testing::vault_fixture::panic_with_key("123456"); } },
            { "thrown below the vault",
                [] { testing::vault_fixture::unlock_with("123456", parse_strictly); } },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            ScratchLogs logs;
            ::testing::internal::CaptureStderr();
            panic_on_thread("ov-vault", c.thrower);
            auto report = ::testing::internal::GetCapturedStderr();
            auto content = logs.read(panic_log_file);
            EXPECT_THAT(content, HasSubstr(": <hidden: vault>\n"));
            EXPECT_THAT(content, HasSubstr("secret_vault.cpp:"));
            EXPECT_THAT(content + report, Not(HasSubstr("123456")));
        }
    }

    TEST(Panic, SpawnedJobFailureEndsOnlyItsThread)
    {
        ScratchLogs logs;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(spawn_named("ov-selfcheck", [] { throw std::runtime_error("report failed"); }));
        std::string content;
        for (int i = 0; i < 500 && content.find("report failed") == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
            content = logs.read(panic_log_file);
        }
        std::this_thread::sleep_for(50ms); // let the report on stderr finish
        ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(content,
            HasSubstr(" PANIC v" ORVANE_VERSION " thread=ov-selfcheck at tests/base/panic_test.cpp:"));
    }

    // The default terminate handler aborts; this one checks the panic entry is
    // already there when it runs, then exits with a code the test expects.
    std::filesystem::path g_death_log;
    [[noreturn]] void checking_terminate_handler()
    {
        std::ifstream file(g_death_log);
        std::string content((std::istreambuf_iterator<char>(file)), {});
        std::fputs(content.find("PANIC v" ORVANE_VERSION " thread=ov-escaper") != std::string::npos
                ? "entry written first\n"
                : "no entry\n",
            stderr);
        ::_exit(3);
    }

    constexpr int escape_line = __LINE__ + 3;
    [[gnu::noinline]] void escape()
    {
        throw std::runtime_error("escaped the thread");
    }

    TEST(PanicDeathTest, UncaughtExceptionWritesTheEntryBeforeThePreviousHandler)
    {
        ScratchLogs logs;
        g_death_log = logs.path(panic_log_file);
        EXPECT_EXIT(
            {
                std::set_terminate(checking_terminate_handler);
                install_panic_hook();
                std::thread([] {
                    name_current_thread("ov-escaper");
                    escape();
                }).join();
            },
            ::testing::ExitedWithCode(3), "entry written first");
        auto content = logs.read(panic_log_file);
        EXPECT_TRUE(std::regex_match(content,
            panic_entry("ov-escaper",
                R"(tests/base/panic_test\.cpp:)" + std::to_string(escape_line) + R"(:\d+)",
                "escaped the thread")))
            << content;
    }

    TEST(PanicDeathTest, UncaughtVaultFailureKeepsTheMessageOffStderr)
    {
        ScratchLogs logs;
        EXPECT_DEATH(
            {
                install_panic_hook();
                std::thread([] { testing::vault_fixture::reject_pin("123456"); }).join();
            },
            "^terminate called after a failure: <hidden: vault>\n$");
        EXPECT_THAT(logs.read(panic_log_file), HasSubstr(" PANIC v" ORVANE_VERSION " thread=<unnamed> at "));
        EXPECT_THAT(logs.read(panic_log_file), HasSubstr(": <hidden: vault>\n"));
    }

}
}
