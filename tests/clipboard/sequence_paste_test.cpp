// Sequence paste: the queue's order, what a change of mode does to it, and
// how pastes advance it.

#include "clipboard/sequence_paste.h"

#include <gtest/gtest.h>

namespace orvane::clipboard {
namespace {

    using Items = std::vector<std::string>;

    TEST(SequencePaste, OrdersAndModeChanges)
    {
        SequencePaste seq;
        EXPECT_EQ(seq.set("lifo"), std::nullopt);
        for (const char* t : { "c", "b", "a" })
            EXPECT_EQ(seq.feed(t), std::nullopt) << "lifo keeps the new copy on the clipboard";
        EXPECT_EQ(seq.status().items, (Items { "a", "b", "c" }));

        EXPECT_EQ(seq.set("fifo"), std::optional<std::string>("c")) << "the flip puts the new front on the clipboard";
        EXPECT_EQ(seq.status().items, (Items { "c", "b", "a" }));
        EXPECT_EQ(seq.feed("d"), std::optional<std::string>("c")) << "fifo gives the clipboard back to the oldest";
        EXPECT_EQ(seq.status().items, (Items { "c", "b", "a", "d" }));

        EXPECT_EQ(seq.set("fifo"), std::nullopt);
        EXPECT_TRUE(seq.status().items.empty()) << "the same order again starts afresh";
        seq.feed("x");
        for (const char* off : { "off", "LIFO", "" }) {
            seq.set("fifo");
            seq.feed("x");
            seq.set(off);
            auto status = seq.status();
            EXPECT_EQ(status.mode, "off") << off;
            EXPECT_EQ(status.remaining, 0) << off;
            EXPECT_TRUE(status.items.empty()) << off;
        }
    }

    TEST(SequencePaste, PastesAdvanceOnceAndEndTheMode)
    {
        SequencePaste seq;
        EXPECT_FALSE(seq.begin_advance(10'000)) << "off: nothing to advance";
        seq.set("fifo");
        EXPECT_FALSE(seq.begin_advance(10'000)) << "on with an empty queue";
        seq.feed("a");
        seq.feed("b");
        EXPECT_TRUE(seq.begin_advance(10'000));
        EXPECT_FALSE(seq.begin_advance(10'200)) << "two pastes 200 ms apart advance once";
        EXPECT_EQ(seq.advance(), std::optional<std::string>("b"));
        EXPECT_EQ(seq.status().mode, "fifo");
        EXPECT_TRUE(seq.begin_advance(10'400));
        EXPECT_EQ(seq.advance(), std::nullopt) << "the last paste empties the queue";
        auto status = seq.status();
        EXPECT_EQ(status.mode, "off");
        EXPECT_EQ(status.remaining, 0);
    }

}
}
