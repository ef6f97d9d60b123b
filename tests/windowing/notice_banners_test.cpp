// The banners the main page shows for the notices no server took.

#include "windowing/notice_banners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::windowing {
namespace {

    std::vector<std::string> titles(const NoticeBanners& banners)
    {
        std::vector<std::string> out;
        for (const auto& banner : banners.waiting())
            out.push_back(banner.title);
        return out;
    }

    TEST(NoticeBanners, ManyFailedNoticesKeepTheNewestAndEachChangeIsTold)
    {
        int changes = 0;
        NoticeBanners banners([&] { ++changes; });
        for (const char* title : { "first", "second", "third", "fourth" })
            banners.add(title, "body");
        EXPECT_EQ(titles(banners), (std::vector<std::string> { "second", "third", "fourth" }));
        EXPECT_EQ(changes, 4);

        // The same title with another body is another notice.
        banners.add("fourth", "other body");
        EXPECT_EQ(titles(banners), (std::vector<std::string> { "third", "fourth", "fourth" }));

        // Ids stay with their notice: a dismissed or pushed-out id changes nothing.
        auto waiting = banners.waiting();
        banners.dismiss(waiting[1].id);
        EXPECT_EQ(titles(banners), (std::vector<std::string> { "third", "fourth" }));
        EXPECT_EQ(banners.waiting()[1].body, "other body");
        int before = changes;
        banners.dismiss(waiting[1].id);
        banners.dismiss(1);
        EXPECT_EQ(changes, before);
    }

}
}
