#pragma once

// Recognising and translating a rectangle of a region session's frozen
// image: the crop (clamped to the image), the worker on a thread of its own,
// the clipboard write and the shutter sound. Blocking; command workers only.

#include "commands/records.generated.h"
#include "pixels/pixel_rect.h"
#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::ocr {

// The rectangle inside a width × height image: its corner moved onto the
// last column or row when beyond, each side at least 1 and at most what is
// left of the image. An empty image gives an empty rectangle at 0, 0.
pixels::PixelRect clamp_region(std::uint32_t width, std::uint32_t height, pixels::PixelRect rect);

// What a region's text asks of the region session, the recogniser, the
// clipboard and the settings. Called on the command's worker thread, except
// `recognize`.
class RegionTextHost {
public:
    virtual ~RegionTextHost() = default;
    // True when `command` arrives after the region session ended.
    virtual bool stale_request(std::string_view command) = 0;
    // Runs `reader` over the session's frozen image under its lock; "No
    // frozen image" without one.
    virtual std::expected<pixels::RgbaImage, std::string> read_frozen(
        const std::function<pixels::RgbaImage(const pixels::RgbaImage&)>& reader)
        = 0;
    // The preprocessing worker over the crop; called on a thread of its own.
    virtual std::expected<std::string, std::string> recognize(pixels::RgbaImage crop) = 0;
    // An ordinary clipboard write, which the clipboard history records.
    virtual std::expected<void, std::string> set_clipboard_text(std::string text) = 0;
    // The feedback sound setting now.
    virtual bool feedback_sound() = 0;
    virtual void play_shutter_sound() = 0;
    // The translation's target language setting now.
    virtual std::string target_lang() = 0;
    // The configured engine, no source language.
    virtual std::expected<commands::TranslateTextResult, std::string> translate(std::string text, std::string target)
        = 0;
};

struct RegionTextSeams {
    RegionTextHost& host;
    std::function<void(std::string_view line)> stderr_line;
};

// The text of the rectangle, trimmed, also put on the clipboard when not
// empty; "[stale-confirm]" after the session ended, "No frozen image",
// "OCR failed: ..." or "OCR worker thread panicked".
std::expected<std::string, std::string> ocr_region(const RegionTextSeams& seams, pixels::PixelRect rect);

// The recognised text and its translation (put on the clipboard when not
// blank); both empty, without a request, when the rectangle holds no text.
std::expected<commands::TranslateRegionResult, std::string> translate_region(
    const RegionTextSeams& seams, pixels::PixelRect rect);

}
