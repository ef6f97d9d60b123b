#include "platform/process.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

    class LinuxProcess final : public Process {
    public:
        std::string replace_with(
            const std::filesystem::path& executable, const std::vector<std::string>& args) override
        {
            std::vector<char*> argv;
            argv.reserve(args.size() + 1);
            for (const auto& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(executable.c_str(), argv.data());
            int error = errno;
            return os_step_text("exec " + executable.native(), error);
        }
    };

}

std::unique_ptr<Process> make_linux_process()
{
    return std::make_unique<LinuxProcess>();
}

std::uint32_t current_process_id() { return std::uint32_t(::getpid()); }

bool process_alive(std::uint32_t pid)
{
    if (pid == current_process_id())
        return true;
    if (pid == 0 || pid > std::uint32_t(INT32_MAX))
        return false;
    // Signal 0 only asks whether the process could be signalled.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}
