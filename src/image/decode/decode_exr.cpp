// OpenEXR: the RGBA interface over the bytes in memory, half floats widened
// to 32-bit floats, linear values kept as they are.

#include "image/decode/formats.h"

#include <cstring>
#include <exception>

#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImathBox.h>

namespace orvane::image::formats {

namespace {

    class MemoryStream : public Imf::IStream {
    public:
        explicit MemoryStream(Bytes bytes)
            : Imf::IStream("image")
            , m_bytes(bytes)
        {
        }
        bool read(char c[], int n) override
        {
            if (n < 0 || std::size_t(n) > m_bytes.size() - std::min<std::size_t>(m_at, m_bytes.size()))
                throw std::runtime_error("Unexpected end of OpenEXR data");
            std::memcpy(c, m_bytes.data() + m_at, std::size_t(n));
            m_at += std::size_t(n);
            return m_at < m_bytes.size();
        }
        std::uint64_t tellg() override { return m_at; }
        void seekg(std::uint64_t position) override { m_at = position; }

    private:
        Bytes m_bytes;
        std::size_t m_at = 0;
    };

    ImageSize size_of(const Imf::RgbaInputFile& file)
    {
        const Imath::Box2i window = file.dataWindow();
        const long long w = (long long)window.max.x - window.min.x + 1;
        const long long h = (long long)window.max.y - window.min.y + 1;
        if (w <= 0 || h <= 0 || w > 0xFFFFFFFFll || h > 0xFFFFFFFFll)
            return {};
        return { std::uint32_t(w), std::uint32_t(h) };
    }

}

std::expected<Header, std::string> exr_header(Bytes bytes)
{
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        return Header { size_of(file), 1 };
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<Decoded, std::string> exr_decode(Bytes bytes)
{
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        const ImageSize size = size_of(file);
        // Half-float RGBA (8 bytes) is read first, then widened to 16 bytes.
        if (auto fits = check_allowance(size.width, size.height, 24); !fits)
            return std::unexpected(fits.error());
        const Imath::Box2i window = file.dataWindow();
        Imf::Array2D<Imf::Rgba> halves(size.height, size.width);
        file.setFrameBuffer(&halves[0][0] - window.min.x - std::ptrdiff_t(window.min.y) * size.width, 1, size.width);
        file.readPixels(window.min.y, window.max.y);
        auto image = allocate_image(size.width, size.height, PixelLayout::rgba_f32);
        if (!image)
            return std::unexpected(image.error());
        auto* out = reinterpret_cast<float*>(image->bytes.data());
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const Imf::Rgba& px = halves[y][x];
                float* o = out + (std::size_t(y) * size.width + x) * 4;
                o[0] = float(px.r);
                o[1] = float(px.g);
                o[2] = float(px.b);
                o[3] = float(px.a);
            }
        }
        return Decoded { std::move(*image), 1 };
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}
