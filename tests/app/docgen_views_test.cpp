// The How-to view in the real program, on an X server of the case's own,
// driven with clicks and keys as a person would: five captures of the save
// folder are picked as steps, given titles and descriptions, the how-to is
// saved as a project, exported as DOCX through the save dialog and printed
// to a PDF. pandoc and LibreOffice read the DOCX back and poppler the PDF:
// the same step texts and pictures, and LibreOffice's conversion has as many
// pages as the print. The view is photographed into build/test-output/.

#include "app/views_support.h"
#include "platform/image_codec.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // Where the page puts its parts at the window's first size (980 × 680).
    constexpr int k_doc_nav_x = 90, k_doc_nav_y = k_title_bar_height + 277;
    constexpr int k_add_images_x = 266, k_add_images_y = 276;
    constexpr int k_doc_title_x = 376, k_doc_title_y = 56;
    constexpr int k_save_x = 358, k_save_y = 276;
    constexpr int k_save_docx_x = 390, k_save_docx_y = 320;
    constexpr int k_print_x = 495, k_print_y = 320;
    constexpr int k_first_step_title_x = 421, k_first_step_title_y = 403;
    constexpr int k_picker_close_x = 904, k_picker_close_y = 68;
    // The picker's tiles, three to a row, newest capture first.
    constexpr std::pair<int, int> k_tiles[] = { { 188, 221 }, { 490, 221 }, { 791, 221 }, { 188, 449 }, { 490, 449 } };

    const char* const k_titles[] = { "Open the settings", "Choose Accounts", "Add an account", "Type the address",
        "Confirm the account" };
    const char* const k_descriptions[] = { "Click the gear icon", "Pick the Accounts tab", "Press the plus button",
        "Enter the mail address", "Press Done to finish" };

    std::string click_at(const std::string& window, int x, int y) { return move_to(window, x, y) + " click 1"; }

    // Five captures of the same size, numbered in their pictures, each a
    // second newer than the one before (the library lists the newest first).
    void write_captures(const fs::path& folder)
    {
        fs::create_directories(folder);
        auto const codec = platform::make_linux_image_codec();
        for (int i = 1; i <= 5; ++i) {
            pixels::RgbaImage image;
            image.width = 960;
            image.height = 600;
            image.pixels.resize(std::size_t(image.width) * image.height * 4);
            for (std::uint32_t y = 0; y < image.height; ++y)
                for (std::uint32_t x = 0; x < image.width; ++x) {
                    auto* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
                    bool const bar = x / 96 == std::uint32_t(i); // the capture's number as a bar
                    p[0] = bar ? 250 : std::uint8_t(40 + 30 * i);
                    p[1] = bar ? 250 : std::uint8_t(y * 200 / image.height);
                    p[2] = 180;
                    p[3] = 255;
                }
            auto const file = folder / ("capture " + std::to_string(i) + ".png");
            std::ofstream(file, std::ios::binary) << *codec->encode_png(image);
            timespec const when[2] = { { 1'700'000'000 + i, 0 }, { 1'700'000'000 + i, 0 } };
            ::utimensat(AT_FDCWD, file.c_str(), when, 0);
        }
    }

    int occurrences(const std::string& text, const std::string& needle)
    {
        int n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    int pdf_pages(const fs::path& pdf)
    {
        std::smatch found;
        const std::string info = command_output("pdfinfo '" + pdf.string() + "' 2>/dev/null");
        return std::regex_search(info, found, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(found[1]) : -1;
    }

    int pdf_image_count(const fs::path& pdf)
    {
        std::istringstream rows(command_output("pdfimages -list '" + pdf.string() + "' 2>/dev/null"));
        std::string line;
        int count = 0;
        while (std::getline(rows, line)) {
            std::istringstream fields(line);
            std::string page, number, type;
            if (fields >> page >> number >> type && type == "image")
                ++count;
        }
        return count;
    }

    // A PDF's text, its "fi" ligatures written out.
    std::string pdf_text(const fs::path& pdf)
    {
        return std::regex_replace(command_output("pdftotext '" + pdf.string() + "' - 2>/dev/null"), std::regex("\xEF\xAC\x81"), "fi");
    }

    TEST(DocgenViews, AHowToMadeFromFiveCapturesIsSavedExportedAndPrinted)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "pandoc", "soffice", "pdfinfo", "pdftotext", "pdfimages" }));
        Home home;
        auto const save_dir = home.path() / "home" / "Pictures" / "Orvane";
        write_captures(save_dir);
        auto const docx = home.path() / "home" / "Set up mail.docx";
        auto const printed = home.path() / "printed.pdf";
        write_view_settings(home, save_dir, "en", "light");
        ScreenWatch screen;
        Shots shots { screen, {} };

        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_PRINT_TO_PDF=" + printed.string() });
        std::string const window = main_window_of(app);
        ASSERT_FALSE(window.empty()) << app.error_output();
        ASSERT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log()) << app.error_output();

        screen.settle();
        ASSERT_TRUE(screen.press(click_at(window, k_doc_nav_x, k_doc_nav_y))) << "the How-to view never showed";
        shots.take("doc-empty-en-light");

        // The five captures, oldest first, from the picker.
        ASSERT_TRUE(screen.press(click_at(window, k_add_images_x, k_add_images_y))) << "the picker never opened";
        for (int tile = 4; tile >= 0; --tile)
            ASSERT_TRUE(screen.press(click_at(window, k_tiles[tile].first, k_tiles[tile].second))) << "tile " << tile;
        shots.take("doc-picker-en-light");
        ASSERT_TRUE(screen.press(click_at(window, k_picker_close_x, k_picker_close_y)));
        // The picker is gone and the steps are listed before a click lands on them.
        screen.settle();

        // Each step's title and description, from the keyboard: past a
        // step's description come its buttons (the first step's Move up is
        // disabled), then the next step's title.
        screen.press(click_at(window, k_first_step_title_x, k_first_step_title_y));
        for (int step = 0; step < 5; ++step) {
            xdotool(std::string("type --delay 15 '") + k_titles[step] + "'");
            xdotool("key Tab");
            xdotool(std::string("type --delay 15 '") + k_descriptions[step] + "'");
            if (step < 4)
                xdotool(step == 0 ? "key Tab Tab Tab" : "key Tab Tab Tab Tab");
        }
        // Every key has reached the page before a click moves the focus:
        // the autosaved draft holds the last description.
        EXPECT_TRUE(wait_until(
            [&] { return file_text(home.local_data() / "docgen-draft.json").find(k_descriptions[4]) != std::string::npos; }, 15s))
            << file_text(home.local_data() / "docgen-draft.json").substr(0, 2000);
        screen.press(click_at(window, k_doc_title_x, k_doc_title_y) + " key ctrl+a");
        screen.press("type --delay 15 'Set up mail'");
        shots.take("doc-steps-en-light");

        // Saved as a project: the documents folder holds it.
        screen.press(click_at(window, k_save_x, k_save_y));
        auto const documents = home.local_data() / "documents";
        nlohmann::json meta;
        EXPECT_TRUE(wait_until(
            [&] {
                std::error_code error;
                for (auto const& entry : fs::directory_iterator(documents, error))
                    if (entry.path().string().ends_with(".meta.json"))
                        meta = nlohmann::json::parse(file_text(entry.path()), nullptr, false);
                return meta.is_object();
            },
            15s))
            << file_text(home.geometry_log());
        EXPECT_EQ(meta.value("title", ""), "Set up mail");
        EXPECT_EQ(meta.value("stepCount", 0), 5);

        // DOCX, through the save dialog.
        ScreenWatch desktop({ 0, 0, 1920, 1080 });
        desktop.mark();
        // The buttons wait while the save's answer is on its way; a click
        // on them then is lost, and a person clicks again.
        std::string dialog;
        for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
            xdotool(click_at(window, k_save_docx_x, k_save_docx_y));
            wait_until(
                [&] {
                    dialog = command_output("xdotool search --onlyvisible --pid " + std::to_string(app.pid())
                        + " --name . | while read w; do [ \"$(xdotool getwindowname $w)\" != Orvane ] && echo $w; done"
                          " | tail -n 1 | tr -d '\\n'");
                    return !dialog.empty();
                },
                5s);
        }
        ASSERT_FALSE(dialog.empty()) << "no save dialog opened";
        desktop.change();
        xdotool("windowfocus --sync " + dialog);
        desktop.press("key ctrl+a");
        desktop.press("type --delay 15 '" + docx.string() + "'");
        xdotool("key Return");
        ASSERT_TRUE(wait_until([&] { return fs::exists(docx) && fs::file_size(docx) > 1000; }, 30s)) << app.error_output();

        // The print, to the PDF the switch names.
        screen.settle();
        xdotool(click_at(window, k_print_x, k_print_y));
        ASSERT_TRUE(wait_until([&] { return pdf_pages(printed) > 0; }, 60s)) << app.error_output();
        screen.settle();
        shots.take("doc-printed-en-light");

        // What the readers find.
        const std::string text = command_output("pandoc -t plain '" + docx.string() + "'");
        const std::string tree = command_output("pandoc -t json '" + docx.string() + "'");
        const std::string print_text = pdf_text(printed);
        EXPECT_NE(text.find("Set up mail"), std::string::npos) << text;
        for (int step = 0; step < 5; ++step) {
            for (const char* expected : { k_titles[step], k_descriptions[step] }) {
                EXPECT_EQ(occurrences(text, expected), 1) << expected << "\n" << text;
                EXPECT_EQ(occurrences(print_text, expected), 1) << expected << "\n" << print_text;
            }
        }
        EXPECT_EQ(occurrences(tree, R"("t":"Image")"), 5);
        EXPECT_EQ(pdf_image_count(printed), 5);

        testing::ScratchFolder converted;
        command_output("timeout 180 soffice -env:UserInstallation=file://" + (converted.path() / "profile").string()
            + " --headless --convert-to pdf --outdir '" + converted.path().string() + "' '" + docx.string() + "' 2>&1");
        auto const office = converted.path() / "Set up mail.pdf";
        ASSERT_TRUE(fs::exists(office));
        const std::string office_text = pdf_text(office);
        for (int step = 0; step < 5; ++step)
            EXPECT_NE(office_text.find(k_titles[step]), std::string::npos) << k_titles[step] << "\n" << office_text;
        EXPECT_EQ(pdf_image_count(office), 5);
        EXPECT_EQ(pdf_pages(office), pdf_pages(printed)) << "LibreOffice's pages and the print's";
        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

}
}
