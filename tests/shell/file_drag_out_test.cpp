// Files dragged out of one of our windows into another program's window: a
// real drag on an X server of the case's own, the pointer driven through
// XTest while the loop runs, as a hand would.

#include "shell/page_session.h"

#include "capture/x_server.h"
#include "gtk_drops.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace orvane::shell;
using namespace orvane::shell::testing;
using namespace std::chrono_literals;

namespace {

struct Desk {
    PageSession session;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orvane-drag-" + std::to_string(getpid()));
    std::optional<FileDragReport> report;

    Desk()
    {
        std::filesystem::create_directories(folder);
        auto created = session.shell().create_window(
            { .label = "toast", .url = "agent.html", .title = "toast", .size = { 300, 300 }, .position = Position { 0, 0 } });
        if (!created)
            throw std::runtime_error(created.error());
        session.wait_for_report("toast", "ready");
    }
    ~Desk() { std::filesystem::remove_all(folder); }

    void move(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        session.settle(40ms);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
        session.settle(60ms);
    }
    // Presses on the source window, starts the drag there and carries it to `to`.
    std::expected<FileDragStart, std::string> drag(const std::vector<std::string>& paths, std::string icon, int to_x, int to_y)
    {
        move(150, 150);
        button(true);
        auto started = session.shell().start_file_drag("toast", paths, icon, [this](FileDragReport r) { report = r; });
        if (!started || *started != FileDragStart::started) {
            button(false);
            return started;
        }
        constexpr int steps = 20;
        for (int i = 1; i <= steps; ++i)
            move(150 + (to_x - 150) * i / steps, 150 + (to_y - 150) * i / steps);
        session.settle(300ms);
        button(false);
        session.wait_for([&] { return report.has_value(); }, 10s);
        return started;
    }
};

std::string uri_of(const std::filesystem::path& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
}

}

TEST(FileDragOut, BothFilesReachTheDropTargetAsOneDrop)
{
    ASSERT_TRUE(orvane::testing::own_display());
    Desk desk;
    orvane::testing::DropTarget target(900, 100, 300);
    desk.session.settle(300ms);
    auto first = desk.folder / "shot 1.png";
    auto second = desk.folder / "写真.png";
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    auto started = desk.drag({ first.string(), second.string() }, "", 1050, 250);
    ASSERT_TRUE(started) << started.error();
    ASSERT_EQ(*started, FileDragStart::started);
    ASSERT_TRUE(desk.report) << "the drag never ended";
    EXPECT_EQ(desk.report->end, DragEnd::dropped);
    EXPECT_EQ(desk.report->x, 1050);
    EXPECT_EQ(desk.report->y, 250);
    EXPECT_EQ(target.received, (std::vector<std::string> { uri_of(first), uri_of(second) }));
}

TEST(FileDragOut, ADropOnNothingIsACancelAndAClickStartsNoDrag)
{
    ASSERT_TRUE(orvane::testing::own_display());
    Desk desk;
    auto file = desk.folder / "shot.png";
    std::ofstream(file) << "x";
    auto started = desk.drag({ file.string() }, "", 1500, 900);
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(desk.report) << "the drag never ended";
    EXPECT_EQ(desk.report->end, DragEnd::cancelled);

    // The button came up before the page's call arrived: a click, not a drag.
    desk.report.reset();
    desk.move(150, 150);
    auto click = desk.session.shell().start_file_drag("toast", { file.string() }, "", [&](FileDragReport r) { desk.report = r; });
    ASSERT_TRUE(click);
    EXPECT_EQ(*click, FileDragStart::skipped_button_up);
    desk.session.settle(200ms);
    EXPECT_FALSE(desk.report);
}

TEST(FileDragOut, AnImageThatCannotBeLoadedStartsNothing)
{
    ASSERT_TRUE(orvane::testing::own_display());
    Desk desk;
    auto file = desk.folder / "shot.png";
    std::ofstream(file) << "not a picture";
    auto started = desk.drag({ file.string() }, file.string(), 1500, 900);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("cannot load the drag image"), std::string::npos) << started.error();
    desk.session.settle(200ms);
    EXPECT_FALSE(desk.report);
}
