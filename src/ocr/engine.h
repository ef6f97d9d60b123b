#pragma once

// Text recognition of an encoded image: decode, enlarge small images, then
// either the Japanese and English recognisers (the library's index) or every
// installed language with the best-fitting result kept (the region flows).
// No state between calls: any thread, several calls at once; each call
// blocks its thread for the recognitions it runs.

#include "pixels/rgba_image.h"
#include "platform/text_recognizer.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ocr {

// Longest sides under 2600 pixels are recognised at twice their size, never
// beyond the engine's largest side; gains of 5 % or less are skipped.
double enlargement_factor(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension);

// The lines joined by line feeds; empty lines before the first text leave
// no trace, later ones are kept.
std::string ocr_result_text(const std::vector<std::string>& lines);

struct OcrLanguageRun {
    std::string tag;
    std::string text;
    std::uint64_t score = 0; // letters and digits in text
};

// The result of the all-languages path among at least one run: a run whose
// non-Latin script clearly dominates, else the first qualifying English run
// close to the best score, else the best score (the later on a tie).
std::string choose_language_run(const std::vector<OcrLanguageRun>& runs);

class OcrEngine {
public:
    // `recognizer` must outlive the engine.
    explicit OcrEngine(const platform::TextRecognizer& recognizer);

    // The text of the image, decoded by the image decoders (within their
    // pixel limit). Fails with the decoder's or the engine's text,
    // or "no OCR engine: " and the reason when no language can read it.
    std::expected<std::string, std::string> recognize_text(
        std::span<const std::uint8_t> encoded_image, bool all_languages) const;

    // The factor recognize_text enlarges an image of this size by: 1.0 when
    // the gain is too small to be worth a resampling.
    double enlargement_for(std::uint32_t width, std::uint32_t height) const;

    // One entry per installed language: "Name (tag)", or the tag alone.
    std::vector<std::string> language_list() const;

private:
    std::expected<std::string, std::string> recognize_with(const pixels::RgbaImage& image, const std::string& tag) const;
    std::expected<std::string, std::string> recognize_with_all_languages(const pixels::RgbaImage& image) const;
    std::expected<std::string, std::string> recognize_with_profile_language(const pixels::RgbaImage& image) const;
    std::optional<std::string> engine_for_language(std::string_view tag) const;

    const platform::TextRecognizer& m_recognizer;
};

}
