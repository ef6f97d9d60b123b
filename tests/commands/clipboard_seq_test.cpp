#include "platform/clipboard_seq.h"

#include "clipboard_owner.h"
#include "needs.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace orvane::platform;

namespace {

TEST(ClipboardSequence, ChangesWhenAnotherProgramTakesTheClipboard)
{
    ASSERT_TRUE(orvane::testing::display_available());
    ASSERT_TRUE(orvane::testing::tool_available("xclip"));
    auto sequence = make_linux_clipboard_sequence();
    const std::uint32_t start = sequence->current();
    EXPECT_NE(start, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sequence->current(), start);

    std::uint32_t after = 0;
    {
        orvane::testing::ClipboardOwner owner("first");
        ASSERT_TRUE(owner.started());
        EXPECT_TRUE(orvane::testing::clipboard_changed_from(*sequence, start));
        after = sequence->current();
    }
    EXPECT_TRUE(orvane::testing::clipboard_changed_from(*sequence, after));
}

TEST(ClipboardSequence, ServedByTheHistorysWatchBesideItsListener)
{
    ASSERT_TRUE(orvane::testing::display_available());
    ASSERT_TRUE(orvane::testing::tool_available("xclip"));
    auto watch = make_linux_clipboard_watch();
    std::atomic<int> told { 0 };
    watch->set_listener([&] { ++told; });
    auto sequence = make_clipboard_sequence(*watch);
    const std::uint32_t start = sequence->current();
    EXPECT_NE(start, 0u);
    {
        orvane::testing::ClipboardOwner owner("served");
        ASSERT_TRUE(owner.started());
        EXPECT_TRUE(orvane::testing::clipboard_changed_from(*sequence, start));
    }
    EXPECT_EQ(sequence->current(), watch->sequence());
    EXPECT_GE(told.load(), 1) << "the history's listener is told of the same change";
}

TEST(ClipboardSequence, AnswersZeroWithoutADisplay)
{
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    auto sequence = make_linux_clipboard_sequence();
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(sequence->current(), 0u);
}

}
