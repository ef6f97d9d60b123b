#include "shell/frozen_pixels_message.h"

namespace orvane::shell {

std::optional<std::uint64_t> frozen_pixels_size(std::uint32_t width, std::uint32_t height)
{
    if (width == 0 || height == 0)
        return std::nullopt;
    // Two 32-bit factors and 4 fit in 66 bits at most: the page's typed
    // arrays cannot address that, so anything past 2^40 is refused.
    auto const size = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (size > (std::uint64_t(1) << 40))
        return std::nullopt;
    return size;
}

bool is_frozen_pixels_page(std::string_view uri)
{
    if (!uri.starts_with(frozen_pixels_page))
        return false;
    auto rest = uri.substr(frozen_pixels_page.size());
    return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

std::expected<void, std::string> check_frozen_pixels(const FrozenPixelsArrival& arrival)
{
    if (arrival.name != frozen_pixels_message)
        return std::unexpected("not a frozen-pixels message");
    if (!is_frozen_pixels_page(arrival.page_uri))
        return std::unexpected("not the overlay page");
    if (arrival.params_type != frozen_pixels_params_type)
        return std::unexpected("parameters of the wrong type");
    auto size = frozen_pixels_size(arrival.header.width, arrival.header.height);
    if (!size)
        return std::unexpected("no image size");
    if (arrival.files != 1)
        return std::unexpected("expected one file, got " + std::to_string(arrival.files));
    if (arrival.file_size < 0)
        return std::unexpected("file size unreadable");
    if (std::uint64_t(arrival.file_size) != *size)
        return std::unexpected("file holds " + std::to_string(arrival.file_size) + " bytes, the image needs "
            + std::to_string(*size));
    return {};
}

}
