#include "needs.h"
#include "paths.h"
#include "platform/fakes.h"
#include "platform/relauncher.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // Processes running `executable` with no arguments after the program path.
    std::vector<pid_t> plain_starts_of(const fs::path& executable)
    {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            pid_t pid = std::atoi(entry.path().filename().c_str());
            if (pid <= 0)
                continue;
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) != executable)
                continue;
            std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
            std::string args((std::istreambuf_iterator<char>(cmdline)), {});
            if (args == executable.string() + '\0')
                found.push_back(pid);
        }
        return found;
    }

    // `error_file`, when given, receives the program's standard error.
    pid_t spawn(std::vector<std::string> args, const fs::path& error_file = {})
    {
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!error_file.empty())
            posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // HOME and the XDG folders of started programs point into a scratch
    // folder while it lives.
    class ScratchHome {
    public:
        ScratchHome()
        {
            for (const char* sub : { "home", "data", "config", "run", "tmp" })
                fs::create_directories(m_root.path() / sub);
            fs::permissions(m_root.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
            for (auto [name, sub] : { std::pair { "HOME", "home" }, { "XDG_DATA_HOME", "data" },
                     { "XDG_CONFIG_HOME", "config" }, { "XDG_RUNTIME_DIR", "run" }, { "TMPDIR", "tmp" } }) {
                const char* old = std::getenv(name);
                m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
                ::setenv(name, (m_root.path() / sub).c_str(), 1);
            }
        }
        ~ScratchHome()
        {
            for (auto& [name, value] : m_saved) {
                if (value)
                    ::setenv(name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv(name.c_str());
            }
        }
        const fs::path& root() const { return m_root.path(); }

    private:
        testing::ScratchFolder m_root;
        std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    };

    std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit)
    {
        for (auto deadline = std::chrono::steady_clock::now() + limit;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
    }

    bool wait_for(const std::function<bool()>& test, std::chrono::milliseconds limit)
    {
        for (auto deadline = std::chrono::steady_clock::now() + limit; !test();) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // A clean quit removes the run marker; a killed run leaves it for the
    // next start to find.
    TEST(RunMarkerProcess, CleanQuitRemovesItAndKillLeavesIt)
    {
        ASSERT_TRUE(testing::display_available());
        ScratchHome home;
        std::string program = (fs::path(orvane::testing::binary_dir()) / "orvane").string();
        fs::path marker = home.root() / "config" / "com.quenlow.orvane" / "run-marker";

        fs::path first_errors = home.root() / "first-stderr.txt";
        pid_t first = spawn({ program }, first_errors);
        ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }, 20s));
        // The first run writes its settings; from the build tree it leaves the
        // start entries alone (the index opens after the step that writes them).
        EXPECT_TRUE(wait_for([&] { return fs::exists(home.root() / "data" / "com.quenlow.orvane" / "settings.json"); }, 10s));
        EXPECT_TRUE(wait_for(
            [&] {
                std::ifstream errors(first_errors);
                std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
                return text.find("[index] ") != std::string::npos;
            },
            10s));
        EXPECT_FALSE(fs::exists(home.root() / "config" / "autostart" / "Orvane.desktop"));
        EXPECT_FALSE(fs::exists(home.root() / "config" / "systemd" / "user" / "orvane-autostart.service"));
        pid_t quitting = spawn({ program, "--quit" });
        EXPECT_EQ(wait_exit(quitting, 10s), 0);
        EXPECT_EQ(wait_exit(first, 15s), 0);
        EXPECT_FALSE(fs::exists(marker));
        // The quit comes while the start's helper windows are still warmed
        // up: their waits end at the exit's stop, so none outlives it.
        std::ifstream errors(first_errors);
        std::string error_text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        EXPECT_EQ(error_text.find("a background job is still running"), std::string::npos) << error_text;

        pid_t killed = spawn({ program });
        ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }, 20s));
        ::kill(killed, SIGKILL);
        wait_exit(killed, 5s);
        EXPECT_TRUE(fs::exists(marker));

        // "--quit" with no instance running ends at once and leaves the marker alone.
        pid_t alone = spawn({ program, "--quit" });
        EXPECT_EQ(wait_exit(alone, 10s), 0);
        EXPECT_TRUE(fs::exists(marker));
    }

    TEST(Relauncher, ArgumentVectorOnly)
    {
        std::string program = "orvane", flag(relaunch_switch), pid = "1234", bad = "12x";
        char* good[] = { program.data(), flag.data(), pid.data() };
        char* wrong[] = { program.data(), flag.data(), bad.data() };
        EXPECT_EQ(relaunch_target(3, good), 1234);
        EXPECT_EQ(relaunch_target(3, wrong), std::nullopt);
        EXPECT_EQ(relaunch_target(2, good), std::nullopt);
    }

    TEST(Relauncher, WaitsForTheProcessEnd)
    {
        pid_t sleeper = spawn({ "/bin/sleep", "0.3" });
        EXPECT_FALSE(wait_for_process_end(sleeper, 50ms));
        int status = 0;
        ::waitpid(sleeper, &status, 0);
        EXPECT_TRUE(wait_for_process_end(sleeper, 1s));
    }

    // A restart from a folder whose name holds a quote and a blank: the new
    // start comes only after the old process is gone, with no arguments.
    TEST(Relauncher, RestartFromAQuotedFolderStartsAfterTheOldProcess)
    {
        ASSERT_TRUE(testing::display_available());
        testing::ScratchFolder root;
        fs::path folder = root.path() / "it's a \"dir\"";
        fs::create_directories(folder);
        fs::path executable = folder / "orvane";
        fs::copy_file(fs::path(orvane::testing::binary_dir()) / "orvane", executable);
        for (const char* sub : { "home", "data", "config", "run", "tmp" })
            fs::create_directories(root.path() / sub);
        fs::permissions(root.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The new start inherits this environment: give it a home of its own.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (auto [name, sub] : { std::pair { "HOME", "home" }, { "XDG_DATA_HOME", "data" },
                 { "XDG_CONFIG_HOME", "config" }, { "XDG_RUNTIME_DIR", "run" }, { "TMPDIR", "tmp" } }) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, (root.path() / sub).c_str(), 1);
        }

        pid_t old_process = spawn({ "/bin/sleep", "1" });
        ASSERT_TRUE(make_linux_relauncher()->spawn(executable, old_process));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(plain_starts_of(executable).empty()) << "started before the old process ended";
        int status = 0;
        ::waitpid(old_process, &status, 0);

        std::vector<pid_t> started;
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             started.empty() && std::chrono::steady_clock::now() < deadline;)
        {
            std::this_thread::sleep_for(100ms);
            started = plain_starts_of(executable);
        }
        ASSERT_EQ(started.size(), 1u);
        ::kill(started[0], SIGKILL);
        for (auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

}
}
