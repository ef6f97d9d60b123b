#include "pixels/gif_animation.h"

#include "../platform/fakes.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace orvane::pixels {
namespace {

    namespace fs = std::filesystem;
    using Layout = GifOptions::Layout;
    using testing::ScratchFolder;
    constexpr std::uint32_t width = 96, height = 64;

    // One image block of the file as a decoder meets it.
    struct Block {
        int left = 0, top = 0, width = 0, height = 0;
        int delay_cs = 0;
        int table_entries = 0;
        int transparent = NO_TRANSPARENT_COLOR;
        bool indices_in_table = true;
    };
    // The file read back with giflib: its blocks and each frame as shown
    // (RGB), composed the way a viewer composes them.
    struct Decoded {
        std::vector<Block> blocks;
        std::vector<std::vector<std::uint8_t>> shown;
    };

    Decoded decode(const fs::path& path)
    {
        Decoded out;
        int error = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
        if (!gif)
            return out;
        if (DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &error);
            return out;
        }
        std::vector<std::uint8_t> canvas(std::size_t(gif->SWidth) * gif->SHeight * 3, 0);
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            GraphicsControlBlock control {};
            DGifSavedExtensionToGCB(gif, i, &control);
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            Block block { image.ImageDesc.Left, image.ImageDesc.Top, image.ImageDesc.Width, image.ImageDesc.Height,
                control.DelayTime, map ? map->ColorCount : 0, control.TransparentColor };
            if (control.DisposalMode == DISPOSE_BACKGROUND)
                std::fill(canvas.begin(), canvas.end(), 0);
            for (int y = 0; y < block.height; ++y)
                for (int x = 0; x < block.width; ++x) {
                    int index = image.RasterBits[std::size_t(y) * block.width + x];
                    if (!map || index >= map->ColorCount) {
                        block.indices_in_table = false;
                        continue;
                    }
                    if (index == control.TransparentColor)
                        continue;
                    std::uint8_t* at = &canvas[(std::size_t(block.top + y) * gif->SWidth + block.left + x) * 3];
                    at[0] = map->Colors[index].Red;
                    at[1] = map->Colors[index].Green;
                    at[2] = map->Colors[index].Blue;
                }
            out.blocks.push_back(block);
            out.shown.push_back(canvas);
        }
        DGifCloseFile(gif, &error);
        return out;
    }

    using Painter = std::function<std::array<std::uint8_t, 3>(std::uint32_t x, std::uint32_t y)>;

    RgbaImage paint(const Painter& colour_at)
    {
        auto image = RgbaImage::blank(width, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                auto c = colour_at(x, y);
                std::copy(c.begin(), c.end(), &image.pixels[(std::size_t(y) * width + x) * 4]);
                image.pixels[(std::size_t(y) * width + x) * 4 + 3] = 255;
            }
        return image;
    }

    // Pictures of the kinds a screen shows: flat text, as many colours as a
    // table holds, one more than that, and a smooth photo-like sky.
    std::array<std::uint8_t, 3> text(std::uint32_t x, std::uint32_t y)
    {
        bool ink = (y % 8 < 5) && ((x * 7 + y * 3) % 11 < 4);
        return ink ? std::array<std::uint8_t, 3> { 20, 20, 30 } : std::array<std::uint8_t, 3> { 250, 250, 245 };
    }
    Painter ramp(int colours)
    {
        return [colours](std::uint32_t x, std::uint32_t y) {
            int i = int((y * width + x) % std::uint32_t(colours));
            return std::array<std::uint8_t, 3> { std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7) };
        };
    }
    std::array<std::uint8_t, 3> sky(std::uint32_t x, std::uint32_t y)
    {
        double t = double(x) / width, u = double(y) / height;
        return { std::uint8_t(30 + 200 * t), std::uint8_t(80 + 120 * u + 20 * std::sin(x * 0.2)), std::uint8_t(200 - 150 * t * u) };
    }

    // `background` with a red block whose left edge is at `block_x`.
    RgbaImage with_block(const Painter& background, std::uint32_t block_x)
    {
        return paint([&](std::uint32_t x, std::uint32_t y) {
            bool inside = x >= block_x && x < block_x + 12 && y >= 20 && y < 32;
            return inside ? std::array<std::uint8_t, 3> { 230, 10, 10 } : background(x, y);
        });
    }

    struct Error {
        int largest = 0;
        double mean = 0;
    };
    Error error_of(const std::vector<std::uint8_t>& shown, const RgbaImage& source)
    {
        Error error;
        long sum = 0;
        for (std::size_t p = 0; p < std::size_t(width) * height; ++p)
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(int(shown[p * 3 + c]) - int(source.pixels[p * 4 + c]));
                error.largest = std::max(error.largest, d);
                sum += d;
            }
        error.mean = double(sum) / (double(width) * height * 3);
        return error;
    }

    fs::path write_gif(const fs::path& path, Layout layout, const std::vector<RgbaImage>& frames)
    {
        auto gif = GifAnimation::create(path, { .layout = layout, .loop_forever = true, .helper_threads = 2 });
        EXPECT_TRUE(gif) << gif.error();
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE((*gif)->add(frames[i], std::uint32_t(10 + i)));
        EXPECT_TRUE((*gif)->finish());
        return path;
    }

    struct PictureCase {
        const char* name;
        Painter background;
        Layout layout;
        int largest_error; // per channel, over every frame
        double mean_error;
        int largest_table; // colour table entries a frame may use
    };

    // Each picture written with a block moving over it, decoded back: every
    // frame as its source within the case's error, in as many frames with
    // the delays given, and every block a valid one (its indices and its
    // transparent entry inside its table). Few colours come back exactly,
    // in a table no larger than they need.
    TEST(GifAnimation, FramesDecodeBackWithinTheirErrorInValidTables)
    {
        const PictureCase cases[] = {
            { "text, changed pixels", text, Layout::changed_pixels, 0, 0.0, 4 },
            { "text, whole frames", text, Layout::whole_frames, 0, 0.0, 4 },
            { "254 colours and the block, changed pixels", ramp(254), Layout::changed_pixels, 0, 0.0, 256 },
            { "255 colours and the block, whole frames", ramp(255), Layout::whole_frames, 0, 0.0, 256 },
            { "sky, changed pixels", sky, Layout::changed_pixels, 32, 4.0, 256 },
            { "sky, whole frames", sky, Layout::whole_frames, 32, 4.0, 256 },
        };
        ScratchFolder folder;
        for (const PictureCase& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<RgbaImage> frames { with_block(c.background, 10), with_block(c.background, 30), with_block(c.background, 50) };
            auto decoded = decode(write_gif(folder.path() / "case.gif", c.layout, frames));
            ASSERT_EQ(decoded.blocks.size(), frames.size());
            for (std::size_t i = 0; i < frames.size(); ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const Block& block = decoded.blocks[i];
                EXPECT_EQ(block.delay_cs, int(10 + i));
                EXPECT_TRUE(block.indices_in_table);
                EXPECT_LE(block.table_entries, c.largest_table);
                if (block.transparent != NO_TRANSPARENT_COLOR) {
                    EXPECT_LT(block.transparent, block.table_entries);
                }
                Error error = error_of(decoded.shown[i], frames[i]);
                EXPECT_LE(error.largest, c.largest_error);
                EXPECT_LE(error.mean, c.mean_error);
            }
        }
    }

    // An export's frames mostly repeat: what stays the same is not drawn
    // again, so a frame's block covers only the place the block left and
    // the one it came to, and a frame with nothing new is one transparent
    // pixel that holds the time.
    TEST(GifAnimation, AStillAreaIsLeftAsShownAndAStillFrameIsOneTransparentPixel)
    {
        ScratchFolder folder;
        std::vector<RgbaImage> frames { with_block(text, 10), with_block(text, 30), with_block(text, 30) };
        auto decoded = decode(write_gif(folder.path() / "still.gif", Layout::changed_pixels, frames));
        ASSERT_EQ(decoded.blocks.size(), 3u);
        const Block& moved = decoded.blocks[1];
        EXPECT_EQ((std::array<int, 4> { moved.left, moved.top, moved.width, moved.height }), (std::array<int, 4> { 10, 20, 32, 12 }));
        const Block& still = decoded.blocks[2];
        EXPECT_EQ((std::array<int, 4> { still.left, still.top, still.width, still.height }), (std::array<int, 4> { 0, 0, 1, 1 }));
        EXPECT_EQ(still.delay_cs, 12);
        EXPECT_EQ(decoded.shown[2], decoded.shown[1]);
    }

    // A later frame's palette is made over the pixels it stores, not the
    // whole screen: a patch of 192 colours that comes over a sky of
    // thousands shows as it is (within the slack a colour on show may keep),
    // where a palette spent on the still sky came only near it.
    TEST(GifAnimation, ALaterFramesPaletteServesWhatChanged)
    {
        auto in_patch = [](std::uint32_t x, std::uint32_t y) { return x >= 40 && x < 56 && y >= 20 && y < 32; };
        auto patched = paint([&](std::uint32_t x, std::uint32_t y) {
            int i = int((y - 20) * 16 + (x - 40));
            return in_patch(x, y) ? std::array<std::uint8_t, 3> { std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7) } : sky(x, y);
        });
        ScratchFolder folder;
        auto decoded = decode(write_gif(folder.path() / "patch.gif", Layout::changed_pixels, { paint(sky), patched }));
        ASSERT_EQ(decoded.shown.size(), 2u);
        int largest = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::size_t c = 0; in_patch(x, y) && c < 3; ++c) {
                    std::size_t p = std::size_t(y) * width + x;
                    largest = std::max(largest, std::abs(int(decoded.shown[1][p * 3 + c]) - int(patched.pixels[p * 4 + c])));
                }
        EXPECT_LE(largest, 6);
    }

    // A still picture of more colours than a table holds comes nearer its
    // source in the frames after the first, each band of it in turn, and
    // no frame shows it worse than the one before.
    TEST(GifAnimation, AStillPictureOfManyColoursComesNearerItsSourceFrameByFrame)
    {
        ScratchFolder folder;
        std::vector<RgbaImage> frames(9, paint(sky));
        auto decoded = decode(write_gif(folder.path() / "refined.gif", Layout::changed_pixels, frames));
        ASSERT_EQ(decoded.shown.size(), frames.size());
        std::vector<double> mean;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            mean.push_back(error_of(decoded.shown[i], frames[i]).mean);
            if (i > 0) {
                EXPECT_LE(mean[i], mean[i - 1]) << "frame " << i;
            }
        }
        EXPECT_LT(mean.back(), mean.front() * 0.7) << mean.front() << " to " << mean.back();
    }

}
}
