#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace orvane::platform {

namespace {

    class LinuxEnvironment final : public Environment {
    public:
        std::optional<std::string> get(std::string_view name) const override
        {
            // getenv needs a terminated name; the environment is only read here,
            // never written, so concurrent readers are safe.
            std::string key(name);
            if (char const* value = std::getenv(key.c_str()))
                return std::string(value);
            return std::nullopt;
        }
    };

}

std::unique_ptr<Environment> make_linux_environment()
{
    return std::make_unique<LinuxEnvironment>();
}

const Environment& system_environment()
{
    // Never destroyed: detached threads may still use it while the process exits.
    static const auto& environment = *new LinuxEnvironment;
    return environment;
}

}
