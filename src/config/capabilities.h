#pragma once

// Which service commands ("plugin:" + service + "|" + command) a page may call,
// resolved from the two capability documents built into the program, and the
// opener's URL scope. The system's own commands are not in these tables.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::config {

// Where the calling page was loaded from, as the shell classifies it.
enum class PageOrigin {
    none, // unknown: treated like a remote page
    application, // the system's own pages, served from the asset table
    remote, // any other page loaded into one of our windows
};

struct CommandGrant {
    PageOrigin origin { PageOrigin::application };
    std::vector<std::string> window_patterns;

    bool operator==(const CommandGrant&) const = default;
};

struct PermissionTables {
    // Full command name ("plugin:window|is_maximized") to the grants naming it.
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    // Full command name to the grants that forbid it; no capability denies anything.
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    // The opener's allowed URL patterns.
    std::vector<std::string> opener_url_patterns;
};

// A named set of grants of one service, as a permission identifier selects it.
struct PermissionSet {
    std::string identifier; // "core:window:default", "process:allow-restart"
    std::string service; // the service name commands are sent under ("window")
    std::vector<std::string> commands;
    std::vector<std::string> url_patterns;
};

struct CapabilityDocument {
    std::string_view file_name;
    std::string_view text; // the exact bytes of config/capabilities/<file_name>
};

// The embedded documents, in the order they are resolved. Never fails.
std::span<const CapabilityDocument> capability_documents();

// Every service's permission sets, including those no capability selects.
// Built once on first use; safe from any thread.
std::span<const PermissionSet> permission_sets();

// Resolves capability documents for the given platform ("linux", "windows",
// "macOS"). Fails with a text naming the document and the fault on malformed
// JSON, a missing key or an unknown permission identifier.
std::expected<PermissionTables, std::string> resolve_permissions(
    std::span<const std::string_view> documents, std::string_view platform);

// The tables of the embedded documents for this platform. Fails only when the
// embedded documents do not resolve, which a test rules out.
std::expected<PermissionTables, std::string> resolve_embedded_permissions();

// "*" matches any run of characters, every other character itself; the whole
// text must match.
bool matches_pattern(std::string_view pattern, std::string_view text);

// The check the shell runs before a service command: the call may run when a
// grant of the command covers the window label and the page is one of ours.
// Otherwise the error text is "Command <name> not allowed by ACL".
std::expected<void, std::string> check_service_command(const PermissionTables& tables,
    std::string_view command, std::string_view window_label, PageOrigin origin);

// The opener's scope: a URL may be opened when one allowed pattern matches it
// whole; otherwise the error text is "Not allowed to open url <url>".
std::expected<void, std::string> check_opener_url(const PermissionTables& tables, std::string_view url);

// Whether a window may call one of the system's own commands. Every window may
// call every one of them, except the answers of the quit handshake, which only
// the main window's page gives.
bool accepts_system_command(std::string_view command, std::string_view window_label);

// Whether the page shown in a window gets the command bridge at all. The print
// window shows HTML that the back end assembles from user content, the sync
// engine's window the engine's own page; neither calls anything, and neither
// must be able to.
bool window_gets_bridge(std::string_view window_label);

}
