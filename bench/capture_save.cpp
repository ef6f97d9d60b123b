// Capture save figures on one screen (1920×1080, PNG, the same desktop-like
// pixels for every row), each the median of several runs:
//   - capture_full_screen_from_app, from the call to the file renamed into
//     place in the save folder, on one monitor and on each of two RandR
//     monitors splitting the screen;
//   - the region save of an 800×600 area (crop, encode, claim), as the region
//     session's save hands it over;
//   - beside them the grab benchmark's floor: one raw grab of the screen, the
//     same PNG encoder and a plain write.
// Needs a display of its own, since it redefines the monitors: run it as
// `env -u DISPLAY scripts/with-display build/bench_capture_save`.

#include "library/capture_file.h"
#include "capture/grab/frame_buffer.h"
#include "capture/grab/grab_housekeeping.h"
#include "capture/delivery/no_selection.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/folders.h"
#include "platform/screen_grab.h"

#include "figures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace orvane;

constexpr int runs = 9;

double median_ms(const std::function<void()>& work)
{
    return bench::median_ms(runs, work);
}

using bench::run_tool;



// A full-screen override-redirect window with panels, text-like strokes and
// a noisy photo-like area, so the encoder has a desktop's work to do.
struct Picture {
    Display* display = XOpenDisplay(nullptr);
    int width = 0, height = 0;

    Picture()
    {
        if (!display)
            return;
        int screen = DefaultScreen(display);
        width = DisplayWidth(display, screen);
        height = DisplayHeight(display, screen);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0,
            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        std::vector<char> data(std::size_t(width) * height * 4);
        std::mt19937 random(11);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto* px = reinterpret_cast<std::uint8_t*>(data.data()) + (std::size_t(y) * width + x) * 4;
                bool photo = x > 1000 && x < 1600 && y > 300 && y < 700;
                bool text = !photo && (y / 16) % 2 == 0 && random() % 5 == 0;
                int noise = photo ? int(random() % 32) : 0;
                px[0] = std::uint8_t(text ? 30 : std::min(255, 200 - y / 8 + noise));
                px[1] = std::uint8_t(text ? 30 : std::min(255, 180 + (x / 64) % 40 + noise));
                px[2] = std::uint8_t(text ? 30 : std::min(255, 120 + x / 16 + noise));
            }
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, data.data(),
            unsigned(width), unsigned(height), 32, 0);
        Pixmap pixmap = XCreatePixmap(display, window, unsigned(width), unsigned(height), unsigned(DefaultDepth(display, screen)));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        image->data = nullptr;
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display, window, pixmap);
        XFreePixmap(display, pixmap);
        XFreeGC(display, gc);
        XMapRaised(display, window);
        XSync(display, False);
        XClearWindow(display, window);
        XSync(display, False);
    }
    ~Picture()
    {
        if (display)
            XCloseDisplay(display);
    }
    void point_at(int x, int y)
    {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
};

struct NoFolders final : platform::Folders {
    std::expected<fs::path, std::string> local_data() const override { return fs::temp_directory_path(); }
    std::expected<fs::path, std::string> roaming_data() const override { return fs::temp_directory_path(); }
    std::expected<fs::path, std::string> temporary() const override { return fs::temp_directory_path(); }
    std::expected<fs::path, std::string> pictures() const override { return fs::temp_directory_path(); }
    std::expected<fs::path, std::string> executable() const override { return fs::path("/proc/self/exe"); }
};

std::size_t png_count(const fs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        count += entry.path().extension() == ".png";
    return count;
}

}

int main()
{
    Picture picture;
    if (!picture.display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    fs::path folder = fs::temp_directory_path() / ("orvane-bench-save-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    auto screen = platform::make_linux_screen_grab();
    auto desktop = platform::make_linux_desktop_windows();
    capture::ScreenGrabs grabs(*screen, platform::system_clock(), capture::GrabLog {}, capture::OwnWindows::shown);
    grabs.start_session_at_startup();
    NoFolders folders;
    settings::AppSettings record;
    record.save_dir = folder;
    record.image_format = "png";
    record.feedback_sound = false;
    record.auto_clipboard = false;
    capture::CaptureHints hints;
    std::atomic<std::uint64_t> source = 0;

    auto delivery = std::make_shared<capture::DeliveryContext>();
    delivery->save = { .settings = [&] { return record; }, .folders = &folders, .clock = &platform::system_clock() };
    delivery->seams.geom_line = [](std::string_view) {};
    delivery->seams.out_line = [](std::string_view) {};
    delivery->hints = &hints;
    delivery->source_window = &source;
    auto context = std::make_shared<capture::NoSelectionContext>();
    context->screen = screen.get();
    context->grabs = &grabs;
    context->desktop = desktop.get();
    context->clock = &platform::system_clock();
    context->delivery = delivery;
    context->seams.log_line = [](std::string_view) {};

    // From the command's call to the file in place.
    auto full_screen = [&] {
        std::size_t before = png_count(folder);
        if (!capture::capture_full_screen_from_app(context))
            return;
        while (png_count(folder) == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };

    std::printf("capture save, %dx%d, PNG, median of %d runs\n", picture.width, picture.height, runs);
    picture.point_at(100, 100);
    double one = median_ms(full_screen);
    std::printf("  %-44s %8.1f ms\n", "capture_full_screen_from_app, one monitor", one);

    int half = picture.width / 2;
    std::string left = std::to_string(half) + "/254x" + std::to_string(picture.height) + "/286+0+0";
    std::string right = std::to_string(half) + "/254x" + std::to_string(picture.height) + "/286+" + std::to_string(half) + "+0";
    if (run_tool({ "xrandr", "--setmonitor", "*bench-left", left, "screen" })
        && run_tool({ "xrandr", "--setmonitor", "bench-right", right, "none" })) {
        grabs.start_session_at_startup();
        picture.point_at(100, 100);
        double primary = median_ms(full_screen);
        picture.point_at(half + 100, 100);
        double secondary = median_ms(full_screen);
        std::printf("  %-44s %8.1f ms\n", "two monitors, the primary one", primary);
        std::printf("  %-44s %8.1f ms\n", "two monitors, the secondary one", secondary);
        run_tool({ "xrandr", "--delmonitor", "bench-right" });
        run_tool({ "xrandr", "--delmonitor", "bench-left" });
        grabs.start_session_at_startup();
    } else {
        std::printf("  two monitors: xrandr --setmonitor failed\n");
    }

    auto whole = grabs.grab_full_screen();
    if (!whole) {
        std::fprintf(stderr, "grab failed: %s\n", whole.error().c_str());
        return 1;
    }
    std::uint64_t generation = 0;
    double region = median_ms([&] {
        capture::deliver_region(*delivery, ++generation, *whole, { 400, 200, 800, 600 });
    });
    std::printf("  %-44s %8.1f ms\n", "region save of 800x600 (crop, encode, claim)", region);

    // The grab benchmark's floor: a raw grab, the same encoder, a plain write.
    fs::path floor_path = folder / "floor.bin";
    double floor = median_ms([&] {
        auto frame = screen->grab_rect({ 0, 0, std::uint32_t(picture.width), std::uint32_t(picture.height) });
        if (!frame)
            return;
        auto image = capture::image_from_frame(*frame);
        auto encoded = image ? pixels::encode_png(*image) : std::unexpected(std::string("no image"));
        if (encoded)
            std::ofstream(floor_path, std::ios::binary)
                .write(reinterpret_cast<const char*>(encoded->data()), std::streamsize(encoded->size()));
    });
    std::printf("  %-44s %8.1f ms   (full screen %.2fx floor)\n", "floor: raw grab + PNG encoder + plain write", floor,
        one / floor);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
