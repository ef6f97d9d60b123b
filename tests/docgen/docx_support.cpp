#include "docgen/docx_support.h"

#include "command_output.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"
#include "platform/fakes.h"

#include <fstream>
#include <regex>
#include <zip.h>

namespace orvane::testing {

namespace {

    pixels::RgbaImage gradient(std::uint32_t width, std::uint32_t height)
    {
        pixels::RgbaImage image;
        image.width = width;
        image.height = height;
        image.pixels.resize(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                auto* p = &image.pixels[(std::size_t(y) * width + x) * 4];
                p[0] = std::uint8_t(x * 255 / std::max(width, 1u));
                p[1] = std::uint8_t(y * 255 / std::max(height, 1u));
                p[2] = 160;
                p[3] = 255;
            }
        return image;
    }

    std::string quoted(const std::string& text) { return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'"; }

}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string png_data_url(std::uint32_t width, std::uint32_t height)
{
    return pixels::data_url("image/png", pixels::encode_png(gradient(width, height)).value());
}

std::string jpeg_data_url(std::uint32_t width, std::uint32_t height)
{
    return pixels::data_url("image/jpeg", pixels::encode_jpeg(gradient(width, height), 90).value());
}

docgen::DocxStep docx_step(std::string title, std::string desc, std::string img)
{
    return { .title = std::move(title), .desc = std::move(desc), .img = std::move(img) };
}

docgen::DocxRequest five_step_request(std::string template_name)
{
    docgen::DocxRequest request;
    request.title = "Five steps";
    request.accent = "#0a7d3e";
    request.date_str = "December 14, 2026";
    request.template_name = std::move(template_name);
    request.page_numbers = true;
    request.page_num_pos = "center";
    request.page_num_fmt = "frac";
    const char* words[] = { "one", "two", "three", "four", "five" };
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = { { 640, 400 }, { 1280, 720 }, { 300, 500 }, { 980, 680 }, { 120, 90 } };
    for (int i = 0; i < 5; ++i)
        request.steps.push_back(docx_step(std::string("Step ") + words[i], std::string("Describe ") + words[i],
            png_data_url(sizes[i].first, sizes[i].second)));
    return request;
}

std::string DocxPackage::part(const std::string& name) const
{
    int error = 0;
    zip_t* archive = zip_open(m_path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    std::string bytes;
    zip_stat_t stat;
    if (zip_stat(archive, name.c_str(), 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
            bytes.resize(stat.size);
            if (zip_fread(file, bytes.data(), stat.size) != zip_int64_t(stat.size))
                bytes.clear();
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return bytes;
}

std::vector<std::string> DocxPackage::part_names() const
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(m_path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, zip_uint64_t(i), 0));
    zip_discard(archive);
    return names;
}

std::string DocxPackage::xpath(const std::string& part_name, const std::string& expression) const
{
    // Element and attribute names lose their prefixes' colons; namespace
    // declarations become plain attributes.
    static const std::regex prefixed(R"(([<\s/])([A-Za-z]+):([A-Za-z]))");
    const std::string plain = std::regex_replace(part(part_name), prefixed, "$1$2_$3");
    ScratchFolder scratch;
    const auto file = scratch.path() / "part.xml";
    std::ofstream(file, std::ios::binary) << plain;
    std::string answer = command_output("xmllint --xpath " + quoted(expression) + " " + quoted(file.string()) + " 2>/dev/null");
    if (answer.ends_with('\n'))
        answer.pop_back();
    return answer;
}

int DocxPackage::count(const std::string& part_name, const std::string& expression) const
{
    const std::string answer = xpath(part_name, "count(" + expression + ")");
    return answer.empty() ? -1 : std::stoi(answer);
}

}
