// A page's tooltips as the screen shows them: a press, a key, a modal
// dialog or the page taking the element away puts the tooltip away for as
// long as the pointer stays where it was, nudged as a hand nudges it,
// whatever the press brought there, and the tooltip of the element it moves
// on to still comes.

#include "capture/x_server.h"
#include "shell/page_session.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

using namespace orvane::shell;
using namespace orvane::shell::testing;

namespace {

// A tooltip window is mapped: a child of the root of the tooltip type.
bool a_tooltip_shows(Display* display)
{
    Atom const type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom const tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    bool shows = false;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !shows; ++i) {
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom actual = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &items,
                &remaining, &data)
                == Success
            && data && format == 32) {
            auto const* atoms = reinterpret_cast<unsigned long const*>(data);
            shows = std::find(atoms, atoms + items, tooltip) != atoms + items;
        }
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return shows;
}

void move_to(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

// A row of titled buttons, nothing untitled between them: the first opens a
// menu under itself when clicked, as a menu button does, and the third is
// replaced by another, as a start button by its stop button. Under them, a
// titled card with a titled button inside.
constexpr char const* page
    = "<div style='position:absolute;left:20px;top:20px;display:flex'>"
      "<button title='Other modes' style='width:100px;height:40px;margin:0' data-opens=\""
      "&lt;div style='position:absolute;top:40px;width:200px;height:100px;background:#ddd'&gt;menu&lt;/div&gt;\">"
      "first</button>"
      "<button title='Second' style='width:100px;height:40px;margin:0'>second</button>"
      "<button title='Start' style='width:100px;height:40px;margin:0' data-becomes=\""
      "&lt;button title='Stop' style='width:100px;height:40px;margin:0'&gt;stop&lt;/button&gt;\">start</button></div>"
      "<div title='A card' style='position:absolute;left:20px;top:90px;width:200px;height:80px;background:#eee'>"
      "<button title='Delete' style='position:absolute;right:10px;top:10px;width:40px;height:30px'>x</button></div>";

// What replaces the row: nothing titled at the top, a titled button below.
constexpr char const* next_state
    = "<div style='position:absolute;left:20px;top:20px;width:300px;height:40px'>library</div>"
      "<button title='Open' style='position:absolute;left:20px;top:90px;width:200px;height:80px'>card</button>";

// A plain window of the agent page at the top left of the screen.
WindowDefinition agent_window(char const* label, char const* title)
{
    return { .label = label,
        .url = "agent.html",
        .title = title,
        .size = { 400, 200 },
        .position = Position { 0, 0 },
        .decorations = false };
}

// The toplevel a window definition made, found by its title.
GtkWidget* toplevel_titled(std::string const& wanted)
{
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto const* title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (title && wanted == title)
            found = GTK_WIDGET(item->data);
    }
    g_list_free(toplevels);
    return found;
}

struct Step {
    char const* what;
    std::function<void()> act;
    std::function<void()> end = [] { };
};

}

TEST(PageTooltips, APressAKeyOrAModalDialogPutsTheTooltipAwayUntilThePointerMovesOn)
{
    // The pointer is driven on a display of the case's own: on the shared
    // one another case's window may lie under it.
    ASSERT_TRUE(orvane::testing::own_display());
    PageSession session;
    auto const definition = agent_window("tips", "tips window");
    ASSERT_TRUE(session.shell().create_window(definition));
    ASSERT_TRUE(session.wait_for_report(definition.label, "ready"));
    auto* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    GtkWidget* toplevel = toplevel_titled(definition.title);
    ASSERT_NE(toplevel, nullptr);
    auto const shows_within = [&](std::chrono::milliseconds bound) {
        return session.wait_for([&] { return a_tooltip_shows(display); }, bound);
    };

    // Rests the pointer at (x, y) as a hand does, a pixel to and fro each
    // time the toolkit's delay has passed without a tooltip, until one shows.
    auto const hover = [&](int x, int y, std::chrono::milliseconds bound) {
        auto const deadline = std::chrono::steady_clock::now() + bound;
        for (int nudge = 0; std::chrono::steady_clock::now() < deadline; ++nudge) {
            move_to(display, x + nudge % 2, y);
            if (shows_within(std::chrono::milliseconds(800)))
                return true;
        }
        return false;
    };
    // Keeps the pointer on (x, y) for 1.5 s, nudged a pixel now and then as a
    // hand nudges it; whether a tooltip showed meanwhile.
    auto const stays_nudged = [&](int x, int y) {
        for (int nudge = 1; nudge <= 2; ++nudge) {
            move_to(display, x + 2, y + nudge);
            if (shows_within(std::chrono::milliseconds(750)))
                return true;
        }
        return false;
    };
    Step const click { "a click", [display] {
                          XTestFakeButtonEvent(display, 1, True, CurrentTime);
                          XTestFakeButtonEvent(display, 1, False, CurrentTime);
                          XFlush(display);
                      } };
    Step const key { "a key", [display] {
                        auto const shift = XKeysymToKeycode(display, XK_Shift_L);
                        XTestFakeKeyEvent(display, shift, True, CurrentTime);
                        XTestFakeKeyEvent(display, shift, False, CurrentTime);
                        XFlush(display);
                    } };
    GtkWidget* dialog = nullptr;
    Step const modal { "a modal dialog of its own",
        [&] {
            dialog = gtk_message_dialog_new(GTK_WINDOW(toplevel), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                GTK_BUTTONS_OK_CANCEL, "Delete?");
            gtk_window_move(GTK_WINDOW(dialog), 700, 300);
            gtk_window_present(GTK_WINDOW(dialog));
        },
        [&] { gtk_widget_destroy(dialog); } };
    // The page's own state moves on under a still pointer, as an editor
    // closing over the library after its save: the element the tooltip
    // belongs to is gone, and nothing titled lies where the pointer rests.
    Step const vanish { "the page taking the element away", [&] {
                           session.act(definition.label, { { "op", "draw" }, { "html", next_state } });
                           ASSERT_TRUE(session.wait_for_report(definition.label, "drawn"));
                       } };
    struct Point {
        int x, y;
    };
    struct Row {
        Step put_away;
        char const* on;
        Point at;
        char const* moving_on;
        std::vector<Point> path; // the last is where the pointer rests
        // Pressed the moment the pointer arrives, before any tooltip could
        // come: the page hears of the arrival after the shell of the press.
        bool pressed_on_arrival = false;
    };
    Point const first { 70, 40 }, second { 170, 40 }, start { 270, 40 }, card { 60, 130 }, inner { 190, 115 };
    std::vector<Row> const rows {
        { click, "the menu button", first, "to the next button", { second } },
        { key, "the menu button", first, "out of the window and back", { { 600, 500 }, first } },
        { modal, "the menu button", first, "to the next button once it closed", { second } },
        { click, "a button another one replaces", start, "to the next button", { second } },
        { click, "a card", card, "to a button inside it", { inner } },
        { vanish, "the menu button", first, "to a button of the new state", { card } },
        { click, "a button another one replaces, the moment the pointer arrived", start, "to the next button", { second },
            true },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.put_away.what) + " on " + row.on + ", then " + row.moving_on);
        move_to(display, 600, 500);
        ASSERT_TRUE(session.wait_for([&] { return !a_tooltip_shows(display); }, std::chrono::seconds(5)));
        session.act(definition.label, { { "op", "draw" }, { "html", page } });
        ASSERT_TRUE(session.wait_for_report(definition.label, "drawn"));
        if (row.pressed_on_arrival)
            move_to(display, row.at.x, row.at.y);
        else
            ASSERT_TRUE(hover(row.at.x, row.at.y, std::chrono::seconds(10))) << "its tooltip never came";

        row.put_away.act();
        ASSERT_TRUE(session.wait_for([&] { return !a_tooltip_shows(display); }, std::chrono::seconds(5)))
            << row.put_away.what << " left the tooltip up";
        EXPECT_FALSE(stays_nudged(row.at.x, row.at.y)) << "a tooltip came back where the pointer stayed";
        row.put_away.end();

        for (auto const& point : row.path)
            move_to(display, point.x, point.y);
        EXPECT_TRUE(hover(row.path.back().x, row.path.back().y, std::chrono::seconds(5)))
            << "no tooltip after moving " << row.moving_on;
    }
    EXPECT_EQ(session.reports_of(definition.label, "clicked").size(), 3u) << "the menu or the stop button never came";
    ASSERT_TRUE(session.shell().destroy_window(definition.label));
}

// A window that hides under a still pointer takes its tooltip with it: the
// window below must not wear the hidden one's tooltip until the pointer moves.
TEST(PageTooltips, AWindowThatHidesTakesItsTooltipAlong)
{
    ASSERT_TRUE(orvane::testing::own_display());
    PageSession session;
    auto const below = agent_window("below", "below window");
    auto const above = agent_window("above", "above window");
    for (auto const* definition : { &below, &above }) {
        ASSERT_TRUE(session.shell().create_window(*definition));
        ASSERT_TRUE(session.wait_for_report(definition->label, "ready"));
    }
    auto* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    session.act(above.label,
        { { "op", "draw" },
            { "html", "<button title='Save over this file' style='position:absolute;left:20px;top:20px;"
                      "width:200px;height:60px'>save</button>" } });
    ASSERT_TRUE(session.wait_for_report(above.label, "drawn"));
    bool shown = false;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int nudge = 0; !shown && std::chrono::steady_clock::now() < deadline; ++nudge) {
        move_to(display, 100 + nudge % 2, 50);
        shown = session.wait_for([&] { return a_tooltip_shows(display); }, std::chrono::milliseconds(800));
    }
    ASSERT_TRUE(shown) << "the tooltip never came";

    ASSERT_TRUE(session.shell().hide_window(above.label));
    EXPECT_TRUE(session.wait_for([&] { return !a_tooltip_shows(display); }, std::chrono::seconds(3)))
        << "the hidden window's tooltip stayed over the one below";
    for (auto const* definition : { &above, &below })
        ASSERT_TRUE(session.shell().destroy_window(definition->label));
}
