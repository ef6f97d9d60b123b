#include "decode/area_reducer.h"

#include <algorithm>

namespace orvane::decode {

AreaReducer::AreaReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width,
    std::uint32_t height, bool keep_alpha)
    : m_source_width(source_width)
    , m_source_height(source_height)
    , m_width(std::clamp<std::uint32_t>(width, 1, std::max<std::uint32_t>(source_width, 1)))
    , m_height(std::clamp<std::uint32_t>(height, 1, std::max<std::uint32_t>(source_height, 1)))
    , m_keep_alpha(keep_alpha)
    , m_line(std::size_t(m_width) * 4)
    , m_sums(std::size_t(m_width) * 4)
{
    m_out.width = m_width;
    m_out.height = m_height;
    m_out.layout = keep_alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    m_out.bytes.assign(std::size_t(m_width) * m_height * bytes_per_pixel(m_out.layout), 0);
}

void AreaReducer::add_row(const std::uint8_t* rgba)
{
    if (m_source_row >= m_source_height)
        return;
    // Across: source pixel x spans [x·width, (x+1)·width), output pixel d
    // spans [d·source_width, (d+1)·source_width); a source pixel meets at
    // most two output pixels, since the output is no wider.
    std::fill(m_line.begin(), m_line.end(), 0);
    std::uint32_t d = 0;
    std::uint64_t boundary = m_source_width;
    for (std::uint32_t x = 0; x < m_source_width; ++x) {
        const std::uint8_t* p = rgba + std::size_t(x) * 4;
        const std::uint64_t a = p[3];
        std::uint64_t left = std::uint64_t(x) * m_width;
        const std::uint64_t right = left + m_width;
        while (left < right) {
            const std::uint64_t end = std::min(right, boundary);
            const std::uint64_t w = end - left;
            std::uint64_t* sum = &m_line[std::size_t(d) * 4];
            sum[0] += w * a * p[0];
            sum[1] += w * a * p[1];
            sum[2] += w * a * p[2];
            sum[3] += w * a;
            left = end;
            if (left == boundary && d + 1 < m_width) {
                ++d;
                boundary += m_source_width;
            }
        }
    }
    // Down: the same split of this source row between output rows.
    std::uint64_t top = std::uint64_t(m_source_row) * m_height;
    const std::uint64_t bottom = top + m_height;
    while (top < bottom && m_row < m_height) {
        const std::uint64_t boundary_down = std::uint64_t(m_row + 1) * m_source_height;
        const std::uint64_t end = std::min(bottom, boundary_down);
        const std::uint64_t w = end - top;
        for (std::size_t i = 0; i < m_sums.size(); ++i)
            m_sums[i] += w * m_line[i];
        top = end;
        if (top == boundary_down)
            emit_row();
    }
    ++m_source_row;
}

void AreaReducer::emit_row()
{
    // Every output pixel covers source_width × source_height units.
    const std::uint64_t area = std::uint64_t(m_source_width) * m_source_height;
    const std::size_t channels = m_keep_alpha ? 4 : 3;
    std::uint8_t* out = m_out.bytes.data() + std::size_t(m_row) * m_width * channels;
    for (std::uint32_t d = 0; d < m_width; ++d) {
        const std::uint64_t* sum = &m_sums[std::size_t(d) * 4];
        const std::uint64_t alpha = sum[3];
        for (int c = 0; c < 3; ++c)
            out[c] = alpha ? std::uint8_t((sum[c] + alpha / 2) / alpha) : 0;
        if (m_keep_alpha)
            out[3] = std::uint8_t((alpha + area / 2) / area);
        out += channels;
    }
    std::fill(m_sums.begin(), m_sums.end(), 0);
    ++m_row;
}

DecodedImage AreaReducer::take()
{
    return std::move(m_out);
}

}
