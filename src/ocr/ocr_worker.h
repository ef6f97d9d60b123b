#pragma once

// The recognition of a cropped screen region for the region flows: every
// installed language over the crop as it is (the engine finds its blocks of
// text and enlarges them), its lines cleaned. The crop's blocks are read on
// up to four threads: the user waits for the answer. Blocks the calling
// thread; touches no shared state.

#include "ocr/engine.h"

#include <expected>
#include <string>

namespace orvane::ocr {

// The threads a region's blocks are read on: four, or the machine's cores
// when fewer.
unsigned region_threads();

// The cleaned text of the crop, or the engine's error text.
std::expected<std::string, std::string> ocr_worker(const OcrEngine& engine, const pixels::RgbaImage& image);

}
