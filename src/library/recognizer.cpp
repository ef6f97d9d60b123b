#include "library/recognizer.h"

#include "ocr/face.h"

namespace orvane::library {

// The index and the search clean texts exactly as the region flows do.
std::string collapse_whitespace(std::string_view text)
{
    return ocr::collapse_whitespace(text);
}

std::string fix_ocr_polite_ending(std::string_view text)
{
    return ocr::repair_sentence_ending(text);
}

std::string fix_ocr_identifiers(std::string_view text)
{
    return ocr::repair_identifiers(text);
}

}
