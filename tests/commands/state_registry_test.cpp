#include "commands/state_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::commands {
namespace {

    struct Settings {
        std::vector<std::string>* gone;
        ~Settings() { gone->push_back("settings"); }
    };

    // A module's state whose teardown still reads the settings, as a
    // watcher thread that stops in its destructor does.
    struct Watcher {
        StateRegistry* states;
        std::vector<std::string>* gone;
        ~Watcher()
        {
            gone->push_back(states->get<Settings>() ? "watcher saw the settings" : "watcher found no settings");
            gone->push_back(states->get<Watcher>() ? "watcher found itself" : "watcher");
        }
    };

    TEST(StateRegistry, ValuesGoInTheirOrderOfArrivalAndEachTeardownStillFindsTheLaterOnes)
    {
        std::vector<std::string> gone;
        {
            StateRegistry states;
            // Modules are filled before the start-up sequence manages the settings.
            ASSERT_TRUE(states.manage(std::make_shared<Watcher>(Watcher { &states, &gone })));
            ASSERT_TRUE(states.manage(std::make_shared<Settings>(Settings { &gone })));
            EXPECT_FALSE(states.manage(std::make_shared<Settings>(Settings { &gone }))) << "a type is managed once";
            gone.clear(); // the refused duplicate is let go at once
            EXPECT_NE(states.get<Settings>(), nullptr);
        }
        EXPECT_EQ(gone, (std::vector<std::string> { "watcher saw the settings", "watcher", "settings" }));
    }

    // A thread still in a call when the registry lets the value go keeps it
    // through `share` until the call ends; `get` alone would leave it with a
    // freed value.
    TEST(StateRegistry, ASharedValueOutlivesTheRegistryUntilItsHolderLetsItGo)
    {
        std::vector<std::string> gone;
        std::shared_ptr<Settings> held;
        {
            StateRegistry states;
            EXPECT_EQ(states.share<Settings>(), nullptr) << "nothing managed yet";
            ASSERT_TRUE(states.manage(std::make_shared<Settings>(Settings { &gone })));
            gone.clear(); // the temporary it was moved from
            held = states.share<Settings>();
            EXPECT_EQ(held.get(), states.get<Settings>());
        }
        EXPECT_EQ(gone, std::vector<std::string> {});
        held.reset();
        EXPECT_EQ(gone, std::vector<std::string> { "settings" });
    }

}
}
