#include "capture/face.h"

#include "capture/region/region_commands.h"

namespace orvane::capture {

bool region_session_is_recent(const commands::StateRegistry& states)
{
    auto* region = states.get<RegionCapture>();
    return region && region->sessions.recent();
}

void cancel_region_session(const commands::StateRegistry& states, std::string_view reason)
{
    if (auto* region = states.get<RegionCapture>())
        region->sessions.cancel(std::string(reason));
}

}
