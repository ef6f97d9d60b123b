#include "windowing/face.h"

#include <gtest/gtest.h>

namespace orvane::windowing {
namespace {

    // A capture that runs before the main window is managed hides nothing
    // and so restores nothing: each call answers false.
    TEST(WindowingFace, BeforeTheMainWindowIsManagedNothingIsHiddenOrRestored)
    {
        commands::StateRegistry states;
        EXPECT_FALSE(hide_main_for_capture(states));
        EXPECT_FALSE(hide_main_for_capture_when_shown(states));
        EXPECT_FALSE(restore_main_after_capture(states));
    }

}
}
