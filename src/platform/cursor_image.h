#pragma once

// The pointer as a recording draws it: where it is on the desktop and the
// picture the display shows for it, with its hotspot. The picture has no
// inverting pixels: the display hands every cursor over as colour and alpha.

#include "platform/desktop_windows.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct CursorPicture {
    // Changes whenever the display shows another cursor; never 0.
    std::uint64_t serial = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t hotspot_x = 0;
    std::int32_t hotspot_y = 0;
    // width x height pixels R, G, B, A with straight (not premultiplied) alpha.
    std::vector<std::uint8_t> rgba;
};

// One connection of its own. Not thread-safe: one thread uses it (the
// recording's capture thread).
class CursorImages {
public:
    virtual ~CursorImages() = default;
    // None when the pointer cannot be read.
    virtual std::optional<DesktopPoint> position() = 0;
    // The serial of the cursor shown now without its picture (cheap); 0 when
    // it cannot be read.
    virtual std::uint64_t serial() = 0;
    // The cursor shown now; none when it cannot be read.
    virtual std::optional<CursorPicture> picture() = 0;
};

// `display_name` empty: DISPLAY. Fails when the display cannot be opened
// or has no cursor extension.
std::expected<std::unique_ptr<CursorImages>, std::string> open_cursor_images(std::string display_name = {});

}
