#include "capture/delivery/no_selection.h"

#include "base/threads.h"
#include "capture/grab/grab_chains.h"
#include "json/text.h"
#include "platform/foreground.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace orvane::capture {

namespace {

    constexpr std::uint8_t bar_dark_max = 24;
    constexpr std::uint32_t bar_dark_percent = 97;
    constexpr std::uint32_t trim_min_side = 32;
    constexpr std::uint32_t trim_min_removed = 4;
    // The low bits of the hide flags name what restore_after_grab shows again.
    constexpr std::uint32_t restore_flags_mask = 0x00FF'FFFF;

    void log(const NoSelectionContext& context, const std::string& line)
    {
        if (context.seams.log_line)
            context.seams.log_line(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }

    std::string area_text(const platform::ScreenRect& rect)
    {
        return fmt::format("({},{}) {}x{}", rect.x, rect.y, rect.width, rect.height);
    }

    long long ms_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    CaptureHints* hints_of(const NoSelectionContext& context)
    {
        return context.delivery ? context.delivery->hints : nullptr;
    }

    bool english(const NoSelectionContext& context) { return context.english && context.english(); }

    void show_error(const NoSelectionContext& context, CaptureErrorKind kind)
    {
        auto text = capture_error_text(kind, english(context));
        if (context.seams.show_error_toast)
            context.seams.show_error_toast(text.title, text.body);
    }

    struct Grabbed {
        RgbaImage image;
        platform::ScreenRect rect;
    };

    // The opening and closing every full-screen and window capture shares:
    // the toast out of the way, the hint bracket, the edge launcher hidden
    // around the grab, the failure's line and toast, the delivery.
    std::expected<std::filesystem::path, std::string> run_screen_capture(const NoSelectionContext& context,
        std::string_view kind, std::string_view failed_what, CaptureErrorKind error_kind,
        const std::function<std::expected<Grabbed, std::string>()>& grab)
    {
        auto started = std::chrono::steady_clock::now();
        if (context.seams.dismiss_toast_for_capture)
            context.seams.dismiss_toast_for_capture();
        CaptureHints* hints = hints_of(context);
        std::uint64_t generation = hints ? hints->begin_capture_hint() : 0;
        std::uint32_t flags = context.seams.hide_edge_for_session ? context.seams.hide_edge_for_session() : 0;
        auto grabbed = grab();
        if (context.seams.restore_after_grab)
            context.seams.restore_after_grab(flags & restore_flags_mask);

        std::expected<std::filesystem::path, std::string> result;
        if (!grabbed) {
            log(context, fmt::format("[capture] {} FAILED: {}", failed_what, grabbed.error()));
            show_error(context, error_kind);
            result = std::unexpected(grabbed.error());
        } else {
            std::string_view what = kind == "full" ? "capture" : "capture+crop";
            log(context, fmt::format("[perf {}] {} ({}x{}) = {}ms", kind, what, grabbed->image.width,
                             grabbed->image.height, ms_since(started)));
            Delivered delivered;
            if (context.delivery)
                delivered = deliver_screen_capture(*context.delivery, std::move(grabbed->image), kind);
            log(context, fmt::format("[perf {}] === handler returns at {}ms ===", kind, ms_since(started)));
            if (delivered.path)
                result = *delivered.path;
            else if (delivered.taken_by_dock)
                result = std::filesystem::path();
            else
                result = std::unexpected(std::string("the capture was not saved"));
        }
        if (hints)
            hints->settle_capture_hint(generation);
        return result;
    }

    bool contains(const platform::ScreenRect& rect, platform::DesktopPoint point)
    {
        return std::int64_t(rect.x) <= point.x && point.x < std::int64_t(rect.x) + rect.width
            && std::int64_t(rect.y) <= point.y && point.y < std::int64_t(rect.y) + rect.height;
    }

    std::expected<Grabbed, std::string> grab_screen_under_pointer(const NoSelectionContext& context)
    {
        auto whole = [&]() -> std::expected<Grabbed, std::string> {
            auto image = context.grabs->grab_full_screen();
            if (!image)
                return std::unexpected(image.error());
            platform::ScreenRect rect { 0, 0, image->width, image->height };
            return Grabbed { std::move(*image), rect };
        };
        if (!context.grabs || !context.screen)
            return std::unexpected(std::string("no screen to capture"));
        auto pointer = context.desktop ? context.desktop->pointer_position() : std::nullopt;
        if (!pointer)
            return whole();
        auto monitors = context.screen->monitors();
        if (!monitors)
            return std::unexpected(monitors.error());
        for (const auto& monitor : *monitors) {
            if (!contains(monitor.rect, *pointer))
                continue;
            const auto& r = monitor.rect;
            log(context, fmt::format("[capture] full screen: cursor=({},{}) monitor=({},{},{}x{})", pointer->x,
                             pointer->y, r.x, r.y, r.width, r.height));
            if (r.x == 0 && r.y == 0)
                return whole();
            auto image = context.grabs->grab_window(r);
            if (!image)
                return std::unexpected(image.error());
            return Grabbed { std::move(*image), r };
        }
        return whole();
    }

    std::expected<Grabbed, std::string> grab_active_window(const NoSelectionContext& context)
    {
        if (!context.grabs || !context.desktop)
            return std::unexpected(std::string("No foreground window detected"));
        std::uint64_t window = context.desktop->active_window();
        auto bounds = window ? context.desktop->frame_bounds(window) : std::nullopt;
        if (!bounds)
            return std::unexpected(std::string("No foreground window detected"));
        platform::ScreenRect rect = *bounds;
        std::string executable = "?";
        if (std::uint32_t pid = context.desktop->window_pid(window))
            if (auto image = platform::process_image_path(pid))
                executable = json::to_valid_utf8(image->filename().string());
        log(context, fmt::format("[capture] active window: fg={} rect={}", executable, area_text(rect)));
        auto view = context.seams.player_view ? context.seams.player_view(window, rect, executable) : std::nullopt;
        platform::ScreenRect target = rect;
        if (view && view->video) {
            target = *view->video;
            log(context,
                fmt::format("[capture] active window: player video rect {} (window {})", area_text(target), area_text(rect)));
        }
        auto image = context.grabs->grab_window(target);
        if (!image)
            return std::unexpected(image.error());
        Grabbed grabbed { std::move(*image), target };
        if (view && view->trim_black_bars) {
            if (auto content = black_bar_trim(grabbed.image)) {
                log(context,
                    fmt::format("[capture] moravel: burned-in black bars trimmed -> ({},{}) {}x{} of {}x{}", content->x,
                        content->y, content->width, content->height, grabbed.image.width, grabbed.image.height));
                grabbed.image = crop(grabbed.image, content->x, content->y, content->width, content->height);
                grabbed.rect = { std::int32_t(target.x + std::int64_t(content->x)),
                    std::int32_t(target.y + std::int64_t(content->y)), content->width, content->height };
            }
        }
        return grabbed;
    }

    std::uint32_t dark_count(const RgbaImage& image, bool column, std::uint32_t index, std::uint32_t from,
        std::uint32_t to)
    {
        std::uint32_t dark = 0;
        for (std::uint32_t i = from; i < to; ++i) {
            std::uint32_t x = column ? index : i;
            std::uint32_t y = column ? i : index;
            const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
            dark += p[0] <= bar_dark_max && p[1] <= bar_dark_max && p[2] <= bar_dark_max;
        }
        return dark;
    }

}

ErrorToastText capture_error_text(CaptureErrorKind kind, bool english)
{
    struct Row {
        ErrorToastText japanese, english;
    };
    static constexpr std::string_view try_again_ja = "もう一度お試しください。";
    static constexpr std::string_view try_again_en = "Please try again.";
    auto row = [&]() -> Row {
        switch (kind) {
        case CaptureErrorKind::same_area:
            return { { "同じ範囲を撮影できませんでした", try_again_ja },
                { "Couldn't capture the same area", try_again_en } };
        case CaptureErrorKind::no_previous_region:
            return { { "前回の範囲がまだありません", "範囲かウィンドウを一度撮影してください。" },
                { "No previous region yet", "Take a region or window capture first." } };
        case CaptureErrorKind::region_start:
            return { { "範囲の選択を開始できませんでした", try_again_ja },
                { "Couldn't start selecting an area", try_again_en } };
        case CaptureErrorKind::window:
            return { { "ウィンドウを撮影できませんでした", try_again_ja },
                { "Couldn't capture the window", try_again_en } };
        case CaptureErrorKind::screen:
            break;
        }
        return { { "画面を撮影できませんでした", try_again_ja }, { "Couldn't capture the screen", try_again_en } };
    }();
    return english ? row.english : row.japanese;
}

std::expected<std::filesystem::path, std::string> capture_full_screen(const NoSelectionContext& context)
{
    return run_screen_capture(context, "full", "full screen", CaptureErrorKind::screen,
        [&] { return grab_screen_under_pointer(context); });
}

std::expected<std::filesystem::path, std::string> capture_active_window(const NoSelectionContext& context)
{
    return run_screen_capture(context, "win", "active window", CaptureErrorKind::window,
        [&]() -> std::expected<Grabbed, std::string> {
            auto grabbed = grab_active_window(context);
            if (!grabbed)
                return grabbed;
            if (context.screen) {
                if (auto whole = monitors_union_rect(*context.screen)) {
                    if (auto region = region_in_union(grabbed->rect, whole->rect)) {
                        if (context.seams.remember_last_region)
                            context.seams.remember_last_region(*region);
                        log(context,
                            fmt::format("[capture] active window: last_region <- ({},{}) {}x{} (abs {})", (*region)[0],
                                (*region)[1], (*region)[2], (*region)[3], area_text(grabbed->rect)));
                    }
                }
            }
            return grabbed;
        });
}

std::expected<void, std::string> capture_last_region(const NoSelectionContext& context)
{
    settings::AppSettings settings
        = context.delivery && context.delivery->save.settings ? context.delivery->save.settings() : settings::AppSettings {};
    if (!settings.last_region)
        return std::unexpected(std::string(english(context) ? "No previous region yet" : "前回の範囲がまだありません"));
    settings::Region region = *settings.last_region;
    auto copy = std::make_shared<const NoSelectionContext>(context);
    auto started = start_capture_thread(
        copy->delivery ? copy->delivery->jobs : nullptr, "ov-last-region", [copy, region] {
            const auto& c = *copy;
            CaptureHints* hints = hints_of(c);
            std::uint64_t generation = hints ? hints->begin_capture_hint() : 0;
            // The composite's top-left is the union's, the frame the last
            // region is stored in.
            auto image = c.grabs ? c.grabs->grab_desktop_composite()
                                 : std::expected<RgbaImage, std::string>(std::unexpected(std::string("no screen")));
            if (!image || !c.delivery) {
                log(c, fmt::format("[capture] last region FAILED: {}", image ? "no delivery" : image.error()));
                show_error(c, CaptureErrorKind::same_area);
                if (hints)
                    hints->settle_capture_hint(generation);
                return;
            }
            deliver_region(*c.delivery, generation, *image, { region[0], region[1], region[2], region[3] });
        });
    if (!started)
        return std::unexpected(fmt::format("could not start the last-region capture: {}", started.error()));
    return {};
}

void capture_last_region_from_launcher(const NoSelectionContext& context, std::string_view source)
{
    auto started = capture_last_region(context);
    if (started)
        return;
    log(context, fmt::format("[capture] last region ({}) FAILED: {}", source, started.error()));
    show_error(context, CaptureErrorKind::no_previous_region);
}

std::expected<void, std::string> capture_full_screen_from_app(std::shared_ptr<const NoSelectionContext> context)
{
    auto started = start_capture_thread(
        context->delivery ? context->delivery->jobs : nullptr, "ov-full-screen", [context] {
            const auto& c = *context;
            if (c.seams.overlay_visible) {
                auto visible = c.seams.overlay_visible();
                if (visible && *visible) {
                    log(c, "[capture] full-screen (app): a region selection is on screen -> not taken");
                    return;
                }
                if (!visible)
                    log(c, fmt::format("[capture] overlay visibility: {}", visible.error()));
            }
            if (c.seams.dismiss_toast_for_capture)
                c.seams.dismiss_toast_for_capture();
            if (c.seams.hide_main_for_capture && c.seams.hide_main_for_capture() && c.clock)
                c.clock->sleep_for(std::chrono::milliseconds(200)); // until the window is off the screen
            if (auto captured = capture_full_screen(c); !captured)
                log(c, fmt::format("[capture] full-screen (app): {}", captured.error()));
            if (c.seams.restore_main_after_capture)
                c.seams.restore_main_after_capture();
        });
    if (!started)
        return std::unexpected(fmt::format("could not start the full-screen capture: {}", started.error()));
    return {};
}

void capture_error_toast(const NoSelectionContext& context, CaptureErrorKind kind) { show_error(context, kind); }

std::optional<PixelRect> black_bar_trim(const RgbaImage& image)
{
    const std::uint32_t w = image.width, h = image.height;
    if (w < trim_min_side || h < trim_min_side)
        return std::nullopt;
    auto content_column = [&](std::uint32_t x) { return dark_count(image, true, x, 0, h) * 100 < h * bar_dark_percent; };
    std::uint32_t left = 0;
    while (left < w && !content_column(left))
        ++left;
    if (left == w)
        return std::nullopt; // all dark: nothing to keep
    std::uint32_t right = w;
    while (right > left && !content_column(right - 1))
        --right;
    std::uint32_t width = right - left;
    auto content_row
        = [&](std::uint32_t y) { return dark_count(image, false, y, left, right) * 100 < width * bar_dark_percent; };
    std::uint32_t top = 0;
    while (top < h && !content_row(top))
        ++top;
    if (top == h)
        return std::nullopt;
    std::uint32_t bottom = h;
    while (bottom > top && !content_row(bottom - 1))
        --bottom;
    std::uint32_t height = bottom - top;
    if (std::uint64_t(height) * 5 < h || std::uint64_t(width) * 5 < w)
        return std::nullopt;
    if (std::max(w - width, h - height) < trim_min_removed)
        return std::nullopt;
    return PixelRect { left, top, width, height };
}

std::optional<settings::Region> region_in_union(const platform::ScreenRect& rect, const platform::ScreenRect& union_rect)
{
    std::int64_t left = std::max<std::int64_t>(rect.x, union_rect.x);
    std::int64_t top = std::max<std::int64_t>(rect.y, union_rect.y);
    std::int64_t right = std::min<std::int64_t>(std::int64_t(rect.x) + rect.width, std::int64_t(union_rect.x) + union_rect.width);
    std::int64_t bottom
        = std::min<std::int64_t>(std::int64_t(rect.y) + rect.height, std::int64_t(union_rect.y) + union_rect.height);
    if (right <= left || bottom <= top)
        return std::nullopt;
    return settings::Region { std::uint32_t(left - union_rect.x), std::uint32_t(top - union_rect.y),
        std::uint32_t(right - left), std::uint32_t(bottom - top) };
}

bool window_is_capturable(const WindowTraits& window)
{
    std::string lower;
    for (char c : window.class_name.substr(0, 64))
        lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "workerw" || lower == "progman")
        return false;
    return !window.own_process && window.visible && !window.minimised && !window.cloaked && !window.click_through
        && !window.tool_window_without_activation && !window.fully_transparent && !window.desktop_background
        && window.has_area;
}

WindowTraits window_traits(const platform::TopWindow& window)
{
    const auto& area = window.frame.width() > 0 ? window.frame : window.client;
    return {
        .class_name = window.look.class_name,
        .own_process = window.own,
        .visible = window.look.mapped,
        .minimised = window.look.minimised,
        .cloaked = window.look.other_workspace,
        .fully_transparent = window.look.fully_transparent,
        .desktop_background = window.look.desktop_background,
        .has_area = area.width() > 0 && area.height() > 0,
    };
}

}
