#pragma once

// Rendered fixtures of UI-like text: a line or two in a system font at a
// given pixel size, dark on light or light on dark, the way a window shows
// them. Shared by the recognition tests and the accuracy benchmark.

#include "pixels/rgba_image.h"

#include <pango/pangocairo.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvane::ocr::testing {

enum class Theme {
    light, // #202124 on #ffffff
    dark, // #e8eaed on #202124
};

struct TextFixture {
    std::string name;
    std::string text; // lines joined by "\n"
    std::string font; // fontconfig family
    int pixel_size = 12;
    Theme theme = Theme::light;
};

// The pixels of a cairo image surface of 24-bit colour, opaque.
inline pixels::RgbaImage surface_pixels(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    pixels::RgbaImage image { std::uint32_t(width), std::uint32_t(height), {} };
    image.pixels.resize(std::size_t(width) * height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            auto* out = &image.pixels[(std::size_t(y) * width + x) * 4];
            out[0] = std::uint8_t(pixel >> 16);
            out[1] = std::uint8_t(pixel >> 8);
            out[2] = std::uint8_t(pixel);
            out[3] = 255;
        }
    return image;
}

inline pixels::RgbaImage render_text_fixture(const TextFixture& fixture)
{
    auto measure = [&](cairo_t* cr) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(fixture.font.c_str());
        pango_font_description_set_absolute_size(font, fixture.pixel_size * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_text(layout, fixture.text.c_str(), -1);
        return layout;
    };
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* probe_cr = cairo_create(probe);
    PangoLayout* probe_layout = measure(probe_cr);
    int text_width = 0, text_height = 0;
    pango_layout_get_pixel_size(probe_layout, &text_width, &text_height);
    g_object_unref(probe_layout);
    cairo_destroy(probe_cr);
    cairo_surface_destroy(probe);

    int margin = fixture.pixel_size;
    int width = text_width + 2 * margin, height = text_height + 2 * margin;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    bool light = fixture.theme == Theme::light;
    cairo_set_source_rgb(cr, light ? 1.0 : 0x20 / 255.0, light ? 1.0 : 0x21 / 255.0, light ? 1.0 : 0x24 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, light ? 0x20 / 255.0 : 0xe8 / 255.0, light ? 0x21 / 255.0 : 0xea / 255.0,
        light ? 0x24 / 255.0 : 0xed / 255.0);
    cairo_move_to(cr, margin, margin);
    PangoLayout* layout = measure(cr);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);

    auto image = surface_pixels(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

// The fixture set: English and Japanese UI strings at 10, 12 and 14 px in
// both themes.
inline std::vector<TextFixture> ui_text_fixtures()
{
    struct Phrase {
        std::string language, text, font;
    };
    const Phrase phrases[] = {
        { "en", "File  Edit  View  Window  Help\nSave changes before closing?", "DejaVu Sans" },
        { "en", "Settings: Network proxy 8080\nDownload complete (42 files)", "DejaVu Sans" },
        { "ja", "ファイルを保存しますか\n設定を変更しました", "IPAGothic" },
        { "ja", "新しいフォルダー\n名前を付けて保存", "IPAGothic" },
    };
    std::vector<TextFixture> out;
    int index = 0;
    for (const auto& phrase : phrases) {
        ++index;
        for (int size : { 10, 12, 14 })
            for (Theme theme : { Theme::light, Theme::dark })
                out.push_back({ phrase.language + std::to_string(index) + "-" + std::to_string(size) + "px-"
                        + (theme == Theme::light ? "light" : "dark"),
                    phrase.text, phrase.font, size, theme });
    }
    return out;
}

}
