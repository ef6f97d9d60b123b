// Real readers open the exported DOCX: unzip tests the archive, xmllint
// every part, pandoc reads the texts and pictures back, and LibreOffice
// converts it to a PDF whose texts, pictures and their resolution poppler's
// tools read.

#include "docgen/docx_export.h"

#include "command_output.h"
#include "docgen/docx_support.h"
#include "needs.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace orvane::docgen {
namespace {

    const char* const step_texts[] = { "Step one", "Step two", "Step three", "Step four", "Step five",
        "Describe one", "Describe two", "Describe three", "Describe four", "Describe five" };

    int occurrences(const std::string& text, const std::string& needle)
    {
        int n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    // pdfimages' rows: the pictures of a PDF, each with its resolution.
    struct PdfImage {
        int width = 0;
        int height = 0;
        int x_ppi = 0;
    };
    std::vector<PdfImage> pdf_images(const fs::path& pdf)
    {
        std::vector<PdfImage> images;
        std::istringstream rows(testing::command_output("pdfimages -list '" + pdf.string() + "' 2>/dev/null"));
        std::string line;
        for (int skip = 0; skip < 2 && std::getline(rows, line); ++skip) { }
        while (std::getline(rows, line)) {
            std::istringstream fields(line);
            std::string page, number, type, colour, comp, bpc, enc, interp, object, id;
            PdfImage image;
            if (fields >> page >> number >> type >> image.width >> image.height >> colour >> comp >> bpc >> enc >> interp
                    >> object >> id >> image.x_ppi
                && type == "image")
                images.push_back(image);
        }
        return images;
    }

    int pdf_pages(const fs::path& pdf)
    {
        std::smatch found;
        const std::string info = testing::command_output("pdfinfo '" + pdf.string() + "' 2>/dev/null");
        return std::regex_search(info, found, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(found[1]) : -1;
    }

    TEST(DocxReaders, UnzipXmllintAndPandocReadTheExport)
    {
        for (const char* tool : { "unzip", "xmllint", "pandoc" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::ScratchFolder scratch;
        const fs::path file = scratch.path() / "five.docx";
        ASSERT_TRUE(save_docx(file, testing::five_step_request(), true));

        const std::string tested = testing::command_output("unzip -t '" + file.string() + "'");
        EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
        for (const auto& part : testing::DocxPackage(file).part_names()) {
            if (!part.ends_with(".xml") && !part.ends_with(".rels"))
                continue;
            // unzip reads brackets in a name as a pattern.
            const std::string pattern = std::regex_replace(part, std::regex(R"(([\[\]]))"), "\\$1");
            const std::string command = "unzip -p '" + file.string() + "' '" + pattern + "' | xmllint --noout - 2>&1";
            EXPECT_EQ(testing::command_output(command), "") << part;
        }
        const std::string text = testing::command_output("pandoc -t plain '" + file.string() + "'");
        EXPECT_NE(text.find("Five steps"), std::string::npos) << text;
        EXPECT_NE(text.find("December 14, 2026"), std::string::npos) << text;
        for (const char* step : step_texts)
            EXPECT_EQ(occurrences(text, step), 1) << step << "\n" << text;
        const std::string tree = testing::command_output("pandoc -t json '" + file.string() + "'");
        EXPECT_EQ(occurrences(tree, R"("t":"Image")"), 5);
    }

    TEST(DocxReaders, LibreOfficeConvertsEveryTemplate)
    {
        for (const char* tool : { "soffice", "pdftotext", "pdfimages", "pdfinfo" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::ScratchFolder scratch;
        std::string files;
        for (const char* layout : { "step", "twocol", "grid" }) {
            const fs::path file = scratch.path() / (std::string(layout) + ".docx");
            ASSERT_TRUE(save_docx(file, testing::five_step_request(layout), true));
            files += " '" + file.string() + "'";
        }
        // One start converts all three, with a profile of its own.
        const std::string profile = "file://" + (scratch.path() / "profile").string();
        const std::string log = testing::command_output("timeout 180 soffice -env:UserInstallation=" + profile
            + " --headless --convert-to pdf --outdir '" + (scratch.path() / "pdf").string() + "'" + files + " 2>&1");
        for (const char* layout : { "step", "twocol", "grid" }) {
            const fs::path pdf = scratch.path() / "pdf" / (std::string(layout) + ".pdf");
            ASSERT_TRUE(fs::exists(pdf)) << layout << "\n" << log;
            const std::string text = testing::command_output("pdftotext -layout '" + pdf.string() + "' -");
            for (const char* step : step_texts)
                EXPECT_NE(text.find(step), std::string::npos) << layout << ": " << step << "\n" << text;
            // Every page's footer numbers it out of the page count.
            const int pages = pdf_pages(pdf);
            EXPECT_GE(pages, 1) << layout;
            for (int page = 1; page <= pages; ++page) {
                const std::regex footer(std::to_string(page) + R"(\s*/\s*)" + std::to_string(pages) + R"(\s*\n)");
                EXPECT_TRUE(std::regex_search(text, footer)) << layout << ": page " << page << "\n" << text;
            }
            const auto images = pdf_images(pdf);
            EXPECT_EQ(images.size(), 5u) << layout;
            // A picture shown at its own size is 96 pixels to the inch, in
            // the step layout the 120 × 90 one; none is placed at 72.
            for (const auto& image : images)
                EXPECT_GE(image.x_ppi, 95) << layout << " " << image.width << "x" << image.height;
            if (std::string(layout) == "step") {
                auto small = std::ranges::find_if(images, [](const PdfImage& i) { return i.width == 120; });
                ASSERT_NE(small, images.end());
                EXPECT_EQ(small->x_ppi, 96);
            }
        }
    }

}
}
