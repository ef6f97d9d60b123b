#pragma once

// The DOCX export of a how-to document: a title block (the title, the cover
// date, an empty paragraph), the steps laid out by the request's template
// and a page footer with the date stamp and the page number, all built in
// memory before the file is written (export_file.h: a failed export leaves
// no partial file and keeps an existing one).
//
// Every table stays within the page's text area (8,504 twips between the
// A4 margins), and each picture within the text area or its cell's content.
// A picture is placed at 96 pixels to the inch (9,525 EMU a pixel), shrunk
// to its largest width when wider, and embedded as PNG whatever it arrived
// as; the PNG states 96 dpi too, so a reader that sizes it by the file's own
// resolution does not fall back to 72.
//
// Pure apart from the file; any thread (a worker: images are decoded here).

#include "docgen/doc_records.h"
#include "docgen/docx_writer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::docgen {

enum class FooterCell {
    none,
    left,
    center,
    right,
};

// The widest pictures of each template, in EMU.
inline constexpr std::uint64_t step_picture_emu = std::uint64_t(docx::text_width_twips) * docx::emu_per_twip;

// The accent colour: `accent` trimmed, leading "#"s dropped, when six
// hexadecimal digits remain (their case kept); else "2563eb".
std::string docx_accent(std::string_view accent);

// The three cells of the footer table, left to right, each holding one
// paragraph aligned as its cell: the date (when on) in its cell, the page
// number (when on) in its cell, the third empty.
std::vector<docx::Cell> docx_footer_cells(FooterCell date_cell, std::string_view date_text, FooterCell number_cell,
    std::string_view number_style);

// "<number>. " in the accent and the trimmed heading, both bold 13 pt.
docx::Paragraph docx_step_caption(std::string_view accent, std::size_t number, std::string_view heading);

// The trimmed description as one run, its line feeds turned into line
// breaks; none when it is blank.
std::optional<docx::Paragraph> docx_step_text(std::string_view description);

// The step's picture (a data URL or bare base64) added to `document`, in a
// paragraph of its own, at most `largest_width_emu` wide. Fails with "Failed
// to decode the image: " / "画像のデコードに失敗しました: " and the reason for
// text that is not base64 or pixels that do not decode, "Failed to read the
// image size: " / "画像サイズの取得に失敗しました: " when no header of a known
// format reads.
std::expected<docx::Paragraph, std::string> decode_step_image(
    docx::Document& document, std::string_view image, std::uint64_t largest_width_emu, bool english);

// The whole document of a request; the first failing step's picture ends it.
std::expected<docx::Document, std::string> build_docx(const DocxRequest& request, bool english);

// Builds and writes the document at `path`. Fails with "Add at least one
// image." / "画像を追加してください。" when there are no steps (nothing is
// touched), a picture's text, "Could not create the file: " / "ファイルを作成
// できませんでした: " and the system's text when no file can be made there,
// "Failed to export the DOCX: " / "DOCXの書き出しに失敗しました: " and the
// writer's or the system's text when it cannot be packed or written.
std::expected<void, std::string> save_docx(const std::filesystem::path& path, const DocxRequest& request, bool english);

}
