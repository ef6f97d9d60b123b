#include "app/context.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace orvane::app {
namespace {

    TEST(ContextThread, BuildsOnItsOwnThreadWithAnEightMebibyteStack)
    {
        auto caller = std::this_thread::get_id();
        std::thread::id builder;
        std::size_t stack_bytes = 0;
        auto context = context_creation_thread([&] {
            builder = std::this_thread::get_id();
            pthread_attr_t attributes;
            pthread_getattr_np(pthread_self(), &attributes);
            pthread_attr_getstacksize(&attributes, &stack_bytes);
            pthread_attr_destroy(&attributes);
            // Use a good part of the stack, as the large generated builder does.
            volatile char deep[6 * 1024 * 1024];
            deep[0] = 1;
            deep[sizeof deep - 1] = deep[0];
            return generated_context(shell::AssetTable {});
        });
        ASSERT_TRUE(context);
        EXPECT_NE(builder, caller);
        EXPECT_GE(stack_bytes, 8u * 1024 * 1024);
        EXPECT_EQ(context->config.identity.version, ORVANE_VERSION);
    }

    TEST(ContextThread, ThrowingBuilderIsReportedAsFailedBuild)
    {
        auto context = context_creation_thread([]() -> ApplicationContext { throw std::runtime_error("boom"); });
        ASSERT_FALSE(context);
        EXPECT_EQ(context.error(), ContextFailure::build_failed);
    }

    TEST(ContextThread, ImpossibleStackIsReportedBeforeAnythingRuns)
    {
        bool ran = false;
        auto context = context_creation_thread(
            [&] {
                ran = true;
                return generated_context(shell::AssetTable {});
            },
            std::size_t(1) << 62);
        ASSERT_FALSE(context);
        EXPECT_EQ(context.error(), ContextFailure::thread_not_created);
        EXPECT_FALSE(ran);
    }

    TEST(GeneratedContext, DefaultIconIsSixteenSquareWithTransparentCorners)
    {
        auto context = generated_context(shell::AssetTable {});
        auto icon = context.default_window_icon;
        ASSERT_EQ(icon.size(), 1024u);
        auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * 16 + x) * 4 + 3)]; };
        for (auto [x, y] : { std::pair(0, 0), std::pair(15, 0), std::pair(0, 15), std::pair(15, 15) })
            EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
        EXPECT_EQ(alpha(8, 8), 0xff);
        EXPECT_EQ(alpha(0, 8), 0xff); // the edges between the corners are drawn
        // Read-only program data: every context shows the same bytes.
        EXPECT_EQ(generated_context(shell::AssetTable {}).default_window_icon.data(), icon.data());
        EXPECT_EQ(context.package.authors, "Quenlow");
    }

}
}
