#include "capture/feedback/outline_cut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::capture {
namespace {

    // Records what reaches the window; `refuse` fails every cut.
    struct RecordingShape final : platform::WindowShape {
        std::vector<std::string> calls;
        bool refuse = false;
        std::expected<void, std::string> set_visible_area(std::uint64_t window, std::span<const platform::ScreenRect> area) override
        {
            if (refuse)
                return std::unexpected(std::string("refused"));
            calls.push_back("cut " + std::to_string(window) + " to " + std::to_string(area.size()));
            return {};
        }
        std::expected<void, std::string> clear_visible_area(std::uint64_t window) override
        {
            calls.push_back("whole " + std::to_string(window));
            return {};
        }
    };

    TEST(OutlineCut, NoCutLandsAfterTheWarmUpLetGo)
    {
        RecordingShape shape;
        OutlineCut outline(&shape);
        const platform::ScreenRect corner { 0, 0, 2, 2 };
        EXPECT_FALSE(outline.cut(0, {})) << "no native window yet";
        EXPECT_TRUE(outline.cut(7, {}));
        outline.make_whole(7);
        EXPECT_TRUE(outline.cut(7, std::span(&corner, 1))) << "whole again, not let go: cut once more";
        outline.let_go(7);
        EXPECT_FALSE(outline.cut(7, {}));
        outline.make_whole(7);
        EXPECT_TRUE(outline.let_go_already());
        EXPECT_FALSE(outline.is_cut());
        EXPECT_EQ(shape.calls, (std::vector<std::string> { "cut 7 to 0", "whole 7", "cut 7 to 1", "whole 7" }));
    }

    // Handed over, the window is neither made whole nor cut again: its new
    // owner hears of a cut that may be in place and decides.
    TEST(OutlineCut, AHandOverLeavesTheOutlineToTheNewOwner)
    {
        RecordingShape shape;
        std::vector<std::uint64_t> told;
        auto owner = [&](std::uint64_t native) { told.push_back(native); };
        OutlineCut cut(&shape);
        ASSERT_TRUE(cut.cut(7, {}));
        cut.hand_over(7, owner);
        EXPECT_FALSE(cut.cut(7, {})) << "no cut after the hand-over";
        cut.let_go(7);
        EXPECT_EQ(shape.calls, (std::vector<std::string> { "cut 7 to 0" })) << "never made whole by the warm-up";
        EXPECT_EQ(told, (std::vector<std::uint64_t> { 7 }));

        // A window made whole before the hand-over needs nothing of its owner.
        OutlineCut whole(&shape);
        ASSERT_TRUE(whole.cut(8, {}));
        whole.make_whole(8);
        whole.hand_over(8, owner);
        EXPECT_EQ(told, (std::vector<std::uint64_t> { 7 }));
    }

    TEST(OutlineCut, ARefusedCutIsStillUndoneAndNoShapeCutsNothing)
    {
        // A refusal may come after one of the two shapes was already cut.
        RecordingShape shape;
        shape.refuse = true;
        OutlineCut outline(&shape);
        EXPECT_FALSE(outline.cut(7, {}));
        EXPECT_FALSE(outline.is_cut());
        outline.let_go(7);
        EXPECT_EQ(shape.calls, (std::vector<std::string> { "whole 7" }));

        OutlineCut without(nullptr);
        EXPECT_FALSE(without.available());
        EXPECT_FALSE(without.cut(7, {}));
        without.let_go(7);
    }

}
}
