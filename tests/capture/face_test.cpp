#include "capture/face.h"

#include "capture/region/region_commands.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    TEST(CaptureFace, TheRegionSessionIsReadAtEachCallAndAbsentUntilManaged)
    {
        testing::FakeClock clock;
        commands::StateRegistry states;
        EXPECT_FALSE(region_session_is_recent(states));
        cancel_region_session(states, "esc"); // nothing to end, not a crash

        auto region = std::make_shared<RegionCapture>(clock, RegionSessionSeams {});
        states.manage(region);
        EXPECT_FALSE(region_session_is_recent(states)); // no session started yet
        region->sessions.started_ms.store(region->sessions.now_ms());
        EXPECT_TRUE(region_session_is_recent(states));
        clock.advance(31s);
        EXPECT_FALSE(region_session_is_recent(states));
    }

}
}
