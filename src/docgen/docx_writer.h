#pragma once

// A small WordprocessingML writer: the document model the DOCX export
// builds (paragraphs of runs, one-row tables, a default footer, inline PNG
// pictures) and its packing into a DOCX file's bytes, a ZIP of the package's
// parts made with libzip.
//
// Every text that reaches the XML is escaped and cut to what XML may hold:
// invalid UTF-8 becomes U+FFFD, characters XML 1.0 cannot carry are
// dropped, a carriage return is kept as a character reference, and run texts
// keep their leading and trailing spaces. The page is A4 portrait with the
// margins below, one column; tables are left-aligned with thin single
// borders on every edge. Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::docgen::docx {

// The page, in twips (1,440 to the inch).
inline constexpr int page_width_twips = 11'906;
inline constexpr int page_height_twips = 16'838;
inline constexpr int margin_top_twips = 1'985;
inline constexpr int margin_side_twips = 1'701; // right, bottom and left
inline constexpr int header_distance_twips = 851;
inline constexpr int footer_distance_twips = 992;
// What lies between the left and right margins.
inline constexpr int text_width_twips = page_width_twips - 2 * margin_side_twips;
// The left and right margins inside every table cell.
inline constexpr int cell_margin_twips = 108;
// One twip in EMU (914,400 to the inch).
inline constexpr std::uint64_t emu_per_twip = 635;

enum class Align {
    none, // the paragraph states none
    left,
    center,
    right,
};

enum class RunKind {
    none,
    text, // `lines`, with a line break of the text-wrapping kind between two
    page_field, // the number of the page it stands on
    page_count_field, // how many pages the document has
    picture, // `picture` of the document, shown `width_emu` × `height_emu`
};

struct Run {
    RunKind kind = RunKind::text;
    std::vector<std::string> lines;
    bool bold = false; // bold and complex-script bold
    std::optional<int> size_half_points; // size and complex-script size; none: the default
    std::string colour; // six hexadecimal digits; empty: automatic
    std::size_t picture = 0;
    std::uint64_t width_emu = 0;
    std::uint64_t height_emu = 0;
};

struct Paragraph {
    Align align = Align::none;
    std::vector<Run> runs;
    // Kept on the page of the paragraph after it (a step's caption with its picture).
    bool keep_with_next = false;
};

struct Cell {
    int width_twips = 0;
    std::vector<Paragraph> paragraphs; // an empty cell gets one empty paragraph
};

// A table of one row, its grid and width fixed (the fixed layout); the row
// is never split across pages.
struct Table {
    std::vector<int> grid_twips;
    int width_twips = 0;
    std::vector<Cell> cells;
};

using Block = std::variant<Paragraph, Table>;

struct Document {
    // The default run font for ASCII, high-ANSI and East Asian text.
    std::string default_font;
    std::vector<Block> body;
    // The default footer of the one section; none: no footer.
    std::optional<Block> footer;
    // PNG files, referred to by a picture run's index.
    std::vector<std::vector<std::uint8_t>> pictures;
};

Run text(std::string content);
Run page_field();
Run page_count_field();

// The package's bytes, or libzip's text when it could not be made.
std::expected<std::string, std::string> pack(const Document& document);

// `text` as XML character data or an attribute value: & < > " ' escaped,
// a carriage return as "&#13;", characters XML cannot hold dropped.
std::string xml_escaped(std::string_view text);

}
