#include "windowing/pins.h"

#include "base/text_helpers.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvane::windowing {

std::optional<PinSource> pin_source_for(const std::filesystem::path& path)
{
    auto extension = path.extension().string();
    if (extension.empty())
        return std::nullopt;
    auto lower = base::ascii_lower(std::string_view(extension).substr(1));
    if (lower == "gif")
        return PinSource { path, "image/gif" };
    if (lower == "webp")
        return PinSource { path, "image/webp" };
    return std::nullopt;
}

std::string pin_label(std::uint64_t id)
{
    return fmt::format("{}{}", pin_label_prefix, id);
}

std::optional<std::uint64_t> pin_id_of_label(std::string_view label)
{
    if (!label.starts_with(pin_label_prefix))
        return std::nullopt;
    auto digits = label.substr(pin_label_prefix.size());
    std::uint64_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return id;
}

PinPlace fit_pin(const PinArea& area, std::uint32_t image_width, std::uint32_t image_height)
{
    double width = std::max<double>(image_width, 1);
    double height = std::max<double>(image_height, 1);
    double const room_width = 0.7 * area.rect.width, room_height = 0.7 * area.rect.height;
    double s = std::min({ 1.0, room_width / width, room_height / height });
    // An image below the minimum size grows, whole, until the window holds
    // the minimum: the page fits the image to the window, and a window of
    // another shape showed bands of its background beside it. Only an image
    // too long for the room on the monitor keeps a band.
    double const grow = std::max({ 1.0, pin_min_width / (width * s), pin_min_height / (height * s) });
    s *= std::max(1.0, std::min({ grow, room_width / (width * s), room_height / (height * s) }));
    // std::round rounds halves away from zero.
    auto w = std::max<std::uint32_t>(std::uint32_t(std::round(width * s)), pin_min_width);
    auto h = std::max<std::uint32_t>(std::uint32_t(std::round(height * s)), pin_min_height);
    auto offset = [](std::uint32_t space, std::uint32_t size) {
        return space > size ? std::int32_t((space - size) / 2) : 0;
    };
    PinPlace place;
    place.physical = { area.rect.x + offset(area.rect.width, w), area.rect.y + offset(area.rect.height, h), w, h };
    double scale = area.scale > 0 ? area.scale : 1.0;
    place.logical = { std::int32_t(std::lround(place.physical.x / scale)),
        std::int32_t(std::lround(place.physical.y / scale)), std::uint32_t(std::lround(w / scale)),
        std::uint32_t(std::lround(h / scale)) };
    return place;
}

PinArea pin_area_of(const std::vector<platform::Monitor>& monitors, const std::optional<platform::ScreenRect>& near)
{
    if (near) {
        // The monitor holding the centre of the window that asked.
        std::int64_t cx = std::int64_t(near->x) + near->width / 2;
        std::int64_t cy = std::int64_t(near->y) + near->height / 2;
        for (const auto& monitor : monitors) {
            const auto& r = monitor.rect;
            if (cx >= r.x && cy >= r.y && cx < std::int64_t(r.x) + r.width && cy < std::int64_t(r.y) + r.height)
                return { r, 1.0 };
        }
    }
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
    if (primary != monitors.end())
        return { primary->rect, 1.0 };
    if (!monitors.empty())
        return { monitors.front().rect, 1.0 };
    return { { 0, 0, 1920, 1080 }, 1.0 };
}

std::expected<std::shared_ptr<const PinPicture>, std::string> make_pin_picture(const PinImage& image)
{
    auto png = pixels::encode_png(image);
    if (!png)
        return std::unexpected(png.error());
    return std::make_shared<const PinPicture>(PinPicture { std::string(png->begin(), png->end()), image.width, image.height });
}

std::uint64_t PinRegistry::add(std::shared_ptr<const PinPicture> image, std::optional<PinSource> source)
{
    std::uint64_t id = m_next_id.fetch_add(1);
    {
        std::lock_guard lock(m_images_mutex);
        m_images[id] = std::move(image);
    }
    if (source) {
        std::lock_guard lock(m_sources_mutex);
        m_sources[id] = std::move(*source);
    }
    return id;
}

std::shared_ptr<const PinPicture> PinRegistry::image(std::uint64_t id) const
{
    std::lock_guard lock(m_images_mutex);
    auto found = m_images.find(id);
    return found == m_images.end() ? nullptr : found->second;
}

std::optional<PinSource> PinRegistry::source(std::uint64_t id) const
{
    std::lock_guard lock(m_sources_mutex);
    auto found = m_sources.find(id);
    if (found == m_sources.end())
        return std::nullopt;
    return found->second;
}

void PinRegistry::touch(std::uint64_t id)
{
    std::lock_guard lock(m_touched_mutex);
    m_touched.insert(id);
}

bool PinRegistry::touched(std::uint64_t id) const
{
    std::lock_guard lock(m_touched_mutex);
    return m_touched.contains(id);
}

void PinRegistry::forget_images(std::uint64_t id)
{
    {
        std::lock_guard lock(m_images_mutex);
        m_images.erase(id);
    }
    std::lock_guard lock(m_sources_mutex);
    m_sources.erase(id);
}

void PinRegistry::forget_all(std::uint64_t id)
{
    forget_images(id);
    std::lock_guard lock(m_touched_mutex);
    m_touched.erase(id);
}

std::expected<std::string, std::string> png_data_url(const PinImage& image)
{
    auto png = pixels::encode_png(image);
    if (!png)
        return std::unexpected(png.error());
    return pixels::data_url("image/png", std::span<const std::uint8_t>(*png));
}

namespace {

    std::expected<std::string, std::string> read_source(const PinSource& source, std::uintmax_t max_bytes)
    {
        std::error_code error;
        auto size = std::filesystem::file_size(source.path, error);
        if (error)
            return std::unexpected(error.message());
        if (size > max_bytes)
            return std::unexpected(fmt::format("the file has {} bytes, more than the {} a pin reads", size, max_bytes));
        std::ifstream in(source.path, std::ios::binary);
        if (!in)
            return std::unexpected(std::string("cannot open the file"));
        std::string bytes;
        bytes.reserve(std::size_t(size));
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad() || bytes.size() > max_bytes)
            return std::unexpected(std::string("the file changed while it was read"));
        return bytes;
    }

}

std::expected<std::string, std::string> pin_image_text(const PinRegistry& registry, std::uint64_t id,
    std::uintmax_t max_file_bytes, const std::function<void(std::string_view)>& log)
{
    if (auto source = registry.source(id)) {
        auto bytes = read_source(*source, max_file_bytes);
        if (bytes)
            return pixels::data_url(source->mime_type, std::string_view(*bytes));
        if (log)
            log(fmt::format("[pin] read {} failed: {}", source->path.string(), bytes.error()));
    }
    auto image = registry.image(id);
    if (!image)
        return std::unexpected(std::string(pin_not_found));
    return pixels::data_url("image/png", std::string_view(image->png));
}

}
