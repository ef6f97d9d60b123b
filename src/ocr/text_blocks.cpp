#include "ocr/text_blocks.h"

#include "decode/face.h"
#include "image/face.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace orvane::ocr {

namespace {

    constexpr int same_colour_levels = 4;
    constexpr std::int32_t min_background_pixels = 200;
    constexpr float ink_gain = 1.6f;
    // Levels below this are ink for the cut and the line heights.
    constexpr std::uint8_t ink_below = 195;
    constexpr std::uint32_t block_margin = 8;
    constexpr std::uint32_t fallback_line_height = 12;
    constexpr std::uint32_t min_band_rows = 4;
    constexpr std::uint32_t line_height_strip = 256;
    constexpr std::uint32_t min_rule_length = 48;
    constexpr std::uint32_t max_rule_thickness = 3;
    // Rules are found among fainter ink than text is: a border a little
    // off its background's colour is still a line the engine reads.
    constexpr std::uint8_t rule_below = 245;

    // The picture's colours read in place, each pixel's three channels
    // packed as 0xBBGGRR: a copy would hold four more bytes a pixel while
    // the ink is made. `Stride` is 4 for RGBA (its alpha passed over) and 3
    // for RGB.
    template <std::size_t Stride>
    struct Colours {
        const std::uint8_t* bytes;
        std::size_t count;

        std::uint32_t operator[](std::size_t i) const
        {
            const std::uint8_t* pixel = bytes + i * Stride;
            if constexpr (Stride == 4) {
                // One load of the pixel's four bytes, its alpha masked off.
                static_assert(std::endian::native == std::endian::little);
                std::uint32_t rgba;
                std::memcpy(&rgba, pixel, sizeof rgba);
                return rgba & 0xffffffu;
            } else {
                return std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 | std::uint32_t(pixel[2]) << 16;
            }
        }
        std::size_t size() const { return count; }
    };

    // The largest of the three channels' differences.
    int colour_distance(std::uint32_t a, std::uint32_t b)
    {
        const int red = std::abs(int(a & 0xff) - int(b & 0xff));
        const int green = std::abs(int((a >> 8) & 0xff) - int((b >> 8) & 0xff));
        const int blue = std::abs(int((a >> 16) & 0xff) - int((b >> 16) & 0xff));
        return std::max(red, std::max(green, blue));
    }

    std::uint8_t luminance(std::uint32_t rgb)
    {
        return std::uint8_t((77u * (rgb & 0xff) + 150u * ((rgb >> 8) & 0xff) + 29u * ((rgb >> 16) & 0xff)) >> 8);
    }

    using Span = std::pair<std::uint32_t, std::uint32_t>; // [first, end)

    // The runs of set pixels of row `y` of `mask`.
    void mask_runs(const std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t y, std::vector<Span>& runs)
    {
        runs.clear();
        const std::uint8_t* row = mask.data() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const std::uint32_t first = x;
            while (x < width && row[x])
                ++x;
            runs.push_back({ first, x });
        }
    }

    // Pixels of the picture's backgrounds: each the colour of its four
    // neighbours, in a connected area of such pixels of at least
    // `min_background_pixels`, which no stroke of text holds. Likeness is
    // measured a row at a time and the areas are joined as runs along the
    // rows, not pixel by pixel: the mask is the one buffer the size of the
    // picture, where a pixel's likeness and a union-find entry each had
    // one more (five bytes a pixel).
    template <typename Rgb>
    std::vector<std::uint8_t> background_mask(const Rgb& rgb, std::uint32_t width, std::uint32_t height)
    {
        std::vector<std::uint8_t> mask(rgb.size());
        {
            // Whether each pixel of the row is its right, lower and (the
            // row above's lower) upper neighbour's colour.
            std::vector<std::uint8_t> like_right(width), like_below(width), like_above(width);
            auto like = [&](std::size_t a, std::size_t b) { return colour_distance(rgb[a], rgb[b]) <= same_colour_levels; };
            for (std::uint32_t y = 0; y < height; ++y) {
                const std::size_t row = std::size_t(y) * width;
                for (std::uint32_t x = 0; x + 1 < width; ++x)
                    like_right[x] = like(row + x, row + x + 1);
                if (y + 1 < height)
                    for (std::uint32_t x = 0; x < width; ++x)
                        like_below[x] = like(row + x, row + width + x);
                for (std::uint32_t x = 0; x < width; ++x)
                    mask[row + x] = (x == 0 || like_right[x - 1]) && (x + 1 == width || like_right[x])
                        && (y == 0 || like_above[x]) && (y + 1 == height || like_below[x]);
                std::swap(like_above, like_below);
            }
        }
        // Every run of the mask gets an entry: a root holds minus its area,
        // any other entry its parent. Runs touching across two rows are one
        // area.
        std::vector<Span> above, runs;
        std::size_t run_count = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            mask_runs(mask, width, y, runs);
            run_count += runs.size();
        }
        std::vector<std::int32_t> parent(run_count);
        auto root = [&](std::int32_t i) {
            while (parent[std::size_t(i)] >= 0) {
                auto up = parent[std::size_t(i)];
                if (parent[std::size_t(up)] >= 0)
                    parent[std::size_t(i)] = parent[std::size_t(up)];
                i = up;
            }
            return i;
        };
        auto join = [&](std::int32_t a, std::int32_t b) {
            auto ra = root(a), rb = root(b);
            if (ra == rb)
                return;
            if (parent[std::size_t(ra)] > parent[std::size_t(rb)])
                std::swap(ra, rb);
            parent[std::size_t(ra)] += parent[std::size_t(rb)];
            parent[std::size_t(rb)] = ra;
        };
        std::int32_t next = 0, above_first = 0;
        above.clear();
        for (std::uint32_t y = 0; y < height; ++y) {
            mask_runs(mask, width, y, runs);
            const std::int32_t first = next;
            for (auto [start, end] : runs)
                parent[std::size_t(next++)] = -std::int32_t(end - start);
            for (std::size_t a = 0, b = 0; a < above.size() && b < runs.size();) {
                if (above[a].first < runs[b].second && runs[b].first < above[a].second)
                    join(above_first + std::int32_t(a), first + std::int32_t(b));
                if (above[a].second <= runs[b].second)
                    ++a;
                else
                    ++b;
            }
            std::swap(above, runs);
            above_first = first;
        }
        next = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            mask_runs(mask, width, y, runs);
            for (auto [start, end] : runs)
                if (-parent[std::size_t(root(next++))] < min_background_pixels)
                    std::fill_n(mask.begin() + std::ptrdiff_t(std::size_t(y) * width + start), end - start, 0);
        }
        return mask;
    }

    // The colours the backgrounds hold, each by a slot of two bytes a pixel
    // where a colour takes four: a screen's backgrounds are a few colours.
    // Slot 0 is black, the colour of a pixel no background is near.
    class BackgroundPalette {
    public:
        // The slot of `rgb`, or nothing once every slot is taken. A run of
        // one colour asks the table once.
        std::optional<std::uint16_t> slot_of(std::uint32_t rgb)
        {
            if (rgb == m_last_rgb)
                return m_last_slot;
            return new_slot_of(rgb);
        }
        std::uint32_t operator[](std::uint16_t slot) const { return m_colours[slot]; }

    private:
        std::optional<std::uint16_t> new_slot_of(std::uint32_t rgb)
        {
            auto found = m_slots.find(rgb);
            if (found == m_slots.end()) {
                if (m_colours.size() > std::numeric_limits<std::uint16_t>::max())
                    return std::nullopt;
                found = m_slots.emplace(rgb, std::uint16_t(m_colours.size())).first;
                m_colours.push_back(rgb);
            }
            m_last_rgb = rgb;
            m_last_slot = found->second;
            return m_last_slot;
        }

        std::unordered_map<std::uint32_t, std::uint16_t> m_slots { { 0u, std::uint16_t(0) } };
        std::vector<std::uint32_t> m_colours { 0u };
        std::uint32_t m_last_rgb = 0;
        std::uint16_t m_last_slot = 0;
    };

    // Each pixel's nearest background, by two sweeps over the picture (a
    // chessboard distance, which is near enough for text): `distance` comes
    // in as the background mask and leaves as the distance from it (255
    // where none is within 254 pixels), and each pixel's entry of
    // `background` (its slot or its colour) becomes its nearest
    // background's.
    template <typename Slot>
    void sweep_to_backgrounds(std::vector<std::uint8_t>& distance, std::vector<Slot>& background, int width, int height)
    {
        constexpr std::uint8_t far = 255;
        for (auto& d : distance)
            d = d ? 0 : far;
        auto take = [&](std::size_t i, int x, int y) {
            if (x < 0 || y < 0 || x >= width || y >= height)
                return;
            std::size_t j = std::size_t(y) * width + x;
            if (distance[j] != far && distance[j] + 1 < distance[i]) {
                distance[i] = std::uint8_t(distance[j] + 1);
                background[i] = background[j];
            }
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::size_t i = std::size_t(y) * width + x;
                take(i, x - 1, y);
                take(i, x - 1, y - 1);
                take(i, x, y - 1);
                take(i, x + 1, y - 1);
            }
        for (int y = height - 1; y >= 0; --y)
            for (int x = width - 1; x >= 0; --x) {
                std::size_t i = std::size_t(y) * width + x;
                take(i, x + 1, y);
                take(i, x + 1, y + 1);
                take(i, x, y + 1);
                take(i, x - 1, y + 1);
            }
    }

    // Each pixel measured against its nearest background (`mask`: the
    // backgrounds, which the levels are written over), or against a
    // neighbour's where that is closer in colour.
    template <typename Rgb, typename Slot, typename ColourOf>
    InkImage ink_against(const Rgb& rgb, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> mask,
        std::vector<Slot> background, const ColourOf& colour_of)
    {
        sweep_to_backgrounds(mask, background, int(width), int(height));
        // The level of each distance, worked out once rather than per pixel.
        std::array<std::uint8_t, 256> level_of {};
        for (int d = 0; d < 256; ++d)
            level_of[std::size_t(d)] = std::uint8_t(255 - std::min(255, int(std::lround(float(d) * ink_gain))));
        std::vector<std::uint8_t>& levels = mask;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::size_t i = std::size_t(y) * width + x;
                const auto here = rgb[i];
                int d = colour_distance(here, colour_of(background[i]));
                // On the edge between two backgrounds a pixel is of the
                // other one's colour: measured against its neighbour's, it
                // is no ink.
                if (d > same_colour_levels) {
                    if (x > 0)
                        d = std::min(d, colour_distance(here, colour_of(background[i - 1])));
                    if (x + 1 < width)
                        d = std::min(d, colour_distance(here, colour_of(background[i + 1])));
                    if (y > 0)
                        d = std::min(d, colour_distance(here, colour_of(background[i - width])));
                    if (y + 1 < height)
                        d = std::min(d, colour_distance(here, colour_of(background[i + width])));
                }
                levels[i] = level_of[std::size_t(d)];
            }
        return { width, height, std::move(levels) };
    }

    template <typename Rgb>
    InkImage luminance_ink(const Rgb& rgb, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> levels)
    {
        InkImage ink { width, height, std::move(levels) };
        std::size_t dark = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            ink.levels[i] = luminance(rgb[i]);
            dark += ink.levels[i] < 128;
        }
        if (dark * 2 > rgb.size())
            for (auto& level : ink.levels)
                level = std::uint8_t(255 - level);
        return ink;
    }

    // The colour `rgb` and a byte a pixel for the levels are all it holds
    // beyond two bytes a pixel for the backgrounds' slots (four, as
    // colours, when the backgrounds hold more than 65536 colours).
    template <typename Rgb>
    InkImage ink_of(const Rgb& rgb, std::uint32_t width, std::uint32_t height)
    {
        auto mask = background_mask(rgb, width, height);
        if (std::ranges::find(mask, std::uint8_t(1)) == mask.end())
            return luminance_ink(rgb, width, height, std::move(mask));
        {
            BackgroundPalette palette;
            std::vector<std::uint16_t> slots(rgb.size());
            bool fits = true;
            for (std::size_t i = 0; i < rgb.size() && fits; ++i)
                if (mask[i]) {
                    auto slot = palette.slot_of(rgb[i]);
                    fits = slot.has_value();
                    slots[i] = slot.value_or(0);
                }
            if (fits)
                return ink_against(rgb, width, height, std::move(mask), std::move(slots),
                    [&](std::uint16_t slot) { return palette[slot]; });
        }
        std::vector<std::uint32_t> colours(rgb.size());
        for (std::size_t i = 0; i < rgb.size(); ++i)
            if (mask[i])
                colours[i] = rgb[i];
        return ink_against(rgb, width, height, std::move(mask), std::move(colours), [](std::uint32_t colour) { return colour; });
    }

    bool inked(const InkImage& ink, std::uint32_t x, std::uint32_t y)
    {
        return ink.levels[std::size_t(y) * ink.width + x] < ink_below;
    }

    struct Cutter {
        const InkImage& ink;
        std::uint32_t line_height;
        std::uint32_t row_gap, column_gap;

        // Ink counts of each row or column of the box.
        std::vector<std::uint32_t> profile(const pixels::PixelRect& box, bool rows) const
        {
            std::vector<std::uint32_t> counts(rows ? box.height : box.width);
            for (std::uint32_t y = 0; y < box.height; ++y)
                for (std::uint32_t x = 0; x < box.width; ++x)
                    if (inked(ink, box.x + x, box.y + y))
                        ++counts[rows ? y : x];
            return counts;
        }

        // Blank rows or columns: no ink, or a rule across a box at least
        // three lines tall (or wide).
        std::vector<std::uint8_t> blank(const pixels::PixelRect& box, bool rows) const
        {
            auto counts = profile(box, rows);
            std::uint32_t across = rows ? box.width : box.height;
            bool rules = across >= 3 * line_height;
            std::vector<std::uint8_t> out(counts.size());
            for (std::size_t i = 0; i < counts.size(); ++i)
                out[i] = counts[i] == 0 || (rules && std::uint64_t(counts[i]) * 10 >= std::uint64_t(across) * 9);
            return out;
        }

        pixels::PixelRect trim(const pixels::PixelRect& box) const
        {
            auto rows = blank(box, true), columns = blank(box, false);
            std::uint32_t top = 0, bottom = box.height, left = 0, right = box.width;
            while (top < bottom && rows[top])
                ++top;
            while (bottom > top && rows[bottom - 1])
                --bottom;
            while (left < right && columns[left])
                ++left;
            while (right > left && columns[right - 1])
                --right;
            if (top == bottom || left == right)
                return { box.x, box.y, 0, 0 };
            return { box.x + left, box.y + top, right - left, bottom - top };
        }

        // The pieces between interior gaps of at least `gap`, and the widest
        // such gap.
        static std::vector<Span> pieces(const std::vector<std::uint8_t>& blank, std::uint32_t gap, std::uint32_t& widest)
        {
            std::vector<Span> out;
            std::uint32_t start = 0, run = 0;
            widest = 0;
            for (std::uint32_t i = 0; i < blank.size(); ++i) {
                if (blank[i]) {
                    ++run;
                    continue;
                }
                if (run >= gap && i - run > start) {
                    out.push_back({ start, i - run });
                    start = i;
                    widest = std::max(widest, run);
                }
                run = 0;
            }
            out.push_back({ start, std::uint32_t(blank.size()) });
            return out;
        }

        // The bands of rows with ink within `rows` of the columns of `box`.
        std::vector<Span> bands(const pixels::PixelRect& box, Span rows) const
        {
            auto counts = profile({ box.x, rows.first, box.width, rows.second - rows.first }, true);
            std::vector<Span> out;
            std::uint32_t start = 0;
            bool in_band = false;
            for (std::uint32_t y = 0; y <= counts.size(); ++y) {
                bool ink = y < counts.size() && counts[y] > 0;
                if (ink && !in_band)
                    start = y;
                if (!ink && in_band)
                    out.push_back({ start, y });
                in_band = ink;
            }
            return out;
        }

        // Whether two columns' lines stand row by row: four in five of the
        // side with fewer bands have a band on the other side centred within
        // a quarter of the shorter one's height, and so do half of the other
        // side's (a settings list's values stand beside only some of its
        // labels; a short panel beside a long listing stays apart).
        bool rows_line_up(const pixels::PixelRect& left, const pixels::PixelRect& right) const
        {
            Span rows { std::min(left.y, right.y), std::max(left.y + left.height, right.y + right.height) };
            auto a = bands(left, rows), b = bands(right, rows);
            if (a.empty() || b.empty())
                return true;
            auto matched = [](const std::vector<Span>& from, const std::vector<Span>& to) {
                std::size_t count = 0;
                for (auto [top, bottom] : from)
                    for (auto [other_top, other_bottom] : to) {
                        double centre = (top + bottom) / 2.0, other = (other_top + other_bottom) / 2.0;
                        double tolerance = std::max(2.0, 0.25 * std::min(bottom - top, other_bottom - other_top));
                        if (std::abs(centre - other) <= tolerance) {
                            ++count;
                            break;
                        }
                    }
                return count;
            };
            if (a.size() > b.size())
                std::swap(a, b);
            return matched(a, b) * 10 >= a.size() * 8 && matched(b, a) * 2 >= b.size();
        }

        void cut(pixels::PixelRect box, std::vector<pixels::PixelRect>& out, int depth) const
        {
            box = trim(box);
            if (box.width == 0 || box.height == 0)
                return;
            std::uint32_t widest_rows = 0, widest_columns = 0;
            auto rows = pieces(blank(box, true), row_gap, widest_rows);
            auto columns = pieces(blank(box, false), column_gap, widest_columns);
            if (columns.size() > 1) {
                std::vector<Span> joined { columns.front() };
                for (std::size_t i = 1; i < columns.size(); ++i) {
                    auto left = trim({ box.x + joined.back().first, box.y, joined.back().second - joined.back().first, box.height });
                    auto right = trim({ box.x + columns[i].first, box.y, columns[i].second - columns[i].first, box.height });
                    if (rows_line_up(left, right))
                        joined.back().second = columns[i].second;
                    else
                        joined.push_back(columns[i]);
                }
                columns = std::move(joined);
            }
            // Deep enough for any screen; a pathological picture stops here.
            const bool can_cut = depth < 48;
            if (can_cut && columns.size() > 1 && (rows.size() == 1 || widest_columns > widest_rows)) {
                for (auto [first, end] : columns)
                    cut({ box.x + first, box.y, end - first, box.height }, out, depth + 1);
                return;
            }
            if (can_cut && rows.size() > 1) {
                for (auto [first, end] : rows)
                    cut({ box.x, box.y + first, box.width, end - first }, out, depth + 1);
                return;
            }
            out.push_back(box);
        }
    };

    // A cutter to whom only blank rows and columns are blank, never a rule
    // across them: for ink without its rules, or a solid icon.
    Cutter blank_only_cutter(const InkImage& ink)
    {
        return { ink, ink.width + ink.height, 0, 0 };
    }

    // Rules are no text: a table's borders, a separator, an underline. Kept
    // as ink they join the rows of a table into one band, and the engine
    // reads them as strokes ("|", "=") of the words beside them. A rule is
    // a run of ink at least `min_rule_length` long and at most
    // `max_rule_thickness` thick across it, which no stroke of screen text
    // is; a picture's wide areas of ink are too thick to be one.
    void remove_rules(InkImage& ink)
    {
        const std::uint32_t width = ink.width, height = ink.height;
        auto at = [&](std::uint32_t x, std::uint32_t y) { return std::size_t(y) * width + x; };
        // Of the run of ink through each pixel along its row and along its
        // column, all that counts is whether it is as long as a rule and
        // whether it is as thin as one: four bits a pixel, where the two
        // lengths and a mark took five bytes.
        constexpr std::uint8_t across_long = 1, across_thin = 2, down_long = 4, down_thin = 8;
        std::vector<std::uint8_t> runs_through(ink.levels.size(), across_thin | down_thin);
        auto runs = [&](std::uint32_t lines, std::uint32_t length, auto index, std::uint8_t long_bit, std::uint8_t thin_bit) {
            for (std::uint32_t line = 0; line < lines; ++line)
                for (std::uint32_t i = 0; i < length;) {
                    if (ink.levels[index(line, i)] >= rule_below) {
                        ++i;
                        continue;
                    }
                    std::uint32_t end = i;
                    while (end < length && ink.levels[index(line, end)] < rule_below)
                        ++end;
                    const bool is_long = end - i >= min_rule_length, is_thin = end - i <= max_rule_thickness;
                    for (std::uint32_t k = i; k < end; ++k) {
                        auto& bits = runs_through[index(line, k)];
                        bits = std::uint8_t((bits & ~thin_bit) | (is_long ? long_bit : 0) | (is_thin ? thin_bit : 0));
                    }
                    i = end;
                }
        };
        runs(height, width, [&](std::uint32_t y, std::uint32_t x) { return at(x, y); }, across_long, across_thin);
        runs(width, height, [&](std::uint32_t x, std::uint32_t y) { return at(x, y); }, down_long, down_thin);
        auto has = [&](std::size_t i, std::uint8_t bits) { return (runs_through[i] & bits) == bits; };
        auto along = [&](std::size_t i) { return has(i, across_long | down_thin); };
        auto upright = [&](std::size_t i) { return has(i, down_long | across_thin); };
        // Where two rules cross, each is too thick across the other: a
        // pixel on two long runs next to a rule's pixel is their crossing.
        // The levels written leave the runs as they were measured.
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t i = at(x, y);
                bool rule = along(i) || upright(i);
                if (!rule && has(i, across_long | down_long)) {
                    bool beside_along = (x > 0 && along(i - 1)) || (x + 1 < width && along(i + 1));
                    bool beside_upright = (y > 0 && upright(i - width)) || (y + 1 < height && upright(i + width));
                    rule = beside_along || beside_upright;
                }
                if (rule)
                    ink.levels[i] = 255;
            }
    }

}

InkImage ink_image(const pixels::RgbaImage& image)
{
    const std::size_t count = std::size_t(image.width) * image.height;
    if (count == 0 || image.pixels.size() < count * 4)
        return { 0, 0, {} };
    return ink_of(Colours<4> { image.pixels.data(), count }, image.width, image.height);
}

std::expected<InkImage, std::string> ink_image(const decode::DecodedImage& image)
{
    const std::size_t count = std::size_t(image.width) * image.height;
    if (image.layout == decode::PixelLayout::rgb8 && count > 0 && image.bytes.size() == count * 3)
        return ink_of(Colours<3> { image.bytes.data(), count }, image.width, image.height);
    if (image.layout == decode::PixelLayout::rgba8 && count > 0 && image.bytes.size() == count * 4)
        return ink_of(Colours<4> { image.bytes.data(), count }, image.width, image.height);
    // Any other layout is read as its RGBA copy, a second image held to
    // the same allowance.
    if (auto fits = decode::check_allowance(image.width, image.height, 4); !fits)
        return std::unexpected(fits.error());
    return ink_image(decode::to_rgba8(image));
}

std::uint32_t text_line_height(const InkImage& ink)
{
    if (ink.width == 0 || ink.height == 0)
        return 0;
    std::vector<std::uint32_t> column_ink(ink.width);
    for (std::uint32_t y = 0; y < ink.height; ++y)
        for (std::uint32_t x = 0; x < ink.width; ++x)
            column_ink[x] += inked(ink, x, y);
    // Strips of columns, each measured on its own: the lines of panels side
    // by side stand at other heights, and rows across them all would join
    // their lines into one tall band.
    std::vector<std::uint32_t> bands;
    for (std::uint32_t left = 0; left < ink.width; left += line_height_strip) {
        const std::uint32_t right = std::min(ink.width, left + line_height_strip);
        std::uint32_t run = 0;
        for (std::uint32_t y = 0; y <= ink.height; ++y) {
            bool row_ink = false;
            for (std::uint32_t x = left; y < ink.height && x < right && !row_ink; ++x)
                row_ink = inked(ink, x, y) && std::uint64_t(column_ink[x]) * 10 < std::uint64_t(ink.height) * 9;
            if (row_ink) {
                ++run;
                continue;
            }
            if (run >= min_band_rows)
                bands.push_back(run);
            run = 0;
        }
    }
    if (bands.empty())
        return 0;
    std::nth_element(bands.begin(), bands.begin() + std::ptrdiff_t(bands.size() / 2), bands.end());
    return bands[bands.size() / 2];
}

namespace {

    // The blocks of text cut by lines `line` pixels tall. The line height
    // takes a pass over the whole picture: measured once for a cut and its
    // pieces.
    std::vector<pixels::PixelRect> blocks_by(const InkImage& ink, std::uint32_t line)
    {
        std::vector<pixels::PixelRect> out;
        if (ink.width == 0 || ink.height == 0 || ink.levels.size() < std::size_t(ink.width) * ink.height)
            return out;
        Cutter cutter { ink, line, std::max<std::uint32_t>(2, line), std::max<std::uint32_t>(4, 2 * line) };
        cutter.cut({ 0, 0, ink.width, ink.height }, out, 0);
        return out;
    }

    std::uint32_t cut_line_height(const InkImage& ink)
    {
        const auto line = text_line_height(ink);
        return line == 0 ? fallback_line_height : line;
    }

}

std::vector<pixels::PixelRect> text_blocks(const InkImage& ink) { return blocks_by(ink, cut_line_height(ink)); }

std::vector<pixels::PixelRect> text_pieces(const InkImage& ink, std::size_t pieces)
{
    if (ink.levels.size() < std::size_t(ink.width) * ink.height)
        return {};
    const auto line = cut_line_height(ink);
    auto out = blocks_by(ink, line);
    // Blocks that cannot be split are marked by a zero in `splittable`.
    std::vector<std::uint8_t> splittable(out.size(), 1);
    while (out.size() < pieces) {
        std::size_t tallest = out.size();
        for (std::size_t i = 0; i < out.size(); ++i)
            if (splittable[i] && out[i].height >= 8 * line && (tallest == out.size() || out[i].height > out[tallest].height))
                tallest = i;
        if (tallest == out.size())
            break;
        const auto block = out[tallest];
        const Cutter cutter { ink, line, 0, 0 };
        auto counts = cutter.profile(block, true);
        // The blank row nearest the middle, at least two lines from either end.
        std::optional<std::uint32_t> cut;
        for (std::uint32_t y = 2 * line; y + 2 * line <= block.height; ++y)
            if (counts[y] == 0 && (!cut || std::abs(int(y) - int(block.height / 2)) < std::abs(int(*cut) - int(block.height / 2))))
                cut = y;
        if (!cut) {
            splittable[tallest] = 0;
            continue;
        }
        out[tallest] = { block.x, block.y, block.width, *cut };
        out.insert(out.begin() + std::ptrdiff_t(tallest) + 1, { block.x, block.y + *cut, block.width, block.height - *cut });
        splittable.insert(splittable.begin() + std::ptrdiff_t(tallest) + 1, 1);
    }
    return out;
}

InkImage without_rules(InkImage ink)
{
    remove_rules(ink);
    return ink;
}

std::vector<pixels::PixelRect> ruled_columns(const InkImage& ink, const InkImage& bare, pixels::PixelRect block)
{
    // Each column of the block that a rule runs down for half its height
    // or more (a table's rule may stop at its header, which is of another
    // colour).
    std::vector<std::uint8_t> ruled(block.width);
    bool any = false;
    for (std::uint32_t x = 0; x < block.width; ++x) {
        std::uint32_t removed = 0;
        for (std::uint32_t y = block.y; y < block.y + block.height; ++y) {
            const std::size_t i = std::size_t(y) * ink.width + block.x + x;
            removed += ink.levels[i] != bare.levels[i];
        }
        ruled[x] = removed * 2 >= block.height;
        any = any || ruled[x];
    }
    if (!any)
        return { block };
    const auto cutter = blank_only_cutter(bare);
    std::vector<pixels::PixelRect> out;
    for (std::uint32_t x = 0; x < block.width;) {
        std::uint32_t end = x;
        while (end < block.width && !ruled[end])
            ++end;
        if (end > x) {
            auto column = cutter.trim({ block.x + x, block.y, end - x, block.height });
            if (column.width > 0)
                out.push_back({ column.x, block.y, column.width, block.height });
        }
        x = end + 1;
    }
    if (out.size() < 2)
        return { block };
    return out;
}

std::vector<pixels::PixelRect> side_by_side_panes(
    const InkImage& ink, const InkImage& bare, pixels::PixelRect block)
{
    const auto columns = ruled_columns(ink, bare, block);
    if (columns.size() < 2)
        return { block };
    // A column joins the pane beside it when its lines stand row by row
    // with that pane's last column, as a table's cells do.
    const auto cutter = blank_only_cutter(bare);
    std::vector<pixels::PixelRect> out { columns.front() };
    for (std::size_t c = 1; c < columns.size(); ++c) {
        const auto& last = columns[c - 1];
        if (cutter.rows_line_up(cutter.trim(last), cutter.trim(columns[c]))) {
            out.back().width = columns[c].x + columns[c].width - out.back().x;
            continue;
        }
        out.push_back(columns[c]);
    }
    return out;
}

namespace {

    // The first piece of ink of a line of a pane, set apart from the rest
    // of the line by a gap wider than a space and than twice the line's
    // usual one; `icon` when it is also about square, nearly as tall as
    // the rest and wider than the line's letters.
    struct LeadingPiece {
        pixels::PixelRect box; // its ink
        pixels::PixelRect cell; // the line's rows, to half the gap on either side
        std::uint32_t text_x; // where the rest of the line starts
        bool icon;
    };

    std::optional<LeadingPiece> leading_piece(const InkImage& ink, pixels::PixelRect pane, Span band)
    {
        const auto cutter = blank_only_cutter(ink);
        const pixels::PixelRect line { pane.x, band.first, pane.width, band.second - band.first };
        const auto counts = cutter.profile(line, false);
        // The runs of inked columns along the line.
        std::vector<Span> runs;
        for (std::uint32_t x = 0; x < counts.size();) {
            if (!counts[x]) {
                ++x;
                continue;
            }
            const auto first = x;
            while (x < counts.size() && counts[x])
                ++x;
            runs.push_back({ first, x });
        }
        // The first piece: its runs of ink (an icon's strokes, what its
        // fill left) up to the first gap as wide as a space at least.
        const std::uint32_t space = std::max<std::uint32_t>(3, line.height * 3 / 10);
        std::size_t after = 1;
        while (after < runs.size() && runs[after].first - runs[after - 1].second < space)
            ++after;
        if (after + 2 > runs.size())
            return std::nullopt;
        std::vector<std::uint32_t> gaps, widths;
        for (std::size_t r = after; r < runs.size(); ++r) {
            widths.push_back(runs[r].second - runs[r].first);
            if (r > after)
                gaps.push_back(runs[r].first - runs[r - 1].second);
        }
        auto median = [](std::vector<std::uint32_t>& values) {
            std::ranges::nth_element(values, values.begin() + std::ptrdiff_t(values.size() / 2));
            return values[values.size() / 2];
        };
        const auto usual_gap = median(gaps);
        const auto gap = runs[after].first - runs[after - 1].second;
        if (gap <= 2 * usual_gap)
            return std::nullopt;
        const auto piece = cutter.trim(
            { line.x + runs[0].first, line.y, runs[after - 1].second - runs[0].first, line.height });
        const auto rest = cutter.trim(
            { line.x + runs[after].first, line.y, line.width - runs[after].first, line.height });
        // Letters touching each other make runs wider than one letter; no
        // letter is wider than 0.6 of its line's height.
        const double letter = std::min(double(median(widths)), 0.6 * rest.height);
        // An icon stands taller than the line's tallest letter, where a
        // capital or a "?" that opens a status list is as tall as its "d".
        std::uint32_t tallest_letter = 0;
        for (std::size_t r = after; r < runs.size(); ++r)
            if (double(runs[r].second - runs[r].first) <= 1.5 * letter)
                tallest_letter = std::max(tallest_letter,
                    cutter
                        .trim({ line.x + runs[r].first, line.y, runs[r].second - runs[r].first, line.height })
                        .height);
        const double tall = piece.height, wide = piece.width;
        const bool icon = wide >= 0.6 * tall && wide <= 1.6 * tall && tall >= 0.7 * rest.height
            && tall >= 1.15 * tallest_letter && wide >= 1.35 * letter && rest.width >= piece.width;
        const auto cell_x = std::max(line.x, piece.x - std::min(piece.x - line.x, gap / 2));
        return LeadingPiece { piece, { cell_x, line.y, rest.x - gap / 2 - cell_x, line.height }, rest.x,
            icon };
    }

}

InkImage without_icons(InkImage bare, const std::vector<pixels::PixelRect>& panes)
{
    const auto cutter = blank_only_cutter(bare);
    for (const auto& pane : panes) {
        if (pane.width == 0 || pane.height == 0)
            continue;
        std::vector<LeadingPiece> pieces;
        for (auto [top, bottom] : cutter.bands(pane, { pane.y, pane.y + pane.height }))
            if (auto piece = leading_piece(bare, pane, { pane.y + top, pane.y + bottom }))
                pieces.push_back(*piece);
        // A list's icons stand in a column before its text, which starts
        // at one place; a lone piece may be a letter or a symbol. What an
        // icon's fill left beside them (a folder's edge) goes with them.
        for (const auto& piece : pieces) {
            auto same_column = [&](const LeadingPiece& other) {
                return std::abs(int(other.text_x) - int(piece.text_x)) <= 2;
            };
            const auto icons = std::ranges::count_if(
                pieces, [&](const LeadingPiece& other) { return other.icon && same_column(other); });
            const bool small = piece.box.width <= piece.box.height * 2;
            if (icons < 2 || !small)
                continue;
            // Its faint edges too, which the engine reads as well.
            for (std::uint32_t y = piece.cell.y; y < piece.cell.y + piece.cell.height; ++y)
                std::fill_n(bare.levels.begin() + std::ptrdiff_t(std::size_t(y) * bare.width + piece.cell.x),
                    piece.cell.width, std::uint8_t(255));
        }
    }
    return bare;
}

namespace {

    std::uint32_t enlarged(std::uint32_t length, double factor)
    {
        return std::uint32_t(std::clamp(double(length) * factor, 1.0, 4294967295.0));
    }

}

pixels::RgbaImage block_picture(const InkImage& ink, pixels::PixelRect block, double factor)
{
    pixels::RgbaImage picture { block.width + 2 * block_margin, block.height + 2 * block_margin, {} };
    picture.pixels.assign(std::size_t(picture.width) * picture.height * 4, 255);
    for (std::uint32_t y = 0; y < block.height; ++y)
        for (std::uint32_t x = 0; x < block.width; ++x) {
            std::uint8_t level = ink.levels[std::size_t(block.y + y) * ink.width + block.x + x];
            auto* p = &picture.pixels[(std::size_t(y + block_margin) * picture.width + x + block_margin) * 4];
            p[0] = p[1] = p[2] = level;
        }
    if (factor <= 1.0)
        return picture;
    return image::resize_rgba(picture, enlarged(picture.width, factor), enlarged(picture.height, factor),
        image::ResizeFilter::triangle);
}

platform::GreyPicture block_levels(const InkImage& ink, pixels::PixelRect block, double factor)
{
    decode::DecodedImage picture { block.width + 2 * block_margin, block.height + 2 * block_margin,
        decode::PixelLayout::grey8, {} };
    picture.bytes.assign(std::size_t(picture.width) * picture.height, 255);
    for (std::uint32_t y = 0; y < block.height; ++y)
        std::copy_n(&ink.levels[std::size_t(block.y + y) * ink.width + block.x], block.width,
            &picture.bytes[std::size_t(y + block_margin) * picture.width + block_margin]);
    // One channel sums its taps as each of four does, so the levels are block_picture's.
    if (factor > 1.0)
        picture = image::resize_image(picture, enlarged(picture.width, factor), enlarged(picture.height, factor),
            image::ResizeFilter::triangle);
    return { picture.width, picture.height, std::move(picture.bytes) };
}

pixels::PixelRect block_rows(pixels::PixelRect block, std::uint32_t top, std::uint32_t bottom, double factor)
{
    const double scale = factor > 1.0 ? factor : 1.0;
    auto row = [&](std::uint32_t picture_row, auto round) {
        const double at = round(double(picture_row) / scale) - double(block_margin);
        return std::uint32_t(std::clamp(at, 0.0, double(block.height)));
    };
    const auto first = row(top, [](double v) { return std::floor(v); });
    const auto end = std::max(first, row(bottom, [](double v) { return std::ceil(v); }));
    return { block.x, block.y + first, block.width, end - first };
}

}
