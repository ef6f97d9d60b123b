// The recording overlays' cost per 1920 x 1080 frame on the capture thread,
// beside the copy of the frame the thread makes for them: each highlight
// style with the cursor image, and the busiest frame (spotlight, three
// ripples, cursor and a caption). The caption's text is rasterised once and
// served from the cache, as on every frame after its first.

#include "hud/overlay_fakes.h"
#include "hud/recording_overlays.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace orvane;
using recorder::PointerStyle;

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;

std::unique_ptr<hud::OverlayState> overlay(PointerStyle style, bool busy)
{
    hud::OverlayDesktop desktop;
    auto cursor = std::make_unique<testing::FakeCursor>();
    cursor->at = platform::DesktopPoint { 960, 540 };
    std::vector<std::uint8_t> arrow(24 * 32 * 4, 0);
    for (std::size_t i = 0; i < arrow.size(); i += 8)
        arrow[i + 3] = 255;
    cursor->shown = platform::CursorPicture { 1, 24, 32, 1, 1, arrow };
    desktop.cursor = std::move(cursor);
    desktop.caption = platform::rasterize_caption;
    // A standing clock: the ripples stay at 100, 200 and 300 ms of age.
    auto now = hud::OverlayClock::now();
    desktop.now = [now] { return now; };
    recorder::OverlayConfig config { .pointer_size = 28, .pointer_style = style, .draw_cursor = true, .halo = true };
    if (busy) {
        config.ripple = true;
        config.keystroke_mode = recorder::KeystrokeMode::all;
    }
    auto state = hud::overlay_state_new(config, 0, 0, std::move(desktop));
    if (busy) {
        for (int i = 1; i <= 3; ++i)
            state->inputs->clicks.push_back({ now - std::chrono::milliseconds(100 * i), 900 + i * 40, 500, hud::MouseButton::left });
        hud::add_key_label(*state->inputs, "Ctrl+Shift+S", now);
    }
    return state;
}

void draw(benchmark::State& run, PointerStyle style, bool busy)
{
    auto state = overlay(style, busy);
    std::vector<std::uint8_t> frame(std::size_t(width) * height * 4, 128);
    for (auto _ : run) {
        state->draw(frame, width, height);
        benchmark::DoNotOptimize(frame.data());
    }
}

void copy_frame(benchmark::State& run)
{
    std::vector<std::uint8_t> from(std::size_t(width) * height * 4, 128), to;
    for (auto _ : run) {
        to.assign(from.begin(), from.end());
        benchmark::DoNotOptimize(to.data());
    }
}

}

BENCHMARK(copy_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, classic, PointerStyle::classic, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, soft, PointerStyle::soft, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, ring, PointerStyle::ring, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, glow, PointerStyle::glow, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, spotlight, PointerStyle::spotlight, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(draw, busiest, PointerStyle::spotlight, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
