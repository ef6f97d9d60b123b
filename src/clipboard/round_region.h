#pragma once

// The clip popup's outline: the panel with rounded corners, joined to the
// tooltip beside it, as the rectangles a window shape is made of.

#include "clipboard/clip_popup_state.h"
#include "commands/records.generated.h"
#include "platform/screen_grab.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::clipboard {

// The nearest integer, halves away from zero, saturated to 32 bits; 0 for NaN.
std::int32_t round_saturated(double value);

// The rows of a rectangle [left, right) × [top, bottom) whose corners are cut
// by an ellipse `ellipse` pixels wide and high, rows of equal width merged,
// top to bottom. Empty for an empty rectangle; one rectangle when the
// ellipse is under 2 px. An ellipse larger than the rectangle is shrunk to it.
std::vector<platform::ScreenRect> round_rect_rows(
    std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t ellipse);

// The tooltip the page names with `clip_popup_set_tip_rect`: the page grows
// its box by 30 px on every side, room kept around it where the desktop
// composes the window's transparent parts away. Here the margin is taken off
// again, so only the tooltip itself shows and takes presses: without a
// compositor the margin showed as an opaque frame around it. A box with no
// room left is empty.
ClipPopupTip clip_popup_tip_of(const commands::ClipRegionRect& hit);

// What `apply_clip_popup_round_region` needs of the window: set its visible
// area to the rectangles, or (none) let the whole window show.
using SetWindowArea = std::function<void(std::optional<std::span<const platform::ScreenRect>> area)>;

// Gives the popup the outline stored in `state`: the rounded panel (right and
// bottom inclusive) and, when one is stored, the tooltip's box scaled by the
// popup's scale, its corners cut by its own radius. An invalid record shows
// the whole window.
void apply_clip_popup_round_region(const ClipPopupState& state, const SetWindowArea& set_area);

}
