#include "docgen/docx_export.h"

#include "base/text_helpers.h"
#include "decode/face.h"
#include "docgen/export_file.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <algorithm>
#include <array>
#include <limits>
#include <zlib.h>

namespace orvane::docgen {

namespace {

    using docx::Align;
    using docx::Paragraph;
    using docx::Run;

    constexpr std::string_view default_accent = "2563eb";
    constexpr std::uint32_t emu_per_pixel = 9'525; // 96 pixels to the inch
    constexpr std::uint32_t png_pixels_per_metre = 3'780; // 96 dpi
    constexpr int width = docx::text_width_twips;

    // The templates' cells, filling the text area as the layouts' proportions
    // fill their pages: the footer's three equal cells, the two-column
    // layout's image (45 %) and text cells, the grid's two equal cells.
    constexpr std::array<int, 3> footer_grid { width - 2 * (width / 3), width / 3, width / 3 };
    constexpr int twocol_image_twips = (width * 45 + 50) / 100;
    constexpr std::array<int, 2> twocol_grid { twocol_image_twips, width - twocol_image_twips };
    constexpr std::array<int, 2> grid_grid { width / 2, width - width / 2 };

    // What a picture may take of a cell: its width less the cell's margins.
    constexpr std::uint64_t cell_picture_emu(int cell_twips)
    {
        return std::uint64_t(cell_twips - 2 * docx::cell_margin_twips) * docx::emu_per_twip;
    }

    std::string pick(bool english, std::string_view japanese, std::string_view in_english)
    {
        return std::string(english ? in_english : japanese);
    }

    std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

    Run styled(std::string content, bool bold, std::optional<int> size, std::string colour = {})
    {
        Run run = docx::text(std::move(content));
        run.bold = bold;
        run.size_half_points = size;
        run.colour = std::move(colour);
        return run;
    }

    Align align_of(FooterCell cell)
    {
        switch (cell) {
        case FooterCell::left:
            return Align::left;
        case FooterCell::center:
            return Align::center;
        case FooterCell::right:
            return Align::right;
        case FooterCell::none:
            break;
        }
        return Align::none;
    }

    FooterCell number_cell_of(std::string_view position)
    {
        if (position == "left")
            return FooterCell::left;
        if (position == "right")
            return FooterCell::right;
        return FooterCell::center;
    }

    FooterCell date_cell_of(std::string_view position)
    {
        if (position == "center")
            return FooterCell::center;
        if (position == "right")
            return FooterCell::right;
        return FooterCell::left;
    }

    // The page number in one of the styles; "jp" and anything unknown give
    // the number with the Japanese page suffix.
    std::vector<Run> page_number(std::string_view style)
    {
        if (style == "plain")
            return { docx::page_field() };
        if (style == "frac")
            return { docx::page_field(), docx::text(" / "), docx::page_count_field() };
        if (style == "dash")
            return { docx::text("- "), docx::page_field(), docx::text(" -") };
        return { docx::page_field(), docx::text("ページ目") };
    }

    std::optional<docx::Block> footer_of(const DocxRequest& request)
    {
        const std::string date = trimmed(request.footer_date_str);
        const bool date_on = request.footer_date && !date.empty();
        const bool numbers_on = request.page_numbers;
        const FooterCell number_cell = number_cell_of(request.page_num_pos);
        const FooterCell date_cell = date_cell_of(request.footer_date_pos);
        if (!date_on && !numbers_on)
            return std::nullopt;
        if (date_on && numbers_on && date_cell != number_cell)
            return docx::Table { .grid_twips = { footer_grid.begin(), footer_grid.end() },
                .width_twips = width,
                .cells = docx_footer_cells(date_cell, date, number_cell, request.page_num_fmt) };
        Paragraph paragraph { .align = align_of(numbers_on ? number_cell : date_cell) };
        if (date_on)
            paragraph.runs.push_back(docx::text(date));
        if (date_on && numbers_on)
            paragraph.runs.push_back(docx::text("\u3000"));
        if (numbers_on)
            for (Run& run : page_number(request.page_num_fmt))
                paragraph.runs.push_back(std::move(run));
        return paragraph;
    }

    // A pHYs chunk of 96 dpi after the IHDR chunk, which an encoded PNG
    // begins with right after its signature.
    void state_96_dpi(std::vector<std::uint8_t>& png)
    {
        constexpr std::size_t after_ihdr = 8 + 4 + 4 + 13 + 4;
        if (png.size() < after_ihdr)
            return;
        std::vector<std::uint8_t> chunk { 0, 0, 0, 9, 'p', 'H', 'Y', 's' };
        for (int axis = 0; axis < 2; ++axis)
            for (int shift = 24; shift >= 0; shift -= 8)
                chunk.push_back(std::uint8_t(png_pixels_per_metre >> shift));
        chunk.push_back(1); // the unit is the metre
        const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(std::uint8_t(crc >> shift));
        png.insert(png.begin() + after_ihdr, chunk.begin(), chunk.end());
    }

    std::uint32_t saturated_emu(std::uint32_t pixels)
    {
        const std::uint64_t emu = std::uint64_t(pixels) * emu_per_pixel;
        return std::uint32_t(std::min<std::uint64_t>(emu, std::numeric_limits<std::uint32_t>::max()));
    }

    docx::Table one_row(std::span<const int> grid, std::vector<docx::Cell> cells)
    {
        return docx::Table { .grid_twips = { grid.begin(), grid.end() }, .width_twips = width, .cells = std::move(cells) };
    }

    // Lays out the steps; the first picture that fails ends it.
    std::expected<void, std::string> add_steps(docx::Document& document, const DocxRequest& request,
        const std::string& accent, bool english)
    {
        auto& body = document.body;
        const auto& steps = request.steps;
        if (request.template_name == "grid") {
            for (std::size_t row = 0; row * 2 < steps.size(); ++row) {
                std::vector<docx::Cell> cells;
                for (std::size_t i = 0; i < 2; ++i) {
                    const std::size_t at = row * 2 + i;
                    docx::Cell cell { .width_twips = grid_grid[i] };
                    if (at < steps.size()) {
                        cell.paragraphs.push_back(docx_step_caption(accent, at + 1, steps[at].title));
                        auto picture = decode_step_image(document, steps[at].img, cell_picture_emu(grid_grid[i]), english);
                        if (!picture)
                            return std::unexpected(picture.error());
                        cell.paragraphs.push_back(std::move(*picture));
                        if (auto text = docx_step_text(steps[at].desc))
                            cell.paragraphs.push_back(std::move(*text));
                    }
                    cells.push_back(std::move(cell));
                }
                body.emplace_back(one_row(grid_grid, std::move(cells)));
                body.emplace_back(Paragraph {});
            }
            return {};
        }
        for (std::size_t at = 0; at < steps.size(); ++at) {
            const DocxStep& step = steps[at];
            if (request.template_name == "twocol") {
                auto picture = decode_step_image(document, step.img, cell_picture_emu(twocol_grid[0]), english);
                if (!picture)
                    return std::unexpected(picture.error());
                docx::Cell image { .width_twips = twocol_grid[0], .paragraphs = {} };
                image.paragraphs.push_back(std::move(*picture));
                docx::Cell text { .width_twips = twocol_grid[1], .paragraphs = {} };
                text.paragraphs.push_back(docx_step_caption(accent, at + 1, step.title));
                if (auto description = docx_step_text(step.desc))
                    text.paragraphs.push_back(std::move(*description));
                body.emplace_back(one_row(twocol_grid, { std::move(image), std::move(text) }));
                body.emplace_back(Paragraph {});
                continue;
            }
            // The caption, the picture and the description stay on one page.
            Paragraph caption = docx_step_caption(accent, at + 1, step.title);
            caption.keep_with_next = true;
            body.emplace_back(std::move(caption));
            auto picture = decode_step_image(document, step.img, step_picture_emu, english);
            if (!picture)
                return std::unexpected(picture.error());
            auto description = docx_step_text(step.desc);
            picture->keep_with_next = description.has_value();
            body.emplace_back(std::move(*picture));
            if (description)
                body.emplace_back(std::move(*description));
            body.emplace_back(Paragraph {});
        }
        return {};
    }

}

std::string docx_accent(std::string_view accent)
{
    std::string_view rest = base::trim_white_space(accent);
    while (rest.starts_with('#'))
        rest.remove_prefix(1);
    const bool hex = rest.size() == 6 && std::ranges::all_of(rest, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return std::string(hex ? rest : default_accent);
}

std::vector<docx::Cell> docx_footer_cells(
    FooterCell date_cell, std::string_view date_text, FooterCell number_cell, std::string_view number_style)
{
    std::vector<docx::Cell> cells;
    for (std::size_t i = 0; i < footer_grid.size(); ++i) {
        const FooterCell at = std::array { FooterCell::left, FooterCell::center, FooterCell::right }[i];
        Paragraph paragraph { .align = align_of(at) };
        if (at == date_cell)
            paragraph.runs.push_back(docx::text(std::string(date_text)));
        else if (at == number_cell)
            paragraph.runs = page_number(number_style);
        cells.push_back({ .width_twips = footer_grid[i], .paragraphs = { std::move(paragraph) } });
    }
    return cells;
}

docx::Paragraph docx_step_caption(std::string_view accent, std::size_t number, std::string_view heading)
{
    Paragraph caption;
    caption.runs.push_back(styled(std::to_string(number) + ". ", true, 26, std::string(accent)));
    if (std::string head = trimmed(heading); !head.empty())
        caption.runs.push_back(styled(std::move(head), true, 26));
    return caption;
}

std::optional<docx::Paragraph> docx_step_text(std::string_view description)
{
    const std::string text = trimmed(description);
    if (text.empty())
        return std::nullopt;
    Run run = styled({}, false, 21, "374151");
    run.lines.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', from);
        run.lines.push_back(text.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
        if (feed == std::string::npos)
            break;
        from = feed + 1;
    }
    return Paragraph { .align = Align::none, .runs = { std::move(run) } };
}

std::expected<docx::Paragraph, std::string> decode_step_image(
    docx::Document& document, std::string_view image, std::uint64_t largest_width_emu, bool english)
{
    const std::string decode_failed = pick(english, "画像のデコードに失敗しました: ", "Failed to decode the image: ");
    std::string_view payload = image;
    if (const auto marker = payload.find("base64,"); marker != std::string_view::npos)
        payload.remove_prefix(marker + 7);
    auto bytes = pixels::decode_base64(base::trim_white_space(payload));
    if (!bytes)
        return std::unexpected(decode_failed + bytes.error());
    auto size = decode::image_bytes_dimensions(*bytes);
    if (!size)
        return std::unexpected(pick(english, "画像サイズの取得に失敗しました: ", "Failed to read the image size: ") + size.error());

    std::uint64_t cx = saturated_emu(size->width);
    std::uint64_t cy = saturated_emu(size->height);
    if (cx > largest_width_emu) {
        cy = largest_width_emu * cy / cx;
        cx = largest_width_emu;
    }
    auto pixels = decode::as_rgba8(decode::decode_image_bytes(*bytes));
    if (!pixels)
        return std::unexpected(decode_failed + pixels.error());
    auto png = pixels::encode_png(*pixels);
    if (!png)
        return std::unexpected(decode_failed + png.error());
    state_96_dpi(*png);
    document.pictures.push_back(std::move(*png));
    Run picture { .kind = docx::RunKind::picture };
    picture.picture = document.pictures.size() - 1;
    picture.width_emu = std::max<std::uint64_t>(cx, 1);
    picture.height_emu = std::max<std::uint64_t>(cy, 1);
    return Paragraph { .align = Align::none, .runs = { std::move(picture) } };
}

std::expected<docx::Document, std::string> build_docx(const DocxRequest& request, bool english)
{
    docx::Document document;
    document.default_font = "Yu Gothic";
    document.footer = footer_of(request);
    std::string title = trimmed(request.title);
    if (title.empty())
        title = pick(english, "手順書", "How-to");
    document.body.emplace_back(Paragraph { .align = Align::none, .runs = { styled(std::move(title), true, 40) } });
    if (request.date_str && !base::trim_white_space(*request.date_str).empty())
        document.body.emplace_back(
            Paragraph { .align = Align::none, .runs = { styled(*request.date_str, false, 18, "808080") } });
    document.body.emplace_back(Paragraph {});
    if (auto added = add_steps(document, request, docx_accent(request.accent), english); !added)
        return std::unexpected(added.error());
    return document;
}

std::expected<void, std::string> save_docx(const std::filesystem::path& path, const DocxRequest& request, bool english)
{
    if (request.steps.empty())
        return std::unexpected(pick(english, "画像を追加してください。", "Add at least one image."));
    auto document = build_docx(request, english);
    if (!document)
        return std::unexpected(document.error());
    const std::string export_failed = pick(english, "DOCXの書き出しに失敗しました: ", "Failed to export the DOCX: ");
    auto bytes = docx::pack(*document);
    if (!bytes)
        return std::unexpected(export_failed + bytes.error());
    auto written = write_export(path, *bytes);
    if (!written) {
        if (written.error().step == ExportStep::create)
            return std::unexpected(
                pick(english, "ファイルを作成できませんでした: ", "Could not create the file: ") + written.error().reason);
        return std::unexpected(export_failed + written.error().reason);
    }
    return {};
}

}
