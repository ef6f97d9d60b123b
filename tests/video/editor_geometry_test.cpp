#include "video/editor_geometry.h"

#include <gtest/gtest.h>

namespace orvane::video {
namespace {

    TEST(EditorFit, PreviewTakesTheRoomTheWorkAreaLeavesAtTheVideosAspect)
    {
        struct Case {
            const char* name;
            double work_w, work_h, scale, video_w, video_h;
            Chrome chrome;
            FitSize size;
        };
        const Case cases[] = {
            { "1080p on a 1920 × 1040 work area: height-bound", 1920, 1040, 1, 1920, 1080, { 40, 481 }, { 963, 1000 } },
            { "a small video never grows past its own size", 1920, 1040, 1, 640, 360, { 40, 481 }, { 820, 841 } },
            { "1080p on a 1366 × 728 laptop", 1366, 728, 1, 1920, 1080, { 40, 481 }, { 820, 688 } },
            { "a tiny video still gets the window's least size", 1920, 1040, 1, 320, 180, { 40, 481 }, { 820, 661 } },
            { "a work area under 336 × 340 is held at 320 × 300", 200, 200, 1, 1920, 1080, { 40, 481 }, { 320, 300 } },
            { "no video size counts as 16:9", 1920, 1040, 1, 0, 0, { 40, 481 }, { 820, 640 } },
            { "at scale 2 the video counts in logical pixels", 1920, 1040, 2, 1280, 720, { 40, 481 }, { 820, 841 } },
            { "negative chrome counts as none", 1920, 1040, 1, 640, 360, { -10, -10 }, { 820, 640 } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(video_fit_size(c.work_w, c.work_h, c.scale, c.video_w, c.video_h, c.chrome), c.size) << c.name;
    }

    TEST(EditorFit, FittedWindowKeepsItsCentreInsideTheWorkArea)
    {
        EditorGeom work { 0, 0, 1920, 1040 };
        // Centred where the old window was centred.
        EXPECT_EQ(place_fitted({ 400, 100, 1000, 800 }, { 900, 700 }, work), (EditorGeom { 450, 150, 900, 700 }));
        // Pushed back in at the right and bottom (the available room is the work area less 16 × 40).
        EXPECT_EQ(place_fitted({ 1500, 900, 800, 600 }, { 963, 1000 }, work), (EditorGeom { 1904 - 963, 0, 963, 1000 }));
        // And at the left and top of a second monitor.
        EXPECT_EQ(place_fitted({ 1900, -50, 200, 200 }, { 820, 640 }, { 1920, 0, 1280, 720 }), (EditorGeom { 1920, 0, 820, 640 }));
    }

    TEST(EditorPlacement, DefaultAndAfterRecordPlacements)
    {
        EXPECT_EQ(default_editor_geom({ 0, 0, 1920, 1040 }), (EditorGeom { 192, 78, 1536, 884 }));
        EXPECT_EQ(default_editor_geom({ 0, 0, 1280, 720 }), (EditorGeom { 120, 0, 1040, 720 }));
        EXPECT_EQ(default_editor_geom({ 0, 0, 980, 680 }), (EditorGeom { 0, 0, 980, 680 }));
        // A saved 1400 × 900 after a recording on a 1280 × 720 second monitor: shrunk to its room, centred.
        EXPECT_EQ(center_after_record({ 1920, 0, 1280, 720 }, 1400, 900), (EditorGeom { 1920, 0, 1264, 680 }));
        EXPECT_EQ(center_after_record({ 0, 0, 1920, 1040 }, 1000, 800), (EditorGeom { 452, 100, 1000, 800 }));
    }

    TEST(EditorPlacement, FitHeightGrowsAndMovesUpButNotAboveTheWorkArea)
    {
        EditorGeom work { 0, 0, 1920, 1040 };
        EXPECT_EQ(fit_height({ 100, 100, 900, 700 }, 100, work), (EditorGeom { 100, 100, 900, 800 }));
        EXPECT_EQ(fit_height({ 100, 300, 900, 700 }, 200, work), (EditorGeom { 100, 100, 900, 900 }));
        EXPECT_EQ(fit_height({ 100, 300, 900, 700 }, 5000, work), (EditorGeom { 100, 0, 900, 1000 }));
        EXPECT_EQ(fit_height({ 100, 100, 900, 700 }, -50, work), (EditorGeom { 100, 100, 900, 700 }));
    }

    TEST(EditorGeomFile, WrittenFormReadsBackAndBadFilesAreRefused)
    {
        EditorGeom geom { 100.5, 50, 900, 700.25 };
        EXPECT_EQ(saved_geom_text(geom), R"({"x":100.5,"y":50.0,"w":900.0,"h":700.25})");
        EXPECT_EQ(parse_saved_geom(saved_geom_text(geom)), geom);
        struct Case {
            const char* text;
            std::optional<EditorGeom> geom;
        };
        const Case cases[] = {
            { R"( {"h":700,"w":900,"y":50,"x":100} )", EditorGeom { 100, 50, 900, 700 } },
            { R"({"x":100,"y":50,"w":900,"h":700,"z":1})", EditorGeom { 100, 50, 900, 700 } },
            { "[1,2,900,700]", EditorGeom { 1, 2, 900, 700 } },
            { R"({"x":100,"y":50,"w":399,"h":700})", std::nullopt },
            { R"({"x":100,"y":50,"w":900,"h":299})", std::nullopt },
            { R"({"x":100,"y":50,"w":900})", std::nullopt },
            { R"({"x":100,"x":10,"y":50,"w":900,"h":700})", std::nullopt },
            { R"({"x":"100","y":50,"w":900,"h":700})", std::nullopt },
            { R"({"x":100,"y":50,"w":900,"h":700} x)", std::nullopt },
            { "[1,2,900]", std::nullopt },
            { "", std::nullopt },
        };
        for (const auto& c : cases)
            EXPECT_EQ(parse_saved_geom(c.text), c.geom) << c.text;
    }

    TEST(EditorPlacement, MainWindowZoneAndMonitorOfAPoint)
    {
        EditorGeom main { 100, 100, 1200, 800 };
        EXPECT_TRUE(matches_main_window({ 116, 84, 1224, 848 }, main));
        EXPECT_FALSE(matches_main_window({ 117, 100, 1200, 800 }, main));
        EXPECT_FALSE(matches_main_window({ 100, 100, 1200, 849 }, main));
        EXPECT_FALSE(matches_main_window({ 100, 100, 1200, 800 }, std::nullopt));

        std::vector<EditorMonitor> monitors { { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 1, false },
            { { 1920, 0, 1280, 720 }, { 1920, 0, 1280, 720 }, 1, true } };
        EXPECT_EQ(monitor_at(monitors, 1920, 10)->rect.x, 1920); // left edge inclusive
        EXPECT_EQ(monitor_at(monitors, 1919, 10)->rect.x, 0);
        EXPECT_EQ(monitor_at(monitors, -5000, 10)->rect.x, 1920); // off every monitor: the primary one
        EXPECT_FALSE(monitor_at({}, 0, 0));
    }

    TEST(EditorWindowLooks, TitleBackgroundEdgesAndGeometryText)
    {
        EXPECT_EQ(editor_title("/rec/clip.mp4", true), "Edit video - clip.mp4");
        EXPECT_EQ(editor_title("/rec/clip.mp4", false), "動画を編集 - clip.mp4");
        EXPECT_EQ(editor_title("/rec/videos/", true), "Edit video - videos");
        EXPECT_EQ(editor_title("/rec/..", true), "Edit video - ");
        EXPECT_EQ(editor_title("/", true), "Edit video - ");

        EXPECT_EQ(editor_background_rgba("soft", false), 0xf3f1ecffu);
        EXPECT_EQ(editor_background_rgba("auto", false), 0x171a21ffu);
        EXPECT_EQ(editor_background_rgba("auto", true), 0xffffffffu);
        EXPECT_EQ(editor_background_rgba("no such theme", true), 0x171a21ffu);

        EXPECT_EQ(resize_edge("south-west"), ResizeEdge::south_west);
        EXPECT_EQ(resize_edge("South"), ResizeEdge::none);
        EXPECT_EQ(resize_edge("north"), ResizeEdge::none);

        EXPECT_EQ(geom_text(EditorGeom { 119.5, 80.4, 1040, 880 }), "(120,80) 1040x880");
        EXPECT_EQ(geom_text(std::nullopt), "none");
    }

}
}
