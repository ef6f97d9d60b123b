// The main window's saved place: the file's bytes and its lenient reading,
// where start-up puts the window, where a lost window goes, and the save
// that waits for a quiet second (on a fake clock).

#include "base/atomic_file.h"
#include "windowing/main_placement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace orvane::windowing;
using orvane::platform::ScreenEdges;
using orvane::platform::ScreenRect;
using namespace std::chrono_literals;

namespace {

TEST(MainGeomFile, IsCompactInKeyOrderWithoutNewline)
{
    EXPECT_EQ(encode_main_geom({ -8, 12, 1280, 800 }), R"({"x":-8,"y":12,"w":1280,"h":800})");
}

TEST(MainGeomFile, ReadsLeniently)
{
    struct Case {
        const char* text;
        std::optional<MainGeom> expected;
    };
    const Case cases[] = {
        { R"({"x":10,"y":20,"w":800,"h":600})", MainGeom { 10, 20, 800, 600 } },
        { R"( {"h":600,"w":800,"extra":[1,{"a":2}],"y":20,"x":10} )", MainGeom { 10, 20, 800, 600 } },
        { "[10,20,800,600]", MainGeom { 10, 20, 800, 600 } },
        { "[-2147483648,0,800,600]", MainGeom { -2147483647 - 1, 0, 800, 600 } },
        // Damaged or foreign content is nothing saved.
        { R"({"x":10,"y":20,"w":800})", std::nullopt },
        { R"({"x":10,"x":11,"y":20,"w":800,"h":600})", std::nullopt },
        { R"({"x":10,"y":20,"w":800,"h":2147483648})", std::nullopt },
        { R"({"x":10.5,"y":20,"w":800,"h":600})", std::nullopt },
        { R"({"x":"10","y":20,"w":800,"h":600})", std::nullopt },
        { "[10,20,800]", std::nullopt },
        { "[10,20,800,600,1]", std::nullopt },
        { R"({"x":10,"y":20,"w":800,"h":600} x)", std::nullopt },
        { R"({"x":10,"y":20,"w":800,"h":6)", std::nullopt },
        { "", std::nullopt },
        { "null", std::nullopt },
        { "42", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_main_geom(c.text), c.expected) << c.text;
}

TEST(MainGeomFile, PlaceTestRejectsMinimisedAndAbsurdPlaces)
{
    EXPECT_FALSE(main_geom_usable({ -32000, -32000, 160, 28 }));
    EXPECT_FALSE(main_geom_usable({ 0, 0, 199, 600 }));
    EXPECT_FALSE(main_geom_usable({ 0, 0, 800, 20001 }));
    EXPECT_FALSE(main_geom_usable({ -30000, 0, 800, 600 }));
    EXPECT_TRUE(main_geom_usable({ -29999, -29999, 200, 120 }));
}

TEST(MainGeomFile, WritesThroughATemporarySiblingAndReadsBack)
{
    auto folder = std::filesystem::temp_directory_path() / ("orvane-geom-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto path = folder / "sub" / "main-window.json";
    ASSERT_TRUE(write_main_geom_file(path, { 1, 2, 640, 480 }));
    std::ifstream in(path);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, R"({"x":1,"y":2,"w":640,"h":480})");
    EXPECT_FALSE(std::filesystem::exists(folder / "sub" / "main-window.json.tmp"));
    EXPECT_EQ(read_main_geom_file(path), (MainGeom { 1, 2, 640, 480 }));

    // A minimised place in the file is as good as none.
    ASSERT_TRUE(orvane::base::write_file_replacing(path, R"({"x":-32000,"y":-32000,"w":160,"h":28})"));
    EXPECT_EQ(read_main_geom_file(path), std::nullopt);
    EXPECT_EQ(read_main_geom_file(folder / "missing.json"), std::nullopt);
    std::filesystem::remove_all(folder);
}

TEST(StartupPlacement, KeepsASavedPlaceOnAMonitorThatIsStillThere)
{
    const ScreenRect left { 0, 0, 1920, 1040 }, right { 1920, 0, 1280, 1024 };
    struct Case {
        const char* name;
        std::optional<MainGeom> saved;
        PlacementScreen screen;
        std::optional<StartupPlacement> expected;
    };
    const Case cases[] = {
        { "nothing saved", std::nullopt, { { left }, left }, std::nullopt },
        { "on the second monitor", MainGeom { 2000, 100, 900, 700 }, { { left, right }, left },
            StartupPlacement { { 2000, 100, 900, 700 }, "saved place" } },
        { "monitor unplugged: centred on the pointer's, saved size", MainGeom { 2000, 100, 900, 700 }, { { left }, left },
            StartupPlacement { { 510, 170, 900, 700 }, "monitor gone -> cursor monitor center" } },
        { "unplugged, larger than the pointer's monitor: shrunk, never below 200 x 120", MainGeom { 2000, 100, 1900, 900 },
            { { left }, ScreenRect { 0, 0, 150, 100 } },
            StartupPlacement { { 0, 0, 200, 120 }, "monitor gone -> cursor monitor center" } },
        { "only a sliver of the title strip inside: gone", MainGeom { 1801, 100, 900, 700 }, { { left }, left },
            StartupPlacement { { 510, 170, 900, 700 }, "monitor gone -> cursor monitor center" } },
        { "larger than its work area: shrunk to it, at its top-left", MainGeom { 10, 10, 2500, 1400 }, { { left }, left },
            StartupPlacement { { 0, 0, 1920, 1040 }, "saved place" } },
        { "gone and the pointer's monitor unknown", MainGeom { 5000, 100, 900, 700 }, { { left }, std::nullopt },
            std::nullopt },
        { "a minimised place", MainGeom { -32000, -32000, 160, 28 }, { { left }, left }, std::nullopt },
    };
    for (const auto& c : cases) {
        auto placed = startup_placement(c.saved, c.screen);
        ASSERT_EQ(placed.has_value(), c.expected.has_value()) << c.name;
        if (!placed)
            continue;
        EXPECT_EQ(placed->reason, c.expected->reason) << c.name;
        EXPECT_EQ(placed->rect.x, c.expected->rect.x) << c.name;
        EXPECT_EQ(placed->rect.y, c.expected->rect.y) << c.name;
        EXPECT_EQ(placed->rect.width, c.expected->rect.width) << c.name;
        EXPECT_EQ(placed->rect.height, c.expected->rect.height) << c.name;
    }
}

TEST(LostWindow, GoesToTheLastGoodPlaceOrADefaultOnThePointersMonitor)
{
    struct Case {
        std::optional<ScreenEdges> last_good;
        std::optional<ScreenRect> area;
        ScreenRect expected;
        const char* reason;
    };
    const Case cases[] = {
        { std::nullopt, ScreenRect { 0, 0, 2560, 1400 }, { 580, 250, 1400, 900 }, "default" },
        { std::nullopt, ScreenRect { 0, 0, 1024, 600 }, { 102, 60, 819, 480 }, "default" },
        { std::nullopt, std::nullopt, { 260, 108, 1400, 864 }, "default" },
        { ScreenEdges { 10, 20, 810, 620 }, ScreenRect { 0, 0, 1024, 600 }, { 10, 20, 800, 600 }, "last good" },
    };
    for (const auto& c : cases) {
        auto target = lost_window_target(c.last_good, c.area);
        EXPECT_EQ(target.reason, c.reason);
        EXPECT_EQ(target.rect.x, c.expected.x);
        EXPECT_EQ(target.rect.y, c.expected.y);
        EXPECT_EQ(target.rect.width, c.expected.width);
        EXPECT_EQ(target.rect.height, c.expected.height);
    }
    EXPECT_TRUE(main_window_lost({ -32000, -32000, -31840, -31972 }, false));
    EXPECT_FALSE(main_window_lost({ -32000, -32000, -31840, -31972 }, true));
    EXPECT_FALSE(main_window_lost({ -29999, 0, 800, 600 }, false));
}

// The writer thread runs when the test says; its sleeps advance a fake clock
// and may let more moves arrive "meanwhile".
struct FakeSaverClock {
    std::chrono::milliseconds now { 0 };
    std::vector<std::function<void()>> bodies;
    std::vector<std::pair<std::chrono::milliseconds, MainGeom>> writes;
    std::function<void(std::chrono::milliseconds)> during_sleep;

    MainGeomSaver::Hooks hooks()
    {
        return {
            .sleep =
                [this](std::chrono::milliseconds wait) {
                    auto from = now;
                    now += wait;
                    if (during_sleep)
                        during_sleep(from);
                },
            .start_thread = [this](std::function<void()> body) { bodies.push_back(std::move(body)); },
            .write = [this](const MainGeom& geom) { writes.emplace_back(now, geom); },
        };
    }
};

TEST(MainGeomSave, TwentyMovesInHalfASecondMakeOneWriteASecondAfterTheLast)
{
    FakeSaverClock clock;
    MainGeomSaver saver(clock.hooks());
    saver.request({ 0, 0, 800, 600 });
    ASSERT_EQ(clock.bodies.size(), 1u);
    // Nineteen more moves, 25 ms apart, arrive while the writer sleeps its
    // first second; the last at 475 ms.
    int moves = 1;
    clock.during_sleep = [&](std::chrono::milliseconds from) {
        while (moves < 20 && std::chrono::milliseconds(moves * 25) < from + 1000ms) {
            saver.request({ moves, 0, moves + 800, 600 });
            ++moves;
        }
    };
    clock.bodies[0]();
    ASSERT_EQ(clock.writes.size(), 1u);
    EXPECT_EQ(clock.writes[0].second, (MainGeom { 19, 0, 800, 600 }));
    // Quiet for a full second after the last move (at 475 ms).
    EXPECT_GE(clock.writes[0].first, 1475ms);
    EXPECT_LE(clock.writes[0].first, 2000ms);
    EXPECT_EQ(clock.bodies.size(), 1u) << "one writer at a time";
}

TEST(MainGeomSave, AMoveAfterTheWriteStartsANewWriterAndUnusablePlacesAreDropped)
{
    FakeSaverClock clock;
    MainGeomSaver saver(clock.hooks());
    saver.request({ -32000, -32000, -31840, -31972 });
    saver.request({ 0, 0, 100, 100 });
    EXPECT_TRUE(clock.bodies.empty());

    saver.request({ 0, 0, 800, 600 });
    clock.bodies.at(0)();
    saver.request({ 5, 5, 805, 605 });
    ASSERT_EQ(clock.bodies.size(), 2u);
    clock.bodies[1]();
    ASSERT_EQ(clock.writes.size(), 2u);
    EXPECT_EQ(clock.writes[1].second, (MainGeom { 5, 5, 800, 600 }));
}

}
