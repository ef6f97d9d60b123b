#include "capture/region/element_commands.h"

#include "capture/region/cursor_clip.h"
#include "capture/region/element_rects.h"
#include "capture/region/region_seams.h"
#include "commands/owner_6.generated.h"

namespace orvane::capture {

void fill_element_commands(commands::ModuleFill& fill, ElementServices services)
{
    using commands::Result;

    auto seams = std::make_shared<RegionSeams>(services.screen);
    fill.state(seams);
    if (services.windows) {
        // Async commands run on the worker pool, so the lookups, which wait
        // on the display and on other programs, never hold the command thread.
        ElementLookup lookup { *services.windows, services.accessibility, *seams };
        ORVANE_BODY(fill, element_rects_at) = [lookup, seams](commands::ElementRectsAtArgs&& args)
            -> Result<std::vector<std::array<std::int32_t, 4>>> { return element_rects_at(lookup, args.x, args.y); };
        ORVANE_BODY(fill, browser_content_rect_at)
            = [lookup, seams](commands::BrowserContentRectAtArgs&& args) -> Result<std::vector<std::int32_t>> {
            auto rect = browser_content_rect_at(lookup, args.x, args.y);
            if (!rect)
                return std::vector<std::int32_t> {};
            return std::vector<std::int32_t>(rect->begin(), rect->end());
        };
    }
    if (services.pointer) {
        auto clip = std::make_shared<CursorClip>(*services.pointer, seams);
        fill.state(clip);
        ORVANE_BODY(fill, set_region_cursor_clip) = [clip](commands::SetRegionCursorClipArgs&& args) -> Result<void> {
            clip->set_from_overlay(args.rect);
            return {};
        };
    }
}

}
