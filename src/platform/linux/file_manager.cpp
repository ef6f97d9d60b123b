#include "platform/file_manager.h"
#include "platform/linux/glib_errors.h"

#include <gio/gio.h>

#include <string_view>

namespace orvane::platform {

namespace {

    std::string file_uri(const std::filesystem::path& path)
    {
        GFile* file = g_file_new_for_path(std::filesystem::absolute(path).c_str());
        char* uri = g_file_get_uri(file);
        std::string text = uri;
        g_free(uri);
        g_object_unref(file);
        return text;
    }

    std::expected<void, std::string> launch_default(const std::string& uri)
    {
        GError* error = nullptr;
        // GIO starts the handler from its desktop entry with an argument
        // vector; the URI is one argument and no shell sees it.
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
            return std::unexpected(take_error(error, "no handler"));
        return {};
    }

    // Calls `method` of the file manager's interface with one URI; false
    // when no file manager answered.
    bool call_file_manager(const char* method, const std::string& uri)
    {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return false;
        const char* uris[] = { uri.c_str(), nullptr };
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1",
            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", method,
            g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
            int(file_manager_call_bound.count()), nullptr, nullptr);
        g_object_unref(bus);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

    std::filesystem::path parent_folder(const std::filesystem::path& item)
    {
        auto absolute = std::filesystem::absolute(item);
        return absolute.has_parent_path() ? absolute.parent_path() : absolute;
    }

    // Content types the desktop runs instead of opening.
    constexpr const char* k_program_types[] = {
        "application/x-executable",
        "application/x-pie-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
    };

    class LinuxFileManager final : public FileManager {
    public:
        std::expected<void, std::string> show_folder(const std::filesystem::path& folder) override
        {
            auto uri = file_uri(folder);
            if (call_file_manager("ShowFolders", uri))
                return {};
            return launch_default(uri);
        }

        std::expected<void, std::string> show_item(const std::filesystem::path& item) override
        {
            if (call_file_manager("ShowItems", file_uri(item)))
                return {};
            return launch_default(file_uri(parent_folder(item)));
        }

        std::expected<void, std::string> show_item_properties(const std::filesystem::path& item) override
        {
            if (call_file_manager("ShowItemProperties", file_uri(item)))
                return {};
            return std::unexpected(std::string("no file manager answered on the session bus"));
        }

        std::expected<void, std::string> open_default(const std::filesystem::path& file) override
        {
            return launch_default(file_uri(file));
        }

        bool runs_as_program(const std::filesystem::path& file) override
        {
            GFile* handle = g_file_new_for_path(file.c_str());
            GFileInfo* info = g_file_query_info(
                handle, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
            g_object_unref(handle);
            if (!info)
                return true; // what cannot be judged is not opened
            const char* type = g_file_info_get_content_type(info);
            bool program = false;
            for (const char* listed : k_program_types)
                if (type && g_content_type_is_a(type, listed))
                    program = true;
            g_object_unref(info);
            return program;
        }
    };

}

std::unique_ptr<FileManager> make_linux_file_manager()
{
    return std::make_unique<LinuxFileManager>();
}

}
