#include "players/moravel_view.h"

#include "base/atomic_file.h"
#include "base/logs.h"
#include "base/text_helpers.h"
#include "library/face.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace orvane::players {

namespace {

    std::string rect_text(const platform::ScreenRect& r) { return fmt::format("({},{} {}x{})", r.x, r.y, r.width, r.height); }

    // x and y from any JSON integer, cut to 32 bits; w and h only from a
    // non-negative one, low 32 bits kept.
    std::optional<platform::ScreenRect> content_rect_of(const nlohmann::json& rect)
    {
        if (!rect.is_object())
            return std::nullopt;
        auto member = [&](const char* key) -> const nlohmann::json* {
            auto found = rect.find(key);
            return found == rect.end() ? nullptr : &*found;
        };
        const auto *x = member("x"), *y = member("y"), *w = member("w"), *h = member("h");
        if (!x || !y || !w || !h || !x->is_number_integer() || !y->is_number_integer() || !w->is_number_unsigned()
            || !h->is_number_unsigned())
            return std::nullopt;
        return platform::ScreenRect { std::int32_t(x->get<std::int64_t>()), std::int32_t(y->get<std::int64_t>()),
            std::uint32_t(w->get<std::uint64_t>()), std::uint32_t(h->get<std::uint64_t>()) };
    }

}

std::optional<MoravelNowPlaying> parse_moravel_now_playing(std::string_view text, std::uint64_t now_ms)
{
    auto record = nlohmann::json::parse(text, nullptr, false);
    if (record.is_discarded() || !record.is_object())
        return std::nullopt;
    auto ts = record.find("ts");
    if (ts == record.end() || !ts->is_number_unsigned())
        return std::nullopt;
    std::uint64_t stamp = ts->get<std::uint64_t>();
    if (now_ms > stamp && now_ms - stamp > moravel_fresh_ms)
        return std::nullopt;
    MoravelNowPlaying out;
    if (auto kind = record.find("kind"); kind != record.end() && kind->is_string())
        out.kind = kind->get<std::string>();
    if (auto full = record.find("fullscreen"); full != record.end() && full->is_boolean())
        out.fullscreen = full->get<bool>();
    if (auto rect = record.find("content_rect"); rect != record.end())
        out.content_rect = content_rect_of(*rect);
    return out;
}

bool player_video_fills(const platform::ScreenRect& window, const platform::ScreenRect& content)
{
    return window.width != 0 && window.height != 0
        && (std::uint64_t(content.width) * 100 >= std::uint64_t(window.width) * 80
            || std::uint64_t(content.height) * 100 >= std::uint64_t(window.height) * 80);
}

std::optional<platform::ScreenRect> player_video_rect(
    const platform::ScreenRect& window, const platform::ScreenRect& content, bool fullscreen)
{
    if (!fullscreen && !player_video_fills(window, content))
        return std::nullopt;
    constexpr std::int64_t tolerance = 2;
    std::int64_t wl = window.x, wt = window.y, wr = wl + window.width, wb = wt + window.height;
    std::int64_t cl = content.x, ct = content.y, cr = cl + content.width, cb = ct + content.height;
    if (content.width < 16 || content.height < 16)
        return std::nullopt;
    if (cl < wl - tolerance || ct < wt - tolerance || cr > wr + tolerance || cb > wb + tolerance)
        return std::nullopt;
    auto differs = [](std::int64_t a, std::int64_t b) { return (a > b ? a - b : b - a) > tolerance; };
    if (!differs(cl, wl) && !differs(ct, wt) && !differs(content.width, window.width)
        && !differs(content.height, window.height))
        return std::nullopt;
    std::int64_t l = std::max(cl, wl), t = std::max(ct, wt), r = std::min(cr, wr), b = std::min(cb, wb);
    if (r - l <= 15 || b - t <= 15)
        return std::nullopt;
    return platform::ScreenRect { std::int32_t(l), std::int32_t(t), std::uint32_t(r - l), std::uint32_t(b - t) };
}

PlayerView moravel_player_view(const platform::ScreenRect& window, std::string_view title,
    const std::optional<MoravelNowPlaying>& now_playing, const std::function<void(std::string_view)>& log)
{
    auto say = [&](const std::string& line) {
        if (log)
            log(line);
    };
    // The mini player and the image viewer show their picture in the whole
    // window, often with bars of their own.
    const PlayerView whole { std::nullopt,
        title.find("Mini Player") != std::string_view::npos || title.find("Image Viewer") != std::string_view::npos };
    if (!now_playing) {
        say("[capture] moravel: now-playing missing or stale -> whole window");
        return whole;
    }
    if (now_playing->kind != "video" && now_playing->kind != "image")
        return whole;
    if (!now_playing->content_rect) {
        say("[capture] moravel: no content_rect -> whole window");
        return whole;
    }
    const auto& content = *now_playing->content_rect;
    if (!now_playing->fullscreen && !player_video_fills(window, content)) {
        say(fmt::format("[capture] moravel: windowed, video {}x{} does not fill window {}x{} -> whole window",
            content.width, content.height, window.width, window.height));
        return whole;
    }
    auto video = player_video_rect(window, content, now_playing->fullscreen);
    if (!video) {
        say(fmt::format(
            "[capture] moravel: content_rect {} rejected for window {} -> whole window", rect_text(content), rect_text(window)));
        return whole;
    }
    return { video, true };
}

std::optional<MoravelNowPlaying> moravel_now_playing(const platform::Folders& folders, std::uint64_t now_ms)
{
    auto temporary = folders.temporary();
    if (!temporary)
        return std::nullopt;
    auto text = base::read_text_file(*temporary / moravel_shared_folder / moravel_now_playing_file);
    if (!text)
        return std::nullopt;
    return parse_moravel_now_playing(*text, now_ms);
}


std::optional<PlayerView> player_view(const commands::StateRegistry& states, const platform::Folders* folders,
    const platform::Clock& clock, std::uint64_t window, const platform::ScreenRect& rect, std::string_view executable)
{
    if (library::classify_player_exe(base::ascii_lower(executable)) != library::PlayerKind::moravel)
        return std::nullopt;
    std::string title = library::window_title(states, window);
    auto now_playing = folders ? moravel_now_playing(*folders, base::now_ms(clock)) : std::nullopt;
    return moravel_player_view(rect, title, now_playing, base::stderr_line);
}

}
