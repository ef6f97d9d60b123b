// The DOCX export's package as the XML shows it: the title block, the three
// templates, the footer's cells and styles, picture sizes in EMU, escaping,
// tables within the margins, and files that are never left half-written.

#include "docgen/docx_export.h"

#include "docgen/docx_support.h"
#include "needs.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace orvane::docgen {
namespace {

    using testing::DocxPackage;
    using testing::docx_step;
    using testing::png_data_url;

    constexpr const char* body = "word/document.xml";
    constexpr const char* footer = "word/footer1.xml";


    struct Export {
        testing::ScratchFolder scratch;
        fs::path path = scratch.path() / "guide.docx";
        DocxPackage package { path };

        std::expected<void, std::string> save(const DocxRequest& request, bool english = true)
        {
            return save_docx(path, request, english);
        }
        // Saves and answers the package; a failed save fails the test.
        const DocxPackage& saved(const DocxRequest& request, bool english = true)
        {
            auto done = save(request, english);
            EXPECT_TRUE(done) << done.error();
            return package;
        }
    };

    DocxRequest one_step(std::string img = png_data_url(100, 50))
    {
        DocxRequest request;
        request.steps.push_back(docx_step("Open the menu", "Click it.", std::move(img)));
        return request;
    }

    class DocxExport : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(testing::tool_available("xmllint")); }
    };

    TEST_F(DocxExport, ARequestWithoutStepsTouchesNothing)
    {
        Export e;
        DocxRequest request;
        request.title = "T";
        request.page_numbers = true;
        request.date_str = "today";
        EXPECT_EQ(e.save(request).error(), "Add at least one image.");
        EXPECT_EQ(e.save(request, false).error(), "画像を追加してください。");
        EXPECT_FALSE(fs::exists(e.path));
        EXPECT_TRUE(fs::is_empty(e.scratch.path()));
    }

    TEST_F(DocxExport, TheAccentIsSixHexadecimalDigits)
    {
        const std::pair<const char*, const char*> cases[] = {
            { "#2563EB", "2563EB" }, { "##1a2b3c", "1a2b3c" }, { " #A1b2C3 ", "A1b2C3" }, { "0a7d3e", "0a7d3e" },
            { "#abc", "2563eb" }, { "red", "2563eb" }, { "", "2563eb" }, { "#1234567", "2563eb" }, { "#12345g", "2563eb" },
        };
        for (auto [accent, colour] : cases)
            EXPECT_EQ(docx_accent(accent), colour) << accent;
        Export e;
        auto request = one_step();
        request.accent = "##1a2b3c";
        EXPECT_EQ(e.saved(request).xpath(body, "string(//w_p[w_r/w_t='1. ']/w_r[1]/w_rPr/w_color/@w_val)"), "1a2b3c");
    }

    TEST_F(DocxExport, TheTitleBlock)
    {
        struct Case {
            const char* title;
            std::optional<std::string> date;
            bool english;
            const char* shown_title;
            const char* shown_date; // null: no date paragraph
        };
        const Case cases[] = {
            { "", std::nullopt, true, "How-to", nullptr },
            { "  \u3000 ", std::string(" "), false, "手順書", nullptr },
            { "  Set up mail  ", std::string("  Dec 14  "), true, "Set up mail", "  Dec 14  " },
        };
        for (const auto& c : cases) {
            Export e;
            auto request = one_step();
            request.title = c.title;
            request.date_str = c.date;
            const auto& p = e.saved(request, c.english);
            EXPECT_EQ(p.xpath(body, "string(/w_document/w_body/w_p[1]/w_r/w_t)"), c.shown_title);
            EXPECT_EQ(p.count(body, "/w_document/w_body/w_p[1]/w_r/w_rPr[w_b and w_bCs and w_sz/@w_val='40']"), 1);
            // Whether or not a date shows, an empty paragraph ends the block.
            const int empty_at = c.shown_date ? 3 : 2;
            if (c.shown_date) {
                EXPECT_EQ(p.xpath(body, "string(/w_document/w_body/w_p[2]/w_r/w_t)"), c.shown_date);
                EXPECT_EQ(p.xpath(body, "string(/w_document/w_body/w_p[2]/w_r/w_rPr/w_color/@w_val)"), "808080");
                EXPECT_EQ(p.xpath(body, "string(/w_document/w_body/w_p[2]/w_r/w_rPr/w_sz/@w_val)"), "18");
            }
            EXPECT_EQ(p.count(body, "/w_document/w_body/w_p[" + std::to_string(empty_at) + "][not(*)]"), 1) << c.title;
        }
    }

    TEST_F(DocxExport, TheFooterHoldsTheDateAndTheNumberWhereAsked)
    {
        struct Case {
            const char* name;
            bool numbers;
            const char* number_pos;
            const char* format;
            bool date;
            const char* date_text;
            const char* date_pos;
            // What the footer shows: "" for none, "table:<left>|<center>|<right>",
            // or "<align>:<texts and fields in order>".
            const char* shown;
        };
        const Case cases[] = {
            { "numbers only, defaults", true, "", "", false, "", "", "center:PAGE|ページ目" },
            { "a blank date is no date", false, "", "", true, "  ", "", "" },
            { "neither", false, "left", "plain", false, "Dec 14", "left", "" },
            { "apart, the date falls back left", true, "right", "plain", true, "Dec 14", "", "table:Dec 14||PAGE" },
            { "together on the right", true, "right", "plain", true, " Dec 14 ", "right", "right:Dec 14|\u3000|PAGE" },
            { "unknown places fall back apart", true, "middle", "dash", true, "Dec 14", "middle", "table:Dec 14|- |PAGE| -|" },
            { "date alone keeps its cell", false, "", "", true, "Dec 14", "center", "center:Dec 14" },
            { "fraction", true, "left", "frac", false, "", "", "left:PAGE| / |NUMPAGES" },
            { "a style's case counts", true, "left", "Frac", false, "", "", "left:PAGE|ページ目" },
        };
        for (const auto& c : cases) {
            Export e;
            auto request = one_step();
            request.page_numbers = c.numbers;
            request.page_num_pos = c.number_pos;
            request.page_num_fmt = c.format;
            request.footer_date = c.date;
            request.footer_date_str = c.date_text;
            request.footer_date_pos = c.date_pos;
            const auto& p = e.saved(request);
            const std::string shown = c.shown;
            if (shown.empty()) {
                EXPECT_EQ(p.part(footer), "") << c.name;
                EXPECT_EQ(p.count(body, "//w_footerReference"), 0) << c.name;
                continue;
            }
            EXPECT_EQ(p.count(body, "//w_sectPr/w_footerReference[@w_type='default']"), 1) << c.name;
            // Each piece: a run's text, or the field its instruction names.
            auto pieces = [&](const std::string& at) {
                std::string out;
                const int runs = p.count(footer, at + "/w_r[w_t or w_instrText]");
                for (int i = 1; i <= runs; ++i) {
                    const std::string run = at + "/w_r[w_t or w_instrText][" + std::to_string(i) + "]";
                    std::string instruction = p.xpath(footer, "normalize-space(" + run + "/w_instrText)");
                    if (!instruction.empty()) {
                        out += (out.empty() ? "" : "|") + instruction;
                        ++i; // the field's shown result follows
                        continue;
                    }
                    out += (out.empty() ? "" : "|") + p.xpath(footer, "string(" + run + "/w_t)");
                }
                return out;
            };
            if (shown.starts_with("table:")) {
                ASSERT_EQ(p.count(footer, "/w_ftr/w_tbl/w_tr/w_tc"), 3) << c.name;
                std::string cells;
                const char* aligns[] = { "left", "center", "right" };
                for (int i = 1; i <= 3; ++i) {
                    const std::string cell = "/w_ftr/w_tbl/w_tr/w_tc[" + std::to_string(i) + "]/w_p";
                    EXPECT_EQ(p.xpath(footer, "string(" + cell + "/w_pPr/w_jc/@w_val)"), aligns[i - 1]) << c.name;
                    cells += pieces(cell) + (i < 3 ? "|" : "");
                }
                EXPECT_EQ("table:" + cells, shown) << c.name;
                continue;
            }
            const auto colon = shown.find(':');
            EXPECT_EQ(p.xpath(footer, "string(/w_ftr/w_p/w_pPr/w_jc/@w_val)"), shown.substr(0, colon)) << c.name;
            EXPECT_EQ(pieces("/w_ftr/w_p"), shown.substr(colon + 1)) << c.name;
            EXPECT_EQ(p.count(footer, "//w_rPr"), 0) << "footer runs carry no formatting: " << c.name;
        }
    }

    TEST_F(DocxExport, TheTemplatesLayOutTheSteps)
    {
        auto three = [](std::string name) {
            DocxRequest request;
            request.template_name = std::move(name);
            for (const char* title : { "A", "B", "C" })
                request.steps.push_back(docx_step(title, "", png_data_url(40, 30)));
            return request;
        };
        for (const char* stacked : { "step", "", "Grid", "TwoCol" }) {
            Export e;
            const auto& p = e.saved(three(stacked));
            EXPECT_EQ(p.count(body, "//w_tbl"), 0) << stacked;
            EXPECT_EQ(p.count(body, "/w_document/w_body/w_p[w_r/w_drawing]"), 3) << stacked;
            // Each caption stays on the page of its picture.
            EXPECT_EQ(p.count(body, "/w_document/w_body/w_p[w_pPr/w_keepNext]/following-sibling::w_p[1][w_r/w_drawing]"), 3);
        }
        Export grid;
        const auto& g = grid.saved(three("grid"));
        ASSERT_EQ(g.count(body, "/w_document/w_body/w_tbl"), 2);
        EXPECT_EQ(g.xpath(body, "string((//w_tbl)[2]/w_tr/w_tc[1]/w_p[1]/w_r[1]/w_t)"), "3. ");
        EXPECT_EQ(g.count(body, "(//w_tbl)[2]/w_tr/w_tc[2]/w_p"), 1);
        EXPECT_EQ(g.count(body, "(//w_tbl)[2]/w_tr/w_tc[2]/w_p/*"), 0);
        EXPECT_EQ(g.xpath(body, "string((//w_tbl)[1]/w_tr/w_tc[2]/w_p[1]/w_r[2]/w_t)"), "B");
        EXPECT_EQ(g.count(body, "//w_tr[w_trPr/w_cantSplit]"), 2) << "a row is never split across pages";
        // Every table is followed by an empty paragraph.
        EXPECT_EQ(g.count(body, "//w_tbl/following-sibling::*[1][self::w_p][not(*)]"), 2);

        Export twocol;
        const auto& t = twocol.saved(three("twocol"));
        ASSERT_EQ(t.count(body, "/w_document/w_body/w_tbl"), 3);
        EXPECT_EQ(t.count(body, "//w_tbl/w_tr/w_tc[1]/w_p/w_r/w_drawing"), 3);
        EXPECT_EQ(t.xpath(body, "string((//w_tbl)[2]/w_tr/w_tc[2]/w_p[1]/w_r[2]/w_t)"), "B");
    }

    TEST_F(DocxExport, EveryTableStaysWithinThePageMargins)
    {
        for (const char* name : { "grid", "twocol" }) {
            Export e;
            auto request = testing::five_step_request(name);
            request.footer_date = true;
            request.footer_date_str = "Dec 14";
            request.footer_date_pos = "left";
            request.page_num_pos = "right";
            const auto& p = e.saved(request);
            for (const char* part : { body, footer }) {
                const int tables = p.count(part, "//w_tbl");
                ASSERT_GT(tables, 0) << name << " " << part;
                for (int i = 1; i <= tables; ++i) {
                    const std::string table = "(//w_tbl)[" + std::to_string(i) + "]";
                    EXPECT_LE(std::stoi(p.xpath(part, "string(" + table + "/w_tblPr/w_tblW/@w_w)")), docx::text_width_twips);
                    EXPECT_LE(std::stoi(p.xpath(part, "sum(" + table + "/w_tblGrid/w_gridCol/@w_w)")), docx::text_width_twips);
                    EXPECT_EQ(p.xpath(part, "string(" + table + "/w_tblPr/w_tblLayout/@w_type)"), "fixed");
                }
            }
            // And each picture within its cell's content.
            const int pictures = p.count(body, "//w_tc//wp_extent");
            ASSERT_EQ(pictures, 5) << name;
            for (int i = 1; i <= pictures; ++i) {
                const std::string at = "(//w_tc//wp_extent)[" + std::to_string(i) + "]";
                const auto cx = std::stoull(p.xpath(body, "string(" + at + "/@cx)"));
                const auto cell = std::stoull(p.xpath(body, "string(" + at + "/ancestor::w_tc/w_tcPr/w_tcW/@w_w)"));
                EXPECT_LE(cx, (cell - 2 * docx::cell_margin_twips) * docx::emu_per_twip) << name << " picture " << i;
            }
        }
    }

    TEST_F(DocxExport, PicturesArePlacedAtNinetySixPixelsAnInch)
    {
        struct Case {
            const char* layout;
            std::uint32_t width, height;
            std::uint64_t cx, cy;
        };
        const std::uint64_t grid_cell = (docx::text_width_twips / 2 - 2 * docx::cell_margin_twips) * docx::emu_per_twip;
        const Case cases[] = {
            { "step", 100, 50, 952'500, 476'250 },
            { "step", 1, 1, 9'525, 9'525 },
            { "grid", 1000, 500, grid_cell, grid_cell / 2 },
            { "step", 4000, 1, step_picture_emu, 1'350 }, // shrunk, its proportion kept
            { "step", 566, 300, 566 * 9'525, 300 * 9'525 }, // just inside the text area: its own size
        };
        for (const auto& c : cases) {
            Export e;
            auto request = one_step(png_data_url(c.width, c.height));
            request.template_name = c.layout;
            const auto& p = e.saved(request);
            EXPECT_EQ(p.xpath(body, "string(//wp_extent/@cx)"), std::to_string(c.cx)) << c.width << "x" << c.height;
            EXPECT_EQ(p.xpath(body, "string(//wp_extent/@cy)"), std::to_string(c.cy)) << c.width << "x" << c.height;
            EXPECT_EQ(p.xpath(body, "string(//a_ext/@cx)"), std::to_string(c.cx));
        }
    }

    TEST_F(DocxExport, EveryPictureIsEmbeddedAsAPngThatStates96Dpi)
    {
        Export e;
        auto request = one_step(testing::jpeg_data_url(64, 48));
        request.steps.push_back(docx_step("", "", png_data_url(10, 10)));
        const auto& p = e.saved(request);
        for (const char* name : { "word/media/image1.png", "word/media/image2.png" }) {
            const std::string png = p.part(name);
            ASSERT_GT(png.size(), 50u) << name;
            EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
            // The pHYs chunk right after the header: 3,780 pixels a metre.
            EXPECT_EQ(png.substr(37, 4), "pHYs") << name;
            EXPECT_EQ(png.substr(41, 9), std::string("\0\0\x0e\xc4\0\0\x0e\xc4\x01", 9)) << name;
        }
        EXPECT_EQ(p.count("word/_rels/document.xml.rels", "//*[@Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/image']"), 2);
    }

    TEST_F(DocxExport, TheStepCaptionAndDescription)
    {
        Export e;
        DocxRequest request;
        request.steps.push_back(docx_step("  Heading  ", "a\n\nb\rc\n", png_data_url(8, 8)));
        request.steps.push_back(docx_step("   ", "  \n ", png_data_url(8, 8)));
        const auto& p = e.saved(request);
        const std::string first = "/w_document/w_body/w_p[w_r/w_t='1. ']";
        EXPECT_EQ(p.xpath(body, "string(" + first + "/w_r[2]/w_t)"), "Heading");
        EXPECT_EQ(p.count(body, first + "/w_r[w_rPr[w_b and w_bCs and w_sz/@w_val='26']]"), 2);
        EXPECT_EQ(p.xpath(body, "string(" + first + "/w_r[1]/w_rPr/w_color/@w_val)"), "2563eb");
        EXPECT_EQ(p.count(body, first + "/w_r[2]/w_rPr/w_color"), 0);
        // "a", two breaks, "b", a carriage return and "c", in one run.
        const std::string description = first + "/following-sibling::w_p[2]/w_r";
        EXPECT_EQ(p.count(body, description), 1);
        EXPECT_EQ(p.xpath(body, "string(" + description + "/w_rPr/w_color/@w_val)"), "374151");
        EXPECT_EQ(p.xpath(body, "string(" + description + "/w_rPr/w_sz/@w_val)"), "21");
        EXPECT_EQ(p.count(body, description + "/w_br"), 2);
        EXPECT_EQ(p.xpath(body, "string(" + description + "/w_t[2])"), "b\rc");
        // A blank heading and description give the number alone and no paragraph.
        const std::string second = "/w_document/w_body/w_p[w_r/w_t='2. ']";
        EXPECT_EQ(p.count(body, second + "/w_r"), 1);
        EXPECT_EQ(p.count(body, second + "/following-sibling::w_p[2][not(*)]"), 1);
    }

    TEST_F(DocxExport, OutsideTextIsEscapedAndKeptWhole)
    {
        Export e;
        auto request = one_step();
        request.title = "<b>&amp; \"quoted\" 'single' \x01 \xff</b>";
        request.steps[0].desc = "  leading and trailing  ";
        request.steps[0].title = "]]> <!-- -->";
        const auto& p = e.saved(request);
        ASSERT_TRUE(testing::tool_available("xmllint"));
        for (const auto& name : p.part_names()) {
            if (!name.ends_with(".xml") && !name.ends_with(".rels"))
                continue;
            testing::ScratchFolder scratch;
            std::ofstream(scratch.path() / "part.xml", std::ios::binary) << p.part(name);
            EXPECT_EQ(std::system(("xmllint --noout " + (scratch.path() / "part.xml").string() + " 2>/dev/null").c_str()), 0) << name;
        }
        EXPECT_EQ(p.xpath(body, "string(/w_document/w_body/w_p[1]/w_r/w_t)"), "<b>&amp; \"quoted\" 'single'  \xEF\xBF\xBD</b>");
        EXPECT_EQ(p.xpath(body, "string(//w_p[w_r/w_t='1. ']/w_r[2]/w_t)"), "]]> <!-- -->");
        EXPECT_EQ(p.count(body, "//w_t[not(@xml_space='preserve')]"), 0) << "run texts keep their spaces";
    }

    TEST_F(DocxExport, AFailedExportLeavesNoPartialFileAndKeepsTheOldOne)
    {
        Export e;
        std::ofstream(e.path) << "the good file";
        ::chmod(e.path.c_str(), 0640);

        // A picture that is not base64 fails before anything is written.
        auto broken = one_step("data:image/png;base64,@@@@");
        auto refused = e.save(broken);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("Failed to decode the image: ")) << refused.error();
        auto unknown = e.save(one_step("data:image/png;base64,aGVsbG8="));
        EXPECT_TRUE(unknown.error().starts_with("Failed to read the image size: ")) << unknown.error();
        EXPECT_TRUE(e.save(one_step("not a data url")).error().starts_with("Failed to decode the image: "));
        EXPECT_TRUE(e.save(broken, false).error().starts_with("画像のデコードに失敗しました: "));

        // The disk fills while the package is written: the file-size limit
        // makes the write fail part-way.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 2048;
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto cut = e.save(testing::five_step_request());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
        ASSERT_FALSE(cut);
        EXPECT_TRUE(cut.error().starts_with("Failed to export the DOCX: File too large")) << cut.error();
        EXPECT_EQ(testing::file_text(e.path), "the good file");
        EXPECT_EQ(std::distance(fs::directory_iterator(e.scratch.path()), fs::directory_iterator()), 1)
            << "no temporary file stays";

        // A good export replaces it and keeps its permissions.
        ASSERT_TRUE(e.save(one_step()));
        EXPECT_EQ(testing::file_text(e.path).substr(0, 2), "PK");
        EXPECT_EQ(fs::status(e.path).permissions() & fs::perms::all, fs::perms(0640));

        auto nowhere = save_docx(e.scratch.path() / "missing" / "x.docx", one_step(), true);
        ASSERT_FALSE(nowhere);
        EXPECT_EQ(nowhere.error(), "Could not create the file: No such file or directory");
    }

    TEST_F(DocxExport, ThePageAndDocumentDefaults)
    {
        Export e;
        const auto& p = e.saved(one_step());
        EXPECT_EQ(p.xpath(body, "string(//w_pgSz/@w_w)"), "11906");
        EXPECT_EQ(p.xpath(body, "string(//w_pgSz/@w_h)"), "16838");
        for (auto [side, value] : { std::pair { "top", "1985" }, { "right", "1701" }, { "bottom", "1701" },
                 { "left", "1701" }, { "header", "851" }, { "footer", "992" }, { "gutter", "0" } })
            EXPECT_EQ(p.xpath(body, std::string("string(//w_pgMar/@w_") + side + ")"), value) << side;
        for (const char* script : { "ascii", "hAnsi", "eastAsia" })
            EXPECT_EQ(p.xpath("word/styles.xml", std::string("string(//w_rPrDefault//w_rFonts/@w_") + script + ")"),
                "Yu Gothic");
        EXPECT_EQ(p.count("word/styles.xml", "//w_style"), 0) << "no named styles";
    }

}
}
