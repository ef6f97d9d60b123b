#pragma once

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/folders.h"

#include <memory>
#include <string_view>

namespace orvane::platform {

// Names the per-user data folders.
inline constexpr std::string_view application_identifier = "com.quenlow.orvane";

// One instance of every OS service, made once at start and handed down. Tests
// build one from fakes. Members that depend on others are declared after them,
// so they are destroyed first.
struct Platform {
    std::unique_ptr<Environment> environment;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Folders> folders;
};

Platform make_linux_platform();

}
