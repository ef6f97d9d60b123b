#include "app/log_support.h"
#include "capture/region/element_fakes.h"
#include "capture/region/element_rects.h"

#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

    using platform::ElementRole;
    using platform::ElementView;
    using platform::ScreenEdges;
    using platform::TopWindow;
    using namespace fakes;

    std::vector<ScreenEdges> walk(const Node& root, std::int32_t x, std::int32_t y, ElementView view = ElementView::shown)
    {
        FakeElement element(root);
        std::vector<ScreenEdges> path { *root.bounds };
        collect_element_path(element, view, x, y, path);
        return path;
    }

    TEST(TopWindowAtPoint, TakesTheTopmostWindowOfAnotherProgramThatQualifies)
    {
        struct Case {
            const char* what;
            std::vector<TopWindow> windows;
            std::int32_t x, y;
            std::optional<std::uint64_t> found;
        };
        const ScreenEdges big { 0, 0, 500, 500 };
        const Case cases[] = {
            { "topmost first", { window(1, big), window(2, big) }, 10, 10, 1 },
            { "our own overlay is looked through", { window(1, big, true), window(2, big) }, 10, 10, 2 },
            { "hidden and minimised windows are passed over", { window(1, big, false, false), window(2, big) }, 10, 10, 2 },
            { "29 wide is too narrow", { window(1, { 0, 0, 29, 100 }), window(2, big) }, 5, 5, 2 },
            { "29 high is too low", { window(1, { 0, 0, 100, 29 }), window(2, big) }, 5, 5, 2 },
            { "30 by 30 is enough", { window(1, { 0, 0, 30, 30 }), window(2, big) }, 5, 5, 1 },
            { "right and bottom edges are outside", { window(1, { 0, 0, 100, 100 }), window(2, big) }, 100, 50, 2 },
            { "left and top edges are inside", { window(1, { 10, 10, 100, 100 }), window(2, big) }, 10, 10, 1 },
            { "nothing under the point", { window(1, { 0, 0, 100, 100 }) }, 300, 300, std::nullopt },
        };
        for (const auto& c : cases) {
            auto found = top_window_at_point(c.windows, c.x, c.y);
            EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found) << c.what;
        }
    }

    TEST(ElementPath, RunsFromTheWindowToTheSmallestElementUnderThePoint)
    {
        // window > toolbar > button; a sibling panel does not hold the point.
        Node root = box(0, 0, 800, 600,
            { box(0, 300, 800, 600), box(0, 0, 800, 100, { box(10, 10, 90, 50), box(100, 10, 200, 50) }) });
        EXPECT_EQ(walk(root, 20, 20), (std::vector<ScreenEdges> { { 0, 0, 800, 600 }, { 0, 0, 800, 100 }, { 10, 10, 90, 50 } }));
    }

    TEST(ElementPath, SkipsNearCopiesButWalksOnBelowThem)
    {
        struct Case {
            const char* what;
            Node root;
            std::vector<ScreenEdges> path;
        };
        const Case cases[] = {
            { "within 4 pixels on every edge: not listed, its child is",
                box(0, 0, 400, 400, { box(4, 4, 396, 396, { box(50, 50, 100, 100) }) }),
                { { 0, 0, 400, 400 }, { 50, 50, 100, 100 } } },
            { "5 pixels in on one edge: listed",
                box(0, 0, 400, 400, { box(5, 0, 400, 400) }), { { 0, 0, 400, 400 }, { 5, 0, 400, 400 } } },
            { "same size shifted by 5 is not smaller: not listed",
                box(0, 0, 400, 400, { box(0, 0, 200, 200, { box(5, 5, 205, 205) }) }),
                { { 0, 0, 400, 400 }, { 0, 0, 200, 200 } } },
            { "of the overlapping children the smallest, the earlier on a tie",
                box(0, 0, 400, 400, { box(0, 0, 300, 300), box(0, 0, 100, 100), box(50, 50, 150, 150) }),
                { { 0, 0, 400, 400 }, { 0, 0, 100, 100 } } },
            { "empty and unreadable children never win",
                box(0, 0, 400, 400, { box(60, 60, 60, 90), Node {}, box(0, 0, 200, 200) }),
                { { 0, 0, 400, 400 }, { 0, 0, 200, 200 } } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(walk(c.root, 60, 60), c.path) << c.what;
    }

    TEST(ElementPath, StopsAtFourteenRectanglesAndFortyLevels)
    {
        // A chain of elements, each holding the next; `inset(i)` is how far
        // element i (the window is 0) lies inside the window on every side.
        auto chain = [](int depth, auto inset) {
            Node root = box(0, 0, 2000, 2000);
            Node* at = &root;
            for (int i = 1; i <= depth; ++i) {
                int in = inset(i);
                at->children.push_back(box(in, in, 2000 - in, 2000 - in));
                at = &at->children.back();
            }
            return root;
        };
        EXPECT_EQ(walk(chain(30, [](int i) { return 10 * i; }), 1000, 1000).size(), element_rects_limit);
        // 39 copies of the window, then two smaller elements at levels 40
        // and 41: the walk reads the 40th level and no further.
        auto deep = chain(41, [](int i) { return i < 40 ? 0 : 10 * (i - 39); });
        EXPECT_EQ(walk(deep, 1000, 1000), (std::vector<ScreenEdges> { { 0, 0, 2000, 2000 }, { 10, 10, 1990, 1990 } }));
    }

    struct LookupBench {
        LookupBench()
        {
            seams->set_capture_area([] { return std::optional(platform::ScreenRect { -1920, -100, 3840, 1180 }); });
        }
        testing::ScratchLogs logs;
        FakeWindows windows;
        FakeAccessibility accessibility;
        std::shared_ptr<RegionSeams> seams = std::make_shared<RegionSeams>(nullptr);
        ElementLookup lookup { windows, &accessibility, *seams };
    };

    TEST(ElementRectsAt, AnswersInOverlayPixelsWithTheShownViewFirst)
    {
        LookupBench bench;
        bench.windows.windows = { window(1, { -1000, 0, -200, 600 }, true), window(2, { -1000, 0, -200, 600 }) };
        Node button = box(-900, 100, -800, 140);
        bench.accessibility.tree = box(-1000, 0, -200, 600, { button });
        // (100, 200) in the overlay is (-1820, 100) on the desktop: outside
        // the window; (1020, 220) is (-900, 120), on the button.
        EXPECT_TRUE(element_rects_at(bench.lookup, 100, 200).empty());
        EXPECT_EQ(element_rects_at(bench.lookup, 1020, 220),
            (std::vector<ElementRect> { { 920, 100, 800, 600 }, { 1020, 200, 100, 40 } }));

        // A program that marks nothing as shown: its full tree is walked.
        bench.accessibility.tree->children[0].hidden = true;
        EXPECT_EQ(element_rects_at(bench.lookup, 1020, 220).size(), 2u);
        // When the shown view found something, hidden elements stay unseen.
        bench.accessibility.tree = box(-1000, 0, -200, 600, { box(-1000, 0, -500, 300, { button }) });
        bench.accessibility.tree->children[0].children[0].hidden = true;
        EXPECT_EQ(element_rects_at(bench.lookup, 1020, 220),
            (std::vector<ElementRect> { { 920, 100, 800, 600 }, { 920, 100, 500, 300 } }));
    }

    TEST(ElementRectsAt, WithoutTheAccessibilityServiceTheWindowAlone)
    {
        LookupBench bench;
        bench.windows.windows = { window(2, { 0, 0, 300, 300 }) };
        EXPECT_EQ(element_rects_at(bench.lookup, 1940, 110), (std::vector<ElementRect> { { 1920, 100, 300, 300 } }));
        EXPECT_EQ(bench.logs.stderr_text(), "[element-focus] UIA query failed: no accessibility bus\n");
    }

    TEST(BrowserContentRectAt, TheLargestPageAreaUnderThePoint)
    {
        LookupBench bench;
        bench.windows.windows = { window(2, { 0, 0, 1000, 800 }) };
        auto document = [](ScreenEdges edges, std::vector<Node> children = {}) {
            return Node { edges, std::move(children), false, ElementRole::web_document };
        };
        struct Case {
            const char* what;
            Node tree;
            std::optional<ElementRect> found;
        };
        const Case cases[] = {
            { "a page under the toolbars",
                box(0, 0, 1000, 800, { box(0, 0, 1000, 80), box(0, 80, 1000, 800, { document({ 0, 80, 1000, 800 }) }) }),
                ElementRect { 1920, 180, 1000, 720 } },
            { "a page and a pop-up: the page",
                box(0, 0, 1000, 800,
                    { box(0, 80, 1000, 800, { document({ 100, 100, 400, 400 }), document({ 0, 80, 1000, 800 }) }) }),
                ElementRect { 1920, 180, 1000, 720 } },
            { "29 pixels high is too small", box(0, 0, 1000, 800, { document({ 0, 80, 1000, 109 }) }), std::nullopt },
            { "no page at all", box(0, 0, 1000, 800, { box(0, 0, 1000, 80), box(0, 80, 1000, 800) }), std::nullopt },
        };
        for (const auto& c : cases) {
            bench.accessibility.tree = c.tree;
            EXPECT_EQ(browser_content_rect_at(bench.lookup, 1920 + 200, 100 + 90), c.found) << c.what;
        }
    }

}
}
