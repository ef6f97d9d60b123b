#pragma once

// Stand-ins for the recognition engine and fixtures the OCR tests share.

#include "decode/face.h"
#include "platform/image_codec.h"
#include "platform/text_recognizer.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <mutex>
#include <string>
#include <vector>

namespace orvane::ocr::testing {

// `piece` `count` times over.
inline std::string repeat(const std::string& piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Answers each pass's scripted text and records the passes and sizes it was
// shown.
class ScriptedRecognizer final : public platform::TextRecognizer {
public:
    // A language and what it reads; an entry whose tag joins several
    // ("en-US+ja") scripts the pass reading those together and is no
    // installed language itself.
    struct Language {
        std::string tag;
        std::vector<std::string> lines;
        bool fails = false;
    };
    explicit ScriptedRecognizer(std::vector<Language> languages, std::uint32_t max_dimension = 10000)
        : m_languages(std::move(languages))
        , m_max_dimension(max_dimension)
    {
    }

    std::vector<platform::RecognizerLanguage> languages() const override
    {
        std::vector<platform::RecognizerLanguage> out;
        for (const auto& language : m_languages)
            if (language.tag.find('+') == std::string::npos)
                out.push_back({ language.tag, "" });
        return out;
    }

    std::expected<std::vector<platform::RecognizedLine>, std::string> recognize_lines(const pixels::RgbaImage& image,
        std::span<const std::string> tags, const platform::StopRequested&) const override
    {
        std::string tag;
        for (const auto& one : tags)
            tag += (tag.empty() ? "" : "+") + one;
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ tag, { image.width, image.height } });
        for (const auto& language : m_languages)
            if (language.tag == tag) {
                if (language.fails)
                    return std::unexpected("scripted failure of " + language.tag);
                std::vector<platform::RecognizedLine> lines;
                for (const auto& text : language.lines)
                    lines.push_back({ text });
                return lines;
            }
        return std::unexpected("unknown OCR language: " + std::string(tag));
    }

    std::uint32_t max_image_dimension() const override { return m_max_dimension; }

    struct Call {
        std::string tag;
        pixels::ImageSize size;
    };
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::vector<Language> m_languages;
    std::uint32_t m_max_dimension;
    mutable std::mutex m_mutex;
    mutable std::vector<Call> m_calls;
};

// A blank white image of the size.
inline pixels::RgbaImage white_image(std::uint32_t width, std::uint32_t height)
{
    return { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255) };
}

inline std::string white_png(const platform::ImageCodec& codec, std::uint32_t width, std::uint32_t height)
{
    return *codec.encode_png(white_image(width, height));
}

// A white image with a dashed black line of `bar` (dashes of 8 pixels, 4
// apart) 10 pixels from its top-left corner: one block of ink for the
// engine, as a line of text would be.
inline pixels::RgbaImage inked_image(std::uint32_t width, std::uint32_t height, pixels::ImageSize bar = { 100, 3 })
{
    auto image = white_image(width, height);
    for (std::uint32_t y = 10; y < 10 + bar.height && y < height; ++y)
        for (std::uint32_t x = 10; x < 10 + bar.width && x < width; ++x)
            if ((x - 10) % 12 < 8)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    image.pixels[(std::size_t(y) * width + x) * 4 + ch] = 0;
    return image;
}

inline std::string inked_png(const platform::ImageCodec& codec, std::uint32_t width, std::uint32_t height)
{
    return *codec.encode_png(inked_image(width, height));
}

// A window grabbed from a screen, tests/fixtures/ocr/NAME (its README says
// how each was made); an empty picture, and a failure, when it cannot be read.
inline pixels::RgbaImage window_grab(const std::string& name)
{
    auto picture = decode::as_rgba8(
        decode::decode_image_any(std::filesystem::path(orvane::testing::fixtures_dir()) / "ocr" / name));
    EXPECT_TRUE(picture) << name << ": " << picture.error();
    return picture ? std::move(*picture) : pixels::RgbaImage {};
}

inline std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

}
