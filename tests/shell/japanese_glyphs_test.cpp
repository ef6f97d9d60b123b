// Japanese text in WebKitGTK: drawn in the built pages' own font stacks,
// three Japanese characters give three different glyphs, none of them the
// empty box a missing glyph is drawn as (the drawing of an unassigned code
// point). The drawing is tests/fixtures/pages/glyphs.js, which the browser
// test in web/e2e runs in Chromium.

#include "shell/built_pages.h"
#include "paths.h"
#include "shell/page_session.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

void expect_japanese_glyphs(json const& seen, std::string const& page)
{
    auto const where = page + ", in the font stack " + seen.value("family", "?");
    std::set<std::string> boxes;
    // A missing glyph drawn as nothing would make every comparison below pass.
    for (auto const& box : seen["missing"]) {
        EXPECT_GT(box["ink"].get<int>(), 0) << "a missing glyph drew no box on " << where;
        boxes.insert(box["hash"].get<std::string>());
    }
    std::set<std::string> glyphs;
    for (auto const& glyph : seen["japanese"]) {
        auto const text = glyph["text"].get<std::string>();
        EXPECT_GT(glyph["ink"].get<int>(), 0) << text << " drew nothing on " << where;
        EXPECT_FALSE(boxes.contains(glyph["hash"].get<std::string>()))
            << text << " is drawn as the missing-glyph box on " << where;
        glyphs.insert(glyph["hash"].get<std::string>());
    }
    // One fallback glyph for every character would pass the check above too.
    EXPECT_EQ(glyphs.size(), seen["japanese"].size()) << "Japanese characters look alike on " << where;
}

}

TEST(JapaneseGlyphs, ThePagesDrawThemInTheirFontStacks)
{
    std::filesystem::path const fixtures = orvane::testing::fixtures_dir() + "/pages";
    PageSession session(built_pages({ { "/glyphs.js", fixtures / "glyphs.js" },
        { "/glyph-report.js", fixtures / "glyph_report.js" } }));
    session.handle("log_frontend_error", [](auto const&, auto responder) { responder.resolve("null"); });

    // The page, and the element whose font stack its Japanese text is drawn in.
    struct Case {
        std::string label;
        std::string url;
    };
    for (auto const& [label, url] : std::initializer_list<Case> {
             { "main", "index.html?glyphsIn=.app-sidebar%20.nav-label" },
             { "clip-popup", "clip-popup.html" },
             { "dock", "dock.html" },
             { "overlay", "overlay.html?glyphsIn=.ov-overlay" },
         }) {
        auto created
            = session.shell().create_window({ .label = label, .url = url, .title = label, .size = { 640, 480 } });
        ASSERT_TRUE(created.has_value()) << created.error();
        auto const report = session.wait_for_report(label, "glyphs");
        (void)session.shell().destroy_window(label);
        ASSERT_TRUE(report) << url << " never reported its glyphs";
        expect_japanese_glyphs(report->data, url);
    }
}
