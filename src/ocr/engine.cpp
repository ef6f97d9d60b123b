#include "ocr/engine.h"

#include "image/face.h"
#include "ocr/text_cleanup.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::ocr {

namespace {

    constexpr std::uint32_t enlarge_below_side = 2600;
    constexpr std::uint32_t fallback_max_dimension = 10000;
    constexpr double min_worthwhile_factor = 1.05;

    std::uint32_t scaled_side(std::uint32_t side, double factor)
    {
        double scaled = std::clamp(double(side) * factor, 0.0, 4294967295.0);
        return std::uint32_t(scaled);
    }

    std::string_view primary_subtag(std::string_view tag) { return tag.substr(0, tag.find_first_of("-_")); }

    // The user's language from the locale variables ("de_DE.UTF-8" -> "de").
    std::string profile_language()
    {
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
            const char* value = std::getenv(name);
            if (value && *value && std::string_view(value) != "C" && std::string_view(value) != "POSIX")
                return std::string(primary_subtag(std::string_view(value).substr(0, std::string_view(value).find('.'))));
        }
        return "";
    }

}

double enlargement_factor(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension)
{
    std::uint32_t longest = std::max(width, height);
    double base = longest < enlarge_below_side ? 2.0 : 1.0;
    if (longest == 0)
        return base;
    return std::min(base, std::max(double(max_dimension) / double(longest), 1.0));
}

std::string ocr_result_text(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty())
            out.push_back('\n');
        out += line;
    }
    return out;
}

std::string choose_language_run(const std::vector<OcrLanguageRun>& runs)
{
    const OcrLanguageRun* scripted = nullptr;
    std::uint64_t script_count = 0;
    for (const auto& run : runs) {
        auto count = dominant_script_count(run.text);
        if (!scripted || count >= script_count) {
            scripted = &run;
            script_count = count;
        }
    }
    if (scripted && script_count >= 4 && script_count * 100 >= scripted->score * 30)
        return scripted->text;
    std::uint64_t best = 0;
    for (const auto& run : runs)
        best = std::max(best, run.score);
    for (const auto& run : runs) {
        if (run.tag.size() >= 2 && run.tag.starts_with("en") && !run.text.empty() && is_mostly_latin(run.text)
            && run.score * 100 >= best * 85)
            return run.text;
    }
    const OcrLanguageRun* top = nullptr;
    for (const auto& run : runs)
        if (!top || run.score >= top->score)
            top = &run;
    return top ? top->text : std::string();
}

OcrEngine::OcrEngine(const platform::TextRecognizer& recognizer)
    : m_recognizer(recognizer)
{
}

std::optional<std::string> OcrEngine::engine_for_language(std::string_view tag) const
{
    auto languages = m_recognizer.languages();
    for (const auto& language : languages)
        if (language.tag == tag)
            return language.tag;
    // A bare language ("en") is read by any of its regional models.
    if (tag.find('-') == std::string_view::npos)
        for (const auto& language : languages)
            if (primary_subtag(language.tag) == tag)
                return language.tag;
    return std::nullopt;
}

std::expected<std::string, std::string> OcrEngine::recognize_with(
    const pixels::RgbaImage& image, const std::string& tag) const
{
    auto lines = m_recognizer.recognize_lines(image, tag);
    if (!lines)
        return std::unexpected(lines.error());
    return ocr_result_text(*lines);
}

std::expected<std::string, std::string> OcrEngine::recognize_with_profile_language(const pixels::RgbaImage& image) const
{
    auto language = profile_language();
    auto tag = language.empty() ? std::nullopt : engine_for_language(language);
    if (!tag)
        return std::unexpected("no OCR engine: no recognition language is installed for the user's language \""
            + (language.empty() ? std::string("C") : language) + "\"");
    return recognize_with(image, *tag);
}

std::expected<std::string, std::string> OcrEngine::recognize_with_all_languages(const pixels::RgbaImage& image) const
{
    std::vector<OcrLanguageRun> runs;
    for (const auto& language : m_recognizer.languages()) {
        auto text = recognize_with(image, language.tag);
        if (!text)
            continue;
        auto score = letter_digit_count(*text);
        runs.push_back({ language.tag, std::move(*text), score });
    }
    if (runs.empty())
        return recognize_with_profile_language(image);
    return choose_language_run(runs);
}

std::expected<std::string, std::string> OcrEngine::recognize_text(
    std::span<const std::uint8_t> encoded_image, bool all_languages) const
{
    if (encoded_image.size() > 0xFFFFFFFFull)
        return std::unexpected(std::string("image too large for OCR (4 GiB or more)"));
    auto decoded = image::as_rgba8(image::decode_image_bytes(encoded_image));
    if (!decoded)
        return std::unexpected(decoded.error());
    double factor = enlargement_for(decoded->width, decoded->height);
    pixels::RgbaImage image = factor > 1.0
        ? image::resize_rgba(*decoded, scaled_side(decoded->width, factor), scaled_side(decoded->height, factor),
              image::ResizeFilter::lanczos3)
        : std::move(*decoded);
    if (all_languages)
        return recognize_with_all_languages(image);
    auto ja = engine_for_language("ja");
    auto en = engine_for_language("en");
    if (!en)
        en = engine_for_language("en-US");
    if (!ja && !en)
        return recognize_with_profile_language(image);
    if (!ja)
        return recognize_with(image, *en);
    if (!en)
        return recognize_with(image, *ja);
    auto japanese = recognize_with(image, *ja);
    if (!japanese || is_mostly_japanese(*japanese))
        return japanese;
    return recognize_with(image, *en);
}

double OcrEngine::enlargement_for(std::uint32_t width, std::uint32_t height) const
{
    std::uint32_t max_dimension = m_recognizer.max_image_dimension();
    if (max_dimension == 0)
        max_dimension = fallback_max_dimension;
    double factor = enlargement_factor(width, height, max_dimension);
    return factor > min_worthwhile_factor ? factor : 1.0;
}

std::vector<std::string> OcrEngine::language_list() const
{
    std::vector<std::string> out;
    for (const auto& language : m_recognizer.languages())
        out.push_back(language.display_name.empty() ? language.tag : language.display_name + " (" + language.tag + ")");
    return out;
}

}
