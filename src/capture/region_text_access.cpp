#include "capture/region_text_access.h"

#include "capture/region/region_commands.h"
#include "capture/wiring.h"
#include "commands/state_registry.h"

namespace orvane::capture {

RegionTextAccess make_region_text_access(std::weak_ptr<RegionCapture> region, commands::StateRegistry& states)
{
    return {
        .stale_request = [region](std::string_view name) {
            auto live = region.lock();
            return !live || live->sessions.stale_request(name);
        },
        .read_frozen = [region](const std::function<pixels::RgbaImage(const pixels::RgbaImage&)>& reader)
            -> std::expected<pixels::RgbaImage, std::string> {
            auto live = region.lock();
            if (!live)
                return std::unexpected(std::string(no_frozen_image));
            return live->sessions.store().with_image(reader);
        },
        .play_shutter_sound = [states = &states] {
            if (auto* feedback = states->get<Feedback>())
                feedback->sound.play();
        },
    };
}

RegionTextAccess* region_text_access(const commands::StateRegistry& states)
{
    return states.get<RegionTextAccess>();
}

}
