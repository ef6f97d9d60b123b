#pragma once

// The back-end side of the pages' service calls, "plugin:<service>|<command>":
// each is decoded here and handed to the platform service behind it. Whether
// a page may make the call is checked before it gets here.

#include "app/self_update.h"
#include "config/app_config.h"
#include "config/capabilities.h"
#include "platform/dialogs.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "shell/invoke.h"

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::shell {
class HandedPaths;
class Shell;
}

namespace orvane::app {

struct ServiceTargets {
    platform::Dialogs* dialogs = nullptr;
    platform::Notifications* notifications = nullptr;
    platform::Opener* opener = nullptr;
    SelfUpdate* updater = nullptr; // "plugin:updater|…"; none: unknown command
    shell::Shell* shell = nullptr; // window and event calls; none in tests
    // Where a file dialog's choice is handed over; none: the choice is
    // answered without a token.
    shell::HandedPaths* handed = nullptr;
    // The one check of the paths a page names (library::admit_page_paths);
    // none: every such path is refused. Any thread.
    std::function<std::expected<void, std::string>(std::span<const std::string> paths,
        std::span<const std::string> tokens)>
        admit_paths;
    const config::PermissionTables* permissions = nullptr; // the opener's URL scope
    const config::ApplicationConfig* config = nullptr; // the app service's answers
    std::function<void(int exit_code)> request_exit;
    std::function<void()> request_restart;
    // Runs blocking work (D-Bus calls, starting handlers) off the main thread.
    std::function<void(std::function<void()>)> run_blocking;
};

// True for names of the form "plugin:<service>|<command>".
bool is_service_command(std::string_view command);

// Answers one service call through `responder`, at once or later. Unknown
// services and commands are rejected with "unknown command <name>"; services
// that are registered but not built yet with "not available yet: <name>".
// Argument errors reject with "invalid args for command <name>: <reason>".
// Main thread (dialogs are shown from it).
void route_service_command(
    const ServiceTargets& targets, const shell::InvokeRequest& request, shell::InvokeResponder responder);

}
