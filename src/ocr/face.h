#pragma once

// What other subsystems may call of text recognition: the text of a saved
// capture for the library's full-text index and the clean-up of recognised
// text. Any thread.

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

// Runs of white space to one space, none next to Japanese text, none at
// either end.
std::string collapse_whitespace(std::string_view text);

// A final "で魂" / "ま魂" (the engine's misreading) to "です。" / "ます。".
std::string repair_sentence_ending(std::string_view line);

// In each line, the digits and capitals the engine reads for letters of
// code and file names where no doubt is left ("$0UT" to "$OUT", "-02" to
// "-O2" beside other options, "summary.xIsx" to "summary.xlsx").
std::string repair_identifiers(std::string_view text);

}
