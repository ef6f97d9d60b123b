#pragma once

// The notification-area icon with its context menu (a StatusNotifierItem on
// Linux; where no status-notifier host runs, the indicator library docks the
// same icon and menu in an XEmbed tray). The menu is a plain model that is
// replaced as a whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class MenuKind {
    none,
    item,
    check,
    submenu,
    separator,
};

struct MenuNode {
    MenuKind kind = MenuKind::none;
    std::string id; // empty for submenus and separators
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuNode> items; // a submenu's items
    bool operator==(const MenuNode&) const = default;
};

// 8 bits a channel, rows top to bottom, 4 bytes a pixel.
struct RgbaIcon {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TrayHandlers {
    // A chosen item's id; main thread.
    std::function<void(std::string_view id)> on_menu;
    // A left-button click, on release; main thread.
    std::function<void()> on_left_click;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    RgbaIcon icon;
    std::vector<MenuNode> menu;
    TrayHandlers handlers;
};

// One tray icon. Main thread only. A desktop without a tray host is not an
// error: the icon waits unseen until a host appears.
class Tray {
public:
    virtual ~Tray() = default;
    virtual std::expected<void, std::string> set_menu(const std::vector<MenuNode>& menu) = 0;
    virtual std::expected<void, std::string> set_icon(const RgbaIcon& icon) = 0;
    virtual std::expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
};

// Where the desktop would show a tray icon.
enum class TrayPlace {
    none, // no status-notifier host and no XEmbed tray: nothing shows an icon
    status_notifier,
    xembed,
};

// Where tray icons are made. Main thread only, unless a member says otherwise.
class NotificationArea {
public:
    virtual ~NotificationArea() = default;
    // Where an icon shows right now: a status-notifier host registered on the
    // session bus first, else an XEmbed tray owning the display's tray
    // selection. Any thread (a connection of its own to each); blocks on the
    // bus for at most half a second and on two round trips to the X server;
    // an unreachable bus or display counts as absent.
    virtual TrayPlace place() const = 0;
    // Icon images are handed to the tray host as files in `icon_folder`, which
    // must be private to the user. Fails when the icon or its menu cannot be made.
    virtual std::expected<std::unique_ptr<Tray>, std::string> add_icon(TraySpec spec, std::filesystem::path icon_folder) = 0;
};

std::unique_ptr<NotificationArea> make_linux_notification_area();

}
