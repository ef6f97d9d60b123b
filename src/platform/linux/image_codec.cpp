#include "platform/image_codec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace orvane::platform {

namespace {

    struct PixbufDeleter {
        void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
    };
    using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

    std::string take_error(GError* error, std::string_view fallback)
    {
        std::string text = error && error->message ? error->message : std::string(fallback);
        if (error)
            g_error_free(error);
        return text;
    }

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

    // A pixbuf over a copy of the pixels, so the image may go first.
    Pixbuf to_pixbuf(const RgbaImage& image)
    {
        auto* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
        Pixbuf pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
            static_cast<int>(image.height), static_cast<int>(image.width * 4)));
        g_bytes_unref(bytes);
        return pixbuf;
    }

    std::expected<RgbaImage, std::string> oriented(GdkPixbuf* loaded)
    {
        Pixbuf raw(loaded);
        Pixbuf turned(gdk_pixbuf_apply_embedded_orientation(raw.get()));
        return from_pixbuf(turned ? turned.get() : raw.get());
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

    std::uint32_t be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
    std::uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
    std::uint32_t le16(const unsigned char* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
    std::uint32_t le32(const unsigned char* p) { return le16(p + 2) << 16 | le16(p); }

    // The common formats' sizes straight from their first bytes: a listing
    // reads thousands of headers, and the general loader costs far more
    // per file. None: not one of these formats, or a damaged header.
    std::optional<ImageSize> quick_dimensions(const std::filesystem::path& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        unsigned char head[32] = {};
        auto got = ::pread(fd, head, sizeof head, 0);
        std::optional<ImageSize> size;
        if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
            size = ImageSize { be32(head + 16), be32(head + 20) };
        } else if (got >= 10 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
            size = ImageSize { le16(head + 6), le16(head + 8) };
        } else if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
            auto height = std::int32_t(le32(head + 22));
            size = ImageSize { le32(head + 18), std::uint32_t(height < 0 ? -height : height) };
        } else if (got >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
            // Segments up to the first start-of-frame marker.
            off_t at = 2;
            unsigned char marker[9];
            while (::pread(fd, marker, 4, at) == 4 && marker[0] == 0xFF) {
                unsigned char kind = marker[1];
                std::uint32_t length = be16(marker + 2);
                bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
                if (frame) {
                    if (::pread(fd, marker + 4, 5, at + 4) == 5)
                        size = ImageSize { be16(marker + 7), be16(marker + 5) };
                    break;
                }
                if (length < 2)
                    break;
                at += 2 + off_t(length);
            }
        }
        ::close(fd);
        if (size && (size->width == 0 || size->height == 0))
            return std::nullopt;
        return size;
    }

    class LinuxImageCodec final : public ImageCodec {
    public:
        std::expected<RgbaImage, std::string> decode_file(const std::filesystem::path& path) const override
        {
            GError* error = nullptr;
            GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
            if (!loaded)
                return std::unexpected(take_error(error, "The image format could not be determined"));
            return oriented(loaded);
        }

        std::expected<RgbaImage, std::string> decode_bytes(std::span<const std::uint8_t> bytes) const override
        {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            GError* error = nullptr;
            if (!gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error)
                || !gdk_pixbuf_loader_close(loader, &error)) {
                g_object_unref(loader);
                return std::unexpected(take_error(error, "The image format could not be determined"));
            }
            GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
            if (!pixbuf) {
                g_object_unref(loader);
                return std::unexpected(std::string("The image format could not be determined"));
            }
            g_object_ref(pixbuf);
            g_object_unref(loader);
            return oriented(pixbuf);
        }

        std::optional<ImageSize> dimensions(const std::filesystem::path& path) const override
        {
            if (auto quick = quick_dimensions(path))
                return quick;
            int width = 0;
            int height = 0;
            if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width <= 0 || height <= 0)
                return std::nullopt;
            return ImageSize { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height) };
        }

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
