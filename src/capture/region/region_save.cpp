#include "capture/region/region_save.h"

#include <atomic>
#include <fmt/format.h>
#include <memory>

namespace orvane::capture {

std::expected<std::string, std::string> save_region(
    RegionSessions& sessions, RegionDelivery* delivery, const RegionSaveServices& services, PixelRect rect)
{
    const auto& session_seams = sessions.seams();
    auto log = [&](std::string_view line) {
        if (session_seams.log)
            session_seams.log(line);
    };
    if (sessions.stale_request("save_region"))
        return std::string();

    std::uint64_t generation = delivery ? delivery->begin_hint() : 0;
    auto taken = sessions.store().take();
    if (!taken) {
        if (delivery)
            delivery->settle_hint(generation);
        log(fmt::format("[teardown] save_region FAILED: {}", no_frozen_image));
        return std::unexpected(std::string(no_frozen_image));
    }

    auto& windows = *session_seams.overlay;
    bool overlay = windows.overlay_exists();
    sessions.mark_ending();
    RgbaImage image = std::move(*taken);
    if (sessions.session_frozen.load()) {
        // Hide first: the screen answers the mouse release at once.
        if (overlay)
            windows.hide_overlay();
        windows.freeze_window_hide();
    } else {
        sessions.clock().sleep_for(std::chrono::milliseconds(50));
        if (services.grab_desktop_composite) {
            if (auto fresh = services.grab_desktop_composite(); fresh) {
                if (crop_is_black(*fresh, rect) && !crop_is_black(image, rect))
                    log("[live-regrab] fresh crop is black but frozen is not -> broken overlay surface suspected; "
                        "falling back to frozen");
                else
                    image = std::move(*fresh);
            }
        }
        if (overlay)
            windows.hide_overlay();
        windows.freeze_window_hide();
    }
    sessions.store().clear();
    sessions.teardown_session();
    sessions.tell_page_session_ended();

    PixelRect clamped = clamp_to_image(rect, image.width, image.height);
    if (services.remember_last_region)
        services.remember_last_region(clamped);
    if (!delivery) {
        if (delivery)
            delivery->settle_hint(generation);
        return std::unexpected(std::string("capture delivery is not available"));
    }
    if (auto started = delivery->start_result_thread(generation, std::move(image), clamped); !started) {
        if (delivery)
            delivery->settle_hint(generation);
        log(fmt::format("[teardown] save_region FAILED: {}", started.error()));
        return std::unexpected(started.error());
    }
    return std::string();
}

namespace {

    class StandInDelivery final : public RegionDelivery {
    public:
        explicit StandInDelivery(std::function<void(std::string_view)> log)
            : m_log(std::move(log))
        {
        }
        std::uint64_t begin_hint() override { return m_counter.fetch_add(1) + 1; }
        void settle_hint(std::uint64_t) override { }
        std::expected<void, std::string> start_result_thread(
            std::uint64_t generation, RgbaImage image, PixelRect rect) override
        {
            if (m_log)
                m_log(fmt::format("[capture] region {} ({},{} {}x{} of {}x{}) has no delivery yet", generation, rect.x,
                    rect.y, rect.width, rect.height, image.width, image.height));
            return {};
        }

    private:
        std::function<void(std::string_view)> m_log;
        std::atomic<std::uint64_t> m_counter = 0;
    };

}

std::shared_ptr<RegionDelivery> stand_in_region_delivery(std::function<void(std::string_view)> log)
{
    return std::make_shared<StandInDelivery>(std::move(log));
}

}
