#include "capture/grab/grab_chains.h"

#include "pixels/channel_swap.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvane::capture {

namespace {

    constexpr std::string_view no_fresh_frame = "no cached frame and no fresh frame available";

    std::optional<platform::Monitor> monitor_at_origin(const std::vector<platform::Monitor>& monitors)
    {
        for (const auto& monitor : monitors)
            if (monitor.rect.x == 0 && monitor.rect.y == 0)
                return monitor;
        return std::nullopt;
    }

    std::string join_notes(const std::vector<std::string>& notes)
    {
        std::string joined;
        for (const auto& note : notes)
            joined += (joined.empty() ? "" : "; ") + note;
        return joined;
    }

}

std::optional<UnionRect> monitors_union_rect(platform::ScreenGrab& screen)
{
    auto monitors = screen.monitors();
    if (!monitors || monitors->empty())
        return std::nullopt;
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const auto& monitor : *monitors) {
        left = std::min<std::int64_t>(left, monitor.rect.x);
        top = std::min<std::int64_t>(top, monitor.rect.y);
        right = std::max<std::int64_t>(right, std::int64_t(monitor.rect.x) + monitor.rect.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t(monitor.rect.y) + monitor.rect.height);
    }
    return UnionRect { { std::int32_t(left), std::int32_t(top), std::uint32_t(std::max<std::int64_t>(1, right - left)),
                           std::uint32_t(std::max<std::int64_t>(1, bottom - top)) },
        monitors->size() };
}

std::optional<platform::Monitor> primary_monitor(platform::ScreenGrab& screen)
{
    auto monitors = screen.monitors();
    if (!monitors || monitors->empty())
        return std::nullopt;
    for (const auto& monitor : *monitors)
        if (monitor.primary)
            return monitor;
    return monitors->front();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_output_size(
    const GrabSession* session, platform::ScreenGrab& screen)
{
    if (auto built = session ? session->primary_size() : std::nullopt)
        return built;
    auto monitor = primary_monitor(screen);
    if (!monitor || monitor->rect.width == 0 || monitor->rect.height == 0)
        return std::nullopt;
    return std::pair { monitor->rect.width, monitor->rect.height };
}

GrabChains::GrabChains(platform::ScreenGrab& screen, GrabSession& session, MonitorGrabs& monitor_grabs,
    const std::atomic<bool>& safe_capture)
    : m_screen(screen)
    , m_session(session)
    , m_monitor_grabs(monitor_grabs)
    , m_safe_capture(safe_capture)
    , m_log(session.log())
{
}

std::expected<RgbaImage, std::string> GrabChains::grab_monitor(const platform::Monitor& monitor)
{
    auto frame = m_screen.grab_rect(monitor.rect);
    if (!frame)
        return std::unexpected(frame.error());
    auto image = image_from_frame(*frame);
    m_screen.recycle(std::move(frame->bytes));
    return image;
}

std::expected<RgbaImage, std::string> GrabChains::serve_read_frame(CachedFrame&& frame)
{
    auto image = image_from_bgra(frame.pixels, frame.row_pitch, frame.width, frame.height);
    // The cache lock is taken only for the replacement, after the session
    // lock was released.
    m_session.store_cache(std::move(frame));
    return image;
}

std::optional<RgbaImage> GrabChains::serve_unchanged(std::uint64_t latest_frame_id)
{
    return m_session.with_cache([&](const std::optional<CachedFrame>& cache) -> std::optional<RgbaImage> {
        if (!cache || cache->frame_id != latest_frame_id)
            return std::nullopt;
        auto age = m_session.age_of(*cache);
        if (age > cached_frame_max_age) {
            // Nothing was reported drawn, but a picture this old is not
            // handed out as the screen of now.
            m_log.to_geom(fmt::format("[capture-engine] dxgi: unchanged screen but the cached frame is {}ms old -> fresh grab",
                age.count()));
            return std::nullopt;
        }
        auto image = image_from_bgra(cache->pixels, cache->row_pitch, cache->width, cache->height);
        if (!image)
            return std::nullopt;
        return std::move(*image);
    });
}

std::expected<RgbaImage, std::string> GrabChains::grab_full_screen()
{
    if (m_safe_capture.load()) {
        auto monitors = m_screen.monitors();
        std::expected<RgbaImage, std::string> image = std::unexpected(std::string());
        std::optional<platform::Monitor> primary;
        if (monitors)
            primary = monitor_at_origin(*monitors);
        if (!primary)
            image = std::unexpected(fmt::format("wgc primary monitor: {}",
                monitors ? std::string("Failed to find the specified monitor.") : monitors.error()));
        else
            image = m_monitor_grabs.one_shot_grab(*primary);
        if (!image) {
            m_log.to_stderr(fmt::format("[capture] WGC primary failed, falling back to DXGI: {}", image.error()));
        } else if (!is_black(*image)) {
            return image;
        } else {
            m_log.to_geom("[capture-engine] wgc primary frame is all black -> dxgi fallback (L449)");
        }
    }

    auto read = m_session.current_frame();
    if (read.outcome == FrameReadOutcome::frame)
        return serve_read_frame(std::move(read.frame));
    bool stale = false;
    if (read.outcome == FrameReadOutcome::unchanged) {
        if (auto cached = serve_unchanged(read.latest_frame_id))
            return std::move(*cached);
        stale = true;
    }
    if (stale) {
        // The session is sound; only its cached frame is gone or too old.
        if (auto now = m_session.frame_now(); now.outcome == FrameReadOutcome::frame) {
            m_log.to_geom("[capture-engine] dxgi: unchanged screen read again");
            return serve_read_frame(std::move(now.frame));
        }
    } else {
        m_log.to_geom("[capture-engine] dxgi: no current frame (session invalid?) -> recreate");
    }
    if (auto rebuilt = m_session.recreate(); !rebuilt) {
        m_log.to_geom(fmt::format("[capture-engine] dxgi: recreate FAILED: {} -> gdi fallback", rebuilt.error()));
    } else {
        auto again = m_session.current_frame();
        std::optional<std::expected<RgbaImage, std::string>> served;
        if (again.outcome == FrameReadOutcome::frame)
            served = serve_read_frame(std::move(again.frame));
        else if (again.outcome == FrameReadOutcome::unchanged)
            // The rebuild's warm-up has just read the screen into the cache.
            if (auto cached = serve_unchanged(again.latest_frame_id))
                served = std::move(*cached);
        if (served) {
            m_log.to_geom("[capture-engine] dxgi: recovered after recreate");
            return std::move(*served);
        }
        m_log.to_geom("[capture-engine] dxgi: recreated but still no frame -> gdi fallback");
    }

    if (auto image = root_primary_grab()) {
        m_log.to_geom("[capture-engine] gdi fallback OK");
        return image;
    }
    m_log.to_geom("[capture-engine] gdi fallback FAILED -> serving cached (possibly stale) frame");
    return m_session.with_cache([&](const std::optional<CachedFrame>& cache) -> std::expected<RgbaImage, std::string> {
        if (!cache)
            return std::unexpected(std::string(no_fresh_frame));
        if (auto age = m_session.age_of(*cache); age > cached_frame_max_age) {
            m_log.to_geom(fmt::format("[capture-engine] cached frame is {}ms old -> not served", age.count()));
            return std::unexpected(std::string(no_fresh_frame));
        }
        return image_from_bgra(cache->pixels, cache->row_pitch, cache->width, cache->height);
    });
}

std::expected<RgbaImage, std::string> GrabChains::grab_desktop_composite()
{
    auto whole = monitors_union_rect(m_screen);
    if (!whole || whole->monitors <= 1)
        return grab_full_screen();
    const auto& rect = whole->rect;
    if (m_safe_capture.load()) {
        auto image = m_monitor_grabs.composite_grab(rect.x, rect.y, rect.width, rect.height);
        if (!image) {
            m_log.to_stderr(fmt::format("[capture] WGC desktop failed, falling back to the GDI composite: {}", image.error()));
        } else if (!is_black(*image)) {
            heal_black_monitors(*image, rect.x, rect.y);
            return image;
        } else {
            m_log.to_geom("[capture-engine] wgc composite is all black -> gdi composite fallback (L449)");
        }
    }
    return grab_root_composite(rect);
}

void GrabChains::heal_black_monitors(RgbaImage& image, std::int32_t union_x, std::int32_t union_y)
{
    auto monitors = m_screen.monitors();
    if (!monitors || monitors->size() < 2)
        return;
    for (const auto& monitor : *monitors) {
        std::int64_t left = std::int64_t(monitor.rect.x) - union_x;
        std::int64_t top = std::int64_t(monitor.rect.y) - union_y;
        if (left < 0 || top < 0 || left >= image.width || top >= image.height)
            continue;
        if (!is_black_region(image, std::uint32_t(left), std::uint32_t(top), monitor.rect.width, monitor.rect.height))
            continue;
        auto grabbed = grab_monitor(monitor);
        if (!grabbed) {
            m_log.to_geom(fmt::format("[capture-engine] wgc monitor ({},{}) black, gdi grab failed: {} (L510)",
                monitor.rect.x, monitor.rect.y, grabbed.error()));
        } else if (is_black(*grabbed)) {
            m_log.to_geom(fmt::format(
                "[capture-engine] wgc monitor ({},{}) black and gdi black too -> keep (L510)", monitor.rect.x, monitor.rect.y));
        } else {
            paste(image, *grabbed, left, top);
            m_log.to_geom(fmt::format("[capture-engine] wgc monitor ({},{}) {}x{} was black -> healed with gdi (L510)",
                monitor.rect.x, monitor.rect.y, grabbed->width, grabbed->height));
        }
    }
}

std::expected<RgbaImage, std::string> GrabChains::grab_root_composite(const platform::ScreenRect& rect)
{
    auto image = RgbaImage::blank(rect.width, rect.height);
    auto monitors = m_screen.monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    int captured = 0;
    for (const auto& monitor : *monitors) {
        auto grabbed = grab_monitor(monitor);
        if (!grabbed) {
            m_log.to_stderr(fmt::format("[capture] monitor grab skipped: {}", grabbed.error()));
            m_log.to_geom(fmt::format("[capture-engine] gdi composite: monitor ({},{}) skipped: {}", monitor.rect.x,
                monitor.rect.y, grabbed.error()));
            continue;
        }
        paste(image, *grabbed, std::int64_t(monitor.rect.x) - rect.x, std::int64_t(monitor.rect.y) - rect.y);
        ++captured;
    }
    if (captured == 0) {
        m_log.to_geom("[capture-engine] gdi composite: NO monitor could be captured");
        return std::unexpected(std::string("no monitor could be captured"));
    }
    return image;
}

std::expected<RgbaImage, std::string> GrabChains::root_primary_grab()
{
    auto monitors = m_screen.monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    if (monitors->empty())
        return std::unexpected(std::string("no monitor is available for the root-window grab"));
    auto primary = std::ranges::find_if(*monitors, &platform::Monitor::primary);
    return grab_monitor(primary != monitors->end() ? *primary : monitors->front());
}

std::expected<RgbaImage, std::string> GrabChains::crop_cached(const platform::CropBox& box)
{
    return m_session.with_cache([&](const std::optional<CachedFrame>& cache) -> std::expected<RgbaImage, std::string> {
        if (!cache)
            return std::unexpected(std::string("no cached frame"));
        if (cache->width < box.x1 || cache->height < box.y1)
            return std::unexpected(fmt::format("cached frame {}x{} does not contain the crop ({},{})-({},{})",
                cache->width, cache->height, box.x0, box.y0, box.x1, box.y1));
        if (cache->row_pitch < std::size_t(box.x1) * 4
            || cache->pixels.size() < std::size_t(box.x1) * 4 + cache->row_pitch * (box.y1 - 1))
            return std::unexpected(std::string("cached frame buffer is too short for the crop"));
        if (auto age = m_session.age_of(*cache); age > cached_frame_max_age)
            return std::unexpected(fmt::format("cached frame is {}ms old", age.count()));
        RgbaImage image;
        image.width = box.x1 - box.x0;
        image.height = box.y1 - box.y0;
        image.pixels.resize(std::size_t(image.width) * image.height * 4);
        std::uint8_t* to = image.pixels.data();
        for (std::uint32_t y = box.y0; y < box.y1; ++y) {
            const std::uint8_t* from = cache->pixels.data() + y * cache->row_pitch + std::size_t(box.x0) * 4;
            pixels::swap_red_and_blue(from, to, image.width);
            to += std::size_t(image.width) * 4;
        }
        return image;
    });
}

std::expected<RgbaImage, std::string> GrabChains::session_crop_grab(const platform::CropBox& box)
{
    std::uint64_t unchanged_latest = 0;
    auto frame = m_session.crop_frame(box, &unchanged_latest);
    if (!frame) {
        // Nothing was drawn since the cached frame: it is the screen's picture.
        if (unchanged_latest != 0 && m_session.with_cache([&](const std::optional<CachedFrame>& cache) {
                return cache && cache->frame_id == unchanged_latest;
            }))
            if (auto cropped = crop_cached(box))
                return cropped;
        return std::unexpected(frame.error());
    }
    auto image = image_from_frame(*frame);
    if (!image)
        return std::unexpected("convert: " + image.error());
    return image;
}

std::expected<RgbaImage, std::string> GrabChains::grab_window(const platform::ScreenRect& rect)
{
    auto primary_from_list = [&]() -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
        auto monitors = m_screen.monitors();
        if (!monitors)
            return std::nullopt;
        auto primary = std::ranges::find_if(*monitors, &platform::Monitor::primary);
        if (primary == monitors->end() || primary->rect.width == 0 || primary->rect.height == 0)
            return std::nullopt;
        return std::pair { primary->rect.width, primary->rect.height };
    };
    auto size = m_session.primary_size();
    if (!size || size->first == 0 || size->second == 0)
        size = primary_from_list();
    std::int64_t right = std::int64_t(rect.x) + rect.width;
    std::int64_t bottom = std::int64_t(rect.y) + rect.height;
    std::int64_t primary_w = size ? size->first : 0;
    std::int64_t primary_h = size ? size->second : 0;
    if (!size || rect.x < 0 || rect.y < 0 || right > primary_w || bottom > primary_h) {
        auto whole = monitors_union_rect(m_screen);
        if (!whole)
            return std::unexpected(std::string("no monitors"));
        auto composite = grab_root_composite(whole->rect);
        if (!composite)
            return composite;
        auto cw = std::int64_t(composite->width);
        auto ch = std::int64_t(composite->height);
        std::int64_t left = std::min(std::max<std::int64_t>(std::int64_t(rect.x) - whole->rect.x, 0), cw);
        std::int64_t top = std::min(std::max<std::int64_t>(std::int64_t(rect.y) - whole->rect.y, 0), ch);
        std::int64_t width = std::min(cw - left, std::max<std::int64_t>(1, std::min<std::int64_t>(rect.width, whole->rect.width - left)));
        std::int64_t height = std::min(ch - top, std::max<std::int64_t>(1, std::min<std::int64_t>(rect.height, whole->rect.height - top)));
        // A rectangle wholly beyond the desktop leaves nothing to cut.
        if (width <= 0 || height <= 0)
            return std::unexpected(std::string("Empty crop region"));
        return crop(*composite, std::uint32_t(left), std::uint32_t(top), std::uint32_t(width), std::uint32_t(height));
    }

    auto recorded = m_session.primary_size();
    if (!recorded || recorded->first == 0 || recorded->second == 0) {
        recorded = primary_from_list();
        if (!recorded) {
            m_log.to_geom("[capture-engine] window dxgi: monitor size unknown and no monitor found");
            return std::unexpected(std::string("monitor size unknown"));
        }
        m_log.to_geom(fmt::format("[capture-engine] window dxgi: monitor size unknown (session not built) -> {}x{} from the monitor list",
            recorded->first, recorded->second));
    }
    auto [w, h] = *recorded;
    platform::CropBox box;
    box.y0 = std::uint32_t(std::min<std::int64_t>(rect.y, h));
    box.y1 = std::uint32_t(std::min<std::int64_t>(std::max<std::int64_t>(bottom, 0), h));
    box.x0 = std::uint32_t(std::min<std::int64_t>(rect.x, w));
    box.x1 = std::uint32_t(std::min<std::int64_t>(std::max<std::int64_t>(right, 0), w));
    if (box.y0 >= box.y1 || box.x0 >= box.x1)
        return std::unexpected(std::string("Empty crop region"));

    std::vector<std::string> notes;
    auto attempt = session_crop_grab(box);
    if (attempt)
        return attempt;
    m_log.to_geom(fmt::format("[capture-engine] window dxgi: attempt failed: {} -> recreate", attempt.error()));
    notes.push_back("attempt: " + attempt.error());
    if (auto rebuilt = m_session.recreate(); !rebuilt) {
        m_log.to_geom(fmt::format("[capture-engine] window dxgi: recreate FAILED: {} -> gdi", rebuilt.error()));
        notes.push_back("recreate: " + rebuilt.error());
    } else {
        auto retry = session_crop_grab(box);
        if (retry) {
            m_log.to_geom("[capture-engine] window dxgi: recovered after recreate");
            return retry;
        }
        m_log.to_geom(fmt::format("[capture-engine] window dxgi: retry after recreate failed: {} -> gdi", retry.error()));
        notes.push_back("retry: " + retry.error());
    }

    auto root = root_primary_grab();
    if (!root) {
        m_log.to_geom(fmt::format("[capture-engine] window dxgi: gdi fallback FAILED: {} -> cached frame", root.error()));
        notes.push_back("gdi: " + root.error());
    } else if (box.x0 < root->width && box.y0 < root->height) {
        m_log.to_geom("[capture-engine] window dxgi: gdi fallback OK");
        std::uint32_t left = std::min(root->width, box.x0);
        std::uint32_t top = std::min(root->height, box.y0);
        return crop(*root, left, top, std::min(root->width - left, box.x1 - box.x0), std::min(root->height - top, box.y1 - box.y0));
    } else {
        auto text = fmt::format("gdi frame {}x{} does not contain ({},{})", root->width, root->height, box.x0, box.y0);
        m_log.to_geom(fmt::format("[capture-engine] window dxgi: {} -> cached frame", text));
        notes.push_back("gdi: " + text);
    }

    auto cached = crop_cached(box);
    if (cached) {
        m_log.to_geom("[capture-engine] window dxgi: served the cached (possibly stale) frame");
        return cached;
    }
    m_log.to_geom(fmt::format("[capture-engine] window dxgi: cached frame FAILED: {}", cached.error()));
    notes.push_back("cache: " + cached.error());
    return std::unexpected(fmt::format("window capture failed ({})", join_notes(notes)));
}

}
