#include "capture/region/first_frame_cloak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::capture {
namespace {

    // Records what was done to which window's outline.
    struct Shapes final : platform::WindowShape {
        std::vector<std::string> calls;
        bool refuse = false;
        std::expected<void, std::string> set_visible_area(std::uint64_t window, std::span<const platform::ScreenRect> area) override
        {
            if (refuse)
                return std::unexpected(std::string("no shape extension"));
            calls.push_back("cut " + std::to_string(window) + (area.empty() ? " to nothing" : " to parts"));
            return {};
        }
        std::expected<void, std::string> clear_visible_area(std::uint64_t window) override
        {
            calls.push_back("whole " + std::to_string(window));
            return {};
        }
        std::expected<void, std::string> set_faded(std::uint64_t window, bool faded) override
        {
            if (refuse)
                return std::unexpected(std::string("no compositor"));
            calls.push_back((faded ? "fade " : "unfade ") + std::to_string(window));
            return {};
        }
    };

    using Calls = std::vector<std::string>;

    TEST(FirstFrameCloak, TheShownOverlayStaysOffGlassUntilItsPageReportsTheFrameOnce)
    {
        Shapes shapes;
        FirstFrameCloak cloak(&shapes);
        cloak.session_began();
        EXPECT_TRUE(cloak.cut_until_painted(7));
        EXPECT_EQ(shapes.calls, Calls { "cut 7 to nothing" });
        cloak.painted();
        cloak.painted(); // the session's end makes whole what is whole already
        EXPECT_EQ(shapes.calls, (Calls { "cut 7 to nothing", "whole 7" }));
    }

    TEST(FirstFrameCloak, UnderACompositorTheWindowIsFadedAndComesBackOnTheReportOrTheBound)
    {
        Shapes shapes;
        FirstFrameCloak cloak(&shapes);
        cloak.session_began();
        ASSERT_TRUE(cloak.cut_until_painted(7, FirstFrameCloak::Cloak::fade));
        cloak.painted();
        EXPECT_EQ(shapes.calls, (Calls { "fade 7", "unfade 7" })) << "a faded window is never cut";

        // The next session cuts where nothing composites; its bound undoes the cut.
        cloak.session_began();
        auto cut = cloak.cut_until_painted(7);
        ASSERT_TRUE(cut);
        cloak.bound_passed(*cut);
        EXPECT_EQ(shapes.calls, (Calls { "fade 7", "unfade 7", "cut 7 to nothing", "whole 7" }));
    }

    TEST(FirstFrameCloak, AFramePaintedBeforeTheShowLeavesTheWindowUncutUntilTheNextSession)
    {
        Shapes shapes;
        FirstFrameCloak cloak(&shapes);
        cloak.session_began();
        cloak.painted();
        EXPECT_FALSE(cloak.cut_until_painted(7)) << "its report came already: a cut would wait for nothing";
        EXPECT_TRUE(shapes.calls.empty());
        cloak.session_began();
        EXPECT_TRUE(cloak.cut_until_painted(7));
    }

    TEST(FirstFrameCloak, AnOldSessionsBoundLeavesTheNewSessionsCut)
    {
        Shapes shapes;
        FirstFrameCloak cloak(&shapes);
        cloak.session_began();
        auto first = cloak.cut_until_painted(7);
        cloak.painted();
        cloak.session_began();
        auto second = cloak.cut_until_painted(7);
        ASSERT_TRUE(first && second);
        cloak.bound_passed(*first);
        EXPECT_EQ(shapes.calls.back(), "cut 7 to nothing") << "the first session's bound came late";
        cloak.bound_passed(*second);
        EXPECT_EQ(shapes.calls.back(), "whole 7") << "a page that never reports still comes on glass";
    }

    // A warm-up lets go of the overlay after a session took it: whatever
    // the order against the session's own steps, the window shows nothing
    // until the frame is painted, and all of it after.
    TEST(FirstFrameCloak, AWarmUpsCutHandedOverHoldsUntilTheSessionsFrameIsPainted)
    {
        enum class Step { hand_over, cut, fade, painted };
        struct Case {
            const char* name;
            std::vector<Step> steps;
            Calls calls;
        };
        const Case cases[] = {
            { "handed over before the session's cut", { Step::hand_over, Step::cut, Step::painted },
                { "cut 7 to nothing", "cut 7 to nothing", "whole 7" } },
            { "handed over after the session's cut", { Step::cut, Step::hand_over, Step::painted },
                { "cut 7 to nothing", "cut 7 to nothing", "whole 7" } },
            { "handed over with no cut of the session's to come", { Step::hand_over, Step::painted },
                { "cut 7 to nothing", "whole 7" } },
            { "handed over after the frame was painted", { Step::painted, Step::hand_over }, { "whole 7" } },
            // Under a compositor the fade hides the window, and its end must
            // not find the warm-up's cut still there.
            { "handed over after the session's fade", { Step::fade, Step::hand_over, Step::painted },
                { "fade 7", "whole 7", "unfade 7" } },
            { "handed over before the session's fade", { Step::hand_over, Step::fade, Step::painted },
                { "cut 7 to nothing", "fade 7", "whole 7", "unfade 7" } },
        };
        for (const Case& c : cases) {
            Shapes shapes;
            FirstFrameCloak cloak(&shapes);
            cloak.session_began();
            for (Step step : c.steps) {
                switch (step) {
                case Step::hand_over: cloak.hand_over(7); break;
                case Step::cut: (void)cloak.cut_until_painted(7); break;
                case Step::fade: (void)cloak.cut_until_painted(7, FirstFrameCloak::Cloak::fade); break;
                case Step::painted: cloak.painted(); break;
                }
            }
            EXPECT_EQ(shapes.calls, c.calls) << c.name;
        }
    }

    TEST(FirstFrameCloak, AHandedOverCutComesWholeAtTheSessionsBound)
    {
        Shapes shapes;
        FirstFrameCloak cloak(&shapes);
        cloak.session_began();
        auto cut = cloak.cut_until_painted(7);
        ASSERT_TRUE(cut);
        cloak.hand_over(7);
        cloak.bound_passed(*cut);
        EXPECT_EQ(shapes.calls.back(), "whole 7") << "a page that never reports still comes on glass";
    }

    // A session's end makes the window whole too, but only the page's own
    // report says it has painted a frame (the wiring's bound depends on it).
    TEST(FirstFrameCloak, OnlyThePagesReportMakesThePageWarm)
    {
        Shapes shapes;
        FirstFrameCloak cloak(&shapes);
        cloak.session_began();
        ASSERT_TRUE(cloak.cut_until_painted(7));
        cloak.painted();
        EXPECT_FALSE(cloak.page_warm()) << "a session that ended unpainted";
        EXPECT_EQ(shapes.calls.back(), "whole 7");
        cloak.session_began();
        ASSERT_TRUE(cloak.cut_until_painted(7));
        cloak.page_painted();
        EXPECT_TRUE(cloak.page_warm());
        EXPECT_EQ(shapes.calls, (Calls { "cut 7 to nothing", "whole 7", "cut 7 to nothing", "whole 7" }));
    }

    TEST(FirstFrameCloak, NothingIsCutWithoutAShapeServiceOrWhenTheCutFails)
    {
        FirstFrameCloak none(nullptr);
        none.session_began();
        EXPECT_FALSE(none.cut_until_painted(7));
        none.painted();

        Shapes shapes;
        shapes.refuse = true;
        FirstFrameCloak refused(&shapes);
        refused.session_began();
        EXPECT_FALSE(refused.cut_until_painted(7)) << "no bound waits for a cut that never was";
        refused.painted();
        EXPECT_TRUE(shapes.calls.empty());
    }

}
}
