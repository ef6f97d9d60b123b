#include "platform/relauncher.h"

#include "platform/os_error.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvane::platform {

namespace {

    class SpawningRelauncher final : public Relauncher {
    public:
        std::expected<void, std::string> spawn(const std::filesystem::path& executable, pid_t pid) override;
    };

}

std::unique_ptr<Relauncher> make_linux_relauncher() { return std::make_unique<SpawningRelauncher>(); }

std::expected<void, std::string> SpawningRelauncher::spawn(const std::filesystem::path& executable, pid_t pid)
{
    std::string program = executable.string();
    std::string switch_text(relaunch_switch);
    std::string pid_text = std::to_string(pid);
    char* argv[] = { program.data(), switch_text.data(), pid_text.data(), nullptr };

    posix_spawnattr_t attributes;
    if (int error = ::posix_spawnattr_init(&attributes); error)
        return std::unexpected(os_message(error));
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    int error = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error)
        return std::unexpected(os_message(error));
    return {};
}

std::optional<pid_t> relaunch_target(int argc, char** argv)
{
    if (argc != 3 || std::string_view(argv[1]) != relaunch_switch)
        return std::nullopt;
    std::string_view text(argv[2]);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 1)
        return std::nullopt;
    return pid;
}

bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH)
        return true;
    if (pidfd >= 0) {
        // Readable once the process has ended (a zombie counts as ended).
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry { pidfd, POLLIN, 0 };
            int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            ::close(pidfd);
            return ready > 0;
        }
    }
    std::string proc = "/proc/" + std::to_string(pid);
    while (::access(proc.c_str(), F_OK) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string run_relauncher(pid_t pid)
{
    // After the limit the start goes ahead anyway; the old instance, if it
    // still runs, then receives the new start as a second start.
    (void)wait_for_process_end(pid, relaunch_wait_limit);
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "[restart] relauncher: current_exe failed: " + os_message(errno);
    }
    path[length] = '\0';
    char* argv[] = { path, nullptr };
    ::execv(path, argv);
    return "[restart] relauncher: exec failed: " + os_message(errno);
}

}
