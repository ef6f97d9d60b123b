#include "app/context.h"

#include "base/panic.h"
#include "base/threads.h"

#include <array>
#include <exception>
#include <fmt/format.h>
#include <optional>
#include <pthread.h>
#include <stdexcept>

namespace orvane::app {

namespace {

    constexpr int k_icon_pixels = k_default_icon_size * k_default_icon_size;

    // A blue tile with rounded (transparent) corners and a white frame mark
    // in the middle, computed at compile time into read-only data.
    constexpr std::array<std::uint8_t, k_icon_pixels * 4> make_default_icon()
    {
        std::array<std::uint8_t, k_icon_pixels * 4> pixels {};
        constexpr int size = k_default_icon_size;
        constexpr int radius = 4;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Distance test against the nearest corner circle's centre.
                int cx = x < radius ? radius : x >= size - radius ? size - radius - 1 : x;
                int cy = y < radius ? radius : y >= size - radius ? size - radius - 1 : y;
                int dx = x - cx;
                int dy = y - cy;
                bool inside = dx * dx + dy * dy <= radius * radius;
                bool mark = (x == 4 || x == 11 || y == 4 || y == 11) && x >= 4 && x <= 11 && y >= 4 && y <= 11;
                auto* pixel = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
                if (!inside)
                    continue; // transparent black
                pixel[0] = mark ? 0xff : 0x2f;
                pixel[1] = mark ? 0xff : 0x6f;
                pixel[2] = mark ? 0xff : 0xed;
                pixel[3] = 0xff;
            }
        }
        return pixels;
    }

    constexpr auto k_default_icon = make_default_icon();

    struct ThreadJob {
        std::function<ApplicationContext()> build;
        std::optional<ApplicationContext> result;
    };

    void* context_thread_body(void* data)
    {
        auto* job = static_cast<ThreadJob*>(data);
        base::name_current_thread("ov-context");
        try {
            job->result = job->build();
        } catch (...) {
            // The start prints its own one line for this failure.
            base::log_caught_panic_entry();
        }
        return nullptr;
    }

}

ApplicationContext generated_context(shell::AssetTable assets)
{
    ApplicationContext context;
    context.config = config::application_config();
    if (auto url = config::parse_url(context.config.pages.dev_url); !url)
        throw std::runtime_error(url.error());
    auto package = config::package_info(context.config);
    if (!package)
        throw std::runtime_error(package.error());
    context.package = std::move(*package);
    auto permissions = config::resolve_embedded_permissions();
    if (!permissions)
        throw std::runtime_error(permissions.error());
    context.permissions = std::move(*permissions);
    context.assets = assets;
    context.default_window_icon = k_default_icon;
    return context;
}

std::expected<ApplicationContext, ContextFailure> context_creation_thread(
    std::function<ApplicationContext()> build, std::size_t stack_bytes)
{
    ThreadJob job { std::move(build), std::nullopt };
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return std::unexpected(ContextFailure::thread_not_created);
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0
        && pthread_create(&thread, &attributes, context_thread_body, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return std::unexpected(ContextFailure::thread_not_created);
    pthread_join(thread, nullptr);
    if (!job.result)
        return std::unexpected(ContextFailure::build_failed);
    return std::move(*job.result);
}

}
