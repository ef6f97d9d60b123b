#pragma once

// The region session's command bodies and the state they share: the
// sessions, the seams to the delivery stage and the pointer clip, and the
// services the real application fills (the shell, the grabs, the settings).

#include "capture/region/first_frame_cloak.h"
#include "capture/region/region_freeze.h"
#include "capture/region/region_save.h"
#include "capture/region/region_session.h"
#include "capture/region/region_watchdogs.h"
#include "commands/module.h"

#include <functional>
#include <memory>

namespace orvane::capture {

// Managed in the state registry; made once per application.
struct RegionCapture {
    RegionCapture(platform::Clock& clock, RegionSessionSeams seams)
        : sessions(clock, std::move(seams))
    {
    }
    RegionSessions sessions;
    // Where a saved selection goes; null: nowhere (see save_region).
    std::shared_ptr<RegionDelivery> save;
    RegionSaveServices save_services;
    FreezeThreadSeams freeze;
    WatchdogSeams watchdog;
    // Releases the pointer clip on every end path; filled by the clip's owner.
    std::function<void()> release_cursor_clip;
    std::function<std::expected<std::string, std::string>(const RgbaImage&)> encode_png;
    std::function<void()> start_timed_capture;
    std::function<void()> close_flash;
    std::function<void()> overlay_renudge;
    // The overlay's warm-up (worker threads; empty without a window manager).
    std::function<void()> prewarm_overlay;
    // Runs `work` on a detached thread.
    std::function<void(std::function<void()>)> spawn;
    // The overlay off glass until its page painted a session's frame.
    std::shared_ptr<FirstFrameCloak> first_frame = std::make_shared<FirstFrameCloak>(nullptr);
};

// The answer of `get_frozen_image`: the raw-pixel URL of the image held.
std::expected<std::string, std::string> frozen_image_answer(const FrozenStore& store);
// The base64 PNG data URL of the image held (the slower form, kept for
// comparison and for pages that need an image URL).
std::expected<std::string, std::string> frozen_image_png_data_url(
    const FrozenStore& store, const std::function<std::expected<std::string, std::string>(const RgbaImage&)>& encode);

void fill_region_commands(commands::ModuleFill& fill, std::shared_ptr<RegionCapture> region);

}
