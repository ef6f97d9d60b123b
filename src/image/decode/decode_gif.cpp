// GIF: the first frame, drawn onto the logical screen (transparent where the
// frame does not reach), with its transparent colour from the graphics
// control block before it.

#include "image/decode/formats.h"

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

namespace orvane::image::formats {

namespace {

    struct Source {
        Bytes bytes;
        std::size_t at = 0;
    };

    int on_read(GifFileType* gif, GifByteType* out, int length)
    {
        auto* source = static_cast<Source*>(gif->UserData);
        const std::size_t n = std::min<std::size_t>(std::size_t(std::max(length, 0)), source->bytes.size() - source->at);
        std::memcpy(out, source->bytes.data() + source->at, n);
        source->at += n;
        return int(n);
    }

    struct Gif {
        Source source;
        GifFileType* file = nullptr;
        int error = 0;
        explicit Gif(Bytes bytes)
            : source { bytes, 0 }
        {
            file = DGifOpen(&source, on_read, &error);
        }
        ~Gif()
        {
            if (file)
                DGifCloseFile(file, nullptr);
        }
        Gif(const Gif&) = delete;
        Gif& operator=(const Gif&) = delete;
        std::string error_text() const
        {
            const int code = file ? file->Error : error;
            const char* text = GifErrorString(code);
            return text ? text : "GIF decoding failed";
        }
    };

}

std::expected<Header, std::string> gif_header(Bytes bytes)
{
    Gif gif(bytes);
    if (!gif.file)
        return std::unexpected(gif.error_text());
    return Header { { std::uint32_t(gif.file->SWidth), std::uint32_t(gif.file->SHeight) }, 1 };
}

std::expected<Decoded, std::string> gif_decode(Bytes bytes)
{
    Gif gif(bytes);
    if (!gif.file)
        return std::unexpected(gif.error_text());
    const std::uint32_t width = std::uint32_t(gif.file->SWidth);
    const std::uint32_t height = std::uint32_t(gif.file->SHeight);
    auto canvas = allocate_image(width, height, PixelLayout::rgba8);
    if (!canvas)
        return std::unexpected(canvas.error());
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.file, &record) == GIF_ERROR)
            return std::unexpected(gif.error_text());
        if (record == TERMINATE_RECORD_TYPE)
            return std::unexpected(std::string("The GIF holds no image"));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.file, &code, &block) == GIF_ERROR)
                return std::unexpected(gif.error_text());
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif.file, &block) == GIF_ERROR)
                    return std::unexpected(gif.error_text());
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.file) == GIF_ERROR)
            return std::unexpected(gif.error_text());
        const GifImageDesc& desc = gif.file->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif.file->SColorMap;
        if (desc.Width <= 0 || desc.Height <= 0)
            return std::unexpected(std::string("The GIF frame has no pixels"));
        if (auto fits = check_allowance(std::uint64_t(desc.Width), std::uint64_t(desc.Height), 1); !fits)
            return std::unexpected(fits.error());
        std::vector<GifPixelType> indices(std::size_t(desc.Width) * std::size_t(desc.Height));
        if (desc.Interlace) {
            static constexpr int start[] = { 0, 4, 2, 1 };
            static constexpr int step[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < desc.Height; y += step[pass])
                    if (DGifGetLine(gif.file, &indices[std::size_t(y) * desc.Width], desc.Width) == GIF_ERROR)
                        return std::unexpected(gif.error_text());
        } else {
            for (int y = 0; y < desc.Height; ++y)
                if (DGifGetLine(gif.file, &indices[std::size_t(y) * desc.Width], desc.Width) == GIF_ERROR)
                    return std::unexpected(gif.error_text());
        }
        for (int y = 0; y < desc.Height; ++y) {
            const long cy = long(desc.Top) + y;
            if (cy < 0 || cy >= long(height))
                continue;
            for (int x = 0; x < desc.Width; ++x) {
                const long cx = long(desc.Left) + x;
                if (cx < 0 || cx >= long(width))
                    continue;
                const int index = indices[std::size_t(y) * desc.Width + x];
                if (index == transparent || !map || index >= map->ColorCount)
                    continue;
                std::uint8_t* px = &canvas->bytes[(std::size_t(cy) * width + std::size_t(cx)) * 4];
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
                px[3] = 255;
            }
        }
        return Decoded { std::move(*canvas), 1 };
    }
}

}
