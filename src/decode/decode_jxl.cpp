// JPEG XL through libjxl: the basic info gives the displayed size (the
// codestream's orientation already applied by the decoder), the allowance is
// checked, and the first frame is rendered; the file's "Exif" box, when it
// has one, gives the orientation applied on top.

#include "decode/exif_orientation.h"
#include "decode/formats.h"

#include <cstring>
#include <memory>
#include <vector>

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

namespace orvane::decode::formats {

namespace {

    enum class Want {
        none,
        header,
        pixels,
    };

    struct Outcome {
        Header header;
        DecodedImage image;
    };

    // The EXIF box starts with a 4-byte offset to the TIFF header.
    Orientation box_orientation(const std::vector<std::uint8_t>& box)
    {
        if (box.size() < 4)
            return 1;
        const std::size_t offset = (std::size_t(box[0]) << 24) | (box[1] << 16) | (box[2] << 8) | box[3];
        if (offset > box.size() - 4)
            return 1;
        return exif_orientation(Bytes(box).subspan(4 + offset));
    }

    std::expected<Outcome, std::string> run(Bytes bytes, Want want)
    {
        JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
        if (!decoder)
            return std::unexpected(std::string("Out of memory"));
        JxlDecoder* d = decoder.get();
        int events = JXL_DEC_BASIC_INFO | JXL_DEC_BOX;
        if (want == Want::pixels)
            events |= JXL_DEC_FULL_IMAGE;
        if (JxlDecoderSubscribeEvents(d, events) != JXL_DEC_SUCCESS)
            return std::unexpected(std::string("JPEG XL decoder set-up failed"));
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE);
        JxlDecoderSetInput(d, bytes.data(), bytes.size());
        JxlDecoderCloseInput(d);

        Outcome out;
        JxlBasicInfo info {};
        bool have_info = false;
        JxlPixelFormat format { 4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };
        std::vector<std::uint8_t> exif;
        bool in_exif = false;
        bool exif_done = false;
        constexpr std::size_t box_chunk = 65536;
        // Bounds the EXIF box we are willing to hold.
        constexpr std::size_t box_limit = 16u << 20;

        auto finish_box = [&] {
            if (!in_exif)
                return;
            const std::size_t unused = JxlDecoderReleaseBoxBuffer(d);
            exif.resize(exif.size() - unused);
            in_exif = false;
            exif_done = true;
            out.header.orientation = box_orientation(exif);
        };

        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(d);
            switch (status) {
            case JXL_DEC_ERROR:
                return std::unexpected(std::string("JPEG XL decoding failed"));
            case JXL_DEC_NEED_MORE_INPUT:
                if (have_info && want == Want::header) {
                    finish_box();
                    return out;
                }
                return std::unexpected(std::string("The JPEG XL file is truncated"));
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS)
                    return std::unexpected(std::string("JPEG XL header damaged"));
                have_info = true;
                // With the orientation applied, the sides of orientations
                // 5 to 8 are exchanged.
                const bool swap = info.orientation >= JXL_ORIENT_TRANSPOSE;
                out.header.stored = { swap ? info.ysize : info.xsize, swap ? info.xsize : info.ysize };
                const bool grey = info.num_color_channels == 1;
                const bool deep = info.bits_per_sample > 8;
                format.num_channels = grey ? 2 : 4;
                format.data_type = deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
                out.image.layout = grey ? (deep ? PixelLayout::grey_alpha16 : PixelLayout::grey_alpha8)
                                        : (deep ? PixelLayout::rgba16 : PixelLayout::rgba8);
                // A header read goes on to the EXIF box, which a bare
                // codestream lacks: a size beyond the limit is refused
                // here, as nothing read later can change it.
                if (auto within = pixels::check_pixel_limit(out.header.stored.width, out.header.stored.height);
                    !within && want == Want::header)
                    return std::unexpected(within.error());
                if (want == Want::pixels) {
                    if (auto fits = check_allowance(out.header.stored.width, out.header.stored.height,
                            bytes_per_pixel(out.image.layout));
                        !fits)
                        return std::unexpected(fits.error());
                }
                break;
            }
            case JXL_DEC_BOX: {
                finish_box();
                JxlBoxType type;
                if (!exif_done && JxlDecoderGetBoxType(d, type, JXL_TRUE) == JXL_DEC_SUCCESS
                    && std::memcmp(type, "Exif", 4) == 0) {
                    exif.assign(box_chunk, 0);
                    JxlDecoderSetBoxBuffer(d, exif.data(), exif.size());
                    in_exif = true;
                }
                break;
            }
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
                const std::size_t unused = JxlDecoderReleaseBoxBuffer(d);
                const std::size_t used = exif.size() - unused;
                if (exif.size() + box_chunk > box_limit) {
                    in_exif = false;
                    exif_done = true;
                    break;
                }
                exif.resize(exif.size() + box_chunk);
                JxlDecoderSetBoxBuffer(d, exif.data() + used, exif.size() - used);
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t size = 0;
                if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS)
                    return std::unexpected(std::string("JPEG XL output layout refused"));
                const std::size_t expected = std::size_t(out.header.stored.width) * out.header.stored.height
                    * bytes_per_pixel(out.image.layout);
                if (size != expected)
                    return std::unexpected(std::string("JPEG XL output layout refused"));
                out.image.width = out.header.stored.width;
                out.image.height = out.header.stored.height;
                out.image.bytes.resize(size);
                if (JxlDecoderSetImageOutBuffer(d, &format, out.image.bytes.data(), size) != JXL_DEC_SUCCESS)
                    return std::unexpected(std::string("JPEG XL output layout refused"));
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first frame is the picture. An EXIF box is written
                // before the codestream, so its orientation is known by now.
                finish_box();
                return out;
            case JXL_DEC_SUCCESS:
                finish_box();
                if (!have_info)
                    return std::unexpected(std::string("JPEG XL header damaged"));
                if (want == Want::pixels && out.image.bytes.empty())
                    return std::unexpected(std::string("The JPEG XL file holds no image"));
                return out;
            default:
                break;
            }
        }
    }

}

std::expected<Header, std::string> jxl_header(Bytes bytes)
{
    auto outcome = run(bytes, Want::header);
    if (!outcome)
        return std::unexpected(outcome.error());
    return outcome->header;
}

std::expected<Decoded, std::string> jxl_decode(Bytes bytes)
{
    auto outcome = run(bytes, Want::pixels);
    if (!outcome)
        return std::unexpected(outcome.error());
    return Decoded { std::move(outcome->image), outcome->header.orientation };
}

}
