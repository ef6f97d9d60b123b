#include "platform/image_codec.h"
#include "platform/linux/glib_errors.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace orvane::platform {

namespace {

    struct PixbufDeleter {
        void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
    };
    using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

    RgbaImage from_pixbuf(GdkPixbuf* pixbuf)
    {
        Pixbuf rgba(gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
        image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
        image.source_alpha = gdk_pixbuf_get_has_alpha(pixbuf) ? pixels::SourceAlpha::present : pixels::SourceAlpha::none;
        auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
        const guchar* source = gdk_pixbuf_read_pixels(rgba.get());
        std::size_t row = std::size_t(image.width) * 4;
        image.pixels.resize(row * image.height);
        for (std::uint32_t y = 0; y < image.height; ++y)
            std::memcpy(image.pixels.data() + y * row, source + y * stride, row);
        return image;
    }

    // A pixbuf over the image's own pixels, not a copy: a large picture is
    // not held twice. Every pixbuf made here goes before its call returns,
    // while the image still stands.
    Pixbuf to_pixbuf(const RgbaImage& image)
    {
        auto* bytes = g_bytes_new_static(image.pixels.data(), image.pixels.size());
        Pixbuf pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
            static_cast<int>(image.height), static_cast<int>(image.width * 4)));
        g_bytes_unref(bytes);
        return pixbuf;
    }

    std::expected<std::string, std::string> save(const RgbaImage& image, const char* type, const char* key,
        const char* value, bool keep_alpha)
    {
        auto pixbuf = to_pixbuf(image);
        if (!pixbuf)
            return std::unexpected(std::string("image buffer could not be made"));
        Pixbuf flat;
        GdkPixbuf* target = pixbuf.get();
        if (!keep_alpha) {
            flat.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(image.width),
                static_cast<int>(image.height)));
            if (!flat)
                return std::unexpected(std::string("image buffer could not be made"));
            // A format without alpha gets the image composited onto white.
            gdk_pixbuf_fill(flat.get(), 0xffffffff);
            gdk_pixbuf_composite(pixbuf.get(), flat.get(), 0, 0, static_cast<int>(image.width),
                static_cast<int>(image.height), 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
            target = flat.get();
        }
        gchar* buffer = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        gboolean ok = key ? gdk_pixbuf_save_to_buffer(target, &buffer, &size, type, &error, key, value, nullptr)
                          : gdk_pixbuf_save_to_buffer(target, &buffer, &size, type, &error, nullptr);
        if (!ok)
            return std::unexpected(take_error(error, "image could not be encoded"));
        std::string bytes(buffer, size);
        g_free(buffer);
        return bytes;
    }

    class LinuxImageCodec final : public ImageCodec {
    public:
        RgbaImage scale_bilinear(const RgbaImage& image, std::uint32_t width, std::uint32_t height) const override
        {
            auto source = to_pixbuf(image);
            Pixbuf scaled(gdk_pixbuf_scale_simple(
                source.get(), static_cast<int>(width), static_cast<int>(height), GDK_INTERP_BILINEAR));
            auto out = from_pixbuf(scaled.get());
            out.source_alpha = image.source_alpha;
            return out;
        }

        std::expected<std::string, std::string> encode_png(const RgbaImage& image) const override
        {
            return save(image, "png", nullptr, nullptr, image.source_alpha == pixels::SourceAlpha::present);
        }

        std::expected<std::string, std::string> encode_jpeg(const RgbaImage& image, int quality) const override
        {
            auto text = std::to_string(quality);
            return save(image, "jpeg", "quality", text.c_str(), false);
        }
    };

}

std::unique_ptr<ImageCodec> make_linux_image_codec() { return std::make_unique<LinuxImageCodec>(); }

}
