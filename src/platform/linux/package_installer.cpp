#include "platform/package_installer.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace orvane::platform {

namespace {

    // Runs `args` (no shell) and waits; its output goes to `output` when given.
    std::expected<int, std::string> run_and_wait(const std::vector<std::string>& args, std::string* output = nullptr)
    {
        int pipe_fds[2] = { -1, -1 };
        if (output && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
            return std::unexpected(std::string("cannot start ") + args.front());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (output) {
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (output)
            ::close(pipe_fds[1]);
        if (spawned != 0) {
            if (output)
                ::close(pipe_fds[0]);
            return std::unexpected(fmt::format("cannot start {}", args.front()));
        }
        if (output) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
                output->append(buffer, std::size_t(n));
            ::close(pipe_fds[0]);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    class LinuxPackageInstaller final : public PackageInstaller {
    public:
        explicit LinuxPackageInstaller(std::string package_name)
            : m_package(std::move(package_name))
        {
        }

        std::expected<void, std::string> install(const std::filesystem::path& package) override
        {
            if (auto owned = runs_from_installed_package(); !owned)
                return std::unexpected(owned.error());
            // An absolute path: apt-get takes a file only when the argument names one.
            auto file = std::filesystem::absolute(package).string();
            auto code = run_and_wait({ "pkexec", "apt-get", "install", "-y", "--", file });
            if (!code)
                return std::unexpected(code.error());
            if (*code == 126 || *code == 127)
                return std::unexpected(std::string("the installation was not authorised"));
            if (*code != 0)
                return std::unexpected(fmt::format("the package tool stopped with code {}", *code));
            return {};
        }

    private:
        std::expected<void, std::string> runs_from_installed_package() const
        {
            std::error_code error;
            auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
            std::string owners;
            auto code = error ? std::expected<int, std::string>(1)
                              : run_and_wait({ "dpkg-query", "-S", executable.string() }, &owners);
            // dpkg-query answers "package: /path".
            if (!code || *code != 0 || !owners.starts_with(m_package + ":"))
                return std::unexpected(fmt::format(
                    "this copy of Orvane was not installed from its package ({}), so it cannot update itself; "
                    "install the new version from the website",
                    executable.string()));
            return {};
        }

        std::string m_package;
    };

}

std::unique_ptr<PackageInstaller> make_linux_package_installer(std::string package_name)
{
    return std::make_unique<LinuxPackageInstaller>(std::move(package_name));
}

}
