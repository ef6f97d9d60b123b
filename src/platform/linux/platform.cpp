#include "platform/platform.h"

namespace orvane::platform {

Platform make_linux_platform()
{
    Platform platform;
    platform.environment = make_linux_environment();
    platform.clock = make_linux_clock();
    platform.folders = make_linux_folders(*platform.environment, std::string(application_identifier));
    return platform;
}

}
