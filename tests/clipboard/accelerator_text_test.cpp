// The readable form of stored hotkeys.

#include "clipboard/accelerator_text.h"

#include <gtest/gtest.h>

namespace orvane::clipboard {
namespace {

    TEST(AcceleratorText, ReadableForms)
    {
        struct Case {
            const char* stored;
            const char* shown;
        };
        const Case cases[] = {
            { "Ctrl+Alt+KeyV", "Ctrl+Alt+V" },
            { "Ctrl+Shift+Digit1", "Ctrl+Shift+1" },
            { "Control + Super + KeyB", "Ctrl+Win+B" },
            { "Meta+Shift+PrintScreen", "Win+Shift+PrintScreen" },
            { "Ctrl+Alt+F9", "Ctrl+Alt+F9" },
            { "keyv", "keyv" },
            { "KEYV", "KEYV" },
            { "KeyAB", "KeyAB" },
            { "Digit", "Digit" },
            { "", "" },
            { "Ctrl+", "Ctrl+" },
            { "\u3000Alt\u00a0+KeyX", "Alt+X" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(accelerator_display_text(c.stored), c.shown) << c.stored;
    }

}
}
