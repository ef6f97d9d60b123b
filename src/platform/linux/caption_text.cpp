#include "platform/caption_text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>

// Pango lays the text out in DejaVu Sans Bold (a face every desktop here
// has) at an absolute pixel size; Cairo draws it with grey antialiasing
// into an alpha-only surface, whose bytes are the coverage.

namespace orvane::platform {

std::expected<CoverageMask, std::string> rasterize_caption(std::string_view text, std::uint32_t pixel_size)
{
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* probe_cr = cairo_create(probe);
    PangoLayout* layout = pango_cairo_create_layout(probe_cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold");
    pango_font_description_set_absolute_size(font, double(pixel_size) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    int text_width = 0, text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);

    CoverageMask mask;
    mask.width = std::uint32_t(std::max(text_width, 1)) + 6;
    mask.height = std::uint32_t(std::max(text_height, 1)) + 4;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, int(mask.width), int(mask.height));
    std::expected<CoverageMask, std::string> result = std::unexpected(std::string("the caption could not be drawn"));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_move_to(cr, 3, 2);
        pango_cairo_update_layout(cr, layout);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            const unsigned char* data = cairo_image_surface_get_data(surface);
            int stride = cairo_image_surface_get_stride(surface);
            mask.coverage.resize(std::size_t(mask.width) * mask.height);
            for (std::uint32_t y = 0; y < mask.height; ++y)
                std::memcpy(mask.coverage.data() + std::size_t(y) * mask.width, data + std::size_t(y) * stride, mask.width);
            result = std::move(mask);
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    cairo_destroy(probe_cr);
    cairo_surface_destroy(probe);
    return result;
}

}
