#include "sync/admin_window.h"

namespace orvane::sync {

std::optional<shell::EngineAddress> admin_address(const std::expected<SyncConn, std::string>& link)
{
    if (!link || link->socket.empty() || link->api_key.empty())
        return std::nullopt;
    return shell::EngineAddress { .socket_path = link->socket.string(), .api_key = link->api_key };
}

shell::WindowDefinition admin_window_definition(
    bool english, std::function<std::expected<void, std::string>(std::string_view url)> open_url)
{
    shell::WindowDefinition definition;
    definition.label = std::string(admin_label);
    definition.url = std::string(shell::engine_page_origin) + "/";
    definition.title = english ? "Sync engine - Orvane" : "同期エンジン - Orvane";
    definition.size = { 1100, 800 };
    definition.min_size = shell::Size { 640, 480 };
    definition.center = true;
    definition.bridge = false;
    definition.drag_drop = false;
    definition.allow_navigation = [open_url = std::move(open_url)](std::string_view url) {
        auto const own = std::string(shell::engine_page_origin) + "/";
        if (url.starts_with(own) || url == "about:blank")
            return true;
        if (open_url && (url.starts_with("https://") || url.starts_with("http://")))
            (void)open_url(url);
        return false;
    };
    return definition;
}

std::expected<void, std::string> open_admin_window(shell::Shell& shell, shell::WindowDefinition definition)
{
    auto done = shell.call_on_main([&shell, definition]() -> std::expected<void, std::string> {
        if (!shell.has_window(admin_label))
            return shell.create_window(definition);
        if (auto shown = shell.show_window(admin_label); !shown)
            return shown;
        return shell.focus_window(admin_label);
    });
    return done ? *done : std::unexpected(std::string("the main thread did not answer"));
}

}
