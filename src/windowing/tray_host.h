#pragma once

// The tray icon of the running application: made by the "tray" start-up
// step, rebuilt whenever the settings it shows change, removed at exit.

#include "commands/state_registry.h"
#include "platform/folders.h"
#include "platform/start_entries.h"
#include "platform/tray.h"
#include "shell/shell.h"
#include "windowing/tray.h"
#include "windowing/tray_actions.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orvane::windowing {

// What the menu's items do that other parts own. Main thread.
struct TrayMenuActions {
    std::function<void()> quit;
    std::function<void()> restart;
};

// Null members are for tests that drive the host without the real program:
// no area makes no icon, no shell posts nothing and shows nothing.
struct TrayHostInputs {
    platform::NotificationArea* area = nullptr;
    const platform::Folders* folders = nullptr;
    const platform::StartEntries* start_entries = nullptr;
    shell::Shell* shell = nullptr;
    // Where the settings are found; null: the defaults.
    const commands::StateRegistry* states = nullptr;
    // 16×16 RGBA.
    std::span<const std::uint8_t> default_window_icon;
    TrayMenuActions actions;
    // What the other items reach; empty hooks are owners not built yet.
    TrayOwners owners;
    // The user's notice of a failed toggle write; unset: none.
    std::function<void(std::string_view title, std::string_view body)> notify;
};

// The menu's inputs: the settings' toggles and language, and whether the
// session starts the application.
TraySnapshot tray_snapshot(const commands::StateRegistry* states, const platform::StartEntries* start_entries);

class TrayHost {
public:
    explicit TrayHost(TrayHostInputs inputs);

    // Makes the icon with its menu. Main thread.
    std::expected<void, std::string> create();
    // A tray made elsewhere (tests).
    void adopt(std::unique_ptr<platform::Tray> tray);
    // Rebuilds the menu, icon and tooltip from the current settings, language
    // and recorder state. Main thread. Without a tray it writes the "refresh
    // skipped" line and does nothing.
    void refresh();
    // Schedules `refresh` on the main loop; any thread, returns at once.
    // Queued even from the main thread: a toggle's own menu item may be the
    // caller, and its menu must not be replaced under it.
    void refresh_later();
    // Takes the icon away. Main thread.
    void remove();

private:
    void on_menu(std::string_view id);
    TrayActionContext action_context();

    TrayHostInputs m_inputs;
    std::unique_ptr<platform::Tray> m_tray;
};

}
