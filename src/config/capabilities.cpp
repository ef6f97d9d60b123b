#include "config/capabilities.h"

#include "shell/window_labels.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace orvane::config {

namespace {

#include "config/capability_documents.inc"

    constexpr std::array embedded_documents {
        CapabilityDocument {
            "default.json", std::string_view(capability_default_json, sizeof capability_default_json - 1) },
        CapabilityDocument {
            "desktop.json", std::string_view(capability_desktop_json, sizeof capability_desktop_json - 1) },
    };

    // One service of the shell: its commands and the members of its default set.
    struct ServiceDefinition {
        std::string_view name;
        bool core; // core services carry "core:" in identifiers, not in command names
        std::vector<std::string_view> default_commands;
        // Commands beyond the default set, reachable only through "allow-" sets.
        std::vector<std::string_view> other_commands;
        std::vector<std::string_view> default_urls;
    };

    const std::vector<ServiceDefinition>& service_definitions()
    {
        static const std::vector<ServiceDefinition> services {
            { "app", true,
                { "version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
                    "remove_listener", "supports_multiple_windows" },
                { "app_show", "app_hide", "set_app_theme", "default_window_icon" }, {} },
            { "event", true, { "listen", "unlisten", "emit", "emit_to" }, {}, {} },
            { "image", true, { "new", "from_bytes", "from_path", "rgba", "size" }, {}, {} },
            { "menu", true,
                { "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
                    "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
                    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon" },
                {}, {} },
            { "path", true,
                { "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                    "is_absolute" },
                {}, {} },
            { "resources", true, { "close" }, {}, {} },
            { "tray", true,
                { "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                    "set_show_menu_on_left_click" },
                {}, {} },
            { "webview", true,
                { "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools" },
                { "create_webview", "create_webview_window", "webview_close", "set_webview_size",
                    "set_webview_position", "set_webview_focus", "set_webview_zoom", "webview_hide",
                    "webview_show", "print", "reparent" },
                {} },
            { "window", true,
                { "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
                    "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
                    "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
                    "monitor_from_point", "available_monitors", "cursor_position", "theme",
                    "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize" },
                { "create", "center", "request_user_attention", "set_enabled", "set_resizable",
                    "set_maximizable", "set_minimizable", "set_closable", "set_title", "maximize",
                    "unmaximize", "minimize", "unminimize", "show", "hide", "close", "destroy",
                    "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
                    "set_always_on_bottom", "set_content_protected", "set_size", "set_min_size",
                    "set_max_size", "set_position", "set_fullscreen", "set_focus", "set_icon",
                    "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon",
                    "set_cursor_position", "set_ignore_cursor_events", "start_dragging",
                    "start_resize_dragging", "set_progress_bar", "set_visible_on_all_workspaces",
                    "set_title_bar_style", "set_theme", "toggle_maximize" },
                {} },
            { "opener", false, { "open_url", "reveal_item_in_dir" }, { "open_path" },
                { "mailto:*", "tel:*", "http://*", "https://*" } },
            { "dialog", false, { "message", "save", "open" }, {}, {} },
            { "drag", false, { "start_drag" }, {}, {} },
            { "autostart", false, { "enable", "disable", "is_enabled" }, {}, {} },
            { "notification", false,
                { "is_permission_granted", "request_permission", "notify", "register_action_types",
                    "register_listener", "cancel", "get_pending", "remove_active", "get_active",
                    "check_permissions", "show", "batch", "list_channels", "delete_channel", "create_channel",
                    "permission_state" },
                {}, {} },
            { "updater", false, { "check", "download", "install", "download_and_install" }, {}, {} },
            { "process", false, {}, { "exit", "restart" }, {} },
            { "global-shortcut", false, {},
                { "register", "register_all", "unregister", "unregister_all", "is_registered" }, {} },
        };
        return services;
    }

    std::string identifier_prefix(const ServiceDefinition& service)
    {
        return (service.core ? "core:" : "") + std::string(service.name) + ":";
    }

    std::string dashed(std::string_view command)
    {
        std::string text(command);
        std::ranges::replace(text, '_', '-');
        return text;
    }

    std::vector<PermissionSet> build_permission_sets()
    {
        std::vector<PermissionSet> sets;
        for (const ServiceDefinition& service : service_definitions()) {
            std::string prefix = identifier_prefix(service);
            sets.push_back({ prefix + "default", std::string(service.name),
                { service.default_commands.begin(), service.default_commands.end() },
                { service.default_urls.begin(), service.default_urls.end() } });
            auto add_allow = [&](std::string_view command) {
                sets.push_back({ prefix + "allow-" + dashed(command), std::string(service.name),
                    { std::string(command) }, {} });
            };
            std::ranges::for_each(service.default_commands, add_allow);
            std::ranges::for_each(service.other_commands, add_allow);
        }
        // The two dialog questions are message boxes with other buttons.
        sets.push_back({ "dialog:allow-confirm", "dialog", { "message" }, {} });
        sets.push_back({ "dialog:allow-ask", "dialog", { "message" }, {} });
        return sets;
    }

    const PermissionSet* find_set(std::string_view identifier)
    {
        for (const PermissionSet& set : permission_sets()) {
            if (set.identifier == identifier)
                return &set;
        }
        return nullptr;
    }

    std::expected<std::vector<const PermissionSet*>, std::string> expand(std::string_view identifier)
    {
        if (identifier == "core:default") {
            std::vector<const PermissionSet*> sets;
            for (const ServiceDefinition& service : service_definitions()) {
                if (service.core)
                    sets.push_back(find_set(identifier_prefix(service) + "default"));
            }
            return sets;
        }
        if (const PermissionSet* set = find_set(identifier))
            return std::vector { set };
        return std::unexpected("unknown permission \"" + std::string(identifier) + "\"");
    }

    std::expected<std::vector<std::string>, std::string> string_list(
        const nlohmann::json& doc, const char* key, bool required)
    {
        auto it = doc.find(key);
        if (it == doc.end()) {
            if (required)
                return std::unexpected(std::string("missing \"") + key + "\"");
            return std::vector<std::string> {};
        }
        if (!it->is_array())
            return std::unexpected(std::string("\"") + key + "\" is not a list");
        std::vector<std::string> values;
        for (const nlohmann::json& item : *it) {
            if (!item.is_string())
                return std::unexpected(std::string("\"") + key + "\" holds a value that is not text");
            values.push_back(item.get<std::string>());
        }
        return values;
    }

    std::expected<void, std::string> resolve_document(
        std::string_view text, std::string_view platform, PermissionTables& tables)
    {
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object())
            return std::unexpected("not a JSON object");
        auto identifier = doc.find("identifier");
        if (identifier == doc.end() || !identifier->is_string())
            return std::unexpected("missing \"identifier\"");

        auto platforms = string_list(doc, "platforms", false);
        if (!platforms)
            return std::unexpected(platforms.error());
        if (doc.contains("platforms") && std::ranges::find(*platforms, platform) == platforms->end())
            return {};

        auto windows = string_list(doc, "windows", true);
        if (!windows)
            return std::unexpected(windows.error());
        auto permissions = string_list(doc, "permissions", true);
        if (!permissions)
            return std::unexpected(permissions.error());

        for (const std::string& permission : *permissions) {
            auto sets = expand(permission);
            if (!sets)
                return std::unexpected(sets.error());
            for (const PermissionSet* set : *sets) {
                for (const std::string& command : set->commands)
                    tables.allowed["plugin:" + set->service + "|" + command].push_back(
                        { PageOrigin::application, *windows });
                if (set->service == "opener") {
                    for (const std::string& url : set->url_patterns) {
                        if (std::ranges::find(tables.opener_url_patterns, url)
                            == tables.opener_url_patterns.end())
                            tables.opener_url_patterns.push_back(url);
                    }
                }
            }
        }
        return {};
    }

}

std::span<const CapabilityDocument> capability_documents()
{
    return embedded_documents;
}

std::span<const PermissionSet> permission_sets()
{
    static const std::vector<PermissionSet> sets = build_permission_sets();
    return sets;
}

std::expected<PermissionTables, std::string> resolve_permissions(
    std::span<const std::string_view> documents, std::string_view platform)
{
    PermissionTables tables;
    for (size_t i = 0; i < documents.size(); ++i) {
        auto resolved = resolve_document(documents[i], platform, tables);
        if (!resolved)
            return std::unexpected("capability document " + std::to_string(i + 1) + ": " + resolved.error());
    }
    return tables;
}

std::expected<PermissionTables, std::string> resolve_embedded_permissions()
{
    std::vector<std::string_view> texts;
    for (const CapabilityDocument& doc : embedded_documents)
        texts.push_back(doc.text);
    return resolve_permissions(texts, "linux");
}

bool matches_pattern(std::string_view pattern, std::string_view text)
{
    // Greedy wildcard match with backtracking to the last "*" only: linear in
    // practice and never recursive.
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::expected<void, std::string> check_service_command(const PermissionTables& tables,
    std::string_view command, std::string_view window_label, PageOrigin origin)
{
    auto refused = [&] { return std::unexpected("Command " + std::string(command) + " not allowed by ACL"); };
    auto grants = tables.allowed.find(command);
    if (grants == tables.allowed.end())
        return refused();
    auto covers = [&](const CommandGrant& grant) {
        return grant.origin == origin
            && std::ranges::any_of(grant.window_patterns,
                [&](const std::string& pattern) { return matches_pattern(pattern, window_label); });
    };
    if (!std::ranges::any_of(grants->second, covers))
        return refused();
    if (auto denials = tables.denied.find(command);
        denials != tables.denied.end() && std::ranges::any_of(denials->second, covers))
        return refused();
    return {};
}

std::expected<void, std::string> check_opener_url(const PermissionTables& tables, std::string_view url)
{
    for (const std::string& pattern : tables.opener_url_patterns) {
        if (matches_pattern(pattern, url))
            return {};
    }
    return std::unexpected("Not allowed to open url " + std::string(url));
}

bool accepts_system_command(std::string_view command, std::string_view window_label)
{
    if (command == "quit_request_answer" || command == "quit_after_confirm")
        return window_label == shell::main_window_label;
    return true;
}

bool window_gets_bridge(std::string_view window_label)
{
    return window_label != shell::docgen_print_label && window_label != shell::sync_admin_label;
}

}
