#pragma once

// Straight edges and thin bars of the surroundings that run into the hole,
// found by a gradient-weighted Hough transform on level 0, and the region
// labels they give every pixel of every level. Single precision throughout.

#include "image/heal/heal_level.h"

#include <cstdint>
#include <vector>

namespace orvane::image::heal {

struct EdgePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    float magnitude = 0;
    float angle = 0;  // degrees in [0, 180)
    std::uint8_t polarity = 0;
};

struct HoughPeak {
    unsigned angle = 0;
    float votes = 0;
    std::int32_t rho = 0;
};

struct HealLine {
    unsigned angle = 0;
    std::int32_t rho = 0;
    float mean_magnitude = 0;
    std::int32_t t_min = 0;
    std::int32_t t_max = 0;
    std::uint8_t polarity = 0;
    unsigned support = 0;
};

enum class StructureKind : std::int32_t { edge = 0, stripe = 1 };

struct HealStructure {
    StructureKind kind = StructureKind::edge;
    float half_width = 0;
    float cos = 0;
    float sin = 0;
    float rho = 0;
    float t_min = 0;
    float t_max = 0;
    float margin = 0;
};

// Luma gradients of the known pixels with known four neighbours, thinned by
// non-maximum suppression across the edge, in row order.
std::vector<EdgePoint> find_edge_points(const HealLevel& level);

// The accepted lines (at most ten) of `points` that touch and cross the hole.
std::vector<HealLine> find_lines(const HealLevel& level, const std::vector<EdgePoint>& points);

// Pairs lines into stripes and keeps the rest as edges: at most six, stripes first.
std::vector<HealStructure> structures_from_lines(const std::vector<HealLine>& lines);

// All three steps; none when the level is smaller than 24 × 24 or has fewer
// than 40 edge points.
std::vector<HealStructure> find_structures(const HealLevel& level0);

// Writes `label` and `near` of every pixel of every level.
void label_levels(std::vector<HealLevel>& levels, const std::vector<HealStructure>& structures);

}
