#include "recorder/window_scaling.h"

#include "base/threads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace orvane::recorder {

namespace {

    constexpr unsigned max_workers = 4;
    constexpr std::uint32_t rows_worth_splitting = 64;

    // The source row at position `at` of `count` output positions over
    // `size` source positions, and the lower one's weight out of 256.
    struct Tap {
        std::uint32_t first;
        std::uint32_t second;
        std::uint32_t weight;
    };
    Tap tap_at(std::uint32_t at, std::uint32_t count, std::uint32_t size)
    {
        double f = std::max(0.0, double(size) * (at + 0.5) / count - 0.5);
        auto first = std::min<std::uint32_t>(std::uint32_t(std::floor(f)), size - 1);
        auto second = std::min<std::uint32_t>(first + 1, size - 1);
        auto weight = std::uint32_t(std::clamp<double>(std::round((f - first) * 256), 0, 256));
        return { first, second, weight };
    }

    void fill_black(std::vector<std::uint8_t>& canvas)
    {
        std::fill(canvas.begin(), canvas.end(), std::uint8_t(0));
        for (std::size_t i = 3; i < canvas.size(); i += 4)
            canvas[i] = 255;
    }

    // Rows [first, last) of the placed picture, each written at its canvas
    // row; two resampled lines of its own, reused while consecutive output
    // rows share source rows.
    void scale_rows_chunk(const ScaleSource& source, std::span<const ColumnTap> columns, LetterboxPlacement placed,
        std::uint32_t first, std::uint32_t last, std::uint8_t* canvas, std::size_t canvas_stride)
    {
        std::size_t values = std::size_t(placed.width) * 4;
        std::vector<std::uint32_t> top(values), bottom(values);
        std::int64_t top_row = -1, bottom_row = -1;
        for (std::uint32_t i = first; i < last; ++i) {
            auto v = tap_at(i, placed.height, source.height);
            if (top_row != v.first) {
                if (bottom_row == v.first) {
                    std::swap(top, bottom);
                    std::swap(top_row, bottom_row);
                } else {
                    resample_row(columns, source.bytes + v.first * source.stride, top.data());
                    top_row = v.first;
                }
            }
            if (bottom_row != v.second) {
                if (v.second == top_row) {
                    bottom = top;
                } else {
                    resample_row(columns, source.bytes + v.second * source.stride, bottom.data());
                }
                bottom_row = v.second;
            }
            std::uint8_t* out = canvas + std::size_t(placed.y + i) * canvas_stride + std::size_t(placed.x) * 4;
            for (std::size_t k = 0; k < values; ++k)
                out[k] = std::uint8_t((std::uint64_t(top[k]) * (256 - v.weight) + std::uint64_t(bottom[k]) * v.weight + 0x8000) >> 16);
        }
    }

}

LetterboxPlacement letterbox_placement(
    std::uint32_t source_width, std::uint32_t source_height, std::uint32_t canvas_width, std::uint32_t canvas_height)
{
    if (source_width == 0 || source_height == 0 || canvas_width == 0 || canvas_height == 0)
        return {};
    double scale = std::min(double(canvas_width) / source_width, double(canvas_height) / source_height);
    auto width = std::clamp<std::uint32_t>(std::uint32_t(std::round(source_width * scale)), 1, canvas_width);
    auto height = std::clamp<std::uint32_t>(std::uint32_t(std::round(source_height * scale)), 1, canvas_height);
    return { (canvas_width - width) / 2, (canvas_height - height) / 2, width, height };
}

std::vector<ColumnTap> column_table(std::uint32_t source_width, std::uint32_t scaled_width)
{
    std::vector<ColumnTap> table(scaled_width);
    for (std::uint32_t x = 0; x < scaled_width; ++x) {
        auto t = tap_at(x, scaled_width, source_width);
        table[x] = { t.first * 4, t.second * 4, t.weight };
    }
    return table;
}

void resample_row(std::span<const ColumnTap> columns, const std::uint8_t* source_row, std::uint32_t* out)
{
    for (const auto& column : columns) {
        for (int c = 0; c < 4; ++c)
            *out++ = std::uint32_t(source_row[column.left + c]) * (256 - column.weight)
                + std::uint32_t(source_row[column.right + c]) * column.weight;
    }
}

LetterboxPlacement letterbox_scale(const ScaleSource& source, std::vector<std::uint8_t>& canvas,
    std::uint32_t canvas_width, std::uint32_t canvas_height, unsigned workers)
{
    canvas.assign(std::size_t(canvas_width) * canvas_height * 4, 0);
    fill_black(canvas);
    std::size_t row_bytes = std::size_t(source.width) * 4;
    bool whole = source.width > 0 && source.height > 0 && source.stride >= row_bytes
        && source.length >= source.stride * (source.height - 1) + row_bytes;
    if (!whole || canvas.empty())
        return {};
    auto placed = letterbox_placement(source.width, source.height, canvas_width, canvas_height);
    std::size_t canvas_stride = std::size_t(canvas_width) * 4;
    if (placed.width == source.width && placed.height == source.height) {
        for (std::uint32_t y = 0; y < source.height; ++y)
            std::memcpy(canvas.data() + (placed.y + y) * canvas_stride + std::size_t(placed.x) * 4,
                source.bytes + y * source.stride, row_bytes);
        return placed;
    }
    auto columns = column_table(source.width, placed.width);
    workers = std::clamp(workers, 1u, max_workers);
    if (placed.height < rows_worth_splitting || workers == 1) {
        scale_rows_chunk(source, columns, placed, 0, placed.height, canvas.data(), canvas_stride);
        return placed;
    }
    std::uint32_t chunk = std::max<std::uint32_t>(1, (placed.height + workers - 1) / workers);
    std::vector<std::jthread> bands;
    for (std::uint32_t first = 0; first < placed.height; first += chunk) {
        std::uint32_t last = std::min(placed.height, first + chunk);
        bands.emplace_back([&, first, last] {
            scale_rows_chunk(source, columns, placed, first, last, canvas.data(), canvas_stride);
        });
    }
    return placed;
}

unsigned scaling_workers() { return std::min(base::usable_cores(), max_workers); }

}
