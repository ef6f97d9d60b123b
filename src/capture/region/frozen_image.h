#pragma once

// The frozen image of a region session: the store the freeze thread fills
// and `save_region`, `get_frozen_image`, the session end and the watchdogs
// read, the `frozen-image-ready` payload, and the two ways the overlay page
// gets the pixels (raw RGBA over the app scheme, or a base64 PNG data URL).

#include "capture/grab/frame_buffer.h"
#include "platform/geometry.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {

inline constexpr std::string_view no_frozen_image = "No frozen image";

// One mutex around an optional image. Each image set gets a new number, so
// a URL of an older image never serves a newer one.
class FrozenStore {
public:
    // Replaces (and frees) what the store held; answers the image's number.
    std::uint64_t set(RgbaImage image);
    // Takes the image out, leaving the store empty.
    std::optional<RgbaImage> take();
    void clear();
    bool holds() const;
    // The number and size of the image held.
    struct Info {
        std::uint64_t number = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<Info> info() const;
    // The overlay page asked for image `number` (the freeze thread shows the
    // overlay once it did); whether it asked for that one.
    void note_page_asked(std::uint64_t number) const { m_page_asked.store(number); }
    bool page_asked_for(std::uint64_t number) const { return m_page_asked.load() == number; }
    // A copy of the pixels as one byte string (the body the app scheme
    // answers with) when image `number` is still held.
    std::optional<std::string> bytes_of(std::uint64_t number) const;
    // Runs `reader` on the image under the lock (for encoders that must not
    // copy a 4K frame first); fails with "No frozen image" when empty.
    template<class F> auto with_image(F&& reader) const -> std::expected<decltype(reader(std::declval<const RgbaImage&>())), std::string>
    {
        std::lock_guard lock(m_mutex);
        if (!m_image)
            return std::unexpected(std::string(no_frozen_image));
        return reader(*m_image);
    }

private:
    mutable std::mutex m_mutex;
    std::optional<RgbaImage> m_image;
    std::uint64_t m_number = 0;
    mutable std::atomic<std::uint64_t> m_page_asked { 0 };
};

// The URL the page fetches the raw pixels from: exactly W×H×4 bytes of RGBA,
// rows top to bottom.
std::string frozen_image_url(const FrozenStore::Info& info);
// Parses the number from the path part after "frozen-image/" of such a URL.
std::optional<std::uint64_t> frozen_image_number(std::string_view path);

struct SnapWindow {
    platform::ScreenBox frame;
    std::uint64_t handle = 0;
};

// The settings the payload carries.
struct OverlayOptions {
    bool locator_ring = false;
    bool locator_pulse = false;
    bool loupe = false;
    bool element_focus = false;
    std::string clamp_modifier;
};

struct FrozenImageReady {
    std::vector<SnapWindow> windows; // desktop coordinates, topmost first
    std::vector<platform::ScreenBox> monitors; // desktop coordinates
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
    bool timed = false;
    bool ocr = false;
    bool translate = false;
    bool scroll = false;
    bool video = false;
    bool freeze = false;
    OverlayOptions options;
};

// The 15-key JSON object of `frozen-image-ready`, keys in their fixed order,
// rectangles relative to the origin.
std::string frozen_image_ready_json(const FrozenImageReady& ready);

// A window qualifies for the snap list when at least 30 × 30.
bool snap_window_qualifies(const platform::ScreenBox& frame);

}
