#include "capture/region/region_freeze.h"

#include "capture/region/start_stages.h"

#include <algorithm>
#include <future>
#include <fmt/format.h>

namespace orvane::capture {

namespace {

    // How long the overlay's show waits for its page to ask for the image.
    constexpr std::chrono::milliseconds page_ask_bound { 150 };

    std::function<void(std::string_view)> geometry_log_of(const RegionSessions& sessions)
    {
        return [&seams = sessions.seams()](std::string_view line) {
            if (seams.log)
                seams.log(line);
        };
    }

}

void freeze_capture_thread(RegionSessions& sessions, const FreezeThreadSeams& seams, FreezeRequest request)
{
    using namespace std::chrono_literals;
    auto& clock = sessions.clock();
    const auto& session_seams = sessions.seams();
    auto log = geometry_log_of(sessions);
    auto err = [&](std::string_view line) {
        if (seams.stderr_line)
            seams.stderr_line(line);
    };
    // Whatever way the thread ends, it shows no window of the session after:
    // what reads the screen next (a recording of the region) waits for that.
    struct Settled {
        RegionSessions& sessions;
        std::uint64_t seq;
        ~Settled() { sessions.freeze_settled(seq); }
    } settled { sessions, request.seq };
    auto begun = clock.monotonic_now();
    const bool seam_stick = seams.seam_stick_wanted && seams.start_seam_stick && seams.seam_stick_wanted();
    if (auto started = sessions.started_ms.load(); started != 0)
        err(fmt::format("[perf region] freeze thread began {}ms after the start", sessions.now_ms() - std::min(started, sessions.now_ms())));

    auto& screen = *seams.screen;
    auto& frames = *seams.frames;
    auto& overlay = *seams.overlay;
    platform::ScreenBox rect { 0, 0, 1920, 1080 };
    if (auto found = screen.session_rect())
        rect = *found;

    // The window list goes into the page's event with the image; it is read
    // beside the grab rather than after it, which would hold the event back
    // by the listing's X round trips. Our own windows are off the screen by
    // now, as they are for the grab.
    auto listing = std::async(std::launch::async, [&screen] { return screen.windows(); });
    // The monitors too: read after the grab, they would wait behind the
    // display server's drawing of the frozen frame.
    auto monitors = std::async(std::launch::async, [&screen] { return screen.monitors(); });
    // The frame copies' memory is asked for before the grab's: readying the
    // grab's buffers puts tens of megabytes of pages in place, which holds
    // the process's memory map, and a thread started for the copies while
    // that runs waited for it with this one, 60 to 160 ms at 4K in about
    // every third session, before the grab had even begun.
    frames.prepare(rect, request.freeze);
    screen.prepare_grab(rect);

    std::optional<RgbaImage> warm;
    if (request.freeze) {
        auto got = screen.warm_grab(rect);
        switch (got.outcome) {
        case WarmGrab::Outcome::image:
            screen.heal_black_monitors(got.image, rect);
            warm = std::move(got.image);
            break;
        case WarmGrab::Outcome::no_frame:
            log("[capture-engine] freeze: warm WGC sessions gave no frame -> cold grab");
            break;
        case WarmGrab::Outcome::not_ready:
        case WarmGrab::Outcome::none:
            if (screen.safe_capture())
                log("[capture-engine] freeze: warm WGC not ready at zero -> cold grab");
            break;
        }
    }
    std::expected<RgbaImage, std::string> grabbed
        = warm ? std::expected<RgbaImage, std::string>(std::move(*warm)) : screen.grab_desktop_composite();
    if (!grabbed) {
        err("[capture] capture error: " + grabbed.error());
        log(fmt::format("[capture-engine] region grab FAILED (freeze={}): {}", request.freeze, grabbed.error()));
        bool current = request.seq == sessions.session_seq.load() && sessions.recent();
        session_seams.host->region_start_failed("region grab", grabbed.error());
        if (current)
            sessions.end_session("region-start-failed: region grab", request.seq);
        return;
    }
    RgbaImage image = std::move(*grabbed);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun);
    err(fmt::format("[perf region] capture ({}x{}) = {}ms", image.width, image.height, elapsed.count()));

    // The page's shared copy is written beside the freeze window's copy:
    // both only read the grab, and each costs milliseconds at 4K.
    auto sharing = std::async(std::launch::async, [&frames, &image] { return frames.share_pixels(image); });
    // A session can end while its frame is grabbed (a video region confirmed
    // at once, an Esc): its end took the freeze window down before this
    // show, which would then stay on the screen for good, in front of what
    // the user and a recording of the region look at.
    if (request.freeze && sessions.live(request.seq)) {
        frames.freeze_window_show(image, rect);
        err(fmt::format("[perf region] freeze posted = {}ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun).count()));
        // Ended as the show went out: its hide may have gone first. A newer
        // session's frame is left to it.
        if (!sessions.live(request.seq) && request.seq == sessions.session_seq.load())
            session_seams.overlay->freeze_window_hide();
    }
    std::function<void(std::uint64_t)> hand_pixels = sharing.get();
    const std::uint64_t image_number = sessions.store().set(std::move(image));
    auto emit_ready = [&](const std::string& payload) {
        if (hand_pixels)
            hand_pixels(image_number);
        session_seams.host->emit("frozen-image-ready", payload);
    };

    FrozenImageReady ready {
        .origin_x = rect.x,
        .origin_y = rect.y,
        .timed = request.timed,
        .ocr = request.ocr,
        .translate = request.translate,
        .scroll = request.scroll,
        .video = request.video,
        .freeze = request.freeze,
    };
    {
        std::size_t index = 0;
        for (auto& window : listing.get()) {
            if (!snap_window_qualifies(window.frame))
                continue;
            // Titles stay out of the logs: they may name private documents.
            err(fmt::format("[snap] {}: ({}, {}) {}x{}", index++, window.frame.x, window.frame.y, window.frame.width,
                window.frame.height));
            ready.windows.push_back(window);
        }
    }
    ready.monitors = monitors.get();
    ready.options = overlay.overlay_options();

    auto page_ready = [&] { return overlay.overlay_page_ready(); };
    for (int waited = 0; !page_ready() && waited < 400 && sessions.live(request.seq); ++waited)
        clock.sleep_for(15ms);
    // A page still loading has no listener yet: the event is told again
    // once it reports, or the session would sit frozen with a deaf overlay.
    bool heard = page_ready();
    std::string payload = frozen_image_ready_json(ready);
    emit_ready(payload);
    overlay.tell_page_pointer(rect);
    if (seam_stick)
        seams.start_seam_stick();

    // An ended session has no window to wait for.
    const bool live = sessions.live(request.seq);
    if (live && request.freeze) {
        auto wait_from = clock.monotonic_now();
        bool shown = false;
        while (!(shown = frames.freeze_shown()) && clock.monotonic_now() - wait_from < 1s)
            clock.sleep_for(2ms);
        if (!shown)
            log("freeze wait_shown TIMED OUT (cold first paint?) — overlay shows first, freeze will insert below it");
        else if (seams.stderr_line)
            stamp_start_stage("freeze window shown", seams.stderr_line);
    } else if (live) {
        clock.sleep_for(30ms);
    }
    // Shown before its page has the session's image, the overlay gets the
    // engine's paint of the page as it stands: a whole screen of nothing,
    // which at 4K holds the paint with the image back by tens of
    // milliseconds. A page that heard a frozen session's event asks at once
    // (a live session's asks only for its loupe, if at all).
    if (live && heard && request.freeze) {
        auto wait_from = clock.monotonic_now();
        while (!sessions.store().page_asked_for(image_number) && sessions.live(request.seq)
            && clock.monotonic_now() - wait_from < page_ask_bound)
            clock.sleep_for(2ms);
    }

    // A session can end while its frame and page are being made (a video
    // region confirmed at once, an Esc): an overlay shown after that would
    // cover every monitor with a dead picture and take every click.
    if (!sessions.live(request.seq)) {
        log("[capture] overlay not shown: its session ended first");
        return;
    }
    std::uint8_t level = session_seams.settings->safe_mode_level();
    overlay.cloak_first_frame(request.seq);
    auto overlay_geometry = [&] {
        if (level >= 2)
            overlay.set_overlay_geometry(rect);
    };
    overlay_geometry();
    if (level <= 2)
        overlay.overlay_topmost_pulse();
    overlay.overlay_after_show(rect, request.seq);
    session_seams.host->take_session_keys();
    overlay_geometry();
    if (level == 3)
        overlay.overlay_to_topmost_band(request.seq);
    // Ended as the overlay's steps went out: the band's show may have come
    // after its hide.
    if (!sessions.live(request.seq) && request.seq == sessions.session_seq.load()) {
        session_seams.overlay->hide_overlay();
        return;
    }
    err(fmt::format("[capture] overlay shown at ({}, {}) size {}x{}", rect.x, rect.y, rect.width, rect.height));
    overlay.spawn_session_watchdog(request.generation);

    if (heard)
        return;
    auto current = [&] { return request.seq == sessions.session_seq.load() && sessions.recent(); };
    while (current() && !page_ready())
        clock.sleep_for(15ms);
    if (!current())
        return;
    log("[capture] overlay page reported ready after frozen-image-ready: sent again");
    // The engine keeps drawing a page that finished loading in a window
    // already on screen, but what it draws never reaches that window, which
    // goes on showing what lay below it: mapped again, the window shows the
    // page.
    overlay.overlay_show_again(rect, request.seq);
    emit_ready(payload);
}

}
