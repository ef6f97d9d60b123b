#pragma once

// What the index asks of text recognition: the text of one encoded image.
// The OCR subsystem fills it; until then, and in tests, a stand-in does.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orvane::library {

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // The text of the image, or an error text ("no OCR engine: ..."). May be
    // slow; called on index threads, never under the index lock.
    virtual std::expected<std::string, std::string> recognize(std::span<const std::uint8_t> encoded_image) = 0;
};

// Each run of Unicode white space becomes one space between two non-CJK
// characters and is removed next to kana, CJK ideographs, CJK punctuation and
// full-width forms; white space at either end goes.
std::string collapse_whitespace(std::string_view text);
// A recognised "で魂" / "ま魂" at the end is the engine's misreading of
// "です。" / "ます。".
std::string fix_ocr_polite_ending(std::string_view text);

}
