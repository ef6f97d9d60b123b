#pragma once

// The message that hands the overlay page the frozen screen through shared
// memory: the back end writes the pixels into a sealed memory file and sends
// its descriptor to the page's web process, whose extension reads it into an
// ArrayBuffer of the page's and calls the page's receiver with it, with no
// scheme stream in between. Both sides include this header; it needs nothing
// but the standard library.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::shell {

// The one message name the web process extension answers.
inline constexpr std::string_view frozen_pixels_message = "orvane-frozen-pixels";
// Sent at a session's start, ahead of its pixels, with their width and
// height: the extension readies a buffer of that size for them while the
// back end still grabs the screen. No answer.
inline constexpr std::string_view frozen_pixels_ahead_message = "orvane-frozen-pixels-ahead";
inline constexpr std::string_view frozen_pixels_ahead_params_type = "(uu)";
// The one page it serves (with any query or fragment).
inline constexpr std::string_view frozen_pixels_page = "orvane://localhost/overlay.html";
// The function the page registers on its window to take the pixels:
// (number, width, height, buffer).
inline constexpr std::string_view frozen_pixels_receiver = "__orvaneFrozenPixels";
// The function the page may register to hear of pixels coming, (width,
// height), called when their buffer is readied.
inline constexpr std::string_view frozen_pixels_ahead_receiver = "__orvaneFrozenPixelsAhead";
// The parameters' type: the image's number, its width and height.
inline constexpr std::string_view frozen_pixels_params_type = "(tuu)";
// The reply's: whether the page took the pixels, and why not.
inline constexpr std::string_view frozen_pixels_reply_type = "(bs)";

struct FrozenPixelsHeader {
    std::uint64_t number = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// width × height × 4, or nothing for an empty image.
std::optional<std::uint64_t> frozen_pixels_size(std::uint32_t width, std::uint32_t height);

// What the extension checks before it reads anything: our message name, a page
// of our overlay, exactly one file, and a file of exactly the announced size
// (so a page never gets a buffer shorter or longer than its image).
struct FrozenPixelsArrival {
    std::string_view name;
    std::string_view page_uri;
    std::string_view params_type;
    FrozenPixelsHeader header;
    int files = 0;
    std::int64_t file_size = -1; // -1: unreadable
};
std::expected<void, std::string> check_frozen_pixels(const FrozenPixelsArrival& arrival);

// Whether `uri` is the overlay page (its path exactly, any query or fragment).
bool is_frozen_pixels_page(std::string_view uri);

}
