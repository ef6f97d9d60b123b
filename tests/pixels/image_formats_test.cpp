#include "pixels/image_formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvane::pixels {
namespace {

    TEST(ImageFormats, OneTableAnswersEveryQuestionAboutAnExtension)
    {
        using F = ImageFormat;
        struct Case {
            std::string_view extension;
            ImageFormat format;
            ImageFormat still; // what an encoder writes for it
            std::string_view file_extension; // of new files in the format
            std::optional<std::string_view> media_type;
        } cases[] = {
            { "png", F::png, F::png, "png", "image/png" },
            { "PNG", F::png, F::png, "png", "image/png" },
            { "jpg", F::jpeg, F::jpeg, "jpg", "image/jpeg" },
            { "JFIF", F::jpeg, F::jpeg, "jpg", "image/jpeg" },
            { "jpe", F::jpeg, F::jpeg, "jpg", "image/jpeg" },
            { "tif", F::tiff, F::tiff, "tiff", "image/tiff" },
            { "Tiff", F::tiff, F::tiff, "tiff", "image/tiff" },
            { "webp", F::webp, F::webp, "webp", "image/webp" },
            { "gif", F::gif, F::gif, "gif", "image/gif" },
            { "bmp", F::bmp, F::bmp, "bmp", "image/bmp" },
            // Read, never written; shown as they are only where browsers can.
            { "avif", F::avif, F::none, "avif", "image/avif" },
            { "jxl", F::jxl, F::none, "jxl", std::nullopt },
            { "cur", F::ico, F::none, "ico", std::nullopt },
            { "pgm", F::pnm, F::none, "pbm", std::nullopt },
            // Not image extensions at all.
            { "", F::none, F::none, "", std::nullopt },
            { "txt", F::none, F::none, "", std::nullopt },
            { "png ", F::none, F::none, "", std::nullopt },
        };
        for (const auto& c : cases) {
            EXPECT_EQ(format_for_extension(c.extension), c.format) << c.extension;
            EXPECT_EQ(still_format_for(c.extension), c.still) << c.extension;
            EXPECT_EQ(file_extension(c.format), c.file_extension) << c.extension;
            EXPECT_EQ(media_type(c.format), c.media_type) << c.extension;
        }
    }

}
}
