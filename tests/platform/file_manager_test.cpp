#include "platform/file_manager.h"

#include "bus_object.h"
#include "private_bus.h"
#include "recording_desktop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

    constexpr const char* file_manager_introspection = R"(<node>
      <interface name="org.freedesktop.FileManager1">
        <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
        <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
        <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
      </interface>
    </node>)";

    struct Call {
        std::string method;
        std::vector<std::string> uris;
        bool operator==(const Call&) const = default;
    };

    // A file manager on the test's bus that records each call and opens nothing.
    class StandInFileManager {
    public:
        StandInFileManager()
            : m_object("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", file_manager_introspection, &k_vtable,
                  this)
        {
        }

        std::vector<Call> calls()
        {
            std::lock_guard lock(m_mutex);
            return m_calls;
        }
        bool owned() const { return m_object.owned(); }

    private:
        static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
        {
            auto* self = static_cast<StandInFileManager*>(data);
            GVariantIter* iter = nullptr;
            const char* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &iter, &startup);
            Call call { method, {} };
            const char* uri = nullptr;
            while (g_variant_iter_next(iter, "&s", &uri))
                call.uris.emplace_back(uri);
            g_variant_iter_free(iter);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_calls.push_back(std::move(call));
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }

        static constexpr GDBusInterfaceVTable k_vtable = { &StandInFileManager::on_call, nullptr, nullptr, {} };
        std::mutex m_mutex;
        std::vector<Call> m_calls;
        orvane::testing::BusObject m_object;
    };

    TEST(FileManager, EachRequestReachesTheFileManagerAsAFileUri)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        orvane::testing::RecordingDesktop desktop;
        StandInFileManager stand_in;
        ASSERT_TRUE(stand_in.owned());
        auto folder = desktop.root() / "shots";
        std::filesystem::create_directories(folder);
        auto file = folder / "shot 1#.png";
        std::ofstream(file) << "x";
        auto manager = make_linux_file_manager();
        ASSERT_TRUE(manager->show_folder(folder));
        ASSERT_TRUE(manager->show_item(file));
        ASSERT_TRUE(manager->show_item_properties(file));
        const std::string folder_uri = "file://" + folder.string();
        const std::string file_uri = folder_uri + "/shot%201%23.png"; // blank and hash escaped
        EXPECT_EQ(stand_in.calls(),
            (std::vector<Call> { { "ShowFolders", { folder_uri } }, { "ShowItems", { file_uri } },
                { "ShowItemProperties", { file_uri } } }));
        EXPECT_TRUE(desktop.wait_for(0).empty()); // the file manager served them all
    }

    // Without a file manager the folder goes to its default handler, but the
    // properties fail: the folder's window would show nothing of the file,
    // and the library shows its own account of it instead.
    TEST(FileManager, WithoutAFileManagerTheFolderGoesToItsDefaultHandler)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        orvane::testing::RecordingDesktop desktop;
        auto file = desktop.root() / "shot.png";
        std::ofstream(file) << "\x89PNG\r\n\x1a\n";
        auto manager = make_linux_file_manager();
        auto properties = manager->show_item_properties(file);
        ASSERT_FALSE(properties);
        EXPECT_EQ(properties.error(), "no file manager answered on the session bus");
        ASSERT_TRUE(manager->show_item(file));
        auto lines = desktop.wait_for(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], desktop.root().string());
        auto opened = manager->open_default(file);
        ASSERT_TRUE(opened) << opened.error();
        lines = desktop.wait_for(2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], file.string());
    }

    TEST(FileManager, TellsProgramsFromDocumentsByContent)
    {
        orvane::testing::ScratchFolder folder;
        struct Case {
            const char* name;
            const char* content;
            bool program;
        };
        const Case cases[] = {
            { "notes.txt", "plain words\n", false },
            { "shot.png", "\x89PNG\r\n\x1a\n", false },
            { "run.sh", "#!/bin/sh\necho hi\n", true },
            { "launcher.desktop", "[Desktop Entry]\nType=Application\nExec=true\n", true },
        };
        auto manager = make_linux_file_manager();
        for (const auto& c : cases) {
            std::ofstream(folder.path() / c.name) << c.content;
            EXPECT_EQ(manager->runs_as_program(folder.path() / c.name), c.program) << c.name;
        }
        // A real program copied without its execute bit is still one.
        std::filesystem::copy_file("/bin/true", folder.path() / "tool");
        std::filesystem::permissions(folder.path() / "tool", std::filesystem::perms(0644));
        EXPECT_TRUE(manager->runs_as_program(folder.path() / "tool"));
        EXPECT_TRUE(manager->runs_as_program(folder.path() / "missing")); // not judged, not opened
    }

}
}
