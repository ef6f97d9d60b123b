// Screen grab figures on one screen, every tool on the same pixels:
//   - a full-screen grab saved as PNG: ours (the full-screen chain, the PNG
//     encoder and the atomic write), scrot, maim and `import -window root`,
//     and the floor: one raw shared-memory grab, the same PNG encoder call
//     and a plain write; each as the median of several runs, with its ratio
//     to ours and the file sizes side by side;
//   - the cached-frame serve time (nothing changed on screen) and a fresh
//     grab after a change, for the one monitor, then for each of two RandR
//     monitors and their union.
// Shows a desktop first: the PNG named by the first argument (such as
// bench/fixtures/desktop-1080p.png, a screenshot of the program's main window
// and a terminal), else a drawn desktop-like picture (panels, text,
// gradients, a photo-like area). File sizes are given beside scrot's, for
// the same pixels. flameshot runs when a D-Bus session is there. Needs a
// 1920×1080 display of its own, since it redefines the monitors: run it as
// `env -u DISPLAY scripts/with-display dbus-run-session -- build/bench_screen_grab [picture.png]`.

#include "base/atomic_file.h"
#include "library/capture_file.h"
#include "capture/grab/grab_housekeeping.h"
#include "image/face.h"
#include "platform/clock.h"
#include "platform/screen_grab.h"

#include "figures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace orvane;

constexpr int runs = 15;

double median_ms(const std::function<void()>& work, int count = runs)
{
    return bench::median_ms(count, work);
}

using bench::run_tool;



bool on_path(const std::string& program) { return run_tool({ "sh", "-c", "command -v " + program + " >/dev/null" }); }

std::uintmax_t size_of(const fs::path& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// A full-screen window showing a desktop-like picture, and a small area
// that `touch` repaints to make the screen change.
struct Desktop {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;
    GC gc = nullptr;
    int width = 0, height = 0;
    unsigned long touches = 0;

    bool ok() const { return display && window; }

    explicit Desktop(const char* picture_path)
    {
        if (!display)
            return;
        int screen = DefaultScreen(display);
        width = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
        Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        window = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect, &attributes);
        Pixmap picture = XCreatePixmap(display, window, unsigned(width), unsigned(height), unsigned(DefaultDepth(display, screen)));
        gc = XCreateGC(display, picture, 0, nullptr);
        if (!picture_path || !show_file(picture, picture_path))
            paint(picture);
        XSetWindowBackgroundPixmap(display, window, picture);
        XFreePixmap(display, picture);
        XMapRaised(display, window);
        XSync(display, False);
        XClearWindow(display, window);
        XSync(display, False);
    }
    ~Desktop()
    {
        if (gc)
            XFreeGC(display, gc);
        if (display)
            XCloseDisplay(display);
    }

    void fill(Drawable d, unsigned long rgb, int x, int y, int w, int h)
    {
        XSetForeground(display, gc, rgb);
        XFillRectangle(display, d, gc, x, y, unsigned(w), unsigned(h));
    }

    void paint(Pixmap p)
    {
        fill(p, 0x2b4a6f, 0, 0, width, height); // wallpaper
        // A vertical gradient band on the wallpaper.
        for (int y = 0; y < height; y += 2)
            fill(p, 0x203040 + ((y * 0x3f / height) << 8), 0, y, 280, 2);
        fill(p, 0x1e1e1e, 0, height - 40, width, 40); // panel
        for (int i = 0; i < 12; ++i)
            fill(p, 0x3c3c3c + i * 0x050505, 8 + i * 44, height - 34, 36, 28);
        // Two application windows with title bars and lines of text.
        struct Win {
            int x, y, w, h;
        } wins[] = { { 320, 60, 900, 640 }, { 1000, 300, 860, 660 } };
        XFontStruct* font = XLoadQueryFont(display, "fixed");
        if (font)
            XSetFont(display, gc, font->fid);
        std::mt19937 random(7);
        for (const auto& w : wins) {
            fill(p, 0xf4f4f4, w.x, w.y, w.w, w.h);
            fill(p, 0xdadada, w.x, w.y, w.w, 28);
            fill(p, 0xe0e0e0, w.x, w.y + 28, 180, w.h - 28);
            XSetForeground(display, gc, 0x202020);
            for (int line = 0; line * 16 + 50 < w.h; ++line) {
                std::string text;
                int words = 4 + int(random() % 9);
                for (int i = 0; i < words; ++i)
                    text += std::string(1 + random() % 9, char('a' + random() % 26)) + " ";
                XDrawString(display, p, gc, w.x + 196, w.y + 50 + line * 16, text.data(), int(text.size()));
            }
        }
        // A photo-like area: smooth colour with noise.
        std::vector<char> data(std::size_t(480) * 300 * 4);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 480; ++x) {
                auto* px = reinterpret_cast<std::uint8_t*>(data.data()) + (std::size_t(y) * 480 + x) * 4;
                int noise = int(random() % 24);
                px[0] = std::uint8_t(std::min(255, 60 + x / 3 + noise));
                px[1] = std::uint8_t(std::min(255, 90 + y / 2 + noise));
                px[2] = std::uint8_t(std::min(255, 120 + (x + y) / 6 + noise));
                px[3] = 0;
            }
        XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
            data.data(), 480, 300, 32, 0);
        XPutImage(display, p, gc, image, 0, 0, 1080, 340, 480, 300);
        image->data = nullptr;
        XDestroyImage(image);
        if (font)
            XFreeFont(display, font);
    }

    // The picture in the file, from the top left corner, as the screen's
    // pixels. False when it cannot be read.
    bool show_file(Pixmap p, const char* path)
    {
        auto image = image::as_rgba8(image::decode_image_any(path));
        if (!image) {
            std::fprintf(stderr, "%s: %s\n", path, image.error().c_str());
            return false;
        }
        fill(p, 0, 0, 0, width, height);
        const int w = std::min(width, int(image->width));
        const int h = std::min(height, int(image->height));
        std::vector<char> data(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto* from = &image->pixels[(std::size_t(y) * image->width + x) * 4];
                auto* to = &data[(std::size_t(y) * w + x) * 4];
                to[0] = char(from[2]), to[1] = char(from[1]), to[2] = char(from[0]), to[3] = 0;
            }
        XImage* shown = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
            data.data(), unsigned(w), unsigned(h), 32, 0);
        XPutImage(display, p, gc, shown, 0, 0, 0, 0, unsigned(w), unsigned(h));
        shown->data = nullptr;
        XDestroyImage(shown);
        return true;
    }

    // Repaints a small square in another colour, so that the screen changed.
    void touch()
    {
        fill(window, (++touches % 2) ? 0xff8800 : 0x0088ff, 4, 4, 16, 16);
        XSync(display, False);
    }
};

void print_row(const char* name, double ms, double ours_ms, std::uintmax_t bytes, std::uintmax_t scrot_bytes)
{
    std::printf("  %-28s %8.1f ms   %5.2fx ours   %9ju bytes  %5.2fx scrot's\n", name, ms, ms / ours_ms, bytes,
        scrot_bytes ? double(bytes) / double(scrot_bytes) : 0.0);
}

}

int main(int argc, char** argv)
{
    Desktop desktop(argc > 1 ? argv[1] : nullptr);
    if (!desktop.ok()) {
        std::fprintf(stderr, "no X display: run under scripts/with-display\n");
        return 1;
    }
    auto folder = fs::temp_directory_path() / ("orvane-bench-grab-" + std::to_string(getpid()));
    fs::create_directories(folder);
    auto screen = platform::make_linux_screen_grab();
    // One real clock; the logs go nowhere so that they cost nothing.
    capture::GrabLog trace;
    if (std::getenv("ORVANE_BENCH_TRACE"))
        trace.geom = trace.stderr_line = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); };
    capture::ScreenGrabs grabs(*screen, platform::system_clock(), trace);
    if (auto started = grabs.session().start(); !started) {
        std::fprintf(stderr, "session: %s\n", started.error().c_str());
        return 1;
    }

    std::printf("Full-screen grab to a PNG file, %dx%d, median of %d runs\n", desktop.width, desktop.height, runs);
    auto ours_path = folder / "ours.png";
    double ours = median_ms([&] {
        desktop.touch();
        auto image = grabs.grab_full_screen();
        if (!image || !library::write_capture_file(*image, ours_path, "png"))
            std::fprintf(stderr, "our grab failed\n");
    });
    // The floor: one shared-memory segment and one image, reused; per run a
    // grab into the segment, the pixel-order swap, the encoder and a write.
    // The same chain and encoder with a plain write, to show what the
    // temporary file, fsync and rename cost.
    auto plain_path = folder / "plain.png";
    double plain = median_ms([&] {
        desktop.touch();
        auto image = grabs.grab_full_screen();
        auto encoded = image ? pixels::encode_png(*image) : std::unexpected(image.error());
        if (encoded)
            std::ofstream(plain_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(encoded->data()), std::streamsize(encoded->size()));
    });
    auto floor_path = folder / "floor.png";
    Display* raw = desktop.display;
    XShmSegmentInfo info {};
    XImage* shm_image = XShmCreateImage(raw, DefaultVisual(raw, DefaultScreen(raw)), 24, ZPixmap, nullptr, &info,
        unsigned(desktop.width), unsigned(desktop.height));
    info.shmid = shmget(IPC_PRIVATE, std::size_t(shm_image->bytes_per_line) * desktop.height, IPC_CREAT | 0600);
    info.shmaddr = shm_image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    XShmAttach(raw, &info);
    XSync(raw, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    auto floor_image = capture::RgbaImage::blank(unsigned(desktop.width), unsigned(desktop.height));
    double floor = median_ms([&] {
        desktop.touch();
        XShmGetImage(raw, DefaultRootWindow(raw), shm_image, 0, 0, AllPlanes);
        const auto* from = reinterpret_cast<const std::uint8_t*>(shm_image->data);
        auto* to = floor_image.pixels.data();
        for (std::size_t i = 0; i < floor_image.pixels.size(); i += 4) {
            to[i] = from[i + 2];
            to[i + 1] = from[i + 1];
            to[i + 2] = from[i];
            to[i + 3] = 255;
        }
        auto encoded = pixels::encode_png(floor_image);
        if (encoded)
            std::ofstream(floor_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(encoded->data()), std::streamsize(encoded->size()));
    });
    XShmDetach(raw, &info);
    shmdt(info.shmaddr);
    shm_image->data = nullptr;
    XDestroyImage(shm_image);
    struct Tool {
        const char* name;
        const char* program;
        std::vector<std::string> argv;
    } tools[] = {
        { "scrot", "scrot", { "scrot", "-o", (folder / "scrot.png").string() } },
        { "maim", "maim", { "maim", (folder / "maim.png").string() } },
        { "import -window root", "import", { "import", "-window", "root", (folder / "import.png").string() } },
        { "flameshot full", "flameshot", { "flameshot", "full", "-p", (folder / "flameshot.png").string() } },
    };
    struct Figure {
        const char* name;
        double ms = -1;
        std::uintmax_t bytes = 0;
    };
    std::vector<Figure> peers;
    for (auto& tool : tools) {
        Figure figure { tool.name };
        if (on_path(tool.program) && (!std::string_view(tool.program).starts_with("flameshot") || std::getenv("DBUS_SESSION_BUS_ADDRESS")))
            figure.ms = median_ms([&] {
                desktop.touch();
                run_tool(tool.argv);
            });
        figure.bytes = size_of(tool.argv.back());
        peers.push_back(figure);
    }
    const std::uintmax_t scrot_bytes = peers[0].bytes;
    auto scrot_ratio = [&](std::uintmax_t bytes) { return scrot_bytes ? double(bytes) / double(scrot_bytes) : 0.0; };
    std::printf("  %-28s %8.1f ms   %5.2fx floor  %9ju bytes  %5.2fx scrot's\n", "ours (chain, atomic write)", ours,
        ours / floor, size_of(ours_path), scrot_ratio(size_of(ours_path)));
    std::printf("  %-28s %8.1f ms   %5.2fx floor  %9ju bytes  %5.2fx scrot's\n", "ours with a plain write", plain,
        plain / floor, size_of(plain_path), scrot_ratio(size_of(plain_path)));
    print_row("floor (raw grab + encoder)", floor, ours, size_of(floor_path), scrot_bytes);
    for (const auto& peer : peers) {
        if (peer.ms < 0 || peer.bytes == 0)
            std::printf("  %-28s missing or failed\n", peer.name);
        else
            print_row(peer.name, peer.ms, ours, peer.bytes, scrot_bytes);
    }

    auto serve_figures = [&](const char* what, const std::function<std::expected<capture::RgbaImage, std::string>()>& grab) {
        grab();
        double cached = median_ms([&] { grab(); }, 21);
        double fresh = median_ms([&] {
            desktop.touch();
            grab();
        }, 21);
        std::printf("  %-28s cached %6.2f ms   fresh %6.2f ms\n", what, cached, fresh);
    };
    std::printf("Serving a grab, median of 21 runs (cached: nothing changed on screen)\n");
    serve_figures("one monitor (full screen)", [&] { return grabs.grab_full_screen(); });

    // Two monitors side by side over the same screen.
    int half = desktop.width / 2;
    std::string left = std::to_string(half) + "/254x" + std::to_string(desktop.height) + "/286+0+0";
    std::string right = std::to_string(half) + "/254x" + std::to_string(desktop.height) + "/286+" + std::to_string(half) + "+0";
    if (run_tool({ "xrandr", "--setmonitor", "*bench-left", left, "screen" })
        && run_tool({ "xrandr", "--setmonitor", "bench-right", right, "none" })) {
        capture::ScreenGrabs split(*screen, platform::system_clock(), capture::GrabLog {});
        if (split.session().start()) {
            serve_figures("primary monitor (left)", [&] { return split.grab_full_screen(); });
            auto monitors = screen->monitors();
            if (monitors && monitors->size() == 2) {
                auto second = (*monitors)[1];
                serve_figures("second monitor (right)", [&] { return split.chains().grab_root_composite(second.rect); });
            }
            serve_figures("union of both", [&] { return split.grab_desktop_composite(); });
        }
        run_tool({ "xrandr", "--delmonitor", "bench-right" });
        run_tool({ "xrandr", "--delmonitor", "bench-left" });
    } else {
        std::printf("  two monitors: xrandr --setmonitor failed\n");
    }
    std::error_code ignored;
    if (auto keep = std::getenv("ORVANE_BENCH_KEEP"))
        fs::copy_file(ours_path, keep, fs::copy_options::overwrite_existing, ignored);
    fs::remove_all(folder, ignored);
    return 0;
}
