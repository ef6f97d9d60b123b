#include "library/drag_icon.h"

#include "base/atomic_file.h"
#include "decode/face.h"
#include "library/thumbnails.h"
#include "settings/face.h"

namespace orvane::library {

namespace fs = std::filesystem;

std::string drag_icon_name(const fs::path& capture)
{
    auto name = settings::path_text(capture.filename());
    if (name.empty())
        name = "img";
    for (auto& c : name)
        if (c == ' ' || c == '.')
            c = '_';
    return "orvane_dragicon_" + name + ".png";
}

std::expected<fs::path, std::string> drag_icon_file(const fs::path& capture, std::optional<std::uint32_t> max_size,
    const fs::path& temporary, const platform::ImageCodec& codec, const base::UiLanguageFlag* language)
{
    std::uint32_t side = max_size.value_or(220);
    if (side == 0)
        side = 220;
    auto decoded = decode::decode_image_reduced(capture, side, language);
    if (!decoded)
        return std::unexpected(decoded.error());
    auto image = decode::as_rgba8(std::move(decoded->image));
    if (!image)
        return std::unexpected(image.error());
    auto png = codec.encode_png(fit_square(*image, side, codec));
    if (!png)
        return std::unexpected(png.error());
    auto target = temporary / drag_icon_name(capture);
    if (auto written = base::write_file_replacing(target, *png); !written)
        return std::unexpected(written.error());
    return target;
}

}
