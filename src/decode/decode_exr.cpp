// OpenEXR through the library's core reader: its first part, scan lines or
// the tiles of the first level, every sample widened to 32-bit float, linear
// values kept as they are; a luminance-only picture is grey.
//
// The core reader checks every header attribute against the file before it
// keeps it; the library's C++ reader takes an attribute in at the size it
// claims (a gigabyte for a few bytes of file), so it is not used. The chunk
// offset table the data window implies is held to what the file can hold
// before any chunk is read.

#include "decode/formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include <openexr.h>

namespace orvane::decode::formats {

namespace {

    std::unexpected<std::string> damaged() { return std::unexpected(std::string("OpenEXR data damaged")); }

    std::int64_t read_bytes(exr_const_context_t, void* user, void* buffer, std::uint64_t size, std::uint64_t offset,
        exr_stream_error_func_ptr_t)
    {
        const Bytes& bytes = *static_cast<const Bytes*>(user);
        if (offset >= bytes.size())
            return 0;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size, bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return std::int64_t(n);
    }

    std::int64_t size_of_bytes(exr_const_context_t, void* user)
    {
        return std::int64_t(static_cast<const Bytes*>(user)->size());
    }

    void quiet(exr_const_context_t, exr_result_t, const char*) { }

    // An open file: its first part's data window, storage and chunk count,
    // checked to fit the file.
    class ExrFile {
    public:
        explicit ExrFile(Bytes bytes)
            : m_bytes(bytes)
        {
        }
        ~ExrFile() { exr_finish(&m_context); }
        ExrFile(const ExrFile&) = delete;
        ExrFile& operator=(const ExrFile&) = delete;

        std::expected<void, std::string> open()
        {
            exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
            init.user_data = &m_bytes;
            init.read_fn = read_bytes;
            init.size_fn = size_of_bytes;
            init.error_handler_fn = quiet;
            std::int32_t chunks = 0;
            if (exr_start_read(&m_context, "image", &init) != EXR_ERR_SUCCESS
                || exr_get_data_window(m_context, 0, &m_window) != EXR_ERR_SUCCESS
                || exr_get_storage(m_context, 0, &m_storage) != EXR_ERR_SUCCESS
                || exr_get_chunk_count(m_context, 0, &chunks) != EXR_ERR_SUCCESS || chunks <= 0)
                return damaged();
            const std::int64_t w = std::int64_t(m_window.max.x) - m_window.min.x + 1;
            const std::int64_t h = std::int64_t(m_window.max.y) - m_window.min.y + 1;
            if (w <= 0 || h <= 0 || w > 0xFFFF'FFFFll || h > 0xFFFF'FFFFll)
                return damaged();
            m_size = { std::uint32_t(w), std::uint32_t(h) };
            // A window beyond the pixel limit is refused as such, before
            // the chunk table that such a window cannot fit in the file.
            if (auto within = pixels::check_pixel_limit(m_size.width, m_size.height); !within)
                return std::unexpected(within.error());
            // Each chunk has its 8-byte offset in the file: a table larger
            // than the file is not read.
            if (std::uint64_t(chunks) > m_bytes.size() / 8)
                return damaged();
            return {};
        }

        ImageSize size() const { return m_size; }
        exr_context_t context() const { return m_context; }
        exr_storage_t storage() const { return m_storage; }

    private:
        Bytes m_bytes;
        exr_context_t m_context = nullptr;
        exr_attr_box2i_t m_window {};
        exr_storage_t m_storage = EXR_STORAGE_SCANLINE;
        ImageSize m_size;
    };

    // Where a channel goes in an RGBA pixel; -1 for one that is not read.
    int component_of(std::string_view name)
    {
        constexpr std::array<std::string_view, 4> names = { "R", "G", "B", "A" };
        for (int i = 0; i < 4; ++i)
            if (name == names[std::size_t(i)])
                return i;
        return name == "Y" ? 0 : -1;
    }

    class ChunkDecoder {
    public:
        explicit ChunkDecoder(exr_context_t context)
            : m_context(context)
        {
        }
        ~ChunkDecoder()
        {
            if (m_started)
                exr_decoding_destroy(m_context, &m_pipeline);
        }
        ChunkDecoder(const ChunkDecoder&) = delete;
        ChunkDecoder& operator=(const ChunkDecoder&) = delete;

        // Decodes one chunk into the RGBA float raster at pixel (x, y) of
        // a raster `width` pixels wide. Each channel is decoded on its own
        // plane and then interleaved here: the library's own interleaving
        // routines assume a channel order of their choosing.
        bool run(const exr_chunk_info_t& chunk, float* raster, std::uint32_t width, std::uint32_t x, std::uint32_t y)
        {
            const exr_result_t ready = m_started ? exr_decoding_update(m_context, 0, &chunk, &m_pipeline)
                                                 : exr_decoding_initialize(m_context, 0, &chunk, &m_pipeline);
            if (ready != EXR_ERR_SUCCESS)
                return false;
            m_started = true;
            const std::size_t w = std::size_t(chunk.width);
            const std::size_t h = std::size_t(chunk.height);
            // Every channel gets a plane, those not shown too: the library's
            // routines do not all skip a channel left without one.
            std::uint64_t plane_bytes = 0;
            for (int i = 0; i < m_pipeline.channel_count; ++i)
                plane_bytes += std::uint64_t(std::max(m_pipeline.channels[i].width, 0))
                    * std::uint64_t(std::max(m_pipeline.channels[i].height, 0)) * 4;
            if (plane_bytes > k_image_allowance_bytes)
                return false;
            m_planes.resize(std::size_t(std::max<std::int16_t>(m_pipeline.channel_count, 0)));
            std::array<int, 4> plane_of_component = { -1, -1, -1, -1 };
            for (int i = 0; i < m_pipeline.channel_count; ++i) {
                exr_coding_channel_info_t& channel = m_pipeline.channels[i];
                const std::size_t cw = std::size_t(std::max(channel.width, 0));
                const std::size_t ch = std::size_t(std::max(channel.height, 0));
                m_planes[std::size_t(i)].assign(std::max<std::size_t>(cw * ch, 1), 0.0f);
                channel.decode_to_ptr = reinterpret_cast<std::uint8_t*>(m_planes[std::size_t(i)].data());
                channel.user_bytes_per_element = 4;
                channel.user_data_type = EXR_PIXEL_FLOAT;
                channel.user_pixel_stride = 4;
                channel.user_line_stride = std::int32_t(cw * 4);
                const int component = component_of(channel.channel_name ? channel.channel_name : "");
                if (component >= 0 && cw == w && ch == h && plane_of_component[std::size_t(component)] < 0)
                    plane_of_component[std::size_t(component)] = i;
            }
            if (exr_decoding_choose_default_routines(m_context, 0, &m_pipeline) != EXR_ERR_SUCCESS
                || exr_decoding_run(m_context, 0, &m_pipeline) != EXR_ERR_SUCCESS)
                return false;
            for (std::size_t c = 0; c < 4; ++c) {
                if (plane_of_component[c] < 0)
                    continue;
                const float* plane = m_planes[std::size_t(plane_of_component[c])].data();
                for (std::size_t row = 0; row < h; ++row) {
                    float* out = raster + ((std::size_t(y) + row) * width + x) * 4 + c;
                    for (std::size_t col = 0; col < w; ++col)
                        out[col * 4] = plane[row * w + col];
                }
            }
            return true;
        }

    private:
        exr_context_t m_context;
        exr_decode_pipeline_t m_pipeline {};
        bool m_started = false;
        std::vector<std::vector<float>> m_planes;
    };

    // Whether a chunk covers a rectangle inside the picture.
    bool inside(ImageSize size, std::int64_t x, std::int64_t y, const exr_chunk_info_t& chunk)
    {
        return x >= 0 && y >= 0 && chunk.width > 0 && chunk.height > 0 && x + chunk.width <= std::int64_t(size.width)
            && y + chunk.height <= std::int64_t(size.height);
    }

}

std::expected<Header, std::string> exr_header(Bytes bytes)
{
    ExrFile file(bytes);
    if (auto opened = file.open(); !opened)
        return std::unexpected(opened.error());
    return Header { file.size(), 1 };
}

std::expected<Decoded, std::string> exr_decode(Bytes bytes)
{
    ExrFile file(bytes);
    if (auto opened = file.open(); !opened)
        return std::unexpected(opened.error());
    const ImageSize size = file.size();
    exr_context_t context = file.context();
    const exr_attr_chlist_t* channels = nullptr;
    bool colour = false;
    bool alpha = false;
    bool luminance = false;
    if (exr_get_channels(context, 0, &channels) != EXR_ERR_SUCCESS || !channels)
        return damaged();
    for (int i = 0; i < channels->num_channels; ++i) {
        // A subsampled channel is written by the library's routines past
        // the plane its own size gives (found by fuzzing: memory beside the
        // plane was overwritten); no capture has one, so such a file is
        // refused as a kind this reader does not take, before any chunk.
        if (channels->entries[i].x_sampling != 1 || channels->entries[i].y_sampling != 1)
            return std::unexpected(std::string("Unsupported OpenEXR variant"));
        const std::string_view name(channels->entries[i].name.str, std::size_t(channels->entries[i].name.length));
        colour |= name == "R" || name == "G" || name == "B";
        alpha |= name == "A";
        luminance |= name == "Y";
    }
    if (!colour && !luminance)
        return std::unexpected(std::string("Unsupported OpenEXR channels"));
    auto image = allocate_image(size.width, size.height, PixelLayout::rgba_f32);
    if (!image)
        return std::unexpected(image.error());
    auto* raster = reinterpret_cast<float*>(image->bytes.data());
    if (!alpha)
        for (std::size_t i = 3; i < std::size_t(size.width) * size.height * 4; i += 4)
            raster[i] = 1.0f;

    ChunkDecoder decoder(context);
    exr_attr_box2i_t window {};
    exr_get_data_window(context, 0, &window);
    if (file.storage() == EXR_STORAGE_SCANLINE) {
        std::int32_t lines = 0;
        if (exr_get_scanlines_per_chunk(context, 0, &lines) != EXR_ERR_SUCCESS || lines <= 0)
            return damaged();
        for (std::int64_t y = window.min.y; y <= window.max.y; y += lines) {
            exr_chunk_info_t chunk {};
            if (exr_read_scanline_chunk_info(context, 0, int(y), &chunk) != EXR_ERR_SUCCESS)
                return damaged();
            const std::int64_t top = std::int64_t(chunk.start_y) - window.min.y;
            if (!inside(size, 0, top, chunk) || !decoder.run(chunk, raster, size.width, 0, std::uint32_t(top)))
                return damaged();
        }
    } else if (file.storage() == EXR_STORAGE_TILED) {
        std::uint32_t tile_w = 0;
        std::uint32_t tile_h = 0;
        exr_tile_level_mode_t level {};
        exr_tile_round_mode_t round {};
        if (exr_get_tile_descriptor(context, 0, &tile_w, &tile_h, &level, &round) != EXR_ERR_SUCCESS || tile_w == 0
            || tile_h == 0)
            return damaged();
        for (std::uint32_t ty = 0; ty < (size.height + tile_h - 1) / tile_h; ++ty) {
            for (std::uint32_t tx = 0; tx < (size.width + tile_w - 1) / tile_w; ++tx) {
                exr_chunk_info_t chunk {};
                if (exr_read_tile_chunk_info(context, 0, int(tx), int(ty), 0, 0, &chunk) != EXR_ERR_SUCCESS)
                    return damaged();
                const std::int64_t x = std::int64_t(tx) * tile_w;
                const std::int64_t y = std::int64_t(ty) * tile_h;
                if (!inside(size, x, y, chunk)
                    || !decoder.run(chunk, raster, size.width, std::uint32_t(x), std::uint32_t(y)))
                    return damaged();
            }
        }
    } else {
        return std::unexpected(std::string("Unsupported OpenEXR variant"));
    }
    if (luminance && !colour)
        for (std::size_t i = 0; i < std::size_t(size.width) * size.height * 4; i += 4)
            raster[i + 1] = raster[i + 2] = raster[i];
    return Decoded { std::move(*image), 1 };
}

}
