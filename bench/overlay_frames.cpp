// The overlay page's frame time while a region is dragged over a frozen
// 3840×2160 screen in WebKitGTK: the page's own paint time per frame and
// the interval between animation frames (median and 95th percentile), with
// one pointer motion per frame. The back end is answered in-process (the
// frozen pixels through the app scheme, as the program serves them), so the
// figures are the page's own. Needs a display: run it as
// `xvfb-run -a -s "-screen 0 3840x2160x24" build/bench_overlay_frames`.
// ORVANE_BENCH_LAYERS=1 instead drags in turns as the page draws and with the
// guide lines and dimming as positioned elements over the frozen image
// (the probe's `layered`), printing each way's frame interval.

#include "capture/region/frozen_image.h"
#include "paths.h"
#include "shell/built_pages.h"
#include "shell/page_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

std::uint32_t k_width = 3840, k_height = 2160;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// A screen-like picture: gradients with a grid of darker panels.
std::string frozen_pixels()
{
    std::string bytes(std::size_t(k_width) * k_height * 4, '\0');
    for (std::uint32_t y = 0; y < k_height; ++y)
        for (std::uint32_t x = 0; x < k_width; ++x) {
            auto* p = bytes.data() + (std::size_t(y) * k_width + x) * 4;
            bool panel = (x / 240 + y / 160) % 3 == 0;
            p[0] = char(x * 255 / k_width / (panel ? 2 : 1));
            p[1] = char(y * 255 / k_height / (panel ? 2 : 1));
            p[2] = char(panel ? 60 : 180);
            p[3] = char(255);
        }
    return bytes;
}

}

int main()
{
    // ORVANE_BENCH_1080=1 measures a 1920×1080 screen instead.
    if (std::getenv("ORVANE_BENCH_1080"))
        k_width = 1920, k_height = 1080;
    bool const layers = std::getenv("ORVANE_BENCH_LAYERS") != nullptr;
    PageSession session(
        built_pages({ { "/bench.js", std::filesystem::path(orvane::testing::source_dir()) / "bench/overlay_frames_probe.js" } }));
    auto const answer = [&](std::string const& command, std::string const& result) {
        session.handle(command, [result](auto const&, auto responder) { responder.resolve(result); });
    };
    auto const pixels = frozen_pixels();
    auto const url = "orvane://localhost/frozen-image/1?w=" + std::to_string(k_width) + "&h=" + std::to_string(k_height);
    session.shell().set_byte_route("frozen-image/", [&](std::string_view) -> std::optional<std::string> { return pixels; });
    answer("get_frozen_image", json(url).dump());
    for (auto const* command : { "overlay_ready", "overlay_geom_diag", "set_region_cursor_clip", "overlay_renudge",
             "log_diag", "cancel_region_capture" })
        answer(command, "null");
    answer("element_rects_at", "[]");
    answer("app_theme", "\"dark\"");
    answer("get_settings", R"({"language":"en"})");

    // Both ways in one run, on the same page and pixels: without GPU layers
    // (as the program opens the overlay) first, while the web process has
    // loaded no GL, then with them.
    struct Figures {
        double paint_median = 0, paint_p95 = 0, gap_median = 0, gap_p95 = 0;
    };
    auto measure = [&](bool gpu_compositing) -> std::optional<Figures> {
        auto ready_before = std::ranges::count_if(session.requests(), [](auto const& r) { return r.command == "overlay_ready"; });
        auto reports_before = session.reports_of("overlay", "bench").size();
        auto created = session.shell().create_window({ .label = "overlay", .url = layers ? "overlay.html?layers" : "overlay.html", .title = "Region Capture",
            .size = { int(k_width), int(k_height) }, .decorations = false, .transparent = true,
            .gpu_compositing = gpu_compositing });
        if (!created) {
            std::fprintf(stderr, "cannot open the page: %s\n", created.error().c_str());
            return std::nullopt;
        }
        if (!session.wait_for([&] {
                return std::ranges::count_if(session.requests(), [](auto const& r) { return r.command == "overlay_ready"; })
                    > ready_before;
            })) {
            std::fprintf(stderr, "the overlay page never reported ready\n");
            return std::nullopt;
        }
        orvane::capture::FrozenImageReady ready { .freeze = true };
        ready.monitors.push_back({ 0, 0, int(k_width), int(k_height) });
        session.shell().emit_to("overlay", "frozen-image-ready", orvane::capture::frozen_image_ready_json(ready));
        (void)session.wait_for([&] { return session.reports_of("overlay", "bench").size() > reports_before; },
            std::chrono::seconds(layers ? 900 : 120));
        auto reports = session.reports_of("overlay", "bench");
        (void)session.shell().destroy_window("overlay");
        if (reports.size() <= reports_before || reports.back().data.contains("error")) {
            std::fprintf(stderr, "no figures from the page: %s; its calls:\n",
                reports.size() > reports_before ? reports.back().data.dump().c_str() : "none");
            for (auto const& request : session.requests())
                std::fprintf(stderr, "  %s %.120s\n", request.command.c_str(), request.args_json.c_str());
            return std::nullopt;
        }
        auto const& data = reports.back().data;
        if (layers) {
            std::printf("overlay drag over a %ux%u frozen screen in WebKitGTK, %s (page %dx%d), drawn in turns:\n",
                k_width, k_height, gpu_compositing ? "GPU layers" : "no GPU layers", data["width"].get<int>(),
                data["height"].get<int>());
            double canvas = 0;
            for (auto const& trial : data["trials"]) {
                std::vector<double> gaps;
                for (auto const& v : trial["gapsMs"])
                    gaps.push_back(v.get<double>());
                auto const kind = trial["kind"].get<std::string>();
                double median = percentile(gaps, 0.5);
                if (canvas == 0)
                    canvas = median;
                std::printf("  %-16s frame interval median %6.1f ms, p95 %6.1f ms over %zu frames; page canvas/this %.2f\n",
                    kind.c_str(), median, percentile(gaps, 0.95), gaps.size(), canvas / median);
            }
            return Figures {};
        }
        std::vector<double> paints, gaps;
        for (auto const& v : data["paintMs"])
            paints.push_back(v.get<double>());
        for (auto const& v : data["frameGapsMs"])
            gaps.push_back(v.get<double>());
        std::printf("overlay drag over a %ux%u frozen screen in WebKitGTK, %s (page %dx%d, dpr %.2f)\n", k_width,
            k_height, gpu_compositing ? "GPU layers" : "no GPU layers", data["width"].get<int>(),
            data["height"].get<int>(), data["dpr"].get<double>());
        Figures figures { percentile(paints, 0.5), percentile(paints, 0.95), percentile(gaps, 0.5), percentile(gaps, 0.95) };
        std::printf("  page paint per frame: median %.2f ms, p95 %.2f ms over %zu paints\n", figures.paint_median,
            figures.paint_p95, paints.size());
        std::printf("  frame interval: median %.1f ms, p95 %.1f ms over %zu frames (goal within one 60 Hz frame, 16.7 ms)\n",
            figures.gap_median, figures.gap_p95, gaps.size());
        // The page's clock counts whole milliseconds, so a drag that keeps
        // every 60 Hz frame shows intervals of 16 and 17 ms and a median of
        // 17; the mean over the drag is exact to a few microseconds, and
        // the frames that took more than one refresh are the ones missed.
        double total = 0;
        std::size_t missed = 0;
        for (double gap : gaps) {
            total += gap;
            missed += gap > 16.7 * 1.5 ? 1 : 0;
        }
        std::printf("  frame interval: mean %.2f ms; %zu of %zu frames took more than one 60 Hz refresh\n",
            gaps.empty() ? 0.0 : total / double(gaps.size()), missed, gaps.size());
        return figures;
    };
    auto plain = measure(false);
    // ORVANE_BENCH_PLAIN=1 measures only the overlay as shipped, for quick trials.
    if (std::getenv("ORVANE_BENCH_PLAIN") || layers)
        return plain ? 0 : 1;
    auto layered = measure(true);
    if (!plain || !layered)
        return 1;
    std::printf("without / with GPU layers: frame interval median %.2f, p95 %.2f; page paint median %.2f\n",
        plain->gap_median / layered->gap_median, plain->gap_p95 / layered->gap_p95,
        plain->paint_median / layered->paint_median);
    return 0;
}
