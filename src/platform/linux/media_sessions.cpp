#include "platform/media_sessions.h"
#include "platform/linux/glib_errors.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <string_view>

namespace orvane::platform {

namespace {

    // Media programs publish their sessions under this prefix (the MPRIS
    // interface), at one fixed object path.
    constexpr std::string_view k_prefix = "org.mpris.MediaPlayer2.";
    constexpr const char* k_path = "/org/mpris/MediaPlayer2";
    constexpr const char* k_player_interface = "org.mpris.MediaPlayer2.Player";

    using Clock = std::chrono::steady_clock;

    struct Unref {
        void operator()(GVariant* v) const { g_variant_unref(v); }
    };
    using Variant = std::unique_ptr<GVariant, Unref>;

    std::string string_of(GVariant* value)
    {
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            return g_variant_get_string(value, nullptr);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            return g_variant_get_string(value, nullptr);
        return {};
    }

    PlaybackState state_of(std::string_view text)
    {
        if (text == "Playing")
            return PlaybackState::playing;
        if (text == "Paused")
            return PlaybackState::paused;
        if (text == "Stopped")
            return PlaybackState::stopped;
        return PlaybackState::none;
    }

    void read_metadata(GVariant* metadata, MediaSession& session)
    {
        if (!metadata || !g_variant_is_of_type(metadata, G_VARIANT_TYPE_VARDICT))
            return;
        Variant url(g_variant_lookup_value(metadata, "xesam:url", nullptr));
        session.url = string_of(url.get());
        Variant title(g_variant_lookup_value(metadata, "xesam:title", nullptr));
        session.title = string_of(title.get());
        Variant artists(g_variant_lookup_value(metadata, "xesam:artist", nullptr));
        if (artists && g_variant_is_of_type(artists.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize count = 0;
            const gchar** names = g_variant_get_strv(artists.get(), &count);
            for (gsize i = 0; i < count; ++i)
                session.artists.emplace_back(names[i]);
            g_free(names);
        } else if (auto one = string_of(artists.get()); !one.empty()) {
            // Some programs send one artist as a plain text.
            session.artists.push_back(std::move(one));
        }
    }

    void read_properties(GVariant* properties, MediaSession& session)
    {
        Variant status(g_variant_lookup_value(properties, "PlaybackStatus", G_VARIANT_TYPE_STRING));
        session.state = state_of(string_of(status.get()));
        Variant position(g_variant_lookup_value(properties, "Position", nullptr));
        if (position && g_variant_is_of_type(position.get(), G_VARIANT_TYPE_INT64))
            session.position_us = g_variant_get_int64(position.get());
        else if (position && g_variant_is_of_type(position.get(), G_VARIANT_TYPE_UINT64))
            session.position_us = std::int64_t(std::min<guint64>(g_variant_get_uint64(position.get()), INT64_MAX));
        Variant metadata(g_variant_lookup_value(properties, "Metadata", nullptr));
        read_metadata(metadata.get(), session);
    }

    class LinuxMediaSessions final : public MediaSessions {
    public:
        ~LinuxMediaSessions() override
        {
            if (m_bus)
                g_object_unref(m_bus);
        }

        std::expected<std::vector<MediaSession>, std::string> sessions(std::chrono::milliseconds bound) override
        {
            auto deadline = Clock::now() + bound;
            auto bus = connection();
            if (!bus)
                return std::unexpected(bus.error());
            auto names = call(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListNames", nullptr, "(as)", deadline);
            if (!names)
                return std::unexpected(fmt::format("media sessions: {}", names.error()));
            std::vector<std::string> services;
            {
                GVariantIter* iter = nullptr;
                g_variant_get(names->get(), "(as)", &iter);
                const char* name = nullptr;
                while (g_variant_iter_next(iter, "&s", &name))
                    if (std::string_view(name).starts_with(k_prefix))
                        services.emplace_back(name);
                g_variant_iter_free(iter);
            }
            std::sort(services.begin(), services.end());
            return read_sessions(*bus, services, deadline);
        }

    private:
        std::expected<GDBusConnection*, std::string> connection()
        {
            std::lock_guard lock(m_mutex);
            if (m_bus && g_dbus_connection_is_closed(m_bus)) {
                g_object_unref(m_bus);
                m_bus = nullptr;
            }
            if (!m_bus) {
                // A connection of our own: the shared one ends the process
                // when the bus goes away.
                GError* error = nullptr;
                char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
                if (!address)
                    return std::unexpected(fmt::format("media sessions: {}", take_error(error, "no answer")));
                m_bus = g_dbus_connection_new_for_address_sync(address,
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                        | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error);
                g_free(address);
                if (!m_bus)
                    return std::unexpected(fmt::format("media sessions: {}", take_error(error, "no answer")));
            }
            return m_bus;
        }

        static std::expected<Variant, std::string> call(GDBusConnection* bus, const char* name, const char* path,
            const char* interface, const char* method, GVariant* args, const char* reply_type,
            Clock::time_point deadline)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                if (args)
                    g_variant_unref(g_variant_ref_sink(args));
                return std::unexpected("timed out");
            }
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, int(left), nullptr, &error);
            if (!reply)
                return std::unexpected(take_error(error, "no answer"));
            return Variant(reply);
        }

        // One pending question to one program; the answer lands in `reply`.
        struct Pending {
            GVariant* reply = nullptr;
            int* open = nullptr;
        };

        static void answered(GObject* source, GAsyncResult* result, gpointer data)
        {
            auto* pending = static_cast<Pending*>(data);
            pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            --*pending->open;
        }

        // Every program is asked at once, so one that hangs costs the bound
        // once and keeps none of the others from answering.
        static std::vector<MediaSession> read_sessions(
            GDBusConnection* bus, const std::vector<std::string>& services, Clock::time_point deadline)
        {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (services.empty() || left <= 0)
                return {};
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            int open = 0;
            std::vector<Pending> pids(services.size());
            std::vector<Pending> properties(services.size());
            for (std::size_t i = 0; i < services.size(); ++i) {
                pids[i].open = properties[i].open = &open;
                open += 2;
                g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", services[i].c_str()), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NO_AUTO_START, int(left), nullptr, &answered, &pids[i]);
                g_dbus_connection_call(bus, services[i].c_str(), k_path, "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", k_player_interface), G_VARIANT_TYPE("(a{sv})"),
                    G_DBUS_CALL_FLAGS_NO_AUTO_START, int(left), nullptr, &answered, &properties[i]);
            }
            // Each call ends by its answer or its time-out, so this ends.
            while (open > 0)
                g_main_context_iteration(context, TRUE);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);

            std::vector<MediaSession> found;
            for (std::size_t i = 0; i < services.size(); ++i) {
                Variant pid(pids[i].reply);
                Variant reply(properties[i].reply);
                if (!reply)
                    continue; // gone, or too slow: nothing to name a capture after
                MediaSession session;
                std::string_view rest = std::string_view(services[i]).substr(k_prefix.size());
                session.player = std::string(rest.substr(0, rest.find('.')));
                if (pid) {
                    guint32 value = 0;
                    g_variant_get(pid.get(), "(u)", &value);
                    session.pid = value;
                }
                Variant dict(g_variant_get_child_value(reply.get(), 0));
                read_properties(dict.get(), session);
                found.push_back(std::move(session));
            }
            return found;
        }

        std::mutex m_mutex;
        GDBusConnection* m_bus = nullptr;
    };

}

std::unique_ptr<MediaSessions> make_linux_media_sessions() { return std::make_unique<LinuxMediaSessions>(); }

}
