#include "capture/region/region_commands.h"

#include "base/logs.h"
#include "capture/region/start_stages.h"
#include "commands/owner_6.generated.h"
#include "pixels/base64.h"

#include <algorithm>

namespace orvane::capture {

std::expected<std::string, std::string> frozen_image_answer(const FrozenStore& store)
{
    auto info = store.info();
    if (!info)
        return std::unexpected(std::string(no_frozen_image));
    store.note_page_asked(info->number);
    return frozen_image_url(*info);
}

std::expected<std::string, std::string> frozen_image_png_data_url(
    const FrozenStore& store, const std::function<std::expected<std::string, std::string>(const RgbaImage&)>& encode)
{
    auto png = store.with_image([&](const RgbaImage& image) { return encode(image); });
    if (!png)
        return std::unexpected(png.error());
    if (!*png)
        return std::unexpected(png->error());
    return pixels::data_url("image/png", **png);
}

void fill_region_commands(commands::ModuleFill& fill, std::shared_ptr<RegionCapture> region)
{
    using namespace commands;
    auto gate = [region](RegionMode mode) {
        stamp_start_stage("command in", base::stderr_line);
        return region->sessions.gate(mode);
    };

    ORVANE_BODY(fill, get_frozen_image) = [region]() {
        stamp_start_stage("page asks for the image", base::stderr_line);
        return frozen_image_answer(region->sessions.store());
    };
    ORVANE_BODY(fill, save_region) = [region](SaveRegionArgs&& args) {
        return save_region(region->sessions, region->save.get(), region->save_services,
            { args.x, args.y, args.width, args.height });
    };
    ORVANE_BODY(fill, cancel_region_capture) = [region](CancelRegionCaptureArgs&& args) -> Result<void> {
        region->sessions.cancel(std::move(args.reason), args.session);
        return {};
    };
    ORVANE_BODY(fill, enter_result_phase) = [region](EnterResultPhaseArgs&&) -> Result<void> {
        auto arm = enter_result_phase(region->sessions);
        auto run = [region, arm] {
            run_overlay_watchdog(region->sessions, region->watchdog, arm, std::chrono::seconds(60));
        };
        if (region->spawn)
            region->spawn(run);
        return {};
    };
    ORVANE_BODY(fill, start_timed_capture) = [region](StartTimedCaptureArgs&&) -> Result<void> {
        if (region->start_timed_capture)
            region->start_timed_capture();
        return {};
    };
    ORVANE_BODY(fill, close_flash) = [region](CloseFlashArgs&&) -> Result<void> {
        if (region->close_flash)
            region->close_flash();
        return {};
    };
    ORVANE_BODY(fill, overlay_renudge) = [region](OverlayRenudgeArgs&&) -> Result<void> {
        if (region->overlay_renudge)
            region->overlay_renudge();
        return {};
    };
    ORVANE_BODY(fill, overlay_geom_diag) = [region](OverlayGeomDiagArgs&& args) -> Result<void> {
        // The page's report of its first frame with the frozen image closes
        // the start's stage stamps; it carries the page's own stage times.
        if (args.msg.starts_with("first-paint")) {
            region->first_frame->page_painted();
            stamp_start_stage("page first paint", base::stderr_line);
            stamp_page_stages(args.msg, base::stderr_line);
            std::string line = "[perf region] page " + args.msg.substr(0, 300);
            std::ranges::replace_if(line, [](char c) { return c == '\n' || c == '\r'; }, ' ');
            base::stderr_line(line);
        }
        base::geom_log("overlay-js " + args.msg);
        return {};
    };
    auto as_null = [](std::expected<void, std::string> done) -> Result<void> { return done; };
    ORVANE_BODY(fill, start_region_capture_from_app)
        = [gate, as_null](StartRegionCaptureFromAppArgs&&) { return as_null(gate(RegionMode::image)); };
    ORVANE_BODY(fill, start_ocr_region_capture_from_app)
        = [gate, as_null](StartOcrRegionCaptureFromAppArgs&&) { return as_null(gate(RegionMode::ocr)); };
    ORVANE_BODY(fill, start_translate_region_capture_from_app)
        = [gate, as_null](StartTranslateRegionCaptureFromAppArgs&&) { return as_null(gate(RegionMode::translate)); };
    ORVANE_BODY(fill, start_scroll_region_capture_from_app)
        = [gate, as_null](StartScrollRegionCaptureFromAppArgs&&) { return as_null(gate(RegionMode::scroll)); };
    ORVANE_BODY(fill, start_video_capture_from_app) = [region, as_null](StartVideoCaptureFromAppArgs&&) {
        return as_null(region->sessions.start_video_capture());
    };
    ORVANE_BODY(fill, start_video_timer_capture_from_app) = [region, as_null](StartVideoTimerCaptureFromAppArgs&&) {
        return as_null(region->sessions.start_video_timer_capture());
    };
}

}
