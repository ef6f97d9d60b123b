#include "base/safe_mode.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>
#include <optional>

namespace orvane::base {
namespace {

    TEST(SafeMode, LevelTable)
    {
        struct Case {
            std::optional<std::string> value;
            int level;
        };
        const Case cases[] = {
            { std::nullopt, 3 },
            { "", 3 },
            { " \t\n", 3 },
            { "0", 0 },
            { " 0 ", 0 },
            { "\u30001\u00a0", 1 }, // Unicode white space is trimmed too
            { "2", 2 },
            { "3", 3 },
            { "4", 3 },
            { "9", 3 },
            { "x", 3 },
            { "00", 3 },
            { "01", 3 },
            { "on", 3 },
            { "yes", 3 },
            { "off", 0 },
            { "OFF", 0 },
            { "False", 0 },
            { "TRUE", 1 },
            { "tRuE", 1 },
            { "true1", 3 },
            { "f a l s e", 3 },
            { "\xff"
              "0",
                3 }, // not valid UTF-8
            // Only ASCII letters fold: a dotless/dotted I does not make "true".
            { "TRUE\u0130", 3 },
        };
        for (auto& c : cases) {
            testing::FakeEnvironment environment;
            if (c.value)
                environment.set("VELSTRAND_SAFE_MODE", *c.value);
            EXPECT_EQ(safe_mode_level(environment), c.level) << (c.value ? "\"" + *c.value + "\"" : "unset");
        }
    }

}
}
