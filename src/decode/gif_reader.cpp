#include "decode/gif_reader.h"

#include "decode/decoded_image.h"

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

namespace orvane::decode {

namespace {

    struct Source {
        std::span<const std::uint8_t> bytes;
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

    std::string error_text(int code)
    {
        const char* text = GifErrorString(code);
        return text ? text : "GIF decoding failed";
    }

    std::vector<GifColor> palette_of(const ColorMapObject* map)
    {
        std::vector<GifColor> palette;
        if (!map)
            return palette;
        for (int i = 0; i < map->ColorCount; ++i)
            palette.push_back({ map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue });
        return palette;
    }

}

struct GifReader::State {
    Source source;
    GifFileType* file = nullptr;
    int open_error = 0;
};

GifReader::GifReader(std::span<const std::uint8_t> bytes)
    : m_state(std::make_unique<State>())
{
    m_state->source = { bytes, 0 };
    m_state->file = DGifOpen(&m_state->source, on_read, &m_state->open_error);
}

GifReader::~GifReader()
{
    if (m_state->file)
        DGifCloseFile(m_state->file, nullptr);
}

bool GifReader::is_open() const { return m_state->file != nullptr; }
std::string GifReader::open_error() const { return error_text(m_state->open_error); }
std::uint32_t GifReader::screen_width() const { return m_state->file ? std::uint32_t(m_state->file->SWidth) : 0; }
std::uint32_t GifReader::screen_height() const { return m_state->file ? std::uint32_t(m_state->file->SHeight) : 0; }

std::expected<std::optional<GifFrame>, std::string> GifReader::next_frame()
{
    GifFileType* gif = m_state->file;
    if (!gif)
        return std::unexpected(open_error());
    auto failed = [&] { return std::unexpected(error_text(gif->Error)); };
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return failed();
        if (record == TERMINATE_RECORD_TYPE)
            return std::nullopt;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return failed();
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return failed();
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return failed();
        const GifImageDesc& desc = gif->Image;
        if (desc.Width <= 0 || desc.Height <= 0)
            return std::unexpected(std::string("The GIF frame has no pixels"));
        if (auto fits = check_allowance(std::uint64_t(desc.Width), std::uint64_t(desc.Height), 1); !fits)
            return std::unexpected(fits.error());
        GifFrame frame;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = std::uint32_t(desc.Width);
        frame.height = std::uint32_t(desc.Height);
        frame.transparent = transparent;
        frame.palette = palette_of(desc.ColorMap ? desc.ColorMap : gif->SColorMap);
        frame.indices.resize(std::size_t(frame.width) * frame.height);
        auto read_row = [&](int y) {
            return DGifGetLine(gif, &frame.indices[std::size_t(y) * frame.width], desc.Width) != GIF_ERROR;
        };
        if (desc.Interlace) {
            static constexpr int start[] = { 0, 4, 2, 1 };
            static constexpr int step[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < desc.Height; y += step[pass])
                    if (!read_row(y))
                        return failed();
        } else {
            for (int y = 0; y < desc.Height; ++y)
                if (!read_row(y))
                    return failed();
        }
        return frame;
    }
}

}
