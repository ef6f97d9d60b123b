#pragma once

// Stand-ins for the recognition engine and fixtures the OCR tests share.

#include "platform/image_codec.h"
#include "platform/text_recognizer.h"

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

// Answers each language's scripted text and records the sizes it was shown.
class ScriptedRecognizer final : public platform::TextRecognizer {
public:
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
            out.push_back({ language.tag, "" });
        return out;
    }

    std::expected<std::vector<std::string>, std::string> recognize_lines(
        const pixels::RgbaImage& image, std::string_view tag) const override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ std::string(tag), { image.width, image.height } });
        for (const auto& language : m_languages)
            if (language.tag == tag) {
                if (language.fails)
                    return std::unexpected("scripted failure of " + language.tag);
                return language.lines;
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

// A PNG of a blank white image of the size.
inline std::string white_png(const platform::ImageCodec& codec, std::uint32_t width, std::uint32_t height)
{
    pixels::RgbaImage image { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255) };
    return *codec.encode_png(image);
}

inline std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

}
