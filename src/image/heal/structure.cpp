#include "image/heal/structure.h"

#include "image/row_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace orvane::image::heal {

namespace {

constexpr float edge_threshold = 24.0f;
constexpr float peak_threshold = 960.0f;
constexpr std::size_t max_peaks = 600;
constexpr std::size_t max_lines = 10;
constexpr std::size_t max_structures = 6;
constexpr int hole_reach = 6;

float luma(const float* p)
{
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// Half away from zero, saturated into 32 bits.
std::int32_t round_i32(float v)
{
    float r = std::round(v);
    if (std::isnan(r))
        return 0;
    if (r >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

struct AngleTables {
    std::array<float, 180> cos {};
    std::array<float, 180> sin {};
    AngleTables()
    {
        for (int a = 0; a < 180; ++a) {
            float radians = static_cast<float>(a) * 0.017453292f;
            cos[a] = std::cos(radians);
            sin[a] = std::sin(radians);
        }
    }
};

const AngleTables& angle_tables()
{
    static const AngleTables tables;
    return tables;
}

unsigned folded(unsigned a, unsigned b)
{
    unsigned d = a > b ? a - b : b - a;
    return std::min(d, 180 - d);
}

// Whether a flagged pixel lies within the chessboard reach (`hole_reach`)
// of each pixel: a separable dilation, each line walked once each way with
// the nearest flag behind.
std::vector<std::uint8_t> near_flags(const std::vector<std::uint8_t>& flags, std::int32_t w, std::int32_t h)
{
    // Along `count` pixels `step` apart from `first`: out = any in within the reach.
    auto line = [](const std::uint8_t* in, std::uint8_t* out, std::int32_t count, std::size_t step) {
        constexpr std::int32_t none = std::numeric_limits<std::int32_t>::min() / 2;
        for (std::int32_t i = 0, last = none; i < count; ++i) {
            if (in[std::size_t(i) * step])
                last = i;
            out[std::size_t(i) * step] = i - last <= hole_reach;
        }
        for (std::int32_t i = count - 1, next = std::numeric_limits<std::int32_t>::max() / 2; i >= 0; --i) {
            if (in[std::size_t(i) * step])
                next = i;
            if (next - i <= hole_reach)
                out[std::size_t(i) * step] = 1;
        }
    };
    std::vector<std::uint8_t> rows(flags.size(), 0), near(flags.size(), 0);
    for (std::int32_t y = 0; y < h; ++y)
        line(&flags[std::size_t(y) * w], &rows[std::size_t(y) * w], w, 1);
    for (std::int32_t x = 0; x < w; ++x)
        line(&rows[std::size_t(x)], &near[std::size_t(x)], h, std::size_t(w));
    return near;
}

// The box around a level's hole pixels.
class HoleBox {
public:
    explicit HoleBox(const HealLevel& level)
    {
        for (std::uint32_t y = 0; y < level.height; ++y)
            for (std::uint32_t x = 0; x < level.width; ++x)
                if (level.hole[std::size_t { y } * level.width + x]) {
                    m_x0 = std::min(m_x0, double(x)), m_x1 = std::max(m_x1, double(x));
                    m_y0 = std::min(m_y0, double(y)), m_y1 = std::max(m_y1, double(y));
                }
    }

    // The positions t in [−reach, reach] of the points (ρ cos − t sin,
    // t cos + ρ sin) of a line that may round into the box, and some more
    // around them (two pixels, far beyond the rounding); first > last for none.
    std::pair<std::int32_t, std::int32_t> stretch_of(std::int32_t rho, float cos, float sin, std::int32_t reach) const
    {
        if (m_x0 > m_x1)
            return { 0, -1 };
        constexpr double margin = 2;
        double lo = -reach, hi = reach;
        // Along one axis: offset − t · slope within [low, high].
        auto within = [&](double offset, double slope, double low, double high) {
            if (std::fabs(slope) < 1e-6)
                return;
            double a = (offset - high - margin) / slope, b = (offset - low + margin) / slope;
            lo = std::max(lo, std::min(a, b)), hi = std::min(hi, std::max(a, b));
        };
        within(double(rho) * cos, sin, m_x0, m_x1);
        within(double(rho) * sin, -double(cos), m_y0, m_y1);
        if (lo > hi)
            return { 0, -1 };
        return { std::int32_t(std::ceil(lo)), std::int32_t(std::floor(hi)) };
    }

private:
    double m_x0 = std::numeric_limits<double>::max(), m_y0 = std::numeric_limits<double>::max();
    double m_x1 = -1, m_y1 = -1;
};

// The edge points, which come in row order, by row: so that the points
// near a line are found without a look at every other.
class PointRows {
public:
    PointRows(const std::vector<EdgePoint>& points, std::int32_t height)
        : m_points(points)
        , m_first(std::size_t(height) + 1, 0)
    {
        for (const EdgePoint& p : points)
            ++m_first[std::size_t(p.y) + 1];
        for (std::size_t y = 1; y < m_first.size(); ++y)
            m_first[y] += m_first[y - 1];
    }

    // Calls `visit(p)` in row order for every point p within 1.5 pixels of
    // the line x cos + y sin = rho (as the line check works it out in
    // single precision) and for some more around them: each row's stretch
    // is worked out in double precision and widened by two pixels, far
    // beyond the rounding of either.
    template<class Visit> void near_line(float cos, float sin, std::int32_t rho, std::int32_t width, Visit&& visit) const
    {
        constexpr double reach = 1.5 + 2.0;
        const double c = cos, s = sin, r = rho;
        for (std::size_t y = 0; y + 1 < m_first.size(); ++y) {
            const std::size_t first = m_first[y], end = m_first[y + 1];
            if (first == end)
                continue;
            // Along the row, x cos + y sin − ρ runs linearly from x = 0 to x = width − 1.
            const double at_left = double(y) * s - r, at_right = at_left + double(width - 1) * c;
            if (std::min(at_left, at_right) > reach || std::max(at_left, at_right) < -reach)
                continue;
            double x0 = 0, x1 = double(width - 1);
            if (std::fabs(c) > 1e-3) {
                x0 = (-reach - at_left) / c, x1 = (reach - at_left) / c;
                if (x0 > x1)
                    std::swap(x0, x1);
            }
            const EdgePoint* row = m_points.data();
            const EdgePoint* from = std::partition_point(row + first, row + end, [&](const EdgePoint& p) { return double(p.x) < x0; });
            for (const EdgePoint* p = from; p != row + end && double(p->x) <= x1; ++p)
                visit(*p);
        }
    }

private:
    const std::vector<EdgePoint>& m_points;
    std::vector<std::size_t> m_first;
};

std::int32_t hough_reach(const HealLevel& level)
{
    float w = static_cast<float>(level.width), h = static_cast<float>(level.height);
    return static_cast<std::int32_t>(std::ceil(std::sqrt(w * w + h * h)));
}

}

std::vector<EdgePoint> find_edge_points(const HealLevel& level)
{
    std::int32_t w = static_cast<std::int32_t>(level.width), h = static_cast<std::int32_t>(level.height);
    std::vector<EdgePoint> points;
    if (w < 3 || h < 3)
        return points;
    std::size_t n = level.size();
    std::vector<float> l(n), magnitude(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        l[i] = luma(&level.pixels[i * 4]);
    // The gradient is formed again where it is needed rather than kept for
    // every pixel: the same values, and a large picture touches less memory.
    auto gradient_x = [&](std::size_t i) { return (l[i + 1] - l[i - 1]) * 0.5f; };
    auto gradient_y = [&](std::size_t i) { return (l[i + w] - l[i - w]) * 0.5f; };
    for (std::int32_t y = 1; y <= h - 2; ++y) {
        for (std::int32_t x = 1; x <= w - 2; ++x) {
            std::size_t i = std::size_t(y) * w + x;
            if (level.hole[i] || level.hole[i - 1] || level.hole[i + 1] || level.hole[i - w] || level.hole[i + w])
                continue;
            float gx = gradient_x(i), gy = gradient_y(i);
            magnitude[i] = std::sqrt(gx * gx + gy * gy);
        }
    }
    auto mag = [&](std::int32_t x, std::int32_t y) { return magnitude[std::size_t(y) * w + x]; };
    for (std::int32_t y = 1; y <= h - 2; ++y) {
        for (std::int32_t x = 1; x <= w - 2; ++x) {
            std::size_t i = std::size_t(y) * w + x;
            float m = magnitude[i];
            // Pixels next to the hole have no gradient and a magnitude of 0.
            if (m < edge_threshold)
                continue;
            const float gx = gradient_x(i), gy = gradient_y(i);
            float ax = std::fabs(gx), ay = std::fabs(gy);
            float a, b;
            if (ay * 2.414f < ax) {
                a = mag(x - 1, y);
                b = mag(x + 1, y);
            } else if (ax * 2.414f < ay) {
                a = mag(x, y - 1);
                b = mag(x, y + 1);
            } else {
                std::int32_t s = gx * gy > 0 ? 1 : -1;
                a = mag(x + 1, y + s);
                b = mag(x - 1, y - s);
            }
            if (a > m || b > m)
                continue;
            float raw = std::atan2(gy, gx) * 57.29578f;
            float angle = raw;
            if (angle < 0)
                angle += 180.0f;
            if (angle >= 180.0f)
                angle -= 180.0f;
            points.push_back({ x, y, m, angle, static_cast<std::uint8_t>(raw >= 0 ? 1 : 0) });
        }
    }
    return points;
}

std::vector<HealLine> find_lines(const HealLevel& level, const std::vector<EdgePoint>& points)
{
    const AngleTables& tables = angle_tables();
    std::int32_t w = static_cast<std::int32_t>(level.width), h = static_cast<std::int32_t>(level.height);
    std::int32_t reach = hough_reach(level);
    std::size_t columns = std::size_t(2 * reach + 1);
    std::vector<float> votes(180 * columns, 0.0f);
    for (const EdgePoint& p : points) {
        std::int32_t c = round_i32(p.angle);
        for (std::int32_t d = -6; d <= 6; ++d) {
            std::int32_t a = ((c + d) % 180 + 180) % 180;
            std::int32_t rho = round_i32(static_cast<float>(p.x) * tables.cos[a] + static_cast<float>(p.y) * tables.sin[a]);
            if (rho >= -reach && rho <= reach)
                votes[std::size_t(a) * columns + std::size_t(rho + reach)] += p.magnitude;
        }
    }
    std::vector<HoughPeak> peaks;
    for (unsigned a = 0; a < 180; ++a)
        for (std::size_t r = 0; r < columns; ++r)
            if (votes[a * columns + r] >= peak_threshold)
                peaks.push_back({ a, votes[a * columns + r], static_cast<std::int32_t>(r) - reach });
    std::stable_sort(peaks.begin(), peaks.end(), [](const HoughPeak& l, const HoughPeak& r) { return l.votes > r.votes; });

    const std::vector<std::uint8_t> near_hole = near_flags(level.hole, w, h);
    // A line touches the hole through one of these points alone, so a peak
    // whose line none of them lies on is turned down without a look at the
    // others, which is most peaks.
    std::vector<const EdgePoint*> by_hole;
    for (const EdgePoint& p : points)
        if (near_hole[std::size_t(p.y) * w + p.x])
            by_hole.push_back(&p);
    const PointRows rows(points, h);
    const HoleBox hole_box(level);

    auto point_on_line = [&](std::int32_t rho, unsigned a, std::int32_t t, std::int32_t& px, std::int32_t& py) {
        float fr = static_cast<float>(rho), ft = static_cast<float>(t);
        px = round_i32(fr * tables.cos[a] - ft * tables.sin[a]);
        py = round_i32(ft * tables.cos[a] + fr * tables.sin[a]);
        return px >= 0 && px < w && py >= 0 && py < h;
    };

    std::vector<HealLine> lines;
    std::vector<std::int32_t> positions;
    for (std::size_t k = 0; k < peaks.size() && k < max_peaks && lines.size() < max_lines; ++k) {
        unsigned a = peaks[k].angle;
        std::int32_t rho = peaks[k].rho;
        float cos = tables.cos[a], sin = tables.sin[a];
        auto on_line = [&](const EdgePoint& p) {
            float fx = static_cast<float>(p.x), fy = static_cast<float>(p.y);
            if (std::fabs(fx * cos + fy * sin - static_cast<float>(rho)) > 1.5f)
                return false;
            float delta = std::fabs(p.angle - static_cast<float>(a));
            return std::min(delta, 180.0f - delta) <= 10.0f;
        };
        if (std::none_of(by_hole.begin(), by_hole.end(), [&](const EdgePoint* p) { return on_line(*p); }))
            continue;
        positions.clear();
        int balance = 0;
        float magnitude_sum = 0;
        rows.near_line(cos, sin, rho, w, [&](const EdgePoint& p) {
            if (!on_line(p))
                return;
            float fx = static_cast<float>(p.x), fy = static_cast<float>(p.y);
            positions.push_back(round_i32(fy * cos - fx * sin));
            balance += p.polarity ? 1 : -1;
            magnitude_sum += p.magnitude;
        });
        HealLine line;
        line.angle = a;
        line.rho = rho;
        line.mean_magnitude = magnitude_sum / static_cast<float>(positions.size());
        line.polarity = balance >= 0 ? 1 : 0;
        bool duplicate = std::any_of(lines.begin(), lines.end(), [&](const HealLine& other) {
            unsigned delta = a > other.angle ? a - other.angle : other.angle - a;
            std::int64_t rho_gap;
            bool same;
            if (delta <= 89) {
                rho_gap = std::abs(std::int64_t { rho } - other.rho);
                same = line.polarity == other.polarity;
            } else {
                rho_gap = std::abs(std::int64_t { rho } + other.rho);
                same = line.polarity != other.polarity;
            }
            return same && std::min(delta, 180 - delta) <= 11 && rho_gap <= 11;
        });
        if (duplicate)
            continue;
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        line.support = static_cast<unsigned>(positions.size());
        line.t_min = positions.front();
        line.t_max = positions.back();
        // The support is checked before the known pixels are counted, which
        // only the second check needs.
        if (line.support < (line.mean_magnitude >= 50.0f ? 14u : 40u))
            continue;
        std::int64_t known = 0;
        for (std::int32_t t = line.t_min; t <= line.t_max; ++t) {
            std::int32_t px, py;
            if (point_on_line(rho, a, t, px, py) && !level.hole[std::size_t(py) * w + px])
                ++known;
        }
        known = std::max<std::int64_t>(known, 1);
        if (static_cast<double>(known) * 0.5 > static_cast<double>(line.support))
            continue;
        // Whether some point of the line lies in the hole: only the stretch
        // of the line over the hole's box can say so.
        const auto [t_first, t_last] = hole_box.stretch_of(rho, cos, sin, reach);
        bool crosses = false;
        for (std::int32_t t = t_first; t <= t_last && !crosses; ++t) {
            std::int32_t px, py;
            crosses = point_on_line(rho, a, t, px, py) && level.hole[std::size_t(py) * w + px];
        }
        if (!crosses)
            continue;
        lines.push_back(line);
    }
    return lines;
}

std::vector<HealStructure> structures_from_lines(const std::vector<HealLine>& lines)
{
    const AngleTables& tables = angle_tables();
    std::vector<HealStructure> structures;
    std::vector<bool> used(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (used[i] || used[j])
                continue;
            const HealLine& li = lines[i];
            const HealLine& lj = lines[j];
            unsigned delta = li.angle > lj.angle ? li.angle - lj.angle : lj.angle - li.angle;
            bool flipped = delta >= 90;
            std::int64_t width = flipped ? std::abs(std::int64_t { li.rho } + lj.rho) : std::abs(std::int64_t { li.rho } - lj.rho);
            bool opposite = li.polarity != lj.polarity;
            if (!(std::min(delta, 180 - delta) < 8 && opposite != flipped && width >= 3 && width <= 14))
                continue;
            used[i] = used[j] = true;
            if (li.support < 40 || lj.support < 40)
                continue;
            HealStructure s;
            s.kind = StructureKind::stripe;
            s.half_width = static_cast<float>(width) * 0.5f + 1.5f;
            s.cos = tables.cos[li.angle];
            s.sin = tables.sin[li.angle];
            s.rho = flipped ? static_cast<float>(li.rho - lj.rho) * 0.5f : static_cast<float>(li.rho + lj.rho) * 0.5f;
            s.t_min = static_cast<float>(li.t_min);
            s.t_max = static_cast<float>(li.t_max);
            s.margin = 2.0f * static_cast<float>(std::max(li.support, lj.support)) + 20.0f;
            structures.push_back(s);
        }
    }
    for (std::size_t i = 0; i < lines.size() && structures.size() < max_structures; ++i) {
        if (used[i])
            continue;
        const HealLine& li = lines[i];
        bool dominated = false;
        for (std::size_t j = 0; j < lines.size(); ++j)
            if (j != i && !used[j] && folded(li.angle, lines[j].angle) < 8 && lines[j].support >= 3 * li.support)
                dominated = true;
        float margin;
        if (dominated)
            margin = std::numeric_limits<float>::max();
        else if (li.support >= 40)
            margin = 2.0f * static_cast<float>(li.support) + 20.0f;
        else
            continue;
        HealStructure s;
        s.kind = StructureKind::edge;
        s.cos = tables.cos[li.angle];
        s.sin = tables.sin[li.angle];
        s.rho = static_cast<float>(li.rho);
        s.t_min = static_cast<float>(li.t_min);
        s.t_max = static_cast<float>(li.t_max);
        s.margin = margin;
        structures.push_back(s);
    }
    return structures;
}

std::vector<HealStructure> find_structures(const HealLevel& level0)
{
    if (level0.width < 24 || level0.height < 24)
        return {};
    std::vector<EdgePoint> points = find_edge_points(level0);
    if (points.size() < 40)
        return {};
    return structures_from_lines(find_lines(level0, points));
}

namespace {

// `label_levels` on rows [first, end) of a level whose pixels are `scale`
// level-0 pixels wide.
void label_rows(HealLevel& level, const std::vector<HealStructure>& structures, float scale, std::uint32_t first,
    std::uint32_t end)
{
    float band = std::max(scale, 2.0f);
    for (std::uint32_t y = first; y < end; ++y) {
        float fy = (static_cast<float>(y) + 0.5f) * scale - 0.5f;
        for (std::uint32_t x = 0; x < level.width; ++x) {
            float fx = (static_cast<float>(x) + 0.5f) * scale - 0.5f;
            std::uint8_t label = 0, near = 0;
            for (std::size_t i = 0; i < structures.size(); ++i) {
                const HealStructure& s = structures[i];
                float t = fy * s.cos - fx * s.sin;
                if (t < s.t_min - s.margin || t > s.t_max + s.margin)
                    continue;
                float d = fx * s.cos + fy * s.sin - s.rho;
                if (s.kind == StructureKind::edge) {
                    if (d >= 0)
                        label |= std::uint8_t(1u << i);
                    if (std::fabs(d) <= band)
                        near = 1;
                } else {
                    if (std::fabs(d) <= s.half_width)
                        label |= std::uint8_t(1u << i);
                    if (std::fabs(std::fabs(d) - s.half_width) <= band)
                        near = 1;
                }
            }
            std::size_t o = std::size_t { y } * level.width + x;
            level.label[o] = label;
            level.near[o] = near;
        }
    }
}

}

void label_levels(std::vector<HealLevel>& levels, const std::vector<HealStructure>& structures)
{
    for (std::size_t n = 0; n < levels.size(); ++n) {
        HealLevel& level = levels[n];
        float scale = std::ldexp(1.0f, static_cast<int>(n));
        // Each pixel's label is its own: the rows can be split over the cores.
        const std::size_t units_per_row = std::size_t { level.width } * structures.size() * 8;
        for_each_row_band(level.height, units_per_row,
            [&](std::uint32_t first, std::uint32_t end) { label_rows(level, structures, scale, first, end); });
    }
}

}
