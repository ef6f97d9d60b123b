#include "ocr/region_text.h"

#include "base/text_helpers.h"
#include "base/text_cleanup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

namespace orvane::ocr {

namespace {

    constexpr std::string_view stale_text = "[stale-confirm]";

    pixels::RgbaImage crop(const pixels::RgbaImage& image, pixels::PixelRect rect)
    {
        pixels::RgbaImage out;
        out.width = rect.width;
        out.height = rect.height;
        out.source_alpha = image.source_alpha;
        out.pixels.resize(std::size_t(rect.width) * rect.height * 4);
        for (std::uint32_t row = 0; row < rect.height; ++row)
            std::memcpy(out.pixels.data() + std::size_t(row) * rect.width * 4,
                image.pixels.data() + (std::size_t(rect.y + row) * image.width + rect.x) * 4, std::size_t(rect.width) * 4);
        return out;
    }

    // The worker runs on a thread of its own; an exception escaping it is
    // the request's failure, never the process's.
    std::expected<std::string, std::string> run_worker_thread(const RegionTextSeams& seams, pixels::RgbaImage image)
    {
        std::optional<std::expected<std::string, std::string>> result;
        bool panicked = false;
        try {
            std::thread worker([&] {
                try {
                    result = seams.host.recognize(std::move(image));
                } catch (...) {
                    panicked = true;
                }
            });
            worker.join();
        } catch (const std::exception& e) {
            return std::unexpected(std::string("OCR worker thread could not start: ") + e.what());
        }
        if (panicked || !result)
            return std::unexpected(std::string("OCR worker thread panicked"));
        if (!*result)
            return std::unexpected("OCR failed: " + result->error());
        return std::move(**result);
    }

    // Crops the rectangle from the frozen image and recognises it.
    std::expected<std::string, std::string> recognise_rect(const RegionTextSeams& seams, pixels::PixelRect rect)
    {
        auto image = seams.host.read_frozen([rect](const pixels::RgbaImage& frozen) {
            return crop(frozen, clamp_region(frozen.width, frozen.height, rect));
        });
        if (!image)
            return std::unexpected(image.error());
        auto text = run_worker_thread(seams, std::move(*image));
        if (!text)
            return text;
        return std::string(base::trim_white_space(*text));
    }

    void copy_with_feedback(const RegionTextSeams& seams, const std::string& text, std::string_view log_prefix)
    {
        if (auto copied = seams.host.set_clipboard_text(text); !copied)
            seams.stderr_line(fmt::format("[{}] clipboard set_text failed: {}", log_prefix, copied.error()));
        if (seams.host.feedback_sound())
            seams.host.play_shutter_sound();
    }

}

pixels::PixelRect clamp_region(std::uint32_t width, std::uint32_t height, pixels::PixelRect rect)
{
    if (width == 0 || height == 0)
        return { 0, 0, 0, 0 };
    std::uint32_t x0 = std::min(rect.x, width - 1);
    std::uint32_t y0 = std::min(rect.y, height - 1);
    std::uint32_t w = std::min(std::max<std::uint32_t>(std::min(rect.width, width - x0), 1), width - x0);
    std::uint32_t h = std::min(std::max<std::uint32_t>(std::min(rect.height, height - y0), 1), height - y0);
    return { x0, y0, w, h };
}

std::expected<std::string, std::string> ocr_region(const RegionTextSeams& seams, pixels::PixelRect rect)
{
    if (seams.host.stale_request("ocr_region"))
        return std::unexpected(std::string(stale_text));
    auto text = recognise_rect(seams, rect);
    if (!text)
        return text;
    if (!text->empty())
        copy_with_feedback(seams, *text, "ocr");
    seams.stderr_line(fmt::format("[ocr] region extracted {} chars", base::code_point_count(*text)));
    return text;
}

std::expected<commands::TranslateRegionResult, std::string> translate_region(
    const RegionTextSeams& seams, pixels::PixelRect rect)
{
    if (seams.host.stale_request("translate_region"))
        return std::unexpected(std::string(stale_text));
    auto original = recognise_rect(seams, rect);
    if (!original)
        return std::unexpected(original.error());
    if (original->empty())
        return commands::TranslateRegionResult {};
    auto target = seams.host.target_lang();
    auto translated = seams.host.translate(base::collapse_whitespace(*original), target);
    if (!translated)
        return std::unexpected(translated.error());
    if (!base::trim_white_space(translated->text).empty())
        copy_with_feedback(seams, translated->text, "translate");
    seams.stderr_line(fmt::format("[translate] region: {} chars -> {} chars ({})", base::code_point_count(*original),
        base::code_point_count(translated->text), target));
    return commands::TranslateRegionResult { std::move(*original), std::move(translated->text) };
}

}
