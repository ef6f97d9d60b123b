#include "pixels/rgba_image.h"

namespace orvane::pixels {

RgbaImage RgbaImage::blank(std::uint32_t width, std::uint32_t height)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t(width) * height * 4, 0);
    return image;
}

}
