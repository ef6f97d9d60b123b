// Command replies of megabytes reach the page whole, call after call, without
// harming the shell's or WebKit's memory.

#include "shell/page_session.h"

#include "needs.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane::shell;
using namespace orvane::shell::testing;
using nlohmann::json;

namespace {

// About `bytes` of text between "begin:" and ":end", with non-ASCII letters
// in it, so a reply cut by bytes rather than characters shows.
std::string big_text(std::size_t bytes)
{
    std::string text = "begin:";
    text.reserve(bytes + 32);
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "entry " + std::to_string(i) + " \u00e9t\u00e9; ";
    return text + ":end";
}

// The length the page sees: every character here is one UTF-16 unit.
std::size_t utf16_length(std::string const& text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

}

TEST(ShellLargeReplies, RepeatedMegabyteRepliesArriveWhole)
{
    ASSERT_TRUE(orvane::testing::display_available());
    struct Case {
        std::size_t bytes;
        int times;
    };
    PageSession session;
    for (auto const& [bytes, times] : { Case { 1u << 20, 6 }, Case { 4u << 20, 4 } }) {
        auto const text = big_text(bytes);
        auto const reply = json(text).dump();
        session.handle("big", [reply](InvokeRequest const&, InvokeResponder responder) { responder.resolve(reply); });
        auto const label = "w" + std::to_string(bytes);
        session.open(label);
        session.act(label, { { "op", "invokeMany" }, { "id", 1 }, { "command", "big" }, { "times", times } });
        auto answered = session.wait_for_report(label, "resolved", nullptr, std::chrono::seconds(90));
        ASSERT_TRUE(answered) << bytes << " bytes: no answer";
        ASSERT_EQ(answered->data["replies"].size(), std::size_t(times));
        for (auto const& got : answered->data["replies"]) {
            EXPECT_EQ(got["length"], utf16_length(text));
            EXPECT_TRUE(got["head"].get<std::string>().starts_with("begin:")) << got["head"];
            EXPECT_TRUE(got["tail"].get<std::string>().ends_with(":end")) << got["tail"];
        }
        ASSERT_TRUE(session.shell().destroy_window(label));
    }
}
