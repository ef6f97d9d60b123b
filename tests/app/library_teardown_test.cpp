// The library's threads read the OCR module and the settings, which the
// application manages after the library; the library must be let go before
// them, also once the start-up has managed the foreground tracker.

#include "app/module_bodies_support.h"
#include "library/foreground.h"
#include "library/library.h"
#include "needs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvane::app {
namespace {

    using testing::BodiesOf;
    using testing::ModuleCalls;

    // A state managed after the modules, as the start-up's records are,
    // which notes whether the library was still up when it went.
    struct Later {
        Later(std::weak_ptr<library::Library> library, std::optional<bool>* library_up)
            : library(std::move(library))
            , library_up(library_up)
        {
        }
        ~Later() { *library_up = !library.expired(); }
        std::weak_ptr<library::Library> library;
        std::optional<bool>* library_up;
    };

    TEST(LibraryTeardown, TheLibraryGoesBeforeTheStatesManagedAfterItOnceTheForegroundTrackerRuns)
    {
        ASSERT_TRUE(orvane::testing::display_available());
        std::optional<bool> library_up;
        {
            ModuleCalls calls(BodiesOf::library);
            std::weak_ptr<library::Library> library = calls.states.share<library::Library>();
            ASSERT_FALSE(library.expired());
            ASSERT_TRUE(calls.states.manage(std::make_shared<Later>(library, &library_up)));
            calls.run_startup_step("start_foreground_tracker");
            ASSERT_NE(calls.states.get<library::ForegroundTracker>(), nullptr) << calls.logs.stderr_text();
        }
        EXPECT_EQ(library_up, std::optional(false));
    }

}
}
