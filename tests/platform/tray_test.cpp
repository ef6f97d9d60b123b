#include "platform/tray.h"

#include "needs.h"
#include "platform/fakes.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What every reader of the icon theme's search path saw: for each read,
// the entries it was handed.
std::mutex g_reads_mutex;
std::vector<std::vector<std::string>> g_search_path_reads;

}

// The status-icon fallback of the tray library reads the search path through
// this function; the test's own definition records each read, then hands on
// to GTK's.
extern "C" void gtk_icon_theme_get_search_path(GtkIconTheme* theme, gchar*** path, gint* count)
{
    using Real = void (*)(GtkIconTheme*, gchar***, gint*);
    static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "gtk_icon_theme_get_search_path"));
    real(theme, path, count);
    std::vector<std::string> entries;
    for (gint i = 0; path && *path && i < *count; ++i)
        entries.emplace_back((*path)[i]);
    std::lock_guard lock(g_reads_mutex);
    g_search_path_reads.push_back(std::move(entries));
}

namespace orvane::platform {
namespace {

    RgbaIcon square_icon()
    {
        RgbaIcon icon { .width = 16, .height = 16 };
        icon.pixels.assign(16 * 16 * 4, 0xff);
        return icon;
    }

    // With no tray host on the bus the tray falls back to a status icon,
    // whose check of the icon theme's search path only stays inside the
    // path when the icon folder is already on it; past its end it reads
    // freed or foreign memory.
    TEST(LinuxTray, StatusIconFallbackFindsTheIconFolderOnTheSearchPath)
    {
        ASSERT_TRUE(testing::gtk_available());
        testing::ScratchFolder folder;
        auto tray = make_linux_notification_area()->add_icon({ .id = "tray-test", .tooltip = "Orvane", .icon = square_icon() }, folder.path());
        ASSERT_TRUE(tray) << tray.error();
        auto reads = [] {
            std::lock_guard lock(g_reads_mutex);
            return g_search_path_reads;
        };
        {
            std::lock_guard lock(g_reads_mutex);
            g_search_path_reads.clear(); // the tray's own, while it was made
        }
        // The fallback comes once the library gave up finding a host.
        for (int i = 0; i < 300 && reads().empty(); ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) { }
            g_usleep(10'000);
        }
        auto seen = reads();
        ASSERT_FALSE(seen.empty()) << "the tray never fell back to a status icon";
        for (const auto& entries : seen)
            EXPECT_EQ(std::count(entries.begin(), entries.end(), folder.path().string()), 1);
    }

}
}
