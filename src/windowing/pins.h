#pragma once

// Pinned images: the registry of the pins that are open (their still image,
// the animated file some of them show, and whether the user touched them),
// the size and place a pin window gets on its monitor, and the image texts
// the pin page asks for. The windows themselves are in pin_windows.h.

#include "pixels/rgba_image.h"
#include "platform/screen_grab.h"
#include "shell/window_labels.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane::windowing {

using PinImage = pixels::RgbaImage;

// A pin's still image as it is kept: PNG bytes, which is what the page and
// the clipboard take, at a fraction of the pixels' memory.
struct PinPicture {
    std::string png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Encodes `image` once for a pin. Fails with the encoder's text.
std::expected<std::shared_ptr<const PinPicture>, std::string> make_pin_picture(const PinImage& image);

// An animated file a pin shows from its own bytes; the still image stays the
// fallback and what is copied.
struct PinSource {
    std::filesystem::path path;
    std::string mime_type; // "image/gif" or "image/webp"
    bool operator==(const PinSource&) const = default;
};

// The animated source a file gets from its extension (ASCII case ignored):
// exactly "gif" or "webp"; none for every other extension.
std::optional<PinSource> pin_source_for(const std::filesystem::path& path);

using shell::pin_label_prefix;
std::string pin_label(std::uint64_t id);
// The id of a pin window's label; none for any other label.
std::optional<std::uint64_t> pin_id_of_label(std::string_view label);

// The area a pin is fitted into: a monitor's full area and its scale.
struct PinArea {
    platform::ScreenRect rect;
    double scale = 1.0;
};

// Where a pin window goes, in physical pixels, and the same in logical ones.
struct PinPlace {
    platform::ScreenRect physical;
    platform::ScreenRect logical;
};

inline constexpr std::uint32_t pin_min_width = 120;
inline constexpr std::uint32_t pin_min_height = 90;

// The image at most 70 % of the area in each direction, never enlarged,
// at least 120 × 90, centred on the area (at its top-left corner when it is
// larger). A scale of 0 or less counts as 1. Pure.
PinPlace fit_pin(const PinArea& area, std::uint32_t image_width, std::uint32_t image_height);

// The area a pin is fitted into when no window says where: the primary
// monitor (the first one when none is flagged), else 1920 × 1080 at 0,0.
PinArea pin_area_of(const std::vector<platform::Monitor>& monitors, const std::optional<platform::ScreenRect>& near);

// The pins that are open, each map behind its own lock, held only to copy
// or replace an entry. Ids start at 1 and are never reused. Any thread.
class PinRegistry {
public:
    std::uint64_t add(std::shared_ptr<const PinPicture> image, std::optional<PinSource> source);
    std::shared_ptr<const PinPicture> image(std::uint64_t id) const;
    std::optional<PinSource> source(std::uint64_t id) const;
    void touch(std::uint64_t id);
    bool touched(std::uint64_t id) const;
    // What closing a pin forgets: its image and its source.
    void forget_images(std::uint64_t id);
    // What the destruction of its window forgets: everything.
    void forget_all(std::uint64_t id);

private:
    std::atomic<std::uint64_t> m_next_id { 1 };
    mutable std::mutex m_images_mutex;
    std::map<std::uint64_t, std::shared_ptr<const PinPicture>> m_images;
    mutable std::mutex m_sources_mutex;
    std::map<std::uint64_t, PinSource> m_sources;
    mutable std::mutex m_touched_mutex;
    std::set<std::uint64_t> m_touched;
};

inline constexpr std::string_view pin_not_found = "pin image not found";

// "data:image/png;base64,…" of `image`; an encoding failure is an error, not
// an empty picture. Blocks the caller for the encoding.
std::expected<std::string, std::string> png_data_url(const PinImage& image);

// An animated pin's file larger than this is not read for the page, which
// then shows the still image.
inline constexpr std::uintmax_t pin_source_max_bytes = 64ull * 1024 * 1024;

// What the pin page shows for `id`: the animated file's bytes when it has
// one that can be read (and is at most `max_file_bytes`), else its still
// image as PNG. Fails with "pin image not found" for a pin that is not open.
// Why a file was passed over goes to `log`.
std::expected<std::string, std::string> pin_image_text(const PinRegistry& registry, std::uint64_t id,
    std::uintmax_t max_file_bytes, const std::function<void(std::string_view)>& log);

}
