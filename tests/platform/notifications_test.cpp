#include "platform/notifications.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include "notification_server.h"
#include "private_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    TEST(Notifications, BodyReachesTheServerAsWrittenForEachKindOfServer)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        struct Case {
            std::vector<std::string> capabilities;
            std::string sent_body;
        };
        // A server that reads markup gets the text escaped, so "<b>" shows as
        // typed instead of turning bold; a plain-text server gets it unchanged.
        const Case cases[] = {
            { { "body" }, "Saved <b>1 & 2</b>" },
            { { "body", "body-markup" }, "Saved &lt;b&gt;1 &amp; 2&lt;/b&gt;" },
        };
        for (const auto& c : cases) {
            orvane::testing::FakeNotificationServer server(c.capabilities);
            auto notifications = make_linux_notifications("Orvane");
            auto id = notifications->notify({ "Version 2.0.6 is available", "Saved <b>1 & 2</b>", "" });
            ASSERT_TRUE(id) << id.error();
            EXPECT_EQ(*id, 41u);
            auto received = server.received();
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].app_name, "Orvane");
            EXPECT_EQ(received[0].summary, "Version 2.0.6 is available");
            EXPECT_EQ(received[0].body, c.sent_body);
        }
    }

    TEST(Notifications, MissingServerIsAnErrorWithinTheBound)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        auto notifications = make_linux_notifications("Orvane");
        auto start = std::chrono::steady_clock::now();
        auto id = notifications->notify({ "title", "body", "" }, 500ms);
        EXPECT_FALSE(id);
        if (!id) {
            EXPECT_TRUE(id.error().starts_with("notification: ")) << id.error();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }

}
}
