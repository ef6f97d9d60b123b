#pragma once

// The built-in application configuration: identity, pages, the main window's
// definition, security, installer inputs and the self-update endpoint and key.
// Fixed when the program is built; nothing writes it at run time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // after "-", empty when none
    std::string build; // after "+", empty when none

    bool operator==(const SemanticVersion&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]". Numbers are decimal without
// leading zeros. Fails with a text naming the input.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// A parsed absolute URL with a host ("http://localhost:1420/").
struct Url {
    std::string scheme; // lower case
    std::string host;
    std::uint16_t port = 0; // 0 when the URL names none
    std::string path; // "/" at least
};

// Parses an absolute http(s) URL. Fails with a text naming the input.
std::expected<Url, std::string> parse_url(std::string_view text);

struct Identity {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier; // reverse-domain; names the per-user data folders
};

struct Pages {
    std::string frontend_dist; // built pages, relative to the config folder
    std::string dev_url; // only a development build loads pages from here
};

enum class WindowTheme { none, light, dark }; // none: follow the desktop's setting

// One page window's definition. Sizes are logical pixels; the shell scales
// them by the display's scale factor. Options a GTK window has no counterpart
// for are not carried: preventOverflow, shadow (an undecorated X11 window has
// none), contentProtected (X11 cannot hide a window from capture),
// windowEffects, browserExtensionsEnabled, useHttpsScheme (the app scheme is
// our own), additionalBrowserArgs, backgroundThrottling,
// generalAutofillEnabled, scrollBarStyle, and the other desktops' own
// options (titleBarStyle, trafficLightPosition, tabbingIdentifier,
// dataStoreIdentifier, activityName, createdByActivityName,
// requestedBySceneIdentifier, hiddenTitle, acceptFirstMouse,
// disableInputAccessoryView, allowLinkPreview).
struct WindowConfig {
    std::string label;
    bool create = true; // the shell creates it at start
    std::string url; // page path in the asset table
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    std::optional<int> x; // unset: the window manager places it
    std::optional<int> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true; // window-manager function hints
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focus = true; // takes the focus when shown
    bool focusable = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false; // RGBA visual and a transparent page background
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    WindowTheme theme = WindowTheme::none;
    std::optional<std::uint32_t> background_rgba;
    std::optional<std::string> window_class; // WM_CLASS; unset: the shell's
    std::optional<std::string> parent; // label of the transient parent
    bool drag_drop_enabled = true; // files dropped on the page reach it as drop events
    bool zoom_hotkeys_enabled = false; // Ctrl with plus or minus zooms the page
    std::optional<std::string> user_agent; // unset: WebKit's own
    std::optional<bool> devtools; // unset: the shell's default
    bool incognito = false; // true: local storage is not kept between runs
    bool javascript_disabled = false;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory; // unset: the shell's data folder
};

enum class LocalFileScope {
    none,
    // Only the folders pages are meant to open: the save folders, the app's
    // data folders and files the back end hands out; links are resolved first.
    app_folders,
};

struct Security {
    std::string content_security_policy;
    LocalFileScope local_file_scope = LocalFileScope::app_folders;
    bool freeze_prototype = false;
};

struct Installer {
    std::vector<std::string> icons; // relative to the config folder, in order
    std::string license_file;
    std::vector<std::string> external_binaries; // installed beside the executable
};

struct Updater {
    std::vector<std::string> endpoints; // templates with {{target}}, {{arch}}, {{current_version}}
    std::string pubkey; // Base64 of a minisign public-key file
};

struct ApplicationConfig {
    Identity identity;
    Pages pages;
    std::vector<WindowConfig> windows; // created at start when `create` is set
    Security security;
    Installer installer;
    Updater updater;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The whole built-in configuration, built anew on each call. Cannot fail:
// every value is fixed text checked by the tests.
ApplicationConfig application_config();

// Package information; fails only when the built-in version is malformed.
std::expected<PackageInfo, std::string> package_info(const ApplicationConfig&);

// The window definition with `label`, or nullptr.
const WindowConfig* find_window(const ApplicationConfig&, std::string_view label);

// An update endpoint with its placeholders filled in.
std::string expand_endpoint(
    std::string_view endpoint, std::string_view target, std::string_view arch, std::string_view version);

// The text of the minisign public-key file that `pubkey` encodes, after
// checking its shape (a comment line, then "Ed" + key id + 32-byte key).
std::expected<std::string, std::string> decode_update_pubkey(std::string_view pubkey);

}
