// The print window in WebKitGTK on the test's X server: the page prints by
// itself through GTK's print-to-file backend, the PDF reads back with
// poppler's tools, the window hides and stays for the next print, and its
// close button hides it.

#include "command_output.h"
#include "commands/owner_19.generated.h"
#include "docgen/docx_support.h"
#include "docgen/module.h"
#include "needs.h"
#include "settings/settings_support.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <future>
#include <regex>
#include <thread>

namespace orvane::testing {
namespace {

    namespace fs = std::filesystem;
    constexpr std::string_view label = "docgen-print";

    // A how-to page in the document HTML's shape: five sections, each with a
    // heading, a picture and a description.
    std::string five_step_page()
    {
        std::string html = "<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>Five steps</title>"
                           "<style>body{font-family:sans-serif} img{max-width:100%} .step{break-inside:avoid}"
                           "@page{margin:0}</style></head><body><h1>Five steps</h1>";
        const char* words[] = { "one", "two", "three", "four", "five" };
        for (int i = 0; i < 5; ++i)
            html += std::string("<section class=\"step\"><h2>Step ") + words[i] + "</h2><img alt=\"\" src=\""
                + png_data_url(400 + 60 * i, 240) + "\"><p>Describe " + words[i] + "</p></section>";
        return html + "</body></html>";
    }

    class PrintWindowX11 : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(gtk_available());
            for (const char* tool : { "pdftotext", "pdfimages" })
                ASSERT_TRUE(tool_available(tool));
            auto made = shell::Shell::create(shell::ShellOptions { .data_directory = {}, .assets = {} });
            ASSERT_TRUE(made) << made.error();
            m_shell = std::move(*made);
            settings::AppSettings record;
            record.language = "en";
            m_states.manage(std::make_shared<settings::SettingsState>(m_home.folders(), record));
            commands::ModuleFill fill(m_bodies, { .effects = nullptr, .states = &m_states });
            fill.begin("docgen", docgen::module_owner);
            docgen::fill_module(fill,
                { .folders = m_home.folders(),
                    .states = m_states,
                    .opener = nullptr,
                    .shell = m_shell.get(),
                    .clock = nullptr,
                    .print_to_pdf = [this]() -> std::optional<std::string> { return pdf().string(); } });
            ASSERT_TRUE(fill.result()) << fill.result().error();
        }
        fs::path pdf() const { return m_home.home() / ("print-" + std::to_string(m_prints) + ".pdf"); }

        // Runs the main loop until `done` holds (at most 60 s).
        bool wait_for(const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const auto tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
            while (!done() && std::chrono::steady_clock::now() < deadline)
                g_main_context_iteration(nullptr, TRUE);
            g_source_remove(tick);
            return done();
        }

        // The command, as the page sends it, from a worker while the loop runs.
        commands::Result<void> open_print_window(std::string html, std::string title)
        {
            ++m_prints;
            auto answer = std::async(std::launch::async, [&] {
                return m_bodies.open_print_window(
                    commands::OpenPrintWindowArgs { .app = { &m_states }, .html = html, .title = title });
            });
            EXPECT_TRUE(wait_for([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            return answer.get();
        }

        bool visible() { return m_shell->is_window_visible(label).value_or(false); }

        // The PDF printed, whole, and the window hidden after it.
        bool printed()
        {
            return wait_for([&] {
                return !visible() && fs::exists(pdf()) && command_output("pdfinfo '" + pdf().string() + "' 2>/dev/null").find("Pages:") != std::string::npos;
            });
        }

        settings::testing::ScratchHome m_home;
        std::unique_ptr<shell::Shell> m_shell;
        commands::StateRegistry m_states;
        commands::Bodies m_bodies;
        int m_prints = 0;
    };

    TEST_F(PrintWindowX11, APagePrintsToPdfHidesAndIsKeptForTheNextPrint)
    {
        ASSERT_TRUE(open_print_window(five_step_page(), "  Five steps  "));
        ASSERT_TRUE(m_shell->has_window(label));
        ASSERT_TRUE(printed()) << "no PDF at " << pdf();
        // The PDF's "fi" is one ligature glyph.
        const std::string text
            = std::regex_replace(command_output("pdftotext '" + pdf().string() + "' -"), std::regex("\xEF\xAC\x81"), "fi");
        for (const char* word : { "one", "two", "three", "four", "five" }) {
            EXPECT_NE(text.find(std::string("Step ") + word), std::string::npos) << word << "\n" << text;
            EXPECT_NE(text.find(std::string("Describe ") + word), std::string::npos) << word << "\n" << text;
        }
        const std::string images = command_output("pdfimages -list '" + pdf().string() + "'");
        EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 5) << images;
        const auto window = m_shell->native_window(label);
        ASSERT_TRUE(window);

        // The second print loads the same window again.
        ASSERT_TRUE(open_print_window("<!doctype html><p>Second print</p>", ""));
        ASSERT_TRUE(printed());
        EXPECT_EQ(m_shell->native_window(label).value_or(0), *window);
        EXPECT_NE(command_output("pdftotext '" + pdf().string() + "' -").find("Second print"), std::string::npos);
        EXPECT_EQ(file_text(m_home.data_folder() / "documents" / "print-preview.html"), "<!doctype html><p>Second print</p>");
    }

    TEST_F(PrintWindowX11, TheCloseButtonHidesTheWindow)
    {
        // A page that never prints (a print dialog the user has not answered
        // yet stands in for one): the window is shown and closed by hand.
        ASSERT_TRUE(open_print_window("<!doctype html><p>Shown</p>", "T"));
        ASSERT_TRUE(wait_for([&] { return visible(); }));
        ASSERT_TRUE(printed());
        ASSERT_TRUE(open_print_window("<!doctype html><p>Again</p>", "T"));
        ASSERT_TRUE(wait_for([&] { return visible(); }));
        ASSERT_TRUE(m_shell->close_window(label));
        ASSERT_TRUE(wait_for([&] { return !visible(); }));
        EXPECT_TRUE(m_shell->has_window(label));
    }

}
}
