// The clip popup's outline on a real X window: the rounded rows set through
// the window shape come back from the server as set, for what shows and for
// what takes the pointer, and clearing it gives the whole window back for both.

#include "clipboard/round_region.h"
#include "needs.h"
#include "platform/window_shape.h"

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace orvane::clipboard {
namespace {

    using platform::ScreenRect;

    std::vector<ScreenRect> server_rectangles(xcb_connection_t* c, xcb_window_t window, xcb_shape_kind_t kind)
    {
        std::vector<ScreenRect> out;
        std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
            xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr), &std::free);
        if (!reply)
            return out;
        auto* rects = xcb_shape_get_rectangles_rectangles(reply.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
            out.push_back({ rects[i].x, rects[i].y, rects[i].width, rects[i].height });
        return out;
    }

    bool bounding_shaped(xcb_connection_t* c, xcb_window_t window)
    {
        std::unique_ptr<xcb_shape_query_extents_reply_t, decltype(&std::free)> reply(
            xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr), &std::free);
        return reply && reply->bounding_shaped;
    }

    std::size_t area(const std::vector<ScreenRect>& rects)
    {
        std::size_t sum = 0;
        for (const auto& r : rects)
            sum += std::size_t(r.width) * r.height;
        return sum;
    }

    TEST(PopupOutlineX11, TheRoundedPanelIsWhatShowsAndWhatTakesThePointer)
    {
        ASSERT_TRUE(testing::display_available());
        auto* c = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 656, 480, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, window);
        xcb_flush(c);

        ClipPopupState state;
        state.set_round_region({ .valid = true, .left = 316, .top = 0, .right = 656, .bottom = 480, .ellipse = 25 });
        auto shape = platform::make_linux_window_shape();
        std::vector<ScreenRect> expected;
        apply_clip_popup_round_region(state, [&](std::optional<std::span<const ScreenRect>> given) {
            ASSERT_TRUE(given);
            expected.assign(given->begin(), given->end());
            ASSERT_TRUE(shape->set_visible_area(window, *given));
        });
        ASSERT_FALSE(expected.empty());

        EXPECT_TRUE(bounding_shaped(c, window));
        for (auto kind : { XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT }) {
            auto got = server_rectangles(c, window, kind);
            // The server may split or join rows; what is covered stays the same.
            EXPECT_EQ(area(got), area(expected)) << "shape kind " << int(kind);
            for (const auto& r : got) {
                EXPECT_GE(r.x, 316);
                EXPECT_LE(r.x + int(r.width), 657);
            }
        }

        ASSERT_TRUE(shape->clear_visible_area(window));
        EXPECT_FALSE(bounding_shaped(c, window));
        // The pointer is taken by the whole window again, not only where the
        // outline was.
        auto input = server_rectangles(c, window, XCB_SHAPE_SK_INPUT);
        ASSERT_EQ(input.size(), 1u);
        EXPECT_EQ(area(input), std::size_t(656) * 480);

        EXPECT_FALSE(shape->set_visible_area(0x1fffffff, expected)) << "a window that is not there is refused";
        xcb_destroy_window(c, window);
        xcb_disconnect(c);
    }

}
}
