#include "ocr/ocr_worker.h"

#include "base/threads.h"
#include "base/text_cleanup.h"

#include <algorithm>
#include <thread>

namespace orvane::ocr {

unsigned region_threads()
{
    return std::min(base::usable_cores(), 4u);
}

std::expected<std::string, std::string> ocr_worker(const OcrEngine& engine, const pixels::RgbaImage& image)
{
    auto text = engine.recognize_picture(image, true, region_threads());
    if (!text)
        return std::unexpected(text.error());
    return base::clean_ocr_lines(*text);
}

}
