#include "platform/linux/element_lookup_protocol.h"

#include <gtest/gtest.h>

namespace orvane::platform::element_lookups {
namespace {

    TEST(ElementLookupProtocol, EveryRequestAndReplyComesBackAsItWasSent)
    {
        std::vector<Request> const requests {
            RootRequest { 4242, { -1920, -5, 2147483647, -2147483647 - 1 } },
            RootRequest { 0, { 0, 0, 0, 0 } },
            ChildrenRequest { 18446744073709551615u, ElementView::shown, 4096 },
            ChildrenRequest { 1, ElementView::all, 0 },
            BoundsRequest { 7 },
            RoleRequest { 8 },
            ScrollerRequest { { 77, { 0, 0, 800, 600 } }, -1820, 300, 2 },
            ScrollPositionRequest { 9 },
            ScrollSetRequest { 9, 33.333333333333336 },
            ScrollSetRequest { 9, -5 },
            ReleaseRequest { { 1, 2, 99 } },
        };
        for (const auto& request : requests) {
            auto line = encode_request(request);
            ASSERT_TRUE(line.ends_with('\n')) << line;
            line.pop_back();
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            auto back = decode_request(line);
            ASSERT_TRUE(back) << line << ": " << back.error();
            EXPECT_EQ(*back, request) << line;
        }
        std::vector<Reply> const replies {
            ElementReply { 3 },
            ErrorReply { "the window's program exposes no accessible window there" },
            ErrorReply { "" },
            ElementsReply { {} },
            ElementsReply { { 4, 5 } },
            BoundsReply { ScreenEdges { -10, 20, 30, 40 } },
            BoundsReply { std::nullopt },
            RoleReply { ElementRole::web_document },
            RoleReply { ElementRole::other },
            PositionReply { ScrollPosition { 12.5, 7.8125 } },
            PositionReply { ScrollPosition { 0.1 + 0.2, 100 } },
            PositionReply { std::nullopt },
            DoneReply { true },
            DoneReply { false },
        };
        for (const auto& reply : replies) {
            auto line = encode_reply(reply);
            line.pop_back();
            auto back = decode_reply(line);
            ASSERT_TRUE(back) << line << ": " << back.error();
            EXPECT_EQ(*back, reply) << line;
        }
    }

    // An error text from the accessibility library may hold line breaks; a
    // reply that spilled onto a second line would be read as the answer to
    // the next question.
    TEST(ElementLookupProtocol, AnErrorTextStaysOnOneLine)
    {
        auto line = encode_reply(ErrorReply { "first\nsecond\r\nthird" });
        EXPECT_EQ(line, "error first second  third\n");
    }

    TEST(ElementLookupProtocol, MalformedLinesAreRefusedWithTheirReason)
    {
        struct Case {
            std::string_view line;
            std::string_view reason;
        };
        Case const requests[] = {
            { "", "unknown request \"\"" },
            { "walk 1", "unknown request \"walk\"" },
            { "root 1 0 0 10", "no bottom edge" },
            { "root -1 0 0 10 10", "bad process id \"-1\"" },
            { "root 4294967296 0 0 10 10", "bad process id \"4294967296\"" },
            { "root 1 0 0 10 2147483648", "bad bottom edge \"2147483648\"" },
            { "root 1 0 0 10 10 11", "more than expected: \"11\"" },
            { "root 1  0 0 10 10", "bad left edge \"\"" },
            { "bounds 1 ", "more than expected: \"\"" },
            { "bounds", "no element" },
            { "bounds x1", "bad element \"x1\"" },
            { "role 1x", "bad element \"1x\"" },
            { "children 1 visible 5", "bad view \"visible\"" },
            { "children 1 shown", "no limit" },
            { "scroller 1 0 0 10 10 5 5", "no skip" },
            { "scroller 1 0 0 10 10 5 5 -1", "bad skip \"-1\"" },
            { "scroll_set 3", "no percent" },
            { "scroll_set 3 half", "bad percent \"half\"" },
            { "release", "no element" },
            { "release 1 two", "bad element \"two\"" },
        };
        Case const replies[] = {
            { "elements 1 ", "bad element \"\"" },
            { "element", "no element" },
            { "bounds 1 2 3", "no bottom edge" },
            { "none 1", "more than expected: \"1\"" },
            { "role page", "bad role \"page\"" },
            { "position 1", "no view" },
            { "done 1", "more than expected: \"1\"" },
            { "yes", "unknown reply \"yes\"" },
        };
        auto expect_refused = [](auto decode, const auto& cases) {
            for (const auto& c : cases) {
                auto decoded = decode(c.line);
                EXPECT_FALSE(decoded) << c.line;
                if (!decoded) {
                    EXPECT_EQ(decoded.error(), c.reason) << c.line;
                }
            }
        };
        expect_refused(decode_request, requests);
        expect_refused(decode_reply, replies);
    }

}
}
