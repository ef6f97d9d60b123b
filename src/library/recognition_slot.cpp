#include "library/recognition_slot.h"

namespace orvane::library {

void RecognitionSlot::set(TextRecognition recognition)
{
    m_recognize.set(std::move(recognition.recognize));
    m_rest.set(std::move(recognition.rest));
}

std::expected<std::string, std::string> RecognitionSlot::recognize(
    std::span<const std::uint8_t> encoded_image, const StopRequested& stop_requested)
{
    auto recognize = m_recognize.get();
    if (!recognize)
        return std::unexpected(std::string("no OCR engine: not available yet"));
    return (*recognize)(encoded_image, stop_requested);
}

void RecognitionSlot::rest()
{
    if (auto rest = m_rest.get())
        (*rest)();
}

}
