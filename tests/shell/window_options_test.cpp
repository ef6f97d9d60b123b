// Window options as the X server and the page see them: the properties the
// window carries for a window manager, the page's backdrop, its user agent,
// the zoom keys, no engine menu on a right-click, and how a transparent
// window looks with and without a compositor. Whether a window manager honours the properties is its own
// business and not tested here.

#include "capture/x_server.h"
#include "shell/page_session.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <set>

using namespace orvane::shell;
using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

GtkWidget* toplevel_titled(std::string const& title)
{
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_title(window) && title == gtk_window_get_title(window))
            found = GTK_WIDGET(window);
    }
    g_list_free(toplevels);
    return found;
}

struct XWindow {
    Display* display;
    Window id;
};

XWindow x_window_of(GtkWidget* widget)
{
    auto* window = gtk_widget_get_window(widget);
    return { GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window)), GDK_WINDOW_XID(window) };
}

// The 32-bit items of a property, empty when the window has none.
std::vector<unsigned long> property_items(XWindow window, char const* name, Atom type)
{
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(window.display, window.id, XInternAtom(window.display, name, False), 0, 64, False,
            type, &actual_type, &format, &count, &remaining, &data)
            == Success
        && data && format == 32) {
        auto const* values = reinterpret_cast<unsigned long const*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

std::set<std::string> wm_states(XWindow window)
{
    std::set<std::string> names;
    for (auto atom : property_items(window, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(window.display, atom);
        names.insert(name);
        XFree(name);
    }
    return names;
}

std::pair<std::string, std::string> wm_class(XWindow window)
{
    XClassHint hint {};
    if (!XGetClassHint(window.display, window.id, &hint))
        return {};
    std::pair<std::string, std::string> names { hint.res_name ? hint.res_name : "",
        hint.res_class ? hint.res_class : "" };
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

// The window-manager functions the window offers, by name, from its Motif
// hints (where a set "all" bit means all but the ones listed).
std::set<std::string> offered_functions(XWindow window)
{
    std::vector<std::pair<unsigned long, std::string>> const names { { 2, "resize" }, { 4, "move" },
        { 8, "minimize" }, { 16, "maximize" }, { 32, "close" } };
    auto const hints = property_items(window, "_MOTIF_WM_HINTS", AnyPropertyType);
    bool const listed = hints.size() >= 2 && (hints[0] & 1);
    std::set<std::string> offered;
    for (auto const& [bit, name] : names) {
        bool on = true;
        if (listed)
            on = (hints[1] & 1) ? !(hints[1] & bit) : (hints[1] & bit);
        if (on)
            offered.insert(name);
    }
    return offered;
}

void press_with_control(GtkWidget* widget, guint keyval)
{
    auto* display = gtk_widget_get_display(widget);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = GDK_CONTROL_MASK;
    event->key.keyval = keyval;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// The page's backdrop: a pixel of the web view's snapshot where the page draws nothing.
std::optional<std::uint32_t> backdrop_pixel(PageSession& session, GtkWidget* window)
{
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    struct Shot {
        bool done = false;
        std::optional<std::uint32_t> pixel;
    } shot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* shot = static_cast<Shot*>(data);
            shot->done = true;
            cairo_surface_t* surface
                = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (!surface)
                return;
            cairo_surface_flush(surface);
            auto const height = cairo_image_surface_get_height(surface);
            auto const width = cairo_image_surface_get_width(surface);
            auto const* row = cairo_image_surface_get_data(surface)
                + (height - 4) * cairo_image_surface_get_stride(surface);
            std::uint32_t argb = 0;
            std::memcpy(&argb, row + (width - 4) * 4, 4);
            shot->pixel = argb;
            cairo_surface_destroy(surface);
        },
        &shot);
    session.wait_for([&] { return shot.done; });
    return shot.pixel;
}


// A compositor, as far as the toolkit can tell: whoever owns the screen's
// compositing selection; held from making to `release` (or the end).
class CompositorStandIn {
public:
    explicit CompositorStandIn(GdkScreen* screen)
        : m_display(GDK_DISPLAY_XDISPLAY(gdk_screen_get_display(screen)))
        , m_holder(XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0))
        , m_selection(XInternAtom(m_display,
              ("_NET_WM_CM_S" + std::to_string(gdk_x11_screen_get_screen_number(screen))).c_str(), False))
    {
        XSetSelectionOwner(m_display, m_selection, m_holder, CurrentTime);
        XFlush(m_display);
    }
    ~CompositorStandIn() { release(); }
    void release()
    {
        if (!m_holder)
            return;
        XSetSelectionOwner(m_display, m_selection, None, CurrentTime);
        XDestroyWindow(m_display, m_holder);
        XFlush(m_display);
        m_holder = 0;
    }

private:
    Display* m_display;
    Window m_holder;
    Atom m_selection;
};

constexpr std::uint32_t desk = 0x3a6ea5;
constexpr std::uint32_t card = 0x3366cc;

// A card of 120 × 80 with rounded corners at (left, top) of the page, in a
// faint ring that a compositor would blend and nothing else can.
std::string card_at(int left, int top)
{
    return "<div style='position:absolute;left:" + std::to_string(left) + "px;top:" + std::to_string(top)
        + "px;width:120px;height:80px;border-radius:16px;background:#3366cc;"
          "box-shadow:0 0 0 10px rgba(0,0,0,0.2)'></div>";
}

// Where the window's shape of `kind` lets the point through; a window
// without a shape of its own is its whole rectangle.
bool shape_holds(GtkWidget* widget, int kind, int x, int y)
{
    auto const window = x_window_of(widget);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(window.display, window.id, kind, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; ++i)
        inside = inside
            || (x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height);
    if (rects)
        XFree(rects);
    return inside;
}

// The screen's colour at (x, y), 0xRRGGBB.
std::uint32_t screen_pixel(Display* display, int x, int y)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    auto const pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xffffffu;
    XDestroyImage(image);
    return pixel;
}

// A plain window of the desk's colour under the one tested, which shows
// wherever that one is cut.
Window desk_behind(Display* display, int x, int y, int width, int height)
{
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.background_pixel = desk;
    Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, window);
    XLowerWindow(display, window);
    XSync(display, False);
    return window;
}

// Has the agent page in `label` show `html` instead of what it showed.
bool draw_page(PageSession& session, std::string const& label, std::string const& html)
{
    static int next_id = 0;
    int const id = ++next_id;
    session.act(label, { { "op", "draw" }, { "id", id }, { "html", html } });
    return session
        .wait_for_report(label, "drawn", [id](json const& data) { return data.value("id", 0) == id; })
        .has_value();
}

// A transparent window cut to its page where nothing composites, at
// (100, 100) of a screen without a window manager.
WindowDefinition card_window(std::string label)
{
    return { .label = label,
        .url = "agent.html",
        .title = label + " window",
        .size = { 200, 150 },
        .position = Position { 100, 100 },
        .decorations = false,
        .transparent = true,
        .unblended_clear = UnblendedClear::cut_out,
        .visible = false };
}

struct Spot {
    const char* what;
    int x, y;
    bool shows;
};
}

TEST(ShellWindows, OptionsReachTheWindowManagerHintsAndThePage)
{
    struct Case {
        std::string name;
        WindowDefinition definition;
        std::pair<std::string, std::string> wm_class; // empty: the program's own
        std::set<std::string> states;
        std::set<std::string> functions;
        std::string user_agent; // empty: WebKit's own
        std::uint32_t backdrop_argb;
        bool zooms;
    };
    std::set<std::string> const all_functions { "resize", "move", "minimize", "maximize", "close" };
    std::vector<Case> const cases {
        { "defaults", { .label = "defaults" }, {}, {}, all_functions, "", 0xffffffff, false },
        { "every option",
            { .label = "every",
                .maximizable = false,
                .minimizable = false,
                .closable = false,
                .always_on_bottom = true,
                .visible_on_all_workspaces = true,
                .background_rgba = 0x336699ff,
                .window_class = "orvane-probe",
                .zoom_hotkeys = true,
                .user_agent = "OrvaneProbe/1.0" },
            { "orvane-probe", "orvane-probe" }, { "_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY" },
            { "resize", "move" }, "OrvaneProbe/1.0", 0xff336699, true },
        { "only not closable", { .label = "unclosable", .closable = false }, {}, {},
            { "resize", "move", "minimize", "maximize" }, "", 0xffffffff, false },
    };

    PageSession session;
    int next_id = 0;
    auto const measure = [&](std::string const& label) -> json {
        int const id = ++next_id;
        session.act(label, { { "op", "measure" }, { "id", id } });
        auto report = session.wait_for_report(
            label, "measured", [id](json const& data) { return data.value("id", 0) == id; });
        return report ? report->data : json();
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto definition = c.definition;
        definition.url = "agent.html";
        definition.title = "options " + c.name;
        definition.size = { 320, 240 };
        ASSERT_TRUE(session.shell().create_window(definition));
        ASSERT_TRUE(session.wait_for_report(definition.label, "ready"));
        auto* widget = toplevel_titled(definition.title);
        ASSERT_NE(widget, nullptr);
        auto const x = x_window_of(widget);

        auto const expected_class = c.wm_class.first.empty()
            ? std::pair<std::string, std::string>(g_get_prgname(), gdk_get_program_class())
            : c.wm_class;
        EXPECT_EQ(wm_class(x), expected_class);
        auto states = wm_states(x);
        std::erase_if(states,
            [](std::string const& s) { return s != "_NET_WM_STATE_BELOW" && s != "_NET_WM_STATE_STICKY"; });
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(offered_functions(x), c.functions);

        auto const first = measure(definition.label);
        if (c.user_agent.empty())
            EXPECT_NE(first.value("userAgent", "").find("AppleWebKit"), std::string::npos) << first.dump();
        else
            EXPECT_EQ(first.value("userAgent", ""), c.user_agent);
        EXPECT_EQ(backdrop_pixel(session, widget), c.backdrop_argb);

        // Ctrl with plus makes the page's CSS pixels larger (fewer fit), Ctrl
        // with 0 goes back, Ctrl with minus makes them smaller.
        int const width = first.value("width", 0);
        ASSERT_GT(width, 0);
        auto const width_after = [&](guint keyval) {
            press_with_control(widget, keyval);
            int seen = width;
            session.wait_for(
                [&] {
                    seen = measure(definition.label).value("width", 0);
                    return !c.zooms || seen != width;
                },
                std::chrono::milliseconds(c.zooms ? 3000 : 300));
            return seen;
        };
        if (c.zooms) {
            EXPECT_LT(width_after(GDK_KEY_plus), width);
            press_with_control(widget, GDK_KEY_0);
            EXPECT_TRUE(
                session.wait_for([&] { return measure(definition.label).value("width", 0) == width; }));
            EXPECT_GT(width_after(GDK_KEY_minus), width);
        } else {
            EXPECT_EQ(width_after(GDK_KEY_plus), width);
        }
        ASSERT_TRUE(session.shell().destroy_window(definition.label));
    }
}

// A see-through window has an alpha visual only while a compositor holds the
// screen: without one the X server would composite the window itself on
// every repaint and show its clear pixels black all the same, so its page is
// then drawn on opaque black. The window follows a compositor that comes or
// goes while it is hidden, and its page lives on through the change.
TEST(ShellWindows, ATransparentWindowHasAlphaOnlyWhileTheScreenIsComposited)
{
    PageSession session;
    WindowDefinition definition { .label = "see-through",
        .url = "agent.html",
        .title = "see-through window",
        .size = { 200, 150 },
        .transparent = true,
        .visible = false };
    ASSERT_TRUE(session.shell().create_window(definition));
    ASSERT_TRUE(session.wait_for_report(definition.label, "ready"));
    auto* widget = toplevel_titled(definition.title);
    ASSERT_NE(widget, nullptr);
    auto* screen = gtk_widget_get_screen(widget);
    ASSERT_FALSE(gdk_screen_is_composited(screen)) << "the test display must have no compositor";

    // A window that does not ask to be cut keeps its whole rectangle either
    // way: the dock and the pins shape themselves, the overlay draws everything.
    struct Shown {
        int depth = 0;
        std::optional<std::uint32_t> backdrop_argb;
        bool whole = true;
        bool operator==(Shown const&) const = default;
    };
    int next_id = 0;
    auto const shown = [&]() -> Shown {
        EXPECT_TRUE(session.shell().show_window(definition.label));
        session.wait_for([&] { return gtk_widget_get_mapped(widget); }, std::chrono::seconds(5));
        XWindowAttributes attributes {};
        auto const x = x_window_of(widget);
        XGetWindowAttributes(x.display, x.id, &attributes);
        // The page still answers in the window as it is now.
        int const id = ++next_id;
        session.act(definition.label, { { "op", "measure" }, { "id", id } });
        EXPECT_TRUE(session.wait_for_report(
            definition.label, "measured", [id](json const& data) { return data.value("id", 0) == id; }));
        Shown out { attributes.depth, backdrop_pixel(session, widget),
            !session.shell().window_cut_to_page(definition.label) && shape_holds(widget, ShapeBounding, 2, 2)
                && shape_holds(widget, ShapeInput, 198, 148) };
        EXPECT_TRUE(session.shell().hide_window(definition.label));
        return out;
    };
    Shown const opaque { 24, 0xff000000 }, see_through { 32, 0x00000000 };
    EXPECT_EQ(shown(), opaque);

    CompositorStandIn compositor(screen);
    ASSERT_TRUE(session.wait_for([&] { return gdk_screen_is_composited(screen); }, std::chrono::seconds(5)));
    EXPECT_EQ(shown(), see_through);

    compositor.release();
    ASSERT_TRUE(session.wait_for([&] { return !gdk_screen_is_composited(screen); }, std::chrono::seconds(5)));
    EXPECT_EQ(shown(), opaque);
    ASSERT_TRUE(session.shell().destroy_window(definition.label));
}

TEST(ShellWindows, ACutOutWindowShowsOnlyWhatItsPageDrawsWhileNothingComposites)
{
    // A display of its own, where no other case's window covers the one read
    // (run beside cases that opened the shared one before, it keeps theirs).
    ASSERT_TRUE(orvane::testing::own_display());
    PageSession session;
    auto const definition = card_window("cut");
    ASSERT_TRUE(session.shell().create_window(definition));
    ASSERT_TRUE(session.wait_for_report(definition.label, "ready"));
    auto* widget = toplevel_titled(definition.title);
    ASSERT_NE(widget, nullptr);
    auto* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
    ASSERT_FALSE(gdk_screen_is_composited(gtk_widget_get_screen(widget))) << "the test display has no compositor";
    Window const backdrop = desk_behind(display, 100, 100, 200, 150);

    auto const draw = [&](std::string const& html) { ASSERT_TRUE(draw_page(session, definition.label, html)); };
    auto const screen_at = [&](int x, int y) { return screen_pixel(display, 100 + x, 100 + y); };
    // Waits for the shape to show and hide the spots as listed, then reads
    // the screen there: the card's colour where it shows, the desk around.
    auto const expect_shown = [&](std::vector<Spot> const& spots) {
        auto const as_listed = [&] {
            for (auto const& spot : spots) {
                if (shape_holds(widget, ShapeBounding, spot.x, spot.y) != spot.shows
                    || shape_holds(widget, ShapeInput, spot.x, spot.y) != spot.shows)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(session.wait_for(as_listed, std::chrono::seconds(10)));
        for (auto const& spot : spots) {
            EXPECT_EQ(shape_holds(widget, ShapeBounding, spot.x, spot.y), spot.shows) << spot.what;
            EXPECT_EQ(shape_holds(widget, ShapeInput, spot.x, spot.y), spot.shows) << spot.what << " (pointer)";
            if (spot.shows)
                EXPECT_TRUE(session.wait_for([&] { return screen_at(spot.x, spot.y) == card; }, std::chrono::seconds(5)))
                    << spot.what << " shows the card";
            else
                EXPECT_EQ(screen_at(spot.x, spot.y), desk) << spot.what << " shows the desk";
        }
    };

    draw(card_at(30, 20));
    ASSERT_TRUE(session.shell().show_window(definition.label));
    ASSERT_TRUE(session.wait_for([&] { return gtk_widget_get_mapped(widget); }, std::chrono::seconds(5)));
    EXPECT_TRUE(session.shell().window_cut_to_page(definition.label));
    expect_shown({
        { "the card's middle", 90, 60, true },
        { "its straight left side", 31, 60, true },
        { "the clear corner of the window", 2, 2, false },
        { "outside its rounded corner", 31, 21, false },
        { "its faint ring", 25, 60, false },
        { "below the card", 90, 130, false },
    });

    // The outline follows what the page draws.
    draw(card_at(60, 55));
    expect_shown({
        { "where the card was", 40, 30, false },
        { "the moved card", 120, 95, true },
    });

    // With a compositor the window is whole again for it to blend; without
    // one again, its outline is back at the next show.
    ASSERT_TRUE(session.shell().hide_window(definition.label));
    CompositorStandIn compositor(gtk_widget_get_screen(widget));
    ASSERT_TRUE(session.wait_for([&] { return gdk_screen_is_composited(gtk_widget_get_screen(widget)); }));
    ASSERT_TRUE(session.shell().show_window(definition.label));
    ASSERT_TRUE(session.wait_for([&] { return gtk_widget_get_mapped(widget); }, std::chrono::seconds(5)));
    EXPECT_FALSE(session.shell().window_cut_to_page(definition.label));
    int bounding_shaped = 1, clip_shaped = 0, x = 0, y = 0, cx = 0, cy = 0;
    unsigned w = 0, h = 0, cw = 0, ch = 0;
    XShapeQueryExtents(x_window_of(widget).display, x_window_of(widget).id, &bounding_shaped, &x, &y, &w, &h, &clip_shaped, &cx, &cy,
        &cw, &ch);
    EXPECT_FALSE(bounding_shaped) << "composited, the window keeps its whole rectangle";
    EXPECT_TRUE(shape_holds(widget, ShapeInput, 2, 2));

    ASSERT_TRUE(session.shell().hide_window(definition.label));
    compositor.release();
    ASSERT_TRUE(session.wait_for([&] { return !gdk_screen_is_composited(gtk_widget_get_screen(widget)); }));
    // Its X window was made anew for the other visual, at a place of its own.
    ASSERT_TRUE(session.shell().set_window_position(definition.label, { 100, 100 }));
    ASSERT_TRUE(session.shell().show_window(definition.label));
    ASSERT_TRUE(session.wait_for([&] { return gtk_widget_get_mapped(widget); }, std::chrono::seconds(5)));
    expect_shown({ { "the moved card", 120, 95, true }, { "the clear corner", 2, 2, false } });

    // A window that lets every press through keeps doing so while its
    // outline follows the page.
    ASSERT_TRUE(session.shell().set_window_click_through(definition.label));
    draw(card_at(30, 20));
    EXPECT_TRUE(session.wait_for([&] {
        return shape_holds(widget, ShapeBounding, 90, 60) && !shape_holds(widget, ShapeBounding, 130, 120);
    }));
    EXPECT_FALSE(shape_holds(widget, ShapeInput, 90, 60));
    ASSERT_TRUE(session.shell().destroy_window(definition.label));
    XDestroyWindow(display, backdrop);
}

// WebKit draws each change of a page without GPU layers over the picture it
// kept, clear pixels included: a compositor then showed every place where a
// transparent page's card had been. Read off the screen under picom: once
// the card moved, its old place shows what lies behind the window again.
TEST(ShellWindows, UnderACompositorACardThatMovedLeavesNoGhostBehind)
{
    ASSERT_TRUE(orvane::testing::own_display());
    PageSession session;
    ASSERT_EQ(orvane::testing::start_own_compositor(), "");
    auto const definition = card_window("ghost");
    ASSERT_TRUE(session.shell().create_window(definition));
    ASSERT_TRUE(session.wait_for_report(definition.label, "ready"));
    auto* widget = toplevel_titled(definition.title);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(session.wait_for([&] { return gdk_screen_is_composited(gtk_widget_get_screen(widget)); }))
        << "picom runs on the toolkit's display (run the case alone, as ctest does)";
    auto* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
    Window const backdrop = desk_behind(display, 100, 100, 200, 150);
    auto const screen_at = [&](int x, int y) { return screen_pixel(display, 100 + x, 100 + y); };

    ASSERT_TRUE(draw_page(session, definition.label, card_at(30, 20)));
    ASSERT_TRUE(session.shell().show_window(definition.label));
    EXPECT_TRUE(session.wait_for([&] { return screen_at(40, 30) == card && screen_at(2, 2) == desk; }))
        << std::hex << screen_at(40, 30) << " " << screen_at(2, 2);
    ASSERT_TRUE(draw_page(session, definition.label, card_at(60, 55)));
    EXPECT_TRUE(session.wait_for([&] { return screen_at(120, 95) == card; })) << "the card moved";
    EXPECT_TRUE(session.wait_for([&] { return screen_at(40, 30) == desk; }, std::chrono::seconds(5)))
        << "where the card was shows " << std::hex << screen_at(40, 30);
    ASSERT_TRUE(session.shell().destroy_window(definition.label));
    XDestroyWindow(display, backdrop);
}

// A mapped popup menu of this process: what the engine shows on a right-click
// unless the shell stops it.
bool a_menu_shows()
{
    bool shows = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WIDGET(item->data);
        auto* child = gtk_bin_get_child(GTK_BIN(window));
        shows = shows || (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(window));
    }
    g_list_free(toplevels);
    return shows;
}

// A page hears a right-click as it would anyway, but no window shows the
// engine's own Back / Forward / Reload menu, whatever the page does with it.
TEST(ShellWindows, ARightClickShowsNoMenuOfTheEngine)
{
    // The pointer is driven on a display of the case's own: on the shared
    // one another case's window may lie under it.
    ASSERT_TRUE(orvane::testing::own_display());
    PageSession session;
    WindowDefinition const definition { .label = "menu",
        .url = "agent.html",
        .title = "menu window",
        .size = { 200, 150 },
        .position = Position { 0, 0 },
        .decorations = false };
    ASSERT_TRUE(session.shell().create_window(definition));
    ASSERT_TRUE(session.wait_for_report(definition.label, "ready"));
    auto* widget = toplevel_titled(definition.title);
    ASSERT_NE(widget, nullptr);
    auto* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
    ASSERT_TRUE(session.wait_for([&] { return gtk_widget_get_mapped(widget); }));
    ASSERT_TRUE(draw_page(session, definition.label, "<p style=\"margin:0;height:150px\">a page</p>"));

    XTestFakeMotionEvent(display, -1, 100, 75, CurrentTime);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(session.wait_for_report(definition.label, "contextmenu")) << "the page heard no right-click";
    // The engine asks for its menu right after the page's event, before the
    // page takes its next action: once that is done the menu would be up.
    ASSERT_TRUE(draw_page(session, definition.label, "<p>after</p>"));
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_FALSE(a_menu_shows());
    ASSERT_TRUE(session.shell().destroy_window(definition.label));
}
