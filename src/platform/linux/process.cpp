#include "platform/process.h"

#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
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

}
