#pragma once

// What other subsystems may call of text recognition: the text of a saved
// capture. Any thread.

#include "commands/state_registry.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::ocr {

// The text of an encoded image read by the Japanese and English
// recognisers (the Japanese result when it is mostly Japanese), not yet
// cleaned. Fails with the decoder's or engine's text, or "no OCR engine:
// ..." when none is there (also before the OCR module is filled). Blocks the
// caller for the recognition (tens of milliseconds to seconds a capture);
// `stop_requested`, asked before each block of text is read, ends it early
// with "OCR recognition stopped".
std::expected<std::string, std::string> recognize_capture_text(const commands::StateRegistry& states,
    std::span<const std::uint8_t> encoded_image, const std::function<bool()>& stop_requested = {});

// The index read its last file for now: the recognition models it loaded
// and no one uses are let go at once (tens of megabytes). Any thread.
void release_capture_models(const commands::StateRegistry& states);

}
