#include "capture/region/frozen_image.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace orvane::capture {

std::uint64_t FrozenStore::set(RgbaImage image)
{
    std::optional<RgbaImage> old;
    std::lock_guard lock(m_mutex);
    old.swap(m_image);
    m_image.emplace(std::move(image));
    return ++m_number;
}

std::optional<RgbaImage> FrozenStore::take()
{
    std::lock_guard lock(m_mutex);
    std::optional<RgbaImage> out;
    out.swap(m_image);
    return out;
}

void FrozenStore::clear()
{
    std::optional<RgbaImage> old;
    {
        std::lock_guard lock(m_mutex);
        old.swap(m_image);
    }
    // `old` is freed outside the lock.
}

bool FrozenStore::holds() const
{
    std::lock_guard lock(m_mutex);
    return m_image.has_value();
}

std::optional<FrozenStore::Info> FrozenStore::info() const
{
    std::lock_guard lock(m_mutex);
    if (!m_image)
        return std::nullopt;
    return Info { m_number, m_image->width, m_image->height };
}

std::optional<std::string> FrozenStore::bytes_of(std::uint64_t number) const
{
    std::lock_guard lock(m_mutex);
    if (!m_image || number != m_number)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(m_image->pixels.data()), m_image->pixels.size());
}

std::string frozen_image_url(const FrozenStore::Info& info)
{
    return "orvane://localhost/frozen-image/" + std::to_string(info.number) + "?w=" + std::to_string(info.width)
        + "&h=" + std::to_string(info.height);
}

std::optional<std::uint64_t> frozen_image_number(std::string_view path)
{
    constexpr std::string_view prefix = "frozen-image/";
    if (path.starts_with('/'))
        path.remove_prefix(1);
    if (!path.starts_with(prefix))
        return std::nullopt;
    path.remove_prefix(prefix.size());
    if (auto query = path.find('?'); query != std::string_view::npos)
        path = path.substr(0, query);
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), number);
    if (error != std::errc() || end != path.data() + path.size() || path.empty())
        return std::nullopt;
    return number;
}

bool snap_window_qualifies(const platform::ScreenBox& frame)
{
    return frame.width > 29 && frame.height > 29;
}

std::string frozen_image_ready_json(const FrozenImageReady& ready)
{
    using Json = nlohmann::ordered_json;
    auto relative = [&](const platform::ScreenBox& r) {
        return Json::array({ r.x - ready.origin_x, r.y - ready.origin_y, r.width, r.height });
    };
    Json rects = Json::array();
    Json handles = Json::array();
    for (const auto& window : ready.windows) {
        rects.push_back(relative(window.frame));
        handles.push_back(window.handle);
    }
    Json monitors = Json::array();
    for (const auto& monitor : ready.monitors)
        monitors.push_back(relative(monitor));
    Json out = Json::object();
    out["rects"] = std::move(rects);
    out["hwnds"] = std::move(handles);
    out["monitors"] = std::move(monitors);
    out["workAreas"] = Json::array();
    out["timed"] = ready.timed;
    out["ocr"] = ready.ocr;
    out["translate"] = ready.translate;
    out["scroll"] = ready.scroll;
    out["video"] = ready.video;
    out["freeze"] = ready.freeze;
    out["locatorRing"] = ready.options.locator_ring;
    out["locatorPulse"] = ready.options.locator_pulse;
    out["loupe"] = ready.options.loupe;
    out["elementFocus"] = ready.options.element_focus;
    out["clampModifier"] = ready.options.clamp_modifier;
    return out.dump();
}

}
