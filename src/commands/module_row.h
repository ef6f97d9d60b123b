#pragma once

// One row of the application's list of modules: the module's name, the
// "== N" section of the command table whose bodies it fills, and how it fills
// its seams from what the application offers every row. Each subsystem's
// module.cpp gives its own row; the application lists them in their fill
// order and adds, where a row's seams reach subsystems above that module,
// its own part of the row.

#include "base/threads.h"
#include "commands/events.h"
#include "commands/layer_commands.h"
#include "commands/module.h"
#include "commands/state_registry.h"
#include "platform/credential_store.h"
#include "platform/platform.h"
#include "shell/shell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace orvane::settings {
// The table of the settings' live-effect slots is the settings' own; rows
// only hand it on to their modules, which include it.
class SettingsEffects;
}

namespace orvane::commands {

// What the application offers the rows beyond events to every page.
class ModuleEvents : public EventSink {
public:
    // A desktop notification, handed to the server on a thread of its own so
    // the caller is not held by a slow server; any thread.
    virtual void show_notification(std::string_view title, std::string_view body) = 0;
};

// What every row is handed. Lives while the rows fill; what it refers to
// outlives the bodies the modules fill.
struct ModuleContext {
    platform::Platform& platform;
    shell::Shell& shell;
    StateRegistry& states;
    ModuleEvents& events;
    const settings::SettingsEffects& effects;
    // The command layer's own services (its row only).
    LayerServices layer;
    // 16 x 16 RGBA, shown by every window that sets no icon of its own.
    std::span<const std::uint8_t> default_window_icon;
    // The start-up sequence's background jobs, stopped and waited for on the
    // exit event before the states go; set by the application's own row, for
    // the rows after it. Null where no start-up runs (a test's application),
    // and the rows that need them then fill nothing.
    base::TaskGroup* jobs = nullptr;
};

struct ModuleRow {
    std::string_view name;
    // The "== N" section of the command table whose bodies the module fills.
    int owner;
    std::function<void(ModuleFill&, ModuleContext&)> fill;
};

// The desktop's secret store, asked on workers only; a command worker that
// asks it leaves the pool first, so a keyring that keeps the call holds none
// of the workers the other commands wait for.
std::unique_ptr<platform::CredentialStore> credential_store(ModuleContext& context);

// The command layer's row (owner 5).
ModuleRow module_row();

}
