#pragma once

// What the index asks of text recognition: the text of one encoded image.
// The OCR subsystem fills it (recognition_slot.h); in tests a stand-in
// answers.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::library {

// Asked now and then while an image is recognised; true ends the
// recognition early (the index is stopping).
using StopRequested = std::function<bool()>;

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // The text of the image, or an error text ("no OCR engine: ...", "OCR
    // recognition stopped"). May be slow; called on index threads, never
    // under the index lock.
    virtual std::expected<std::string, std::string> recognize(
        std::span<const std::uint8_t> encoded_image, const StopRequested& stop_requested) = 0;
    // The index has nothing more to read for now: what the recognition
    // holds for the next call (its models) may go. Any thread.
    virtual void rest() { }
};

}
