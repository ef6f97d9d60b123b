#include "pixels/alpha_cover.h"

#include <algorithm>

namespace orvane::pixels {

namespace {

    struct Run {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        bool operator==(const Run&) const = default;
    };

    void row_runs(const std::uint8_t* row, std::uint32_t width, std::uint8_t min_alpha, std::vector<Run>& runs)
    {
        runs.clear();
        std::uint32_t x = 0;
        while (x < width) {
            while (x < width && row[std::size_t(x) * 4 + 3] < min_alpha)
                ++x;
            auto const start = x;
            while (x < width && row[std::size_t(x) * 4 + 3] >= min_alpha)
                ++x;
            if (x > start)
                runs.push_back({ start, x });
        }
    }

}

std::vector<PixelRect> alpha_cover(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    std::size_t row_bytes, std::uint8_t min_alpha)
{
    std::vector<PixelRect> cover;
    if (width == 0 || height == 0 || row_bytes < std::size_t(width) * 4
        || pixels.size() < row_bytes * (height - 1) + std::size_t(width) * 4)
        return cover;
    min_alpha = std::max<std::uint8_t>(min_alpha, 1);
    std::vector<Run> above, runs;
    // The rectangles the rows above left open, which a row of the same runs lengthens.
    std::size_t open_from = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        row_runs(pixels.data() + row_bytes * y, width, min_alpha, runs);
        if (y > 0 && runs == above) {
            for (auto i = open_from; i < cover.size(); ++i)
                ++cover[i].height;
            continue;
        }
        open_from = cover.size();
        for (auto const& run : runs)
            cover.push_back({ run.start, y, run.end - run.start, 1 });
        std::swap(above, runs);
    }
    return cover;
}

}
