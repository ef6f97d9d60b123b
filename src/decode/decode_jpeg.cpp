#include "decode/decode_jpeg.h"

#include "decode/exif_orientation.h"
#include "decode/formats.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace orvane::decode {

namespace {

    // libjpeg reports fatal errors through error_exit, which must not return:
    // it jumps back to the decode's set point with the message kept.
    struct ErrorManager {
        jpeg_error_mgr base;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };

    void on_error_exit(j_common_ptr cinfo)
    {
        auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, manager->message);
        std::longjmp(manager->jump, 1);
    }

    void on_output_message(j_common_ptr) { }

    struct Decompress {
        jpeg_decompress_struct info {};
        ErrorManager error {};
        Decompress()
        {
            info.err = jpeg_std_error(&error.base);
            error.base.error_exit = on_error_exit;
            error.base.output_message = on_output_message;
            jpeg_create_decompress(&info);
            // A progressive image keeps every coefficient of the whole image
            // whatever the output scale: past the allowance libjpeg refuses
            // instead of allocating.
            info.mem->max_memory_to_use = long(k_image_allowance_bytes);
        }
        ~Decompress() { jpeg_destroy_decompress(&info); }
        Decompress(const Decompress&) = delete;
        Decompress& operator=(const Decompress&) = delete;
    };

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // An 8 KiB buffered reader over the file.
    struct BufferedFile {
        std::unique_ptr<std::FILE, FileCloser> file;
        std::unique_ptr<char[]> buffer;
        explicit BufferedFile(const std::filesystem::path& path)
            : file(std::fopen(path.c_str(), "rb"))
            , buffer(new char[8192])
        {
            if (file)
                std::setvbuf(file.get(), buffer.get(), _IOFBF, 8192);
        }
    };

    Orientation orientation_of(const jpeg_decompress_struct& info)
    {
        for (auto* marker = info.marker_list; marker; marker = marker->next) {
            if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
                && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
                return exif_orientation({ marker->data, marker->data_length });
        }
        return 1;
    }

    void keep_exif_markers(jpeg_decompress_struct& info) { jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF); }

    // CMYK as Adobe writes it stores inverted inks; without the Adobe marker
    // the samples are plain ink amounts.
    void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels, bool inverted)
    {
        for (std::size_t i = 0; i < pixels; ++i) {
            unsigned c = cmyk[i * 4], m = cmyk[i * 4 + 1], y = cmyk[i * 4 + 2], k = cmyk[i * 4 + 3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            rgb[i * 3] = std::uint8_t((c * k + 127) / 255);
            rgb[i * 3 + 1] = std::uint8_t((m * k + 127) / 255);
            rgb[i * 3 + 2] = std::uint8_t((y * k + 127) / 255);
        }
    }

    // Reads every scanline into `image`; false when the decoder failed (its
    // longjmp lands in the caller's set point instead).
    void read_scanlines(jpeg_decompress_struct& info, std::uint8_t* out, std::size_t row_bytes)
    {
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = out + std::size_t(info.output_scanline) * row_bytes;
            jpeg_read_scanlines(&info, &row, 1);
        }
    }

}

unsigned jpeg_reduction_eighths(std::uint32_t width, std::uint32_t height, std::uint32_t size)
{
    const std::uint64_t s = size == 0 ? 1 : std::min<std::uint32_t>(size, 65535);
    for (unsigned k : { 1u, 2u, 4u }) {
        if ((std::uint64_t(width) * k + 7) / 8 >= s || (std::uint64_t(height) * k + 7) / 8 >= s)
            return k;
    }
    return 8;
}

std::optional<DecodedImage> decode_jpeg_scaled(
    const std::filesystem::path& path, std::uint32_t size, const CoefficientGate& gate)
{
    BufferedFile file(path);
    if (!file.file)
        return std::nullopt;
    // Everything with a destructor lives outside the jump's reach: after
    // setjmp only plain values are made.
    Decompress d;
    DecodedImage image;
    if (setjmp(d.error.jump))
        return std::nullopt;
    jpeg_stdio_src(&d.info, file.file.get());
    keep_exif_markers(d.info);
    jpeg_read_header(&d.info, TRUE);
    // The saved markers live in the image pool, which finishing frees.
    const Orientation orientation = orientation_of(d.info);
    const bool grey = d.info.num_components == 1 && d.info.data_precision <= 8;
    const bool rgb = d.info.num_components == 3 && d.info.jpeg_color_space != JCS_CMYK
        && d.info.jpeg_color_space != JCS_YCCK;
    if (!grey && !rgb)
        return std::nullopt;
    // A reduced output still decodes the whole image: the declared size is
    // what the limit holds.
    if (!pixels::check_pixel_limit(d.info.image_width, d.info.image_height))
        return std::nullopt;
    if (d.info.progressive_mode && gate) {
        // Two bytes for each of the 64 coefficients of every block.
        std::uint64_t coefficients = 0;
        for (int c = 0; c < d.info.num_components; ++c)
            coefficients += std::uint64_t(d.info.comp_info[c].width_in_blocks) * d.info.comp_info[c].height_in_blocks * 128;
        if (!gate(coefficients))
            return std::nullopt;
    }
    const unsigned k = jpeg_reduction_eighths(d.info.image_width, d.info.image_height, size);
    d.info.scale_num = k;
    d.info.scale_denom = 8;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(&d.info);
    image.layout = grey ? PixelLayout::grey8 : PixelLayout::rgb8;
    const std::size_t components = channel_count(image.layout);
    if (!check_allowance(d.info.output_width, d.info.output_height, components))
        return std::nullopt;
    image.width = d.info.output_width;
    image.height = d.info.output_height;
    image.bytes.resize(std::size_t(image.width) * image.height * components);
    jpeg_start_decompress(&d.info);
    if (std::size_t(d.info.output_components) != components || d.info.output_width != image.width
        || d.info.output_height != image.height)
        return std::nullopt;
    read_scanlines(d.info, image.bytes.data(), std::size_t(image.width) * components);
    jpeg_finish_decompress(&d.info);
    return apply_orientation(std::move(image), orientation);
}

std::optional<ImageSize> read_jpeg_size(const std::filesystem::path& path)
{
    BufferedFile file(path);
    if (!file.file)
        return std::nullopt;
    Decompress d;
    if (setjmp(d.error.jump))
        return std::nullopt;
    jpeg_stdio_src(&d.info, file.file.get());
    keep_exif_markers(d.info);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return std::nullopt;
    return displayed_size({ d.info.image_width, d.info.image_height }, orientation_of(d.info));
}

namespace formats {

    std::expected<Header, std::string> jpeg_header(Bytes bytes)
    {
        Decompress d;
        if (setjmp(d.error.jump))
            return std::unexpected(std::string(d.error.message));
        jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        keep_exif_markers(d.info);
        jpeg_read_header(&d.info, TRUE);
        return Header { { d.info.image_width, d.info.image_height }, orientation_of(d.info) };
    }

    std::expected<Decoded, std::string> jpeg_decode(Bytes bytes)
    {
        // As above: objects with destructors before setjmp, plain values after.
        Decompress d;
        Decoded out;
        std::vector<std::uint8_t> cmyk;
        std::string refusal;
        if (setjmp(d.error.jump))
            return std::unexpected(std::string(d.error.message));
        jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        keep_exif_markers(d.info);
        jpeg_read_header(&d.info, TRUE);
        // The saved markers live in the image pool, which finishing frees.
        out.orientation = orientation_of(d.info);
        const bool four = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
        const bool grey = d.info.num_components == 1;
        const std::size_t components = four ? 4 : grey ? 1 : 3;
        d.info.out_color_space = four ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
        if (auto fits = check_allowance(d.info.image_width, d.info.image_height, components); !fits)
            refusal = fits.error();
        if (!refusal.empty())
            return std::unexpected(refusal);
        std::vector<std::uint8_t>& target = four ? cmyk : out.image.bytes;
        target.resize(std::size_t(d.info.image_width) * d.info.image_height * components);
        jpeg_start_decompress(&d.info);
        if (std::size_t(d.info.output_components) != components || d.info.output_width != d.info.image_width
            || d.info.output_height != d.info.image_height) {
            jpeg_abort_decompress(&d.info);
            return std::unexpected(std::string("Unsupported JPEG colour layout"));
        }
        read_scanlines(d.info, target.data(), std::size_t(d.info.output_width) * components);
        jpeg_finish_decompress(&d.info);
        out.image.width = d.info.output_width;
        out.image.height = d.info.output_height;
        out.image.layout = grey ? PixelLayout::grey8 : PixelLayout::rgb8;
        if (four) {
            const std::size_t n = std::size_t(out.image.width) * out.image.height;
            out.image.bytes.resize(n * 3);
            cmyk_to_rgb(cmyk.data(), out.image.bytes.data(), n, d.info.saw_Adobe_marker);
        }
        return out;
    }

}

}
