// The notice road over the desktop's real notification client on a session
// bus of the case's own: a notice reaches the notification server where one
// answers, and the main window's banners where none does, each once.

#include "app/notice_road.h"
#include "commands/state_registry.h"
#include "platform/notification_server.h"
#include "platform/private_bus.h"
#include "windowing/face.h"
#include "windowing/notice_banners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    const platform::Notification k_no_tray { "Orvane is still running", "This desktop has no tray.", "" };

    // The road as the program builds it: the desktop's client, and the
    // banners of a registry as the windowing fills it.
    struct Road {
        commands::StateRegistry states;
        std::atomic<int> changes { 0 };
        NoticeRoad road { platform::make_linux_notifications("Orvane") };

        Road()
        {
            states.manage(std::make_shared<windowing::NoticeBanners>([this] { ++changes; }));
            road.set_fallback([this](const platform::Notification& notice) {
                return windowing::show_notice_banner(states, notice.title, notice.body);
            });
        }
        std::vector<windowing::NoticeBanner> banners() const
        {
            return states.get<windowing::NoticeBanners>()->waiting();
        }
    };

    TEST(NoticeRoad, WithNoServerTheNoticeWaitsInTheMainWindowOnce)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        Road road;
        // The same notice sent twice before the user saw it shows once.
        for (int sent = 0; sent < 2; ++sent) {
            auto id = road.road.notify(k_no_tray, 500ms);
            ASSERT_TRUE(id) << id.error();
            EXPECT_EQ(*id, 0u);
        }
        auto banners = road.banners();
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_EQ(banners[0].title, "Orvane is still running");
        EXPECT_EQ(banners[0].body, "This desktop has no tray.");
        EXPECT_EQ(road.changes, 1);
        EXPECT_TRUE(road.road.close(*road.road.notify(k_no_tray, 500ms)));

        // Dismissed, it is gone; sent again afterwards, it is a new notice.
        road.states.get<windowing::NoticeBanners>()->dismiss(banners[0].id);
        EXPECT_TRUE(road.banners().empty());
        ASSERT_TRUE(road.road.notify(k_no_tray, 500ms));
        EXPECT_EQ(road.banners().size(), 1u);
    }

    TEST(NoticeRoad, WithAServerTheNoticeIsOnlyADesktopNotification)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        orvane::testing::FakeNotificationServer server({ "body" });
        Road road;
        auto id = road.road.notify(k_no_tray, 2s);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(*id, 41u);
        ASSERT_EQ(server.received().size(), 1u);
        EXPECT_EQ(server.received()[0].summary, "Orvane is still running");
        EXPECT_TRUE(road.banners().empty());
        EXPECT_EQ(road.changes, 0);
    }

    TEST(NoticeRoad, BeforeTheBannersExistTheServersErrorStands)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        NoticeRoad unset { platform::make_linux_notifications("Orvane") };
        auto id = unset.notify(k_no_tray, 500ms);
        ASSERT_FALSE(id);
        EXPECT_TRUE(id.error().starts_with("notification: ")) << id.error();

        // A registry the windowing has not filled yet takes nothing either.
        commands::StateRegistry states;
        unset.set_fallback([&](const platform::Notification& notice) {
            return windowing::show_notice_banner(states, notice.title, notice.body);
        });
        EXPECT_FALSE(unset.notify(k_no_tray, 500ms));
    }

}
}
