#include "platform/notifications.h"
#include "platform/linux/glib_errors.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <mutex>
#include <optional>

namespace orvane::platform {

namespace {

    constexpr const char* k_name = "org.freedesktop.Notifications";
    constexpr const char* k_path = "/org/freedesktop/Notifications";

    class LinuxNotifications final : public Notifications {
    public:
        explicit LinuxNotifications(std::string app_name)
            : m_app_name(std::move(app_name))
        {
        }

        ~LinuxNotifications() override
        {
            if (m_bus)
                g_object_unref(m_bus);
        }

        std::expected<std::uint32_t, std::string> notify(
            const Notification& notification, std::chrono::milliseconds bound) override
        {
            auto bus = connection();
            if (!bus)
                return std::unexpected(bus.error());
            // Servers that read markup in bodies would take "<" and "&" as
            // tags; escape for them so the text shows as written.
            std::string body = notification.body;
            if (body_markup(*bus, bound)) {
                char* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
                body = escaped;
                g_free(escaped);
            }
            GVariantBuilder actions;
            g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
            GVariantBuilder hints;
            g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(*bus, k_name, k_path, k_name, "Notify",
                g_variant_new("(susssasa{sv}i)", m_app_name.c_str(), 0u, notification.icon.c_str(),
                    notification.title.c_str(), body.c_str(), &actions, &hints, -1),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(bound.count()), nullptr,
                &error);
            if (!reply)
                return std::unexpected(fmt::format("notification: {}", take_error(error, "no answer")));
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            return id;
        }

        std::expected<void, std::string> close(std::uint32_t id) override
        {
            auto bus = connection();
            if (!bus)
                return std::unexpected(bus.error());
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(*bus, k_name, k_path, k_name, "CloseNotification",
                g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
            if (!reply)
                return std::unexpected(fmt::format("notification: {}", take_error(error, "no answer")));
            g_variant_unref(reply);
            return {};
        }

    private:
        std::expected<GDBusConnection*, std::string> connection()
        {
            std::lock_guard lock(m_mutex);
            if (!m_bus) {
                GError* error = nullptr;
                m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
                if (!m_bus)
                    return std::unexpected(fmt::format("notification: {}", take_error(error, "no answer")));
            }
            return m_bus;
        }

        bool body_markup(GDBusConnection* bus, std::chrono::milliseconds bound)
        {
            std::lock_guard lock(m_mutex);
            if (m_body_markup)
                return *m_body_markup;
            GVariant* reply = g_dbus_connection_call_sync(bus, k_name, k_path, k_name, "GetCapabilities",
                nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(bound.count()),
                nullptr, nullptr);
            if (!reply)
                return false; // asked again next time
            bool markup = false;
            GVariantIter* capabilities = nullptr;
            g_variant_get(reply, "(as)", &capabilities);
            const char* capability = nullptr;
            while (g_variant_iter_next(capabilities, "&s", &capability))
                markup = markup || std::string_view(capability) == "body-markup";
            g_variant_iter_free(capabilities);
            g_variant_unref(reply);
            m_body_markup = markup;
            return markup;
        }

        std::string m_app_name;
        std::mutex m_mutex;
        GDBusConnection* m_bus = nullptr;
        std::optional<bool> m_body_markup;
    };

}

std::unique_ptr<Notifications> make_linux_notifications(std::string app_name)
{
    return std::make_unique<LinuxNotifications>(std::move(app_name));
}

}
