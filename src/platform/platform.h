#pragma once

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/screen_grab.h"
#include "platform/single_instance.h"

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
    std::unique_ptr<SingleInstance> single_instance;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Notifications> notifications;
    std::unique_ptr<Opener> opener;
    std::unique_ptr<Process> process;
    // Null in platforms built without a screen (most tests).
    std::unique_ptr<ScreenGrab> screen_grab;
};

Platform make_linux_platform();

}
