// Files dragged from the desktop onto the main window: a real drag between two
// X clients on an X server of the case's own, driven through the XTest
// extension, from a GTK drag source to the built main page, which imports
// what it was given.

#include "main/start_answers.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "capture/x_server.h"
#include "gtk_drops.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace orvane::shell;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using orvane::testing::pump;

// A window of the test process that offers `uris` when dragged.
struct DragSource {
    GtkWidget* window = nullptr;
    std::vector<std::string> uris;

    DragSource(std::vector<std::string> offered, int x, int y, int size)
        : uris(std::move(offered))
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), size, size);
        gtk_window_move(GTK_WINDOW(window), x, y);
        auto* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(window), box);
        GtkTargetEntry target { const_cast<gchar*>("text/uri-list"), 0, 0 };
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
        g_signal_connect(box, "drag-data-get",
            G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                std::vector<gchar*> list;
                for (auto& uri : static_cast<DragSource*>(self)->uris)
                    list.push_back(uri.data());
                list.push_back(nullptr);
                gtk_selection_data_set_uris(data, list.data());
            }),
            this);
        gtk_widget_show_all(window);
    }
    ~DragSource() { gtk_widget_destroy(window); }
};

// Presses the first button at `from`, moves in steps to `to` and releases,
// letting the main loop run between the steps as a person's hand would.
void drag_with_pointer(std::pair<int, int> from, std::pair<int, int> to)
{
    auto* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    auto const move = [&](int x, int y) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        pump(40ms);
    };
    move(from.first, from.second);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    pump(40ms);
    constexpr int steps = 20;
    for (int i = 1; i <= steps; ++i)
        move(from.first + (to.first - from.first) * i / steps,
            from.second + (to.second - from.second) * i / steps);
    pump(500ms); // the page sees the drag over it
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

}

TEST(MainWindow, FilesDroppedFromTheDesktopAreImported)
{
    ASSERT_TRUE(orvane::testing::own_display());
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    auto shell = Shell::create(ShellOptions { .assets = AssetTable::embedded() });
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE(XTestQueryExtension(
        GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), &event_base, &error_base, &major, &minor));

    bool ready = false;
    std::vector<json> imports;
    (*shell)->set_invoke_handler([&](InvokeRequest const& request, InvokeResponder responder) {
        if (orvane::testing::answer_start_call(request, responder, "en", "dark")
            == orvane::testing::StartCall::sidebar)
            ready = true;
        else if (request.command == "import_paths") {
            imports.push_back(json::parse(request.args_json));
            responder.resolve(R"({"imported":0})");
        } else if (request.command == "poll_drop_modifier" || request.command == "take_drop_modifier")
            responder.resolve("null");
        else
            responder.reject("not available in this test: " + request.command);
    });
    ASSERT_TRUE((*shell)->create_window({ .label = "main",
        .url = "index.html",
        .title = "Orvane",
        .size = { 800, 600 },
        .position = Position { 0, 0 } }));
    ASSERT_TRUE(pump(20s, [&] { return ready; })) << "the main page made no start-up calls";

    std::vector<std::string> const paths { "/tmp/a folder/写真 1.png", "/tmp/notes.txt" };
    std::vector<std::string> uris;
    for (auto const& path : paths) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        uris.emplace_back(uri);
        g_free(uri);
    }
    // A link among the files is passed on too; the page keeps the files.
    uris.push_back("https://example.test/page");
    DragSource source(uris, 1000, 100, 160);
    pump(500ms);

    // The second drop shows that the shell kept nothing of the first. Each
    // drop hands its files over under a token of its own, which the page
    // passes on with them.
    std::vector<std::string> tokens_seen;
    for (auto const& drop_at : { std::pair { 400, 300 }, std::pair { 300, 200 } }) {
        imports.clear();
        drag_with_pointer({ 1080, 180 }, drop_at);
        ASSERT_TRUE(pump(10s, [&] { return !imports.empty(); })) << "the page imported nothing";
        pump(300ms); // and nothing more
        ASSERT_EQ(imports.size(), 1u);
        EXPECT_EQ(imports[0]["paths"], json(paths));
        EXPECT_EQ(imports[0]["subdir"], nullptr);
        auto const tokens = imports[0].value("tokens", std::vector<std::string> {});
        ASSERT_EQ(tokens.size(), 1u) << imports[0];
        for (auto const& path : paths)
            EXPECT_TRUE((*shell)->handed_paths().covers(tokens, path)) << path;
        EXPECT_FALSE((*shell)->handed_paths().covers(tokens, "/tmp/other.png"));
        tokens_seen.push_back(tokens[0]);
    }
    EXPECT_NE(tokens_seen.front(), tokens_seen.back());
}
