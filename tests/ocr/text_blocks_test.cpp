#include "ocr/text_blocks.h"

#include "decode/face.h"

#include "ocr_support.h"
#include "screen_corpus.h"
#include "text_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::ocr {
namespace {

    using testing::Canvas;
    using testing::Face;
    using testing::Palette;
    namespace widgets = testing::widgets;

    const Palette& palette(const std::string& name)
    {
        for (const auto& p : testing::palettes())
            if (p.name == name)
                return p;
        return testing::palettes().front();
    }

    std::uint8_t level_at(const InkImage& ink, std::uint32_t x, std::uint32_t y)
    {
        return ink.levels[std::size_t(y) * ink.width + x];
    }

    std::uint8_t darkest(const InkImage& ink, pixels::PixelRect area)
    {
        std::uint8_t out = 255;
        for (std::uint32_t y = area.y; y < area.y + area.height; ++y)
            for (std::uint32_t x = area.x; x < area.x + area.width; ++x)
                out = std::min(out, level_at(ink, x, y));
        return out;
    }

    TEST(TextBlocks, InkTurnsTheTextOfEveryThemeDarkOnWhite)
    {
        using testing::Rgb;
        struct Case {
            std::string name;
            Rgb background, text;
        };
        const Case cases[] = {
            { "dark on light", { 0xff, 0xff, 0xff }, { 0x20, 0x21, 0x24 } },
            { "light on dark", { 0x20, 0x21, 0x24 }, { 0xe8, 0xea, 0xed } },
            { "white on a blue title bar", { 0x1a, 0x73, 0xe8 }, { 0xff, 0xff, 0xff } },
            { "dark on an amber selection", { 0xff, 0xb3, 0x00 }, { 0x1c, 0x1c, 0x1c } },
            { "green on black", { 0x00, 0x00, 0x00 }, { 0x8a, 0xe2, 0x34 } },
        };
        for (const auto& c : cases) {
            Canvas canvas(160, 40, c.background);
            int width = canvas.text(10, 10, "Save As", { "DejaVu Sans", 14, true }, c.text);
            auto ink = ink_image(canvas.image());
            EXPECT_EQ(level_at(ink, 2, 2), 255) << c.name << ": the background";
            EXPECT_EQ(level_at(ink, 150, 35), 255) << c.name << ": the background";
            EXPECT_LT(darkest(ink, { 10, 10, std::uint32_t(width), 16 }), 64) << c.name << ": the text";
        }
    }

    TEST(TextBlocks, WhereBackgroundsMeetThereIsNoInk)
    {
        // A dark panel on a light window with a coloured bar across it: no
        // text, so nothing is ink, edges included.
        Canvas canvas(200, 120, { 0xe4, 0xe6, 0xea });
        canvas.fill(40, 20, 120, 80, { 0x20, 0x21, 0x24 });
        canvas.fill(40, 20, 120, 24, { 0x1a, 0x73, 0xe8 });
        auto ink = ink_image(canvas.image());
        EXPECT_EQ(*std::min_element(ink.levels.begin(), ink.levels.end()), 255);
        EXPECT_TRUE(text_blocks(ink).empty());

        // A picture with no area of one colour (a photograph) is read by its
        // luminance, its dark half as ink.
        pixels::RgbaImage grain { 64, 64, {} };
        for (std::uint32_t y = 0; y < 64; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) {
                auto v = std::uint8_t((x * 7919 + y * 104729) % 97 + (x < 32 ? 0 : 150));
                grain.pixels.insert(grain.pixels.end(), { v, v, v, 255 });
            }
        auto photo = ink_image(grain);
        EXPECT_LT(level_at(photo, 10, 32), 100);
        EXPECT_GT(level_at(photo, 50, 32), 140);
        EXPECT_EQ(ink_image(pixels::RgbaImage {}).levels.size(), 0u);
    }

    TEST(TextBlocks, AreasOfOneColourAreBackgroundWhenTheirPartsJoinToEnough)
    {
        // Teeth of a light colour on a mid-grey window, split by dark
        // columns: each tooth alone holds too few pixels of one colour to be
        // a background (its ink is measured against the window's grey), but
        // a bar joining them, below or above, makes them one area.
        const testing::Rgb window { 0x80, 0x80, 0x80 }, tooth { 0xf0, 0xf0, 0xf0 }, split { 0x10, 0x10, 0x10 };
        struct Case {
            std::string name;
            int bar_y; // -1: no bar
            std::uint8_t tooth_low, tooth_high;
        };
        const Case cases[] = {
            { "a bar below", 70, 255, 255 },
            { "a bar above", 20, 255, 255 },
            { "no bar", -1, 0, 200 },
        };
        for (const auto& c : cases) {
            Canvas canvas(200, 100, window);
            canvas.fill(20, 20, 160, 60, tooth);
            for (int x = 25; x < 180; x += 5)
                canvas.fill(x, 20, 1, 60, split);
            if (c.bar_y >= 0)
                canvas.fill(20, c.bar_y, 160, 10, tooth);
            auto ink = ink_image(canvas.image());
            // The middle of the first, a middle and the last tooth, away
            // from the bar.
            for (std::uint32_t x : { 22u, 102u, 177u }) {
                const auto level = level_at(ink, x, 45);
                EXPECT_GE(level, c.tooth_low) << c.name << " at " << x;
                EXPECT_LE(level, c.tooth_high) << c.name << " at " << x;
            }
            EXPECT_EQ(level_at(ink, 5, 5), 255) << c.name << ": the window";
        }
    }

    TEST(TextBlocks, ABackgroundOfMoreColoursThanAScreenHoldsStaysBackground)
    {
        // A smooth gradient of 262144 colours (each pixel within a level of
        // its neighbours) with a dark stroke across it.
        pixels::RgbaImage picture { 512, 512, {} };
        for (std::uint32_t y = 0; y < 512; ++y)
            for (std::uint32_t x = 0; x < 512; ++x) {
                const bool stroke = x >= 300 && x < 302 && y >= 100 && y < 400;
                const auto blue = std::uint8_t(60 * (x / 256 + 2 * (y / 256)));
                if (stroke)
                    picture.pixels.insert(picture.pixels.end(), { 0, 0, 0, 255 });
                else
                    picture.pixels.insert(picture.pixels.end(), { std::uint8_t(x % 256), std::uint8_t(y % 256), blue, 255 });
            }
        auto ink = ink_image(picture);
        EXPECT_EQ(darkest(ink, { 0, 0, 250, 250 }), 255);
        EXPECT_EQ(darkest(ink, { 400, 300, 100, 200 }), 255);
        EXPECT_LT(darkest(ink, { 300, 150, 2, 200 }), 64);
    }

    TEST(TextBlocks, ADecodedPictureGivesTheLevelsOfItsRgbaCopy)
    {
        // What a decoder hands over is read in place where it can be; the
        // levels must be those of the picture as 8-bit RGBA.
        Canvas canvas(240, 60, { 0x20, 0x21, 0x24 });
        canvas.fill(120, 0, 120, 60, { 0xe4, 0xe6, 0xea });
        canvas.text(8, 10, "Open 開く", { "DejaVu Sans, IPAGothic", 16, true }, { 0xe8, 0xea, 0xed });
        canvas.text(128, 30, "Recent", { "DejaVu Sans", 12, true }, { 0x20, 0x21, 0x24 });
        const auto screen = canvas.image();
        const std::size_t count = std::size_t(screen.width) * screen.height;
        auto with_layout = [&](decode::PixelLayout layout) {
            decode::DecodedImage out { screen.width, screen.height, layout, {} };
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* rgba = &screen.pixels[i * 4];
                const auto grey = std::uint8_t((rgba[0] + rgba[1] + rgba[2]) / 3);
                switch (layout) {
                case decode::PixelLayout::rgb8:
                    out.bytes.insert(out.bytes.end(), { rgba[0], rgba[1], rgba[2] });
                    break;
                case decode::PixelLayout::rgba8: // a translucent background: the alpha is not a colour
                    out.bytes.insert(out.bytes.end(), { rgba[0], rgba[1], rgba[2], std::uint8_t(i % 3 ? 128 : 255) });
                    break;
                case decode::PixelLayout::grey8:
                    out.bytes.push_back(grey);
                    break;
                default: // grey16: the RGBA copy rounds each sample
                    out.bytes.insert(out.bytes.end(), { std::uint8_t(grey * 3), grey });
                    break;
                }
            }
            return out;
        };
        struct Case {
            std::string name;
            decode::DecodedImage decoded;
        };
        const Case cases[] = {
            { "RGB", with_layout(decode::PixelLayout::rgb8) },
            { "RGBA", with_layout(decode::PixelLayout::rgba8) },
            { "grey", with_layout(decode::PixelLayout::grey8) },
            { "16-bit grey", with_layout(decode::PixelLayout::grey16) },
        };
        for (const auto& c : cases) {
            auto ink = ink_image(c.decoded);
            ASSERT_TRUE(ink) << c.name << ": " << ink.error();
            auto expected = ink_image(decode::to_rgba8(c.decoded));
            EXPECT_EQ(ink->width, screen.width) << c.name;
            EXPECT_TRUE(ink->levels == expected.levels) << c.name;
            EXPECT_LT(*std::min_element(ink->levels.begin(), ink->levels.end()), 64) << c.name << ": the text is ink";
        }
        // The RGB read in place is the screen's own ink.
        EXPECT_TRUE(ink_image(cases[0].decoded)->levels == ink_image(screen).levels);

        // A layout read through its RGBA copy is held to the decoders'
        // allowance, checked before the copy is made.
        decode::DecodedImage huge { 1u << 15, 1u << 13, decode::PixelLayout::grey8, {} };
        auto refused = ink_image(huge);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Memory limit exceeded");
    }

    TEST(TextBlocks, MeasuresTheHeightOfLinesOfText)
    {
        struct Case {
            std::string name;
            pixels::RgbaImage image;
            std::uint32_t low, high; // the accepted range, both included
        };
        auto text = [](const std::string& line, const std::string& font, int size, testing::Theme theme) {
            return testing::render_text_fixture({ "crop", line, font, size, theme });
        };
        Canvas ruled(300, 40, { 0xff, 0xff, 0xff });
        ruled.fill(0, 20, 300, 2, { 0, 0, 0 });
        Canvas framed(300, 60, { 0xff, 0xff, 0xff });
        framed.frame(0, 0, 300, 60, { 0x20, 0x21, 0x24 });
        framed.text(10, 10, "Save changes before closing?", { "DejaVu Sans", 12, true }, { 0x20, 0x21, 0x24 });
        framed.text(10, 30, "File Edit View", { "DejaVu Sans", 12, true }, { 0x20, 0x21, 0x24 });
        const Case cases[] = {
            { "two lines of 12 px Latin",
                text("Save changes before closing?\nFile Edit View", "DejaVu Sans", 12, testing::Theme::light), 11, 15 },
            { "the same on a dark theme",
                text("Save changes before closing?\nFile Edit View", "DejaVu Sans", 12, testing::Theme::dark), 11, 15 },
            { "framed by a border", framed.image(), 11, 15 },
            { "24 px Japanese", text("名前を付けて保存", "IPAGothic", 24, testing::Theme::light), 20, 25 },
            { "blank", testing::render_text_fixture({ "blank", " ", "DejaVu Sans", 12, testing::Theme::light }), 0, 0 },
            { "a rule and no text", ruled.image(), 0, 0 },
        };
        for (const auto& c : cases) {
            auto height = text_line_height(ink_image(c.image));
            EXPECT_GE(height, c.low) << c.name;
            EXPECT_LE(height, c.high) << c.name;
        }
    }

    bool within(const pixels::PixelRect& inner, int x, int width)
    {
        return int(inner.x) >= x && int(inner.x + inner.width) <= x + width;
    }

    TEST(TextBlocks, SidePanelsAreBlocksOfTheirOwnLeftBeforeRight)
    {
        // A code editor beside a terminal, their lines at different heights.
        Canvas canvas(1000, 300, { 0xe4, 0xe6, 0xea });
        const Face mono { "DejaVu Sans Mono", 13, true };
        auto left = widgets::text_panel(&canvas, 10, 10, testing::content::code(), true, mono, palette("dark"));
        const int right_x = 10 + left.width + 30;
        auto right = widgets::text_panel(&canvas, right_x, 24, testing::content::terminal(), false,
            { "Liberation Mono", 12, true }, testing::terminal_palette(palette("dark")));
        auto blocks = text_blocks(ink_image(canvas.image()));
        ASSERT_FALSE(blocks.empty());
        bool seen_right = false;
        for (const auto& block : blocks) {
            bool in_left = within(block, 10, left.width), in_right = within(block, right_x, right.width);
            EXPECT_TRUE(in_left || in_right) << "a block spans both panels at x " << block.x << ", width " << block.width;
            EXPECT_FALSE(in_left && seen_right) << "a block of the left panel after the right one's";
            seen_right = seen_right || in_right;
        }
        EXPECT_TRUE(seen_right);
    }

    TEST(TextBlocks, RowsThatLineUpAcrossColumnsStayOneBlock)
    {
        struct Case {
            std::string name;
            std::function<testing::Drawn(Canvas*, int, int)> draw;
        };
        const Face ui { "DejaVu Sans", 13, true };
        const Case cases[] = {
            { "a settings list",
                [&](Canvas* c, int x, int y) {
                    return widgets::settings(c, x, y, testing::content::english_settings(), ui, palette("light"));
                } },
            { "a menu and its shortcuts",
                [&](Canvas* c, int x, int y) {
                    return widgets::menu(c, x, y, testing::content::english_menu(), ui, palette("dark"));
                } },
            { "a table",
                [&](Canvas* c, int x, int y) {
                    return widgets::table(c, x, y, testing::content::english_table(), ui, palette("coloured"));
                } },
        };
        for (const auto& c : cases) {
            auto size = c.draw(nullptr, 0, 0);
            Canvas canvas(size.width + 40, size.height + 40, { 0xe4, 0xe6, 0xea });
            c.draw(&canvas, 20, 20);
            auto blocks = text_blocks(ink_image(canvas.image()));
            ASSERT_FALSE(blocks.empty()) << c.name;
            // Every block that holds a label reaches the right-hand column.
            for (const auto& block : blocks)
                EXPECT_GT(block.x + block.width, std::uint32_t(20 + size.width * 3 / 4))
                    << c.name << ": a block at " << block.x << "," << block.y << " of width " << block.width
                    << " leaves its row's last column";
        }
    }

    TEST(TextBlocks, ParagraphsFarApartAreBlocksTopFirst)
    {
        Canvas canvas(400, 200, { 0xff, 0xff, 0xff });
        const Face ui { "Lato", 14, true };
        canvas.text(20, 20, "The first paragraph", ui, { 0x20, 0x21, 0x24 });
        canvas.text(20, 40, "runs over two lines.", ui, { 0x20, 0x21, 0x24 });
        canvas.text(20, 140, "The second one stands apart.", ui, { 0x20, 0x21, 0x24 });
        auto blocks = text_blocks(ink_image(canvas.image()));
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_LT(blocks[0].y, 40u);
        EXPECT_GT(blocks[0].height, 25u) << "both lines of the first paragraph";
        EXPECT_GT(blocks[1].y, 130u);
    }

    TEST(TextBlocks, TheEngineIsShownABlockAsGreyOnWhiteWithAMargin)
    {
        Canvas canvas(100, 40, { 0x20, 0x21, 0x24 });
        canvas.text(10, 10, "Quit", { "DejaVu Sans", 14, true }, { 0xe8, 0xea, 0xed });
        auto ink = ink_image(canvas.image());
        auto blocks = text_blocks(ink);
        ASSERT_EQ(blocks.size(), 1u);
        const auto block = blocks[0];
        auto same = block_picture(ink, block, 1.0);
        EXPECT_EQ(same.width, block.width + 16);
        EXPECT_EQ(same.height, block.height + 16);
        EXPECT_EQ(same.pixels[0], 255) << "the margin is background";
        EXPECT_EQ(same.pixels[3], 255) << "opaque";
        auto doubled = block_picture(ink, block, 2.0);
        EXPECT_EQ(doubled.width, 2 * (block.width + 16));
        EXPECT_EQ(doubled.height, 2 * (block.height + 16));
        std::uint8_t darkest_grey = 255;
        for (std::size_t i = 0; i < doubled.pixels.size(); i += 4) {
            EXPECT_EQ(doubled.pixels[i], doubled.pixels[i + 1]);
            darkest_grey = std::min(darkest_grey, doubled.pixels[i]);
        }
        EXPECT_LT(darkest_grey, 64) << "the light text came out dark";

        // The index's reader is shown the same levels, one byte a pixel,
        // at every enlargement: its text is the same to the byte.
        for (double factor : { 1.0, 1.5, 2.0, 2.37 }) {
            auto picture = block_picture(ink, block, factor);
            auto levels = block_levels(ink, block, factor);
            ASSERT_EQ(levels.width, picture.width) << factor;
            ASSERT_EQ(levels.height, picture.height) << factor;
            ASSERT_EQ(levels.levels.size(), std::size_t(picture.width) * picture.height) << factor;
            std::size_t differing = 0;
            for (std::size_t i = 0; i < levels.levels.size(); ++i)
                differing += levels.levels[i] != picture.pixels[i * 4];
            EXPECT_EQ(differing, 0u) << factor;
        }
    }

    // A table in each theme, as the region flow sees it: its ink, that ink
    // without the rules, its blocks, and where its upright rules stand.
    struct Table {
        std::string theme;
        InkImage ink, bare;
        std::vector<pixels::PixelRect> blocks;
        std::vector<std::uint32_t> rules_x;
    };
    std::vector<Table> tables()
    {
        std::vector<Table> out;
        const Face ui { "DejaVu Sans", 13, true };
        const auto rows = testing::content::english_table();
        for (const auto& p : testing::palettes()) {
            auto size = widgets::table(nullptr, 0, 0, rows, ui, p);
            Canvas canvas(size.width + 40, size.height + 40, p.background);
            widgets::table(&canvas, 20, 20, rows, ui, p);
            Table table { p.name, ink_image(canvas.image()), {}, {}, { 20 } };
            table.bare = without_rules(table.ink);
            table.blocks = text_blocks(table.ink);
            // The rules stand where the table draws them: each column as
            // wide as its widest cell and its padding.
            const Face header { ui.family, ui.pixel_size, ui.antialias, true };
            for (std::size_t c = 0; c < rows.front().size(); ++c) {
                int widest = Canvas::measure(rows.front()[c], header).first;
                for (const auto& row : rows)
                    widest = std::max(widest, Canvas::measure(row[c], ui).first);
                table.rules_x.push_back(table.rules_x.back() + std::uint32_t(widest + 2 * (ui.pixel_size * 2 / 3 + 2)));
            }
            out.push_back(std::move(table));
        }
        return out;
    }

    // The engine read a table's rules as strokes of the cells beside them
    // ("|", "。" where two cross); the coloured theme's border is fainter
    // than text, and was shown.
    TEST(TextBlocks, RulesAreLeftOutOfTheEnginesPictureHoweverFaintAndWhereTheyCross)
    {
        for (const auto& table : tables()) {
            const pixels::PixelRect whole { 0, 0, table.bare.width, table.bare.height };
            auto shown = block_picture(table.bare, whole, 1.0);
            auto level = [&](std::uint32_t x, std::uint32_t y) {
                return shown.pixels[(std::size_t(y) * shown.width + x) * 4];
            };
            std::uint32_t inked_pixels = 0;
            for (std::uint32_t x = 0; x < shown.width; ++x) {
                std::uint32_t column = 0;
                for (std::uint32_t y = 0; y < shown.height; ++y)
                    column += level(x, y) < 232;
                inked_pixels += column;
                EXPECT_LT(column * 10, shown.height * 3) << table.theme << ": a rule down column " << x;
            }
            for (std::uint32_t y = 0; y < shown.height; ++y) {
                std::uint32_t row = 0;
                for (std::uint32_t x = 0; x < shown.width; ++x)
                    row += level(x, y) < 232;
                EXPECT_LT(row * 10, shown.width * 6) << table.theme << ": a rule along row " << y;
            }
            EXPECT_GT(inked_pixels, 1000u) << table.theme << ": the cells' text is shown";
            // No dot of ink alone, as a crossing left over would be.
            for (std::uint32_t y = 1; y + 1 < shown.height; ++y)
                for (std::uint32_t x = 1; x + 1 < shown.width; ++x) {
                    if (level(x, y) >= 195)
                        continue;
                    int neighbours = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            neighbours += (dx || dy) && level(x + dx, y + dy) < 232;
                    EXPECT_GT(neighbours, 0) << table.theme << ": a dot at " << x << "," << y;
                }
        }
    }

    TEST(TextBlocks, ATablesRulesDivideItsBlocksIntoItsColumnsThatHoldAllItsText)
    {
        for (const auto& table : tables()) {
            ASSERT_FALSE(table.blocks.empty()) << table.theme;
            std::vector<std::uint8_t> covered(table.ink.width);
            for (const auto& block : table.blocks) {
                auto columns = ruled_columns(table.ink, table.bare, block);
                ASSERT_EQ(columns.size(), 4u) << table.theme << ": name, size, date and owner";
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const auto& column = columns[i];
                    EXPECT_EQ(column.y, block.y) << table.theme;
                    EXPECT_EQ(column.height, block.height) << table.theme;
                    EXPECT_GT(column.x, table.rules_x[i]) << table.theme << ": column " << i << " starts past its rule";
                    EXPECT_LT(column.x + column.width, table.rules_x[i + 1] + 1)
                        << table.theme << ": column " << i << " ends before the next rule";
                    for (std::uint32_t x = column.x; x < column.x + column.width; ++x)
                        covered[x] = 1;
                }
            }
            for (std::uint32_t y = 0; y < table.bare.height; ++y)
                for (std::uint32_t x = 0; x < table.bare.width; ++x)
                    if (level_at(table.bare, x, y) < 195) {
                        EXPECT_TRUE(covered[x]) << table.theme << ": text outside every column at " << x << "," << y;
                    }
        }

        // Lists whose rows line up without rules between their columns are
        // read whole: a separator across rows divides nothing.
        const Face ui { "DejaVu Sans", 13, true };
        for (const auto& p : testing::palettes()) {
            auto size = widgets::settings(nullptr, 0, 0, testing::content::english_settings(), ui, p);
            Canvas canvas(size.width + 40, size.height + 40, p.background);
            widgets::settings(&canvas, 20, 20, testing::content::english_settings(), ui, p);
            auto ink = ink_image(canvas.image());
            auto bare = without_rules(ink);
            for (const auto& block : text_blocks(ink))
                EXPECT_EQ(ruled_columns(ink, bare, block), std::vector<pixels::PixelRect> { block }) << p.name;
        }
    }

}
}

namespace orvane::ocr {
namespace {

    TEST(TextBlocks, ALongListingIsSplitBetweenItsLinesIntoPiecesInReadingOrder)
    {
        // A terminal's lines, twice over: 22 lines without a blank one.
        auto lines = testing::content::terminal();
        auto more = lines;
        lines.insert(lines.end(), more.begin(), more.end());
        const Face mono { "DejaVu Sans Mono", 12, true };
        auto size = widgets::text_panel(nullptr, 0, 0, lines, false, mono, palette("light"));
        Canvas canvas(size.width + 40, size.height + 40, { 0xff, 0xff, 0xff });
        widgets::text_panel(&canvas, 20, 20, lines, false, mono, palette("light"));
        auto ink = ink_image(canvas.image());
        auto blocks = text_blocks(ink);
        ASSERT_EQ(blocks.size(), 1u) << "the listing is one block";
        EXPECT_EQ(text_pieces(ink, 1), blocks);

        auto pieces = text_pieces(ink, 4);
        ASSERT_EQ(pieces.size(), 4u);
        std::uint32_t top = blocks[0].y;
        for (const auto& piece : pieces) {
            EXPECT_EQ(piece.y, top) << "the pieces follow each other down the block";
            EXPECT_EQ(piece.x, blocks[0].x);
            EXPECT_EQ(piece.width, blocks[0].width);
            EXPECT_GE(piece.height, 2 * text_line_height(ink)) << "no piece splits a line off alone";
            for (std::uint32_t x = piece.x; x < piece.x + piece.width; ++x)
                EXPECT_EQ(level_at(ink, x, piece.y), piece.y == blocks[0].y ? level_at(ink, x, piece.y) : 255)
                    << "a split through ink at row " << piece.y;
            top += piece.height;
        }
        EXPECT_EQ(top, blocks[0].y + blocks[0].height);

        // A short block is no piece of work to share.
        Canvas short_text(300, 80, { 0xff, 0xff, 0xff });
        short_text.text(10, 10, "Save changes?", mono, { 0x20, 0x21, 0x24 });
        short_text.text(10, 30, "Your edits will be lost.", mono, { 0x20, 0x21, 0x24 });
        auto short_ink = ink_image(short_text.image());
        EXPECT_EQ(text_pieces(short_ink, 4), text_blocks(short_ink));
    }

    // The panes of every block of `ink`, in reading order.
    std::vector<pixels::PixelRect> panes_of(const InkImage& ink, const InkImage& bare)
    {
        std::vector<pixels::PixelRect> out;
        for (const auto& block : text_blocks(ink))
            for (const auto& pane : side_by_side_panes(ink, bare, block))
                out.push_back(pane);
        return out;
    }

    // A file chooser's sidebar and file list stand side by side with a
    // separator's rule between them, and their lines do not line up: two
    // panes. A table's ruled columns, whose cells stand row by row, are one.
    TEST(TextBlocks, PanesSideBySideSplitAtTheirSeparatorWhileATablesColumnsStayOne)
    {
        const auto chooser = ink_image(testing::window_grab("file-chooser.png"));
        const auto bare = without_rules(chooser);
        const auto panes = panes_of(chooser, bare);
        // The separator stands at x 156.
        ASSERT_EQ(panes.size(), 2u);
        EXPECT_LT(panes[0].x + panes[0].width, 157u) << "the sidebar";
        EXPECT_GT(panes[1].x, 156u) << "the file list";

        for (const auto& table : tables())
            for (const auto& block : table.blocks)
                EXPECT_EQ(side_by_side_panes(table.ink, table.bare, block).size(), 1u) << table.theme;
    }

    // A list's icons go, each a piece of ink before its line's text: the
    // sidebar's symbols, the list's file and folder icons (what a folder's
    // fill left of it too). What opens the lines of a listing, a prompt, a
    // status letter, a bullet, a spaced kanji, is text and stays.
    TEST(TextBlocks, AListsIconsGoWhileLettersAndSymbolsOpeningItsLinesStay)
    {
        const auto chooser = ink_image(testing::window_grab("file-chooser.png"));
        const auto bare = without_rules(chooser);
        const auto panes = panes_of(chooser, bare);
        const auto plain = without_icons(bare, panes);
        struct Column {
            std::string name;
            pixels::PixelRect area;
            bool icons;
        };
        const Column columns[] = {
            { "the sidebar's symbols", { 10, 10, 24, 185 }, true },
            { "the sidebar's places", { 36, 10, 110, 185 }, false },
            { "the list's icons", { 162, 75, 22, 180 }, true },
            { "the list's names", { 186, 75, 200, 180 }, false },
        };
        for (const auto& c : columns) {
            EXPECT_LT(darkest(bare, c.area), 195) << c.name << " is inked";
            if (c.icons)
                EXPECT_GE(darkest(plain, c.area), 195) << c.name << " are left";
            else
                EXPECT_EQ(darkest(plain, c.area), darkest(bare, c.area)) << c.name << " lost ink";
        }

        const testing::TextFixture lists[] = {
            { "status letters", "M  src/app.cpp\nM  src/app.h\nA  docs/notes.md", "DejaVu Sans Mono", 13 },
            { "prompts", "$ ls -l\n$ cd src\n$ make all", "DejaVu Sans Mono", 13 },
            { "bullets", "\u2022 First point\n\u2022 Second point\n\u2022 Third point", "DejaVu Sans", 13 },
            { "spaced kanji", "日 時 ： 12 月\n場 所 ： 本 社\n議 題 ： 新 製 品", "IPAGothic", 14 },
            { "numbers", "1  Open\n2  Save\n3  Close", "DejaVu Sans", 13, testing::Theme::dark },
        };
        auto keeps_its_ink = [](const std::string& name, const pixels::RgbaImage& picture) {
            const auto ink = without_rules(ink_image(picture));
            EXPECT_TRUE(without_icons(ink, text_blocks(ink)).levels == ink.levels) << name << " lost ink";
        };
        for (const auto& list : lists)
            keeps_its_ink(list.name, testing::render_text_fixture(list));
        // The screen corpus shows no icon: its git status list's "M" and
        // "??" went once.
        for (const auto& sample : testing::screen_corpus())
            keeps_its_ink(sample.name, sample.image);
    }

}
}
