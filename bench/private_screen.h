#pragma once

// What the recorder's figure programs share: child processes of their own
// (a drawing process, a player), a private Xvfb screen to record and a
// window over it to draw the recorded content on.

#include <X11/Xlib.h>
#include <fmt/format.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::bench {

// The figures' screen, 1080p, with a counter of squares along its top.
inline constexpr int screen_width = 1920;
inline constexpr int screen_height = 1080;
inline constexpr int counter_bits = 16;
inline constexpr int counter_square = 40;

// The counter read back from a grey row through the squares' middles, of
// a picture `scale` times smaller than the screen.
inline std::uint64_t read_counter(const std::uint8_t* row, int scale = 1)
{
    std::uint64_t value = 0;
    for (int bit = 0; bit < counter_bits; ++bit)
        if (row[(bit * counter_square + counter_square / 2) / scale] > 128)
            value |= std::uint64_t(1) << bit;
    return value;
}

// Runs `body` in a forked child that ends with it, or with this process.
inline pid_t start_child(const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        body();
        _exit(0);
    }
    return pid;
}

inline void stop_child(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// An Xvfb of `width` x `height` on a display number it picks itself (so
// it never meets another server, which a fixed number could connect to);
// ends with this object.
class PrivateScreen {
public:
    PrivateScreen(int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_server = start_child([&] {
            close(fds[0]);
            // Its search for a free number complains of each taken one.
            if (int null = open("/dev/null", O_WRONLY); null >= 0)
                dup2(null, 2);
            std::string size = fmt::format("{}x{}x24", width, height);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        });
        close(fds[1]);
        std::string number;
        for (char c = 0; read(fds[0], &c, 1) == 1 && c != '\n';)
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        if (Display* probe = XOpenDisplay(m_name.c_str())) {
            XCloseDisplay(probe);
            m_up = true;
        }
    }
    ~PrivateScreen() { stop_child(m_server); }
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;

    bool up() const { return m_up; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    pid_t m_server = -1;
    bool m_up = false;
};

// A window over the whole screen of `display_name`, with what the figures
// draw on it. For one thread; the display is closed with the window.
class CoverWindow {
public:
    static constexpr unsigned long background = 0x303030;

    CoverWindow(const std::string& display_name, int width, int height)
        : m_display(XOpenDisplay(display_name.c_str()))
        , m_width(width)
    {
        if (!m_display)
            return;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = background;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, unsigned(width), unsigned(height), 0,
            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, m_window);
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    }
    ~CoverWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;

    bool ok() const { return m_display != nullptr; }

    void fill(int x, int y, int width, int height, unsigned long colour)
    {
        XSetForeground(m_display, m_gc, colour);
        XFillRectangle(m_display, m_window, m_gc, x, y, unsigned(width), unsigned(height));
    }
    // Frame `n`'s moving content: a block changing colour as it slides
    // along the rows from `top`, `height` high.
    void draw_moving_block(std::uint32_t n, int top, int height)
    {
        fill(0, top, m_width, height, background);
        fill(int(n * 17 % std::uint32_t(m_width - 300)), top, 300, height, 0x2080e0 + n * 3);
    }
    // Frame `n` changing every pixel below `top`: coloured bars 8 px wide
    // that shift by one bar each frame, as a played video changes all over.
    void draw_moving_bars(std::uint32_t n, int top, int height)
    {
        for (int x = 0, bar = 0; x < m_width; x += 8, ++bar)
            fill(x, top, 8, height, 0x10305u * std::uint32_t(bar + int(n)) & 0xffffffu);
    }
    // `value` as the counter's squares, white for a one, black for a zero,
    // lowest bit first.
    void draw_counter(std::uint64_t value)
    {
        for (int bit = 0; bit < counter_bits; ++bit)
            fill(bit * counter_square, 0, counter_square, counter_square, (value >> bit) & 1 ? 0xffffff : 0x000000);
    }
    // Until the server has drawn everything asked so far.
    void sync() { XSync(m_display, False); }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    int m_width = 0;
};

}
