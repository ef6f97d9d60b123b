#include "capture/x_server.h"
#include "needs.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testing {

namespace {

    pid_t spawn(std::vector<std::string> argv, const std::string& display_name, int keep_fd = -1)
    {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        // A test process that ends without its destructors (a crash, the
        // runner's time-out) takes its servers and their helpers with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!display_name.empty())
            setenv("DISPLAY", display_name.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keep_fd)
                close(fd);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }

    int run(std::vector<std::string> argv, const std::string& display_name)
    {
        pid_t pid = spawn(std::move(argv), display_name);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop(pid_t pid)
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    unsigned long pixel_of(std::uint32_t rgb) { return rgb; }

}

namespace {

    // Never destroyed: GTK and WebKit may still hold connections to it while
    // the process exits. The server ends with the process (see spawn).
    XServer* own_server = nullptr;

}

::testing::AssertionResult own_display()
{
    if (!own_server) {
        if (auto tool = tool_available("Xvfb"); !tool)
            return tool;
        own_server = new XServer(1920, 1080, {}, false);
    }
    if (!own_server->ok())
        return ::testing::AssertionFailure() << "needs an X server of its own: " << own_server->error();
    setenv("DISPLAY", own_server->name().c_str(), 1);
    return ::testing::AssertionSuccess();
}

std::string start_own_compositor()
{
    if (!own_server || !own_server->ok())
        return "no X server of its own";
    if (auto tool = tool_available("picom"); !tool)
        return tool.message();
    return own_server->start_compositor();
}

bool wait_with_sync(Display* display, const std::function<bool()>& test, int bound_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
        XSync(display, False);
        if (test())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Window top_level_of(Display* display, Window window)
{
    for (Window at = window;;) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &n))
            return at;
        if (children)
            XFree(children);
        if (parent == root)
            return at;
        at = parent;
    }
}

int stacking_index(Display* display, Window window)
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    int found = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n))
        for (unsigned i = 0; i < n; ++i)
            if (children[i] == window)
                found = int(i);
    if (children)
        XFree(children);
    return found;
}

XServer::XServer(int width, int height, const std::vector<MonitorSpec>& monitors, bool window_manager,
    const std::vector<std::string>& server_options)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        m_error = "pipe failed";
        return;
    }
    // No key repeat: a typed key whose release a loaded machine delivers
    // late would repeat ("Good mornning" typed for "Good morning"), which no
    // person pressing a key that briefly meets.
    std::vector<std::string> arguments { "Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
        std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "+extension", "Composite",
        "-r" };
    arguments.insert(arguments.end(), server_options.begin(), server_options.end());
    m_server = spawn(arguments, "", pipe_fds[1]);
    close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe_fds[0]);
    if (number.empty()) {
        m_error = "Xvfb did not start";
        return;
    }
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    if (!m_display) {
        m_error = "cannot open " + m_name;
        return;
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        // The first monitor takes the screen's output, so that no automatic
        // monitor covers the whole screen besides the ones defined here.
        std::string geometry = std::to_string(m.width) + "/" + std::to_string(m.width / 4) + "x"
            + std::to_string(m.height) + "/" + std::to_string(m.height / 4) + "+" + std::to_string(m.x) + "+"
            + std::to_string(m.y);
        if (run({ "xrandr", "--setmonitor", (i == 0 ? "*" : "") + m.name, geometry, i == 0 ? "screen" : "none" }, m_name)
            != 0) {
            m_error = "xrandr --setmonitor failed for " + m.name;
            return;
        }
    }
    if (window_manager) {
        m_window_manager = spawn({ "openbox", "--sm-disable" }, m_name);
        Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        bool up = wait_for([&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, XA_WINDOW,
                             &type, &format, &count, &after, &data)
                    == Success
                && count == 1;
            if (data)
                XFree(data);
            return found;
        }, 10000);
        if (!up)
            m_error = "openbox did not come up";
        // The check window comes before openbox takes over the map requests;
        // a window mapped in between would never be shown.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

std::string XServer::start_compositor()
{
    if (!m_display)
        return "no display";
    // No configuration file: shadows, fading and the like stay off, and the
    // user's own settings never reach the test.
    m_compositor = spawn({ "picom", "--backend", "xrender", "--config", "/dev/null" }, m_name);
    Atom selection = XInternAtom(m_display, "_NET_WM_CM_S0", False);
    if (!wait_for([&] { return XGetSelectionOwner(m_display, selection) != None; }, 10000))
        return "picom did not take _NET_WM_CM_S0";
    return {};
}

XServer::~XServer()
{
    if (m_display)
        XCloseDisplay(m_display);
    stop(m_compositor);
    stop(m_window_manager);
    stop(m_server);
}

Window XServer::open_window(int x, int y, int width, int height, std::uint32_t rgb, bool own, bool override_redirect,
    std::vector<std::uint32_t> quadrants)
{
    Display* d = m_display;
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = override_redirect;
    attributes.background_pixel = pixel_of(rgb);
    Window window = XCreateWindow(d, root, x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    if (quadrants.size() == 4) {
        // The pattern is the window's background, which the server paints
        // itself whenever the window is exposed.
        int depth = DefaultDepth(d, DefaultScreen(d));
        Pixmap pattern = XCreatePixmap(d, window, unsigned(width), unsigned(height), unsigned(depth));
        GC gc = XCreateGC(d, pattern, 0, nullptr);
        for (int q = 0; q < 4; ++q) {
            XSetForeground(d, gc, pixel_of(quadrants[std::size_t(q)]));
            XFillRectangle(d, pattern, gc, (q % 2) * width / 2, (q / 2) * height / 2, unsigned(width - width / 2),
                unsigned(height - height / 2));
        }
        XFreeGC(d, gc);
        XSetWindowBackgroundPixmap(d, window, pattern);
        XFreePixmap(d, pattern);
    }
    XSizeHints hints {};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, window, &hints);
    if (own) {
        unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&pid), 1);
    }
    XMapRaised(d, window);
    if (!wait_for([&] { return viewable(window); }, 1500)) {
        XMapRaised(d, window);
        wait_for([&] { return viewable(window); });
    }
    XClearWindow(d, window);
    XSync(d, False);
    return window;
}

void XServer::set_root_colour(std::uint32_t rgb)
{
    Display* d = m_display;
    Window root = DefaultRootWindow(d);
    Pixmap tile = XCreatePixmap(d, root, 1, 1, unsigned(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, tile, 0, nullptr);
    XSetForeground(d, gc, pixel_of(rgb));
    XFillRectangle(d, tile, gc, 0, 0, 1, 1);
    XFreeGC(d, gc);
    XSetWindowBackgroundPixmap(d, root, tile);
    XChangeProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&tile), 1);
    XClearWindow(d, root);
    if (m_root_pixmap != None)
        XFreePixmap(d, m_root_pixmap);
    m_root_pixmap = tile;
    XSync(d, False);
}

std::uint32_t XServer::pixel_at(int x, int y)
{
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
    std::uint32_t pixel = image ? std::uint32_t(XGetPixel(image, 0, 0)) & 0xffffffu : 0;
    if (image)
        XDestroyImage(image);
    return pixel;
}

bool XServer::viewable(Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
}

void XServer::hold_window_manager(bool held)
{
    if (m_window_manager > 0)
        kill(m_window_manager, held ? SIGSTOP : SIGCONT);
}

}
