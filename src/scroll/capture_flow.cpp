#include "scroll/capture_flow.h"

#include "scroll/fast_path.h"
#include "scroll/wheel_engine.h"

#include <fmt/format.h>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;

    void place_status(CaptureHost& host, const ScrollLog& log, const Region& region, PillCorner corner)
    {
        auto pill = host.status_window_size();
        if (!pill)
            return;
        Region monitor = pill_monitor(region, host.monitors(), host.screen_size());
        PillPlace place = place_pill(region, corner, monitor, *pill);
        log.to_log(fmt::format("[scroll] pill corner=PillCorner {{ right: {}, bottom: {} }} region=({},{} {}x{}) "
                               "mon=({},{} {}x{}) pill={}x{} -> ({},{}) align={}/{}",
            corner.right, corner.bottom, region.x, region.y, region.width, region.height, monitor.x, monitor.y,
            monitor.width, monitor.height, pill->width, pill->height, place.x, place.y, place.align_x, place.align_y));
        log.to_stderr(fmt::format("[scroll] pill mon={}x{} pill={}x{} pos=({},{})", monitor.width, monitor.height,
            pill->width, pill->height, place.x, place.y));
        host.show_status_window(place);
    }

    // The classic engine's ending and what it delivers.
    void deliver_wheel_result(CaptureHost& host, const ScrollLog& log, const WheelResult& result)
    {
        if (result.ending == WheelEnding::abort || result.ending == WheelEnding::no_frame || result.strips.empty())
            return;
        RgbaImage image = assemble(result);
        log.to_stderr(fmt::format("[scroll] done: {} strips -> {}x{}", result.strips.size(), image.width, image.height));
        host.deliver(std::move(image));
    }

}

void run_scroll_capture(CaptureHost& host, ScrollDesk& desk, const commands::ScrollControls& controls,
    const ScrollLog& log, const Region& region, PillCorner corner)
{
    host.start_dump();
    host.hide_edge();
    CaptureRun run(desk, controls, log, region);
    run.trim_top = host.settings().trim_top;
    run.progress = [&host](std::string_view phase, std::int32_t count, std::uint32_t height) {
        host.progress(phase, count, height);
    };
    run.start_top = [&host] { return host.settings().start_top; };
    place_status(host, log, region, corner);
    host.progress("auto", 1, std::uint32_t(std::max(region.height, 0)));
    host.save_cursor(desk.pointer());
    desk.move_pointer(park_point(region, host.screen_size().value_or(ScreenSize { 1920, 1080 })));
    desk.sleep_for(60ms);

    if (host.settings().fast_path) {
        FastResult fast = run_fast_path(run);
        if (fast.ending == FastEnding::finished) {
            host.deliver(std::move(fast.image));
            return;
        }
        if (fast.ending == FastEnding::abandoned)
            return;
        log.to_log("[scroll] uia fast path bailed -> classic engine");
    }
    deliver_wheel_result(host, log, run_wheel_engine(run));
}

}
