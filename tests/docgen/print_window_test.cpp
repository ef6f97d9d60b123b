// The print window's logic over recorded windows and a standing clock: the
// first print makes the window, later ones load it again, the page's
// handlers, the end of a print, and the watcher that loads a stuck page.

#include "docgen/print_window.h"

#include "docgen/docx_support.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <deque>

namespace orvane::docgen {
namespace {

    // Windows that record every call; `visible` and `dialog` answer from
    // scripts, one answer a poll (the last repeats).
    struct FakeWindows final : PrintWindows {
        bool window = false;
        bool navigation_fails = false;
        std::vector<std::string> calls;
        PrintPageHooks hooks;
        std::function<std::optional<std::string>()> page;
        std::deque<bool> visible_answers { true };
        std::deque<bool> dialog_answers { false };
        std::vector<std::function<void()>> posted;
        std::function<void()> on_poll; // runs at each visibility question

        bool exists() override { return window; }
        std::expected<void, std::string> create(std::string_view url, std::string_view title, const PrintPageHooks& h) override
        {
            calls.push_back("create " + std::string(url.substr(0, url.find('?'))) + " " + std::string(title));
            hooks = h;
            window = true;
            return {};
        }
        std::expected<void, std::string> navigate(std::string_view url) override
        {
            calls.push_back("navigate " + std::string(url.substr(0, url.find('?'))));
            if (navigation_fails && url != "about:blank")
                return std::unexpected(std::string("the view is gone"));
            return {};
        }
        void show(std::string_view title) override { calls.push_back("show " + std::string(title)); }
        void hide() override { calls.push_back("hide"); }
        void destroy() override
        {
            calls.push_back("destroy");
            window = false;
        }
        std::expected<bool, std::string> visible() override
        {
            if (on_poll)
                on_poll();
            return next(visible_answers);
        }
        std::expected<bool, std::string> dialog_shown() override { return next(dialog_answers); }
        void evaluate(std::string_view script) override { calls.push_back("evaluate " + std::string(script)); }
        void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
        void serve(std::function<std::optional<std::string>()> p) override { page = std::move(p); }

        static bool next(std::deque<bool>& answers)
        {
            bool answer = answers.front();
            if (answers.size() > 1)
                answers.pop_front();
            return answer;
        }
        void run_posted()
        {
            auto tasks = std::move(posted);
            posted.clear();
            for (auto& task : tasks)
                task();
        }
    };

    struct Printer {
        testing::ScratchFolder scratch;
        testing::FakeClock clock;
        FakeWindows windows;
        std::vector<std::string> errors;
        std::vector<std::function<void()>> watchers;
        bool english = true;
        PrintWindow print { PrintEnv {
            .store = { .local_data = [this]() -> std::expected<fs::path, std::string> { return scratch.path(); },
                .english = [this] { return english; },
                .log = {} },
            .windows = &windows,
            .clock = &clock,
            .start_watcher = [this](std::function<void()> body) { watchers.push_back(std::move(body)); },
            .sleep = [this](std::chrono::milliseconds wait) {
                clock.sleep_for(wait);
                return true;
            },
            .stderr_line = [this](std::string_view line) { errors.emplace_back(line); } } };

        fs::path print_file() const { return scratch.path() / "documents" / "print-preview.html"; }
    };

    TEST(PrintWindow, TheFirstPrintMakesTheWindowAndTheNextLoadsItAgain)
    {
        Printer p;
        ASSERT_TRUE(p.print.open("<p>one</p>", "  Mail setup  "));
        EXPECT_EQ(p.windows.calls, (std::vector<std::string> { "create orvane-sealed://print/print-preview.html Mail setup" }));
        EXPECT_EQ(testing::file_text(p.print_file()), "<p>one</p>");
        EXPECT_EQ(p.windows.page().value(), "<p>one</p>");
        EXPECT_EQ(p.watchers.size(), 1u);

        p.windows.calls.clear();
        ASSERT_TRUE(p.print.open("<p>two</p>", ""));
        EXPECT_EQ(p.windows.calls,
            (std::vector<std::string> { "navigate orvane-sealed://print/print-preview.html", "show How-to" }));
        EXPECT_EQ(testing::file_text(p.print_file()), "<p>two</p>");
        EXPECT_EQ(p.windows.page().value(), "<p>two</p>");
        EXPECT_EQ(p.print.generation(), 2u);

        // The first print's watcher ends at its first poll: a newer one began.
        p.watchers[0]();
        EXPECT_EQ(p.clock.sleeps().size(), 1u);
    }

    TEST(PrintWindow, AWindowThatCannotLoadIsMadeAgain)
    {
        Printer p;
        ASSERT_TRUE(p.print.open("<p>one</p>", "A"));
        p.windows.navigation_fails = true;
        p.windows.calls.clear();
        ASSERT_TRUE(p.print.open("<p>two</p>", "B"));
        EXPECT_EQ(p.windows.calls,
            (std::vector<std::string> {
                "navigate orvane-sealed://print/print-preview.html", "destroy", "create orvane-sealed://print/print-preview.html B" }));
        EXPECT_EQ(p.errors, (std::vector<std::string> { "[docgen] print window navigate failed; falling back to destroy+rebuild" }));
    }

    TEST(PrintWindow, TitlesAndFailuresSpeakTheInterfacesLanguage)
    {
        const std::tuple<const char*, bool, const char*> titles[] = {
            { "", true, "How-to" }, { " \u3000 ", false, "手順書" }, { " Guide ", false, "Guide" } };
        for (auto [title, english, shown] : titles)
            EXPECT_EQ(PrintWindow::window_title(title, english), shown) << title;

        Printer p;
        p.english = false;
        fs::create_directories(p.scratch.path() / "documents" / "print-preview.html.tmp");
        auto refused = p.print.open("<p/>", "T");
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("印刷用ファイルを書き出せませんでした: ")) << refused.error();
        EXPECT_TRUE(p.windows.calls.empty()) << "no window is touched";
    }

    TEST(PrintWindow, ThePageGoesOnlyToItselfAndPrintsOnceLoaded)
    {
        Printer p;
        ASSERT_TRUE(p.print.open("<p/>", "T"));
        auto& hooks = p.windows.hooks;
        const std::pair<std::string, bool> navigations[] = {
            { "orvane-sealed://print/print-preview.html?v=5", true },
            { "about:blank", true },
            { "orvane://localhost/index.html", false },
            { "orvane-file://localhost/home/u/Pictures/a.png", false },
            { "https://example.com/", false },
            { "orvane-sealed://printer/x", false },
        };
        for (const auto& [url, allowed] : navigations)
            EXPECT_EQ(hooks.allow_navigation(url), allowed) << url;
        EXPECT_TRUE(p.windows.posted.empty());

        p.windows.calls.clear();
        hooks.on_load(false, "orvane-sealed://print/print-preview.html?v=5");
        hooks.on_load(true, "about:blank");
        EXPECT_TRUE(p.windows.calls.empty());
        hooks.on_load(true, "orvane-sealed://print/print-preview.html?v=5");
        EXPECT_EQ(p.windows.calls, (std::vector<std::string> { "evaluate setTimeout(() => window.print(), 300);" }));
        EXPECT_NE(hooks.init_script.find("\"https://print-done.invalid/\""), std::string::npos);
        EXPECT_NE(hooks.init_script.find("ov-printing"), std::string::npos);
    }

    TEST(PrintWindow, TheEndOfAPrintAndTheCloseButtonHideAndBlankTheWindow)
    {
        Printer p;
        ASSERT_TRUE(p.print.open("<p/>", "T"));
        for (std::string marker : { std::string(print_done_marker), std::string(print_done_marker) + "#more" }) {
            p.windows.calls.clear();
            EXPECT_FALSE(p.windows.hooks.allow_navigation(marker));
            EXPECT_TRUE(p.windows.calls.empty()) << "the handler only posts";
            p.windows.run_posted();
            EXPECT_EQ(p.windows.calls, (std::vector<std::string> { "hide", "navigate about:blank" }));
        }
        p.windows.calls.clear();
        p.windows.hooks.on_print_cancelled();
        p.windows.run_posted();
        EXPECT_EQ(p.windows.calls, (std::vector<std::string> { "hide", "navigate about:blank" })) << "a cancelled dialog";
        p.windows.calls.clear();
        p.windows.hooks.on_close_request();
        p.windows.run_posted();
        EXPECT_EQ(p.windows.calls, (std::vector<std::string> { "hide", "navigate about:blank" }));
        EXPECT_TRUE(p.windows.window) << "kept for the next print";
    }

    TEST(PrintWindow, TheWatcherEndsWhenThePrintEnds)
    {
        struct Case {
            const char* name;
            std::deque<bool> visible;
            std::deque<bool> dialog;
            int polls; // until it ended
        };
        const Case cases[] = {
            { "seen, then hidden", { true, true, false }, { true, false }, 3 },
            { "hidden before it was ever seen: goes on until seen and hidden", { false, false, true, false }, { false }, 4 },
        };
        for (const auto& c : cases) {
            Printer p;
            p.windows.visible_answers = c.visible;
            p.windows.dialog_answers = c.dialog;
            ASSERT_TRUE(p.print.open("<p/>", "T"));
            p.watchers[0]();
            EXPECT_EQ(int(p.clock.sleeps().size()), c.polls) << c.name;
            EXPECT_TRUE(p.errors.empty()) << c.name;
        }
        Printer gone;
        ASSERT_TRUE(gone.print.open("<p/>", "T"));
        gone.windows.on_poll = [&] { gone.windows.window = false; };
        gone.windows.window = false;
        gone.watchers[0]();
        EXPECT_EQ(gone.clock.sleeps().size(), 1u) << "the window went";
    }

    TEST(PrintWindow, APagePrintedButStillShownIsLoadedAgainOnce)
    {
        Printer p;
        // The dialog is up for a minute, then the page stays shown.
        p.windows.dialog_answers = std::deque<bool>(86, true);
        p.windows.dialog_answers.push_back(false);
        ASSERT_TRUE(p.print.open("<p/>", "Stuck"));
        p.windows.calls.clear();
        p.watchers[0]();
        EXPECT_EQ(p.errors, (std::vector<std::string> {
                                "[docgen] print preview did not close after the save dialog; renavigating the print window" }));
        EXPECT_EQ(p.windows.calls,
            (std::vector<std::string> { "navigate orvane-sealed://print/print-preview.html", "show Stuck" }));
        EXPECT_EQ(p.print.generation(), 2u);
        EXPECT_EQ(p.watchers.size(), 2u) << "the new print has its own watcher";
        // 86 polls with the dialog, then more than 24 whole seconds without it.
        const auto sleeps = p.clock.sleeps();
        EXPECT_EQ(sleeps.size(), 86u + 1 + 36);
    }

}
}
