#pragma once

// What peers may call of the image decoders: turning image files and bytes
// into pixels, learning their displayed sizes from the headers, the decoded
// raster record and its conversions, and the reservations a road takes from
// the pixel budget before it holds a whole picture (decode/image_decode.h);
// and a GIF read frame by frame, which tells an animation from a still
// (decode/gif_reader.h).
// Every subsystem that shows, copies, edits or reads a file's picture goes
// through these, so one set of decoders and one pixel limit serve them all.
// No state, no threads: each call runs on the caller's thread and decoding
// blocks it, so callers run them on workers; only
// reserve_for_picture_at_once is for the main thread, as it never waits.
// A text a refusal shows in the UI language takes that language as an
// argument: the decoders read nothing of the settings.

#include "decode/gif_reader.h"
#include "decode/image_decode.h"
