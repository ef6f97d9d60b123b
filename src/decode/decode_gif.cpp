// GIF: the first frame, drawn onto the logical screen (transparent where the
// frame does not reach), with its transparent colour from the graphics
// control block before it.

#include "decode/formats.h"
#include "decode/gif_reader.h"

namespace orvane::decode::formats {

std::expected<Header, std::string> gif_header(Bytes bytes)
{
    GifReader gif(bytes);
    if (!gif.is_open())
        return std::unexpected(gif.open_error());
    return Header { { gif.screen_width(), gif.screen_height() }, 1 };
}

std::expected<Decoded, std::string> gif_decode(Bytes bytes)
{
    GifReader gif(bytes);
    if (!gif.is_open())
        return std::unexpected(gif.open_error());
    const std::uint32_t width = gif.screen_width();
    const std::uint32_t height = gif.screen_height();
    auto canvas = allocate_image(width, height, PixelLayout::rgba8);
    if (!canvas)
        return std::unexpected(canvas.error());
    auto frame = gif.next_frame();
    if (!frame)
        return std::unexpected(frame.error());
    if (!*frame)
        return std::unexpected(std::string("The GIF holds no image"));
    const GifFrame& first = **frame;
    for (std::uint32_t y = 0; y < first.height; ++y) {
        const long cy = long(first.top) + long(y);
        if (cy < 0 || cy >= long(height))
            continue;
        for (std::uint32_t x = 0; x < first.width; ++x) {
            const long cx = long(first.left) + long(x);
            if (cx < 0 || cx >= long(width))
                continue;
            const int index = first.indices[std::size_t(y) * first.width + x];
            if (index == first.transparent || index >= int(first.palette.size()))
                continue;
            const GifColor& color = first.palette[std::size_t(index)];
            std::uint8_t* px = &canvas->bytes[(std::size_t(cy) * width + std::size_t(cx)) * 4];
            px[0] = color.red;
            px[1] = color.green;
            px[2] = color.blue;
            px[3] = 255;
        }
    }
    return Decoded { std::move(*canvas), 1 };
}

}
