#include "platform/taskbar_entry.h"
#include "platform/linux/glib_errors.h"

#include <algorithm>
#include <fmt/format.h>
#include <gio/gio.h>
#include <mutex>

namespace orvane::platform {

namespace {

    // Docks and taskbars on Linux read the launcher-entry signal, broadcast
    // from any object path of the program; its properties are each a change,
    // so one signal may carry only the ones it sets.
    constexpr const char* k_interface = "com.canonical.Unity.LauncherEntry";
    constexpr const char* k_path = "/com/quenlow/orvane/LauncherEntry";

    class LinuxTaskbarEntry final : public TaskbarEntry {
    public:
        explicit LinuxTaskbarEntry(std::string desktop_id)
            : m_app_uri("application://" + desktop_id)
        {
        }

        ~LinuxTaskbarEntry() override
        {
            if (m_bus)
                g_object_unref(m_bus);
        }

        std::expected<void, std::string> show_progress(TaskbarProgressMode mode, double fraction) override
        {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            // The signal has no bar without a value: an indeterminate bar is
            // a visible one at 0.
            double shown = mode == TaskbarProgressMode::normal ? std::clamp(fraction, 0.0, 1.0) : 0.0;
            g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(shown));
            g_variant_builder_add(
                &properties, "{sv}", "progress-visible", g_variant_new_boolean(mode != TaskbarProgressMode::none));
            return send(&properties);
        }

        std::expected<void, std::string> mark_attention(bool on) override
        {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&properties, "{sv}", "urgent", g_variant_new_boolean(on));
            return send(&properties);
        }

    private:
        std::expected<void, std::string> send(GVariantBuilder* properties)
        {
            GVariant* arguments = g_variant_new("(sa{sv})", m_app_uri.c_str(), properties);
            std::lock_guard lock(m_mutex);
            GError* error = nullptr;
            if (!m_bus) {
                m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
                if (!m_bus) {
                    g_variant_unref(g_variant_ref_sink(arguments));
                    return std::unexpected(fmt::format("launcher entry: {}", take_error(error, "no session bus")));
                }
            }
            if (!g_dbus_connection_emit_signal(m_bus, nullptr, k_path, k_interface, "Update", arguments, &error))
                return std::unexpected(fmt::format("launcher entry: {}", take_error(error, "no session bus")));
            return {};
        }

        std::string m_app_uri;
        std::mutex m_mutex; // guards m_bus
        GDBusConnection* m_bus = nullptr;
    };

}

std::unique_ptr<TaskbarEntry> make_linux_taskbar_entry(std::string desktop_id)
{
    return std::make_unique<LinuxTaskbarEntry>(std::move(desktop_id));
}

}
