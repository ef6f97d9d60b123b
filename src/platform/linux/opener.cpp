#include "platform/opener.h"
#include "platform/linux/glib_errors.h"

#include <fmt/format.h>
#include <gio/gio.h>

namespace orvane::platform {

namespace {

    std::expected<void, std::string> launch_default(const char* uri)
    {
        GError* error = nullptr;
        // GIO starts the handler from its desktop entry with an argument
        // vector; the URI is one argument and no shell sees it.
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
            return std::unexpected(take_error(error, "no handler"));
        return {};
    }

    std::string file_uri(const std::filesystem::path& path)
    {
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        std::string text = uri;
        g_free(uri);
        g_object_unref(file);
        return text;
    }

    // Asks the file manager to show the item selected; false when none
    // offers that on the session bus.
    bool show_item_in_file_manager(const std::string& uri)
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        const char* uris[] = { uri.c_str(), nullptr };
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
            g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
            nullptr);
        g_object_unref(bus);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

    class LinuxOpener final : public Opener {
    public:
        std::expected<void, std::string> open_url(std::string_view url) override
        {
            std::string text(url);
            if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr))
                return std::unexpected(fmt::format("not a valid URL: {}", text));
            return launch_default(text.c_str());
        }

        std::expected<void, std::string> open_path(const std::filesystem::path& path) override
        {
            std::error_code error;
            if (!std::filesystem::exists(path, error))
                return std::unexpected(fmt::format("no such file: {}", path.native()));
            return launch_default(file_uri(std::filesystem::absolute(path)).c_str());
        }

        std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& path) override
        {
            std::error_code error;
            if (!std::filesystem::exists(path, error))
                return std::unexpected(fmt::format("no such file: {}", path.native()));
            auto absolute = std::filesystem::absolute(path);
            if (show_item_in_file_manager(file_uri(absolute)))
                return {};
            return launch_default(file_uri(absolute.parent_path()).c_str());
        }
    };

}

std::unique_ptr<Opener> make_linux_opener()
{
    return std::make_unique<LinuxOpener>();
}

}
