#pragma once

// What peers may call of the clipboard: the clip popup's shared state and
// its rounded outline, which the popup's window and key handling (input)
// read and apply. Both are in the headers below: the state's record and
// its locks (clip_popup_state.h), and the outline's rectangles with the
// function that gives them to a window (round_region.h).

#include "clipboard/clip_popup_state.h"
#include "clipboard/round_region.h"
