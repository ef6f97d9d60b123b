// The built pages in WebKitGTK, served by the shell under its own policy:
// nothing a page loads is refused, and the main page shows a cached theme on
// its first frame.

#include "shell/built_pages.h"
#include "paths.h"
#include "shell/page_session.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

// The page build with the probe as the first script of every page.
FixturePages probed_pages()
{
    return built_pages({ { "/probe.js", std::filesystem::path(orvane::testing::fixtures_dir()) / "pages/probe.js" } });
}

struct Seen {
    json violations;
    json first_frame;
};

Seen load(PageSession& session, std::string const& label, std::string const& url)
{
    auto created
        = session.shell().create_window({ .label = label, .url = url, .title = label, .size = { 640, 480 } });
    EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
    auto report = session.wait_for_report(label, "probe");
    // The main page, the only one that asks for the back end's theme,
    // applies the answer once it comes and caches it: let that write land
    // before the next case caches its own. The other pages never ask.
    if (url == "index.html")
        session.wait_for([&] {
            for (auto const& request : session.requests())
                if (request.window_label == label && request.command == "app_theme")
                    return true;
            return false;
        }, std::chrono::seconds(5));
    session.settle(std::chrono::milliseconds(500));
    (void)session.shell().destroy_window(label);
    if (!report)
        return { json::array({ "no report" }), nullptr };
    return { report->data["violations"], report->data["firstFrame"] };
}

void cache_theme(PageSession& session, std::string const& theme)
{
    auto const stored = session.reports_of("agent", "stored").size();
    session.act("agent", { { "op", "store" }, { "key", "ui.theme" }, { "value", theme } });
    ASSERT_TRUE(session.wait_for([&] { return session.reports_of("agent", "stored").size() > stored; }));
}

}

TEST(BuiltPages, EveryPageLoadsWithNothingRefusedByThePolicy)
{
    PageSession session(probed_pages());
    session.handle("log_frontend_error", [](auto const&, auto responder) { responder.resolve("null"); });
    session.handle("video_hud_ready", [](auto const&, auto responder) { responder.resolve("null"); });
    int n = 0;
    for (std::string page : { "index.html", "overlay.html", "countdown.html", "flash.html", "shot-toast.html",
             "scrollstatus.html", "dock.html", "edge-handle.html", "pin.html?id=3", "clip-popup.html",
             "video-hud.html", "video-editor.html" }) {
        Seen seen = load(session, "page" + std::to_string(++n), page);
        EXPECT_EQ(seen.violations, json::array()) << page;
    }
    // The session answers no command, and the bridge reports each such refusal to the
    // page-error log; anything else logged there is a page that failed.
    for (auto const& request : session.requests()) {
        if (request.command != "log_frontend_error")
            continue;
        auto const report = json::parse(request.args_json, nullptr, false);
        EXPECT_EQ(report.is_object() ? report.value("kind", "") : "", "command-refused") << request.args_json;
    }
}

TEST(BuiltPages, TheMainPagePaintsItsCachedThemeOnTheFirstFrame)
{
    PageSession session(probed_pages());
    // What the settings name as the theme; each case caches the same one.
    std::string settings_theme = "auto";
    session.handle("app_theme", [&](auto const&, auto responder) { responder.resolve(json(settings_theme).dump()); });
    session.open("agent");

    Seen uncached = load(session, "uncached", "index.html");
    EXPECT_EQ(uncached.first_frame, (json { { "theme", nullptr }, { "bg", "#f5f6f8" } }));

    settings_theme = "galaxy";
    cache_theme(session, "galaxy");
    Seen galaxy = load(session, "galaxy", "index.html");
    EXPECT_EQ(galaxy.first_frame, (json { { "theme", "galaxy" }, { "bg", "#0a0a18" } }));
    EXPECT_EQ(galaxy.violations, json::array());

    settings_theme = "auto";
    cache_theme(session, "auto");
    Seen light = load(session, "auto-light", "index.html");
    EXPECT_EQ(light.first_frame, (json { { "theme", "light" }, { "bg", "#f5f6f8" } }));

    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    Seen dark = load(session, "auto-dark", "index.html");
    EXPECT_EQ(dark.first_frame, (json { { "theme", "dark" }, { "bg", "#0f1115" } }));
}
