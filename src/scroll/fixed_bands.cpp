#include "scroll/fixed_bands.h"

#include "scroll/pixel_checks.h"
#include "scroll/strips.h"

#include <fmt/format.h>

#include <cstdlib>

namespace orvane::scroll {

namespace {

    bool fixed_column(const RgbaImage& prev, const RgbaImage& next, std::uint32_t x, std::uint32_t row_step)
    {
        return column_difference(prev, next, x, row_step) < changed_row_threshold && column_has_content(prev, x, row_step);
    }

    // The rows between the bands: a margin beside the page that only a
    // header or footer colours is no side column.
    RgbaImage body_rows(const RgbaImage& frame, std::uint32_t fh, std::uint32_t ff)
    {
        std::int64_t rows = std::int64_t(frame.height) - fh - ff;
        if (fh == 0 && ff == 0)
            return frame;
        return crop(frame, 0, fh, frame.width, std::uint32_t(std::max<std::int64_t>(rows, 1)));
    }

    std::uint32_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}

std::pair<std::uint32_t, std::uint32_t> fixed_side_columns(const RgbaImage& prev, const RgbaImage& next)
{
    if (prev.width != next.width || prev.height != next.height || prev.width == 0)
        return { 0, 0 };
    std::uint32_t row_step = std::max<std::uint32_t>(prev.height / 200, 1);
    std::uint32_t limit = prev.width * 45 / 100;
    std::uint32_t left = 0;
    while (left < limit && fixed_column(prev, next, left, row_step))
        ++left;
    std::uint32_t right = 0;
    while (right < limit && fixed_column(prev, next, prev.width - 1 - right, row_step))
        ++right;
    return { left, right };
}

bool side_columns_open(const StitchState& state, const StepFrames& frames)
{
    if (state.columns_done || !frames.input_sent)
        return false;
    return state.column_sighting || state.strips.size() <= 2;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> sighted_centre(const StitchState& state)
{
    if (state.columns_done || !state.column_sighting)
        return std::nullopt;
    auto [left, right] = *state.column_sighting;
    if (left == 0 && right == 0)
        return std::nullopt;
    auto width = std::uint32_t(std::max<std::int64_t>(std::int64_t(state.width) - left - right, 1));
    return std::pair { left, width };
}

ColumnLook look_for_side_columns(StitchState& state, StepFrames& frames, std::uint32_t& changed, const ScrollLog& log)
{
    auto seen = fixed_side_columns(body_rows(state.prev, state.fh, state.ff), body_rows(frames.next, state.fh, state.ff));
    if (!state.column_sighting) {
        state.column_sighting = seen;
        return { false, sighted_centre(state) };
    }
    state.columns_done = true;
    auto [left, right] = *state.column_sighting;
    if (distance(seen.first, left) > 8 || distance(seen.second, right) > 8 || (seen.first == 0 && seen.second == 0))
        return {};
    state.cl = seen.first;
    state.cw = std::max<std::int64_t>(std::int64_t(state.width) - seen.first - seen.second, 1);
    log.to_both(fmt::format("[scroll] fixed columns confirmed cl={} cw={}", state.cl, state.cw));
    // The first movement may have been stitched before the second sighting:
    // its strips lose the side columns, and the first frame's snapshot is
    // the body the columns come back from.
    if (!state.strips.empty()) {
        if (!state.columns_snapshot)
            state.columns_snapshot = state.strips.front();
        for (auto& strip : state.strips)
            strip = crop(strip, state.cl, 0, state.cw, strip.height);
    }
    frames.sig_prev = row_signature(state.prev, state.cl, state.cw);
    frames.sig_next = row_signature(frames.next, state.cl, state.cw);
    changed = changed_rows(frames.sig_prev, frames.sig_next, state.mask);
    return { true, std::nullopt };
}

void estimate_bands(StitchState& state, const StepFrames& frames, const ScrollLog& log)
{
    state.fh = fixed_header_rows(frames.sig_prev, frames.sig_next, state.mask);
    // Two page rows just above the footer can average alike across a
    // shift; their pixels rarely do, and a footer taken a row or two too
    // tall cuts the first strip short.
    std::uint32_t footer = fixed_footer_rows(frames.sig_prev, frames.sig_next, state.mask);
    state.ff = still_bottom_rows(state.prev, frames.next, state.cl, state.cw, 0, footer, state.mask);
    if (state.ff < footer)
        log.to_log(fmt::format("[scroll] footer band {} -> {}: the rows above moved in pixels", footer, state.ff));
}

void drop_moving_bands(std::uint32_t& header, std::uint32_t& footer, const Signature& prev, const Signature& next,
    std::uint32_t shift, const RowMask& mask, const ScrollLog& log)
{
    auto rows = std::uint32_t(std::min(prev.size(), next.size()));
    if (footer > 0 && footer <= rows && band_follows_shift(prev, next, rows - footer, footer, shift, mask)) {
        log.to_log(fmt::format("[scroll] the {} still rows at the bottom moved with the page by {}: no footer", footer, shift));
        footer = 0;
    }
    if (header > 0 && band_follows_shift(prev, next, 0, header, shift, mask)) {
        log.to_log(fmt::format("[scroll] the {} still rows at the top moved with the page by {}: no header", header, shift));
        header = 0;
    }
}

void cut_first_strip(StitchState& state, bool trim_top)
{
    std::uint32_t top = trim_top && !state.start_at_top ? state.fh : 0;
    std::uint32_t bottom = state.height > state.ff ? state.height - state.ff : 0;
    std::uint32_t rows = bottom > top ? bottom - top : 0;
    state.strips.push_back(crop(state.prev, state.cl, top, state.cw, rows));
    // The side columns run down beside a fixed footer too: their snapshot
    // keeps the frame's rows to its bottom, or the rows beside the footer
    // come back as copies of the row above it. Kept even before columns are
    // confirmed, since a later confirmation puts them back from this frame.
    state.columns_snapshot = crop(state.prev, 0, top, state.width, state.height > top ? state.height - top : 0);
    state.f0 = true;
    state.total_h = std::uint32_t(stacked_height(state.strips));
}

void append_shift_strip(StitchState& state, const RgbaImage& frame, std::uint32_t shift)
{
    std::int64_t bottom = std::int64_t(frame.height) - state.ff;
    std::int64_t top = std::max<std::int64_t>(bottom - shift, 0);
    state.strips.push_back(crop(frame, state.cl, std::uint32_t(top), state.cw, std::uint32_t(std::max<std::int64_t>(bottom - top, 0))));
    state.total_h = std::uint32_t(stacked_height(state.strips));
}

void append_footer_strip(StitchState& state)
{
    const RgbaImage& last = state.last;
    state.strips.push_back(crop(last, state.cl, last.height > state.ff ? last.height - state.ff : 0, state.cw, state.ff));
    state.total_h = std::uint32_t(stacked_height(state.strips));
}

}
