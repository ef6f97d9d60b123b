#pragma once

// The sync engine's own page in a window of ours: the shell forwards its
// requests to the engine's private socket with the engine's key, which the
// page never sees, so no browser and no other program reaches the engine.
// The page gets no command bridge; a link away from the engine's page opens
// in the desktop's browser.

#include "shell/shell.h"
#include "shell/window_labels.h"
#include "sync/rest_client.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::sync {

inline constexpr std::string_view admin_label = shell::sync_admin_label;

// Where the forwarder sends the page's requests, from the engine that runs
// now (read at each request: a restarted engine has a new key).
std::optional<shell::EngineAddress> admin_address(const std::expected<SyncConn, std::string>& link);

// The window's definition: the engine's page, no bridge, navigation kept to
// the engine's page (others go to `open_url`).
shell::WindowDefinition admin_window_definition(
    bool english, std::function<std::expected<void, std::string>(std::string_view url)> open_url);

// Opens the window, or shows and raises it when it is open. Any thread but
// the main one (it waits for the main thread).
std::expected<void, std::string> open_admin_window(shell::Shell& shell, shell::WindowDefinition definition);

}
