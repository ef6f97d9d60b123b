#include "platform/tray.h"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace orvane::platform {

namespace {

    // With no tray host on the bus the indicator falls back to a status
    // icon, and its check whether the icon folder is on the icon theme's
    // search path reads past the end of that path when the folder is not
    // there, which now and then crashes the process. With the folder on the
    // path beforehand, the check stops where it finds it.
    void put_on_icon_theme_path(const std::filesystem::path& folder)
    {
        GtkIconTheme* theme = gtk_icon_theme_get_default();
        gchar** path = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(theme, &path, &count);
        bool present = false;
        for (gint i = 0; i < count && !present; ++i)
            present = folder == path[i];
        g_strfreev(path);
        if (!present)
            gtk_icon_theme_append_search_path(theme, folder.c_str());
    }

    class LinuxTray final : public Tray {
    public:
        LinuxTray(TraySpec spec, std::filesystem::path icon_folder)
            : m_id(std::move(spec.id))
            , m_handlers(std::move(spec.handlers))
            , m_icon_folder(std::move(icon_folder))
        {
        }

        ~LinuxTray() override
        {
            if (m_indicator)
                g_object_unref(m_indicator);
            std::error_code ignored;
            if (!m_icon_file.empty())
                std::filesystem::remove(m_icon_file, ignored);
        }

        std::expected<void, std::string> create(const TraySpec& spec)
        {
            std::string initial = write_icon(spec.icon).value_or(std::string("image-x-generic"));
            m_indicator = app_indicator_new(m_id.c_str(), initial.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
            if (!m_indicator)
                return std::unexpected(std::string("the tray icon could not be created"));
            put_on_icon_theme_path(m_icon_folder);
            app_indicator_set_icon_theme_path(m_indicator, m_icon_folder.c_str());
            if (auto icon = set_icon(spec.icon); !icon && !spec.icon.pixels.empty())
                return icon;
            if (auto menu = set_menu(spec.menu); !menu)
                return menu;
            (void)set_tooltip(spec.tooltip);
            app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
            return {};
        }

        std::expected<void, std::string> set_menu(const std::vector<MenuNode>& menu) override
        {
            GtkWidget* built = build_menu(menu);
            if (!built)
                return std::unexpected(std::string("the tray menu could not be created"));
            gtk_widget_show_all(built);
            app_indicator_set_menu(m_indicator, GTK_MENU(built));
            return {};
        }

        std::expected<void, std::string> set_icon(const RgbaIcon& icon) override
        {
            auto file = write_icon(icon);
            if (!file)
                return std::unexpected(file.error());
            app_indicator_set_icon_full(m_indicator, file->c_str(), m_id.c_str());
            return {};
        }

        std::expected<void, std::string> set_tooltip(std::string_view tooltip) override
        {
            // The item's title is what tray hosts show on hover.
            app_indicator_set_title(m_indicator, std::string(tooltip).c_str());
            return {};
        }

    private:
        struct ItemData {
            LinuxTray* tray;
            std::string id;
        };

        static void on_activate(GtkMenuItem*, gpointer data)
        {
            auto* item = static_cast<ItemData*>(data);
            if (item->tray->m_handlers.on_menu)
                item->tray->m_handlers.on_menu(item->id);
        }

        static void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

        GtkWidget* build_menu(const std::vector<MenuNode>& nodes)
        {
            GtkWidget* menu = gtk_menu_new();
            for (const auto& node : nodes) {
                GtkWidget* widget = nullptr;
                switch (node.kind) {
                case MenuKind::separator:
                    widget = gtk_separator_menu_item_new();
                    break;
                case MenuKind::submenu: {
                    widget = gtk_menu_item_new_with_label(node.text.c_str());
                    GtkWidget* inner = build_menu(node.items);
                    if (!inner) {
                        gtk_widget_destroy(widget);
                        gtk_widget_destroy(menu);
                        return nullptr;
                    }
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), inner);
                    break;
                }
                case MenuKind::check:
                    widget = gtk_check_menu_item_new_with_label(node.text.c_str());
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node.checked);
                    break;
                case MenuKind::item:
                    widget = gtk_menu_item_new_with_label(node.text.c_str());
                    break;
                case MenuKind::none:
                    continue;
                }
                if (!widget) {
                    gtk_widget_destroy(menu);
                    return nullptr;
                }
                gtk_widget_set_sensitive(widget, node.enabled);
                if (!node.id.empty())
                    g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemData { this, node.id },
                        free_item, GConnectFlags(0));
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            }
            return menu;
        }

        // The host reads icons by file name; a fresh name per image keeps it
        // from showing a cached one.
        std::expected<std::string, std::string> write_icon(const RgbaIcon& icon)
        {
            if (icon.pixels.empty() || icon.pixels.size() < std::size_t(icon.width) * icon.height * 4)
                return std::unexpected(std::string("no tray icon image"));
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                int(icon.width), int(icon.height), int(icon.width * 4), nullptr, nullptr);
            std::string name = fmt::format("orvane-tray-{}-{}", ::getpid(), ++m_icon_serial);
            std::filesystem::path file = m_icon_folder / (name + ".png");
            GError* error = nullptr;
            gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
            g_object_unref(pixbuf);
            if (!saved) {
                std::string text = error ? error->message : "unknown error";
                g_clear_error(&error);
                return std::unexpected(fmt::format("tray icon {}: {}", file.string(), text));
            }
            std::error_code ignored;
            if (!m_icon_file.empty())
                std::filesystem::remove(m_icon_file, ignored);
            m_icon_file = file;
            return name;
        }

        std::string m_id;
        TrayHandlers m_handlers;
        std::filesystem::path m_icon_folder;
        std::filesystem::path m_icon_file;
        unsigned m_icon_serial = 0;
        AppIndicator* m_indicator = nullptr;
    };

}

namespace {

    constexpr int k_place_bound_ms = 500;

    // Whether a status-notifier host has told the session's watcher it shows
    // items; without a watcher, none has.
    bool status_notifier_host_registered()
    {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!bus)
            return false;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
            "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, k_place_bound_ms, nullptr, &error);
        g_clear_error(&error);
        g_object_unref(bus);
        if (!reply)
            return false;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return registered;
    }

    // Whether an XEmbed tray owns the "_NET_SYSTEM_TRAY_S<screen>" selection
    // of the default screen. A connection of its own: any thread may ask.
    bool xembed_tray_present()
    {
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", screen);
        auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.c_str()), nullptr);
        bool owned = false;
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
        xcb_disconnect(connection);
        return owned;
    }

    class IndicatorArea final : public NotificationArea {
    public:
        TrayPlace place() const override
        {
            if (status_notifier_host_registered())
                return TrayPlace::status_notifier;
            return xembed_tray_present() ? TrayPlace::xembed : TrayPlace::none;
        }

        std::expected<std::unique_ptr<Tray>, std::string> add_icon(TraySpec spec, std::filesystem::path icon_folder) override
        {
            auto tray = std::make_unique<LinuxTray>(spec, std::move(icon_folder));
            if (auto created = tray->create(spec); !created)
                return std::unexpected(created.error());
            return tray;
        }
    };

}

std::unique_ptr<NotificationArea> make_linux_notification_area() { return std::make_unique<IndicatorArea>(); }

}
