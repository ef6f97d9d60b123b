#pragma once

// The index's recognizer that the OCR module fills through the face's
// TextRecognition; until it does, every recognition fails.

#include "library/face.h"
#include "library/hook_slot.h"
#include "library/recognizer.h"

namespace orvane::library {

// The recognition the OCR module sets, as the index asks it.
class RecognitionSlot final : public Recognizer {
public:
    void set(TextRecognition recognition);
    std::expected<std::string, std::string> recognize(
        std::span<const std::uint8_t> encoded_image, const StopRequested& stop_requested) override;
    void rest() override;

private:
    HookSlot<void()> m_rest;
    HookSlot<std::expected<std::string, std::string>(std::span<const std::uint8_t>, const std::function<bool()>&)>
        m_recognize;
};

}
