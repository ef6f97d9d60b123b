#include "platform/clipboard_seq.h"
#include "platform/clipboard_text.h"

#include "clipboard_owner.h"
#include "needs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    class ClipboardTextRead : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(orvane::testing::gtk_available());
            ASSERT_TRUE(orvane::testing::tool_available("xclip"));
        }
        std::unique_ptr<ClipboardSequence> sequence = make_linux_clipboard_sequence();
        std::unique_ptr<ClipboardText> reader = make_linux_clipboard_text();
    };

    TEST_F(ClipboardTextRead, AnswersAnotherProgramsTextAndNothingElse)
    {
        struct Case {
            std::string_view name;
            std::string bytes, target, expected;
        };
        const Case cases[] = {
            { "plain text", "Grüße, 世界\nline two", "UTF8_STRING", "Grüße, 世界\nline two" },
            { "only an image", "\x89PNG\r\n\x1a\n", "image/png", "" },
        };
        for (const auto& c : cases) {
            std::uint32_t served = 0;
            {
                const auto before = sequence->current();
                orvane::testing::ClipboardOwner owner(c.bytes, c.target);
                ASSERT_TRUE(owner.started()) << c.name;
                ASSERT_TRUE(orvane::testing::clipboard_changed_from(*sequence, before)) << c.name;
                served = sequence->current();
                EXPECT_EQ(reader->read_text(2000ms), c.expected) << c.name;
            }
            // The owner has gone: nobody holds the clipboard.
            ASSERT_TRUE(orvane::testing::clipboard_changed_from(*sequence, served)) << c.name;
            EXPECT_EQ(reader->read_text(2000ms), "") << c.name;
        }
    }

    TEST_F(ClipboardTextRead, ReadsTheProgramsOwnCopyWithoutWaitingForItself)
    {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, "copied here", -1);
        // Served by this process's own main loop, which the read keeps running.
        EXPECT_EQ(reader->read_text(2000ms), "copied here");
        gtk_clipboard_clear(clipboard);
    }

}
}
