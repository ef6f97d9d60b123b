#pragma once

// What a screen picture is turned into before the engine reads it.
//
// The ink picture: each pixel's distance from the background it stands on,
// as a level from 255 (the background itself) down to 0 (far from it).
// Whatever the theme (dark text on light, light text on dark, text on a
// coloured title bar or a selected row) the text comes out dark on white,
// which the engine's thresholding reads best, and the edges where one
// background meets another vanish with the backgrounds.
//
// The blocks: the ink picture cut at blank gaps, the widest first, into the
// panels, paragraphs and lists the screen shows, in reading order. Columns
// side by side become blocks of their own unless their lines line up row by
// row (a list's labels and values, a menu's items and shortcuts, a table's
// cells), which stay one block and are read row by row.
//
// Pure functions; any thread. Memory: beside the picture, about 3 bytes a
// pixel while the ink picture is made (5 when the backgrounds hold more
// than 65536 colours).

#include "pixels/pixel_rect.h"
#include "pixels/rgba_image.h"
#include "platform/text_recognizer.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace orvane::decode {
struct DecodedImage;
}

namespace orvane::ocr {

struct InkImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> levels; // row by row; 255 is background
};

// The ink levels of `image`. Background is each connected area of at least
// 200 pixels that are all of their neighbours' colour (within 4 levels a
// channel): a window's, a panel's, a button's or a selected row's fill, but
// no stroke of text. Each other pixel is measured against the nearest
// background, or against a neighbour's where that is closer in colour, and
// its largest channel difference times 1.6 is taken from 255. A picture
// without any background (a photograph) gives its luminance, inverted when
// it is mostly dark.
InkImage ink_image(const pixels::RgbaImage& image);
// The same levels of a decoded picture: 8-bit RGB and RGBA are read in
// place (a decoder's RGB is not copied to four bytes a pixel first), any
// other layout as its RGBA copy, which fails beyond the decoders' allowance
// ("Memory limit exceeded").
std::expected<InkImage, std::string> ink_image(const decode::DecodedImage& image);

// The median height of the bands of rows that hold ink within strips of 256
// columns, leaving out columns inked nearly top to bottom (a frame's edge)
// and bands of under 4 rows (rules, underlines); 0 when there is no such
// band.
std::uint32_t text_line_height(const InkImage& ink);

// The blocks of text, in reading order; none for a picture without ink.
// Gaps of blank rows as tall as a line of text and of blank columns twice
// as wide cut; in a block at least three lines tall, a rule across it (a
// table's border) counts as blank.
std::vector<pixels::PixelRect> text_blocks(const InkImage& ink);

// The blocks of text, as text_blocks cuts them, with the tallest split
// between their lines until there are `pieces` of them (or no block holds
// 8 lines more), so that a screen of one long listing is read on several
// threads: each split falls on the blank row nearest the middle of its
// block, and the pieces stay in reading order.
std::vector<pixels::PixelRect> text_pieces(const InkImage& ink, std::size_t pieces);

// The ink without its rules: runs of ink at least 48 pixels long and at
// most 3 thick (fainter ink than text included) and the pixels where two
// of them cross, which are a table's borders, separators and underlines.
// Shown to the engine, they were read as strokes of the words beside them;
// the cut still sees them.
InkImage without_rules(InkImage ink);

// The columns a block's upright rules divide it into (a table's cells, one
// column after another), each as tall as the block and as wide as its ink
// in `bare` (what without_rules leaves of `ink`); the block alone when no
// rule divides it. Read as whole rows, a table's short cells (a size, a
// date, a name in another script) were misread among the rest of the row;
// each column read alone keeps them.
std::vector<pixels::PixelRect> ruled_columns(const InkImage& ink, const InkImage& bare, pixels::PixelRect block);

// The panes a block's upright rules divide it into: side by side, each
// read as a block of its own, left to right (a file chooser's sidebar
// beside its file list, a settings window's list beside its page). Ruled
// columns whose lines stand row by row (a table's, see rows_line_up in the
// cut) stay one pane; the block alone when no rule divides it. Read row by
// row as a table, the lines of two panes were woven into each other.
std::vector<pixels::PixelRect> side_by_side_panes(
    const InkImage& ink, const InkImage& bare, pixels::PixelRect block);

// The ink without the icons of lists in `panes`: in at least two lines
// of a pane whose first pieces of ink stand at one place, each such piece
// that is about square, as tall as the rest of its line and set apart from
// it by a gap wider than twice the line's usual one (a file list's file
// and folder icons, a sidebar's places). Shown to the engine, they were
// read as "©", "@" and the like; a letter or a symbol that opens a line
// stands as near the next one as letters do.
InkImage without_icons(InkImage bare, const std::vector<pixels::PixelRect>& panes);

// The block as the engine is shown it: its ink as grey, opaque, with 8
// pixels of background round it, enlarged by `factor` (a triangle filter,
// which leaves no ringing round the strokes) when that is above 1.
pixels::RgbaImage block_picture(const InkImage& ink, pixels::PixelRect block, double factor);
// The same picture as one level a pixel: the very levels of block_picture,
// in a quarter of its memory.
platform::GreyPicture block_levels(const InkImage& ink, pixels::PixelRect block, double factor);

// The rows of `block` that rows [top, bottom) of its picture (block_picture
// at `factor`) show, within the block: a line the engine read there.
pixels::PixelRect block_rows(pixels::PixelRect block, std::uint32_t top, std::uint32_t bottom, double factor);

}
