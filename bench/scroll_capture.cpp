// Scrolling capture figures: how long a capture takes per screen height it
// scrolls, from its start to the tall picture handed to the delivery, on
// real programs on a display of its own under openbox: a long text in a GTK
// text view and a long page in Chromium, each by the wheel and through the
// accessibility fast path. Prints the whole time, the stitched height, the
// region's height, and the milliseconds per screen height.
// Run it as `env -u DISPLAY scripts/with-display dbus-run-session -- build/bench_scroll_capture`.

// gtest first (the X server support reports through it): Xlib's macros
// would break its headers.
#include <gtest/gtest.h>

#include "capture/x_server.h"
#include "paths.h"
#include "platform/clock.h"
#include "scroll/capture_flow.h"
#include "scroll/fixture_programs.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The application around the capture: settings as the run asks, nothing
// shown, the picture kept.
struct BenchHost final : scroll::CaptureHost {
    bool fast_path = false;
    std::optional<pixels::RgbaImage> delivered;
    std::chrono::steady_clock::time_point delivered_at;

    void start_dump() override { }
    void hide_edge() override { }
    scroll::ScrollSettings settings() override { return { .trim_top = true, .fast_path = fast_path, .start_top = true }; }
    std::optional<scroll::ScreenSize> status_window_size() override { return std::nullopt; }
    std::vector<scroll::Region> monitors() override { return { { 0, 0, 1280, 800 } }; }
    std::optional<scroll::ScreenSize> screen_size() override { return scroll::ScreenSize { 1280, 800 }; }
    void show_status_window(const scroll::PillPlace&) override { }
    void progress(std::string_view, std::int32_t, std::uint32_t) override { }
    void save_cursor(std::optional<scroll::ScreenPoint>) override { }
    void deliver(pixels::RgbaImage image) override
    {
        delivered_at = std::chrono::steady_clock::now();
        delivered = std::move(image);
    }
};

void measure(const char* what, bool fast_path, orvane::testing::DisplayServices& services, const platform::ScreenEdges& area)
{
    BenchHost host;
    host.fast_path = fast_path;
    commands::ScrollControls controls;
    (void)controls.try_start();
    auto clock = platform::make_linux_clock();
    // How the fast path fared: engaged, or its reason for handing over.
    std::string fast_path_said;
    scroll::ScrollLog log { .diagnostic = [&](std::string_view line) {
        if (line.starts_with("[scroll] uia fast: engaged") || line.starts_with("[scroll] uia fast: bail")
            || (line.starts_with("[scroll] uia fast:") && line.find("-> classic") != std::string_view::npos)
            || line.starts_with("[scroll] uia fast: no outer scroller"))
            fast_path_said = std::string(line.substr(0, 80));
    } };
    auto desk = services.desk(*clock, log);
    auto start = std::chrono::steady_clock::now();
    scroll::run_scroll_capture(host, *desk, controls, log, { area.left, area.top, area.width(), area.height() }, {});
    controls.finish();
    if (!host.delivered) {
        std::printf("  %-34s nothing delivered\n", what);
        return;
    }
    double ms = std::chrono::duration<double, std::milli>(host.delivered_at - start).count();
    double screens = double(host.delivered->height) / double(area.height());
    std::printf("  %-34s %8.0f ms  %6u px  (%d px screens: %5.2f)  %7.0f ms per screen height\n", what, ms,
        host.delivered->height, area.height(), screens, ms / screens);
    if (fast_path)
        std::printf("  %-34s %s\n", "", fast_path_said.c_str());
}

std::string long_page()
{
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>html{scrollbar-width:none}"
                       "body{margin:0;font:20px sans-serif}p{margin:0;padding:8px 12px;border-bottom:1px solid #ccd}"
                       "</style></head><body>";
    for (int line = 1; line <= 160; ++line)
        html += "<p>Paragraph " + std::to_string(line) + ": " + std::string(std::size_t(line * 13 % 40 + 10), 'w') + "</p>";
    return html + "</body></html>";
}

}

int main()
{
    orvane::testing::XServer server { 1280, 800, { { "only", 0, 0, 1280, 800 } }, true };
    if (!server.ok()) {
        std::fprintf(stderr, "no display of its own: %s\n", server.error().c_str());
        return 1;
    }
    orvane::testing::DisplayServices services(server.name());
    if (!services.input) {
        std::fprintf(stderr, "no XTest on the display\n");
        return 1;
    }
    fs::path folder = fs::temp_directory_path() / ("orvane-bench-scroll-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("Scrolling capture, from its start to the stitched picture\n");

    for (bool fast_path : { false, true }) {
        orvane::testing::ChildProgram peer({ orvane::testing::binary_dir() + "/scroll_peer", "text", (folder / "whole.png").string() },
            { { "DISPLAY", server.name() }, { "GDK_BACKEND", "x11" }, { "GTK_OVERLAY_SCROLLING", "0" } });
        auto line = peer.line_starting("ready ", 20s) ? peer.line_starting("view ", 5s) : std::nullopt;
        int x = 0, y = 0, w = 0, h = 0;
        if (!line || std::sscanf(line->c_str(), "view %d %d %d %d", &x, &y, &w, &h) != 4) {
            std::printf("  GTK text view: the peer did not come up\n");
            break;
        }
        measure(fast_path ? "GTK text view, fast path" : "GTK text view, wheel", fast_path, services, { x, y, x + w, y + h });
    }

    std::ofstream(folder / "long.html") << long_page();
    orvane::testing::Chromium browser(server.name(), folder / "profile");
    for (bool fast_path : { false, true }) {
        auto area = browser.open_until(folder / "long.html", services, 800, 500, [](const pixels::RgbaImage& shown) {
            // The first paragraph's text: dark pixels in the top rows.
            for (std::size_t i = 0; i < std::size_t(shown.width) * 30 * 4 && i < shown.pixels.size(); i += 4)
                if (shown.pixels[i] < 80)
                    return true;
            return false;
        });
        if (!area) {
            std::printf("  Chromium page: the page did not show\n");
            break;
        }
        measure(fast_path ? "Chromium page, fast path" : "Chromium page, wheel", fast_path, services, *area);
    }
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
