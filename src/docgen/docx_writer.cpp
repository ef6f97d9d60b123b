#include "docgen/docx_writer.h"

#include "json/text.h"

#include <fmt/format.h>
#include <memory>
#include <zip.h>

namespace orvane::docgen::docx {

namespace {

    constexpr std::string_view xml_head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                          "\n";
    constexpr std::string_view word_namespaces
        = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
          R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
          R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
          R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
          R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";
    constexpr std::string_view relationship_base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

    std::string_view align_value(Align align)
    {
        switch (align) {
        case Align::left:
            return "left";
        case Align::center:
            return "center";
        case Align::right:
            return "right";
        case Align::none:
            break;
        }
        return {};
    }

    // XML 1.0 holds tab, line feed, carriage return and everything from the
    // space up, less the surrogates and U+FFFE and U+FFFF.
    bool xml_holds(char32_t c)
    {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
            || (c >= 0x10000 && c <= 0x10FFFF);
    }

    class XmlOut {
    public:
        void raw(std::string_view text) { m_text += text; }
        void escaped(std::string_view text) { m_text += xml_escaped(text); }
        std::string take() { return std::move(m_text); }

        void run(const Run& run, std::size_t& drawing_id)
        {
            switch (run.kind) {
            case RunKind::page_field:
            case RunKind::page_count_field:
                return field(run.kind == RunKind::page_field ? " PAGE " : " NUMPAGES ");
            case RunKind::picture:
                return picture(run, ++drawing_id);
            case RunKind::text:
            case RunKind::none:
                break;
            }
            raw("<w:r>");
            properties(run);
            for (std::size_t i = 0; i < run.lines.size(); ++i) {
                if (i)
                    raw("<w:br/>");
                if (run.lines[i].empty())
                    continue;
                raw(R"(<w:t xml:space="preserve">)");
                escaped(run.lines[i]);
                raw("</w:t>");
            }
            raw("</w:r>");
        }

        void paragraph(const Paragraph& paragraph, std::size_t& drawing_id)
        {
            raw("<w:p>");
            if (paragraph.align != Align::none || paragraph.keep_with_next) {
                raw("<w:pPr>");
                if (paragraph.keep_with_next)
                    raw("<w:keepNext/>");
                if (paragraph.align != Align::none)
                    raw(fmt::format(R"(<w:jc w:val="{}"/>)", align_value(paragraph.align)));
                raw("</w:pPr>");
            }
            for (const Run& run : paragraph.runs)
                this->run(run, drawing_id);
            raw("</w:p>");
        }

        void table(const Table& table, std::size_t& drawing_id)
        {
            raw("<w:tbl><w:tblPr>");
            raw(fmt::format(R"(<w:tblW w:w="{}" w:type="dxa"/><w:jc w:val="left"/><w:tblBorders>)", table.width_twips));
            for (std::string_view edge : { "top", "left", "bottom", "right", "insideH", "insideV" })
                raw(fmt::format(R"(<w:{} w:val="single" w:sz="2" w:space="0" w:color="000000"/>)", edge));
            raw(R"(</w:tblBorders><w:tblLayout w:type="fixed"/>)");
            raw(fmt::format(R"(<w:tblCellMar><w:left w:w="{0}" w:type="dxa"/><w:right w:w="{0}" w:type="dxa"/></w:tblCellMar>)",
                cell_margin_twips));
            raw("</w:tblPr><w:tblGrid>");
            for (int column : table.grid_twips)
                raw(fmt::format(R"(<w:gridCol w:w="{}"/>)", column));
            raw("</w:tblGrid><w:tr><w:trPr><w:cantSplit/></w:trPr>");
            for (const Cell& cell : table.cells) {
                raw(fmt::format(R"(<w:tc><w:tcPr><w:tcW w:w="{}" w:type="dxa"/></w:tcPr>)", cell.width_twips));
                for (const Paragraph& p : cell.paragraphs)
                    paragraph(p, drawing_id);
                if (cell.paragraphs.empty())
                    raw("<w:p/>");
                raw("</w:tc>");
            }
            raw("</w:tr></w:tbl>");
        }

        void block(const Block& block, std::size_t& drawing_id)
        {
            if (const auto* p = std::get_if<Paragraph>(&block))
                paragraph(*p, drawing_id);
            else
                table(std::get<Table>(block), drawing_id);
        }

    private:
        void properties(const Run& run)
        {
            if (!run.bold && !run.size_half_points && run.colour.empty())
                return;
            raw("<w:rPr>");
            if (run.bold)
                raw("<w:b/><w:bCs/>");
            if (!run.colour.empty()) {
                raw(R"(<w:color w:val=")");
                escaped(run.colour);
                raw(R"("/>)");
            }
            if (run.size_half_points)
                raw(fmt::format(R"(<w:sz w:val="{0}"/><w:szCs w:val="{0}"/>)", *run.size_half_points));
            raw("</w:rPr>");
        }

        // A complex field whose shown result, until a reader updates it, is 1.
        void field(std::string_view instruction)
        {
            raw(R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r>)");
            raw(fmt::format(R"(<w:r><w:instrText xml:space="preserve">{}</w:instrText></w:r>)", instruction));
            raw(R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>)");
            raw(R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)");
        }

        void picture(const Run& run, std::size_t id)
        {
            const std::string name = fmt::format("Picture {}", id);
            raw(fmt::format(R"(<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">)"
                            R"(<wp:extent cx="{0}" cy="{1}"/><wp:effectExtent l="0" t="0" r="0" b="0"/>)"
                            R"(<wp:docPr id="{2}" name="{3}"/><wp:cNvGraphicFramePr>)"
                            R"(<a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)"
                            R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
                            R"(<pic:pic><pic:nvPicPr><pic:cNvPr id="{2}" name="{3}"/><pic:cNvPicPr/></pic:nvPicPr>)"
                            R"(<pic:blipFill><a:blip r:embed="rIdImage{4}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
                            R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{0}" cy="{1}"/></a:xfrm>)"
                            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
                            R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)",
                run.width_emu, run.height_emu, id, name, run.picture + 1));
        }

        std::string m_text;
    };

    std::string document_part(const Document& document, std::size_t& drawing_id)
    {
        XmlOut out;
        out.raw(xml_head);
        out.raw(fmt::format("<w:document{}><w:body>", word_namespaces));
        for (const Block& block : document.body)
            out.block(block, drawing_id);
        out.raw("<w:sectPr>");
        if (document.footer)
            out.raw(R"(<w:footerReference w:type="default" r:id="rIdFooter"/>)");
        out.raw(fmt::format(R"(<w:pgSz w:w="{}" w:h="{}"/>)", page_width_twips, page_height_twips));
        out.raw(fmt::format(R"(<w:pgMar w:top="{0}" w:right="{1}" w:bottom="{1}" w:left="{1}" w:header="{2}" w:footer="{3}" w:gutter="0"/>)",
            margin_top_twips, margin_side_twips, header_distance_twips, footer_distance_twips));
        out.raw(R"(<w:cols w:space="425"/></w:sectPr></w:body></w:document>)");
        return out.take();
    }

    std::string footer_part(const Block& footer, std::size_t& drawing_id)
    {
        XmlOut out;
        out.raw(xml_head);
        out.raw(fmt::format("<w:ftr{}>", word_namespaces));
        out.block(footer, drawing_id);
        out.raw("</w:ftr>");
        return out.take();
    }

    std::string styles_part(const Document& document)
    {
        XmlOut out;
        out.raw(xml_head);
        out.raw(R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults>)");
        out.raw("<w:rPrDefault><w:rPr>");
        if (!document.default_font.empty()) {
            const std::string font = xml_escaped(document.default_font);
            out.raw(fmt::format(R"(<w:rFonts w:ascii="{0}" w:hAnsi="{0}" w:eastAsia="{0}"/>)", font));
        }
        out.raw(R"(<w:sz w:val="21"/><w:szCs w:val="21"/></w:rPr></w:rPrDefault>)");
        out.raw(R"(<w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault>)");
        out.raw("</w:docDefaults></w:styles>");
        return out.take();
    }

    std::string settings_part()
    {
        return std::string(xml_head)
            + R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
              R"(<w:compat><w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)"
              R"(</w:settings>)";
    }

    std::string content_types_part(const Document& document)
    {
        std::string out(xml_head);
        out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
               R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
               R"(<Default Extension="xml" ContentType="application/xml"/>)"
               R"(<Default Extension="png" ContentType="image/png"/>)"
               R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
               R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
               R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)";
        if (document.footer)
            out += R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)";
        out += "</Types>";
        return out;
    }

    std::string relationship(std::string_view id, std::string_view type, std::string_view target)
    {
        return fmt::format(R"(<Relationship Id="{}" Type="{}{}" Target="{}"/>)", id, relationship_base, type, target);
    }

    std::string package_relationships_part()
    {
        return std::string(xml_head)
            + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            + relationship("rIdDocument", "officeDocument", "word/document.xml") + "</Relationships>";
    }

    std::string document_relationships_part(const Document& document)
    {
        std::string out(xml_head);
        out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
        out += relationship("rIdStyles", "styles", "styles.xml");
        out += relationship("rIdSettings", "settings", "settings.xml");
        if (document.footer)
            out += relationship("rIdFooter", "footer", "footer1.xml");
        for (std::size_t i = 1; i <= document.pictures.size(); ++i)
            out += relationship(fmt::format("rIdImage{}", i), "image", fmt::format("media/image{}.png", i));
        out += "</Relationships>";
        return out;
    }

    struct Part {
        std::string name;
        std::string_view bytes;
        bool compress = true;
    };

    struct ZipCloser {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    struct SourceFree {
        void operator()(zip_source_t* source) const { zip_source_free(source); }
    };

    std::string zip_text(zip_error_t* error)
    {
        std::string text = zip_error_strerror(error);
        zip_error_fini(error);
        return text;
    }

    // The parts zipped in memory, in order.
    std::expected<std::string, std::string> zip_parts(const std::vector<Part>& parts)
    {
        zip_error_t error;
        zip_error_init(&error);
        std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
        if (!buffer)
            return std::unexpected(zip_text(&error));
        // The archive's close frees its source; the buffer is read after it.
        zip_source_keep(buffer.get());
        std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
        if (!archive) {
            zip_source_free(buffer.get());
            return std::unexpected(zip_text(&error));
        }
        zip_error_fini(&error);
        for (const Part& part : parts) {
            zip_source_t* source = zip_source_buffer(archive.get(), part.bytes.data(), part.bytes.size(), 0);
            if (!source)
                return std::unexpected(std::string(zip_strerror(archive.get())));
            zip_int64_t index = zip_file_add(archive.get(), part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                return std::unexpected(std::string(zip_strerror(archive.get())));
            }
            // A PNG is compressed already.
            if (!part.compress)
                zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        if (zip_close(archive.get()) != 0)
            return std::unexpected(std::string(zip_strerror(archive.get())));
        (void)archive.release();

        zip_stat_t stat;
        if (zip_source_stat(buffer.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) != 0)
            return std::unexpected(std::string(zip_error_strerror(zip_source_error(buffer.get()))));
        std::string bytes(stat.size, '\0');
        zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
        zip_source_close(buffer.get());
        if (read < 0 || zip_uint64_t(read) != stat.size)
            return std::unexpected(std::string("could not read the packed document back"));
        return bytes;
    }

}

Run text(std::string content)
{
    Run run;
    run.lines.push_back(std::move(content));
    return run;
}

Run page_field() { return Run { .kind = RunKind::page_field }; }
Run page_count_field() { return Run { .kind = RunKind::page_count_field }; }

std::string xml_escaped(std::string_view text)
{
    const std::string valid = json::is_well_formed_utf8(text) ? std::string(text) : json::to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size();) {
        const json::Utf8Char c = json::decode_utf8(std::string_view(valid).substr(at));
        const std::string_view bytes = std::string_view(valid).substr(at, c.length);
        at += c.length;
        switch (c.code_point) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\r':
            // A reader folds a literal one into a line feed.
            out += "&#13;";
            break;
        default:
            if (xml_holds(c.code_point))
                out += bytes;
        }
    }
    return out;
}

std::expected<std::string, std::string> pack(const Document& document)
{
    std::size_t drawing_id = 0;
    const std::string content_types = content_types_part(document);
    const std::string package_relationships = package_relationships_part();
    const std::string body = document_part(document, drawing_id);
    const std::string footer = document.footer ? footer_part(*document.footer, drawing_id) : std::string();
    const std::string styles = styles_part(document);
    const std::string settings = settings_part();
    const std::string document_relationships = document_relationships_part(document);

    std::vector<Part> parts {
        { "[Content_Types].xml", content_types },
        { "_rels/.rels", package_relationships },
        { "word/document.xml", body },
        { "word/_rels/document.xml.rels", document_relationships },
        { "word/styles.xml", styles },
        { "word/settings.xml", settings },
    };
    if (document.footer)
        parts.push_back({ "word/footer1.xml", footer });
    for (std::size_t i = 0; i < document.pictures.size(); ++i) {
        const auto& png = document.pictures[i];
        parts.push_back({ fmt::format("word/media/image{}.png", i + 1),
            std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), false });
    }
    return zip_parts(parts);
}

}
