#pragma once

// Watching and reading the desktop clipboard from any thread, without the
// toolkit: a counter that grows at every change of the clipboard's owner
// (with a listener told at once, so no one polls), and a read of what the
// current owner offers: its targets, its text, a file list, a PNG picture
// and the password managers' mark for private content.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// What one owner offers, as far as the clipboard history uses it.
struct ClipboardContent {
    std::vector<std::string> targets;
    // The plain text as UTF-8; none when no plain text target is offered.
    std::optional<std::string> text;
    // The rich text's markup ("text/html") as UTF-8.
    std::optional<std::string> html;
    // The file list's URIs, in order.
    std::vector<std::string> uris;
    // The picture's PNG bytes, read only when no plain text is offered.
    std::optional<std::string> png;
    // The owner marked the content private (the password managers' hint).
    bool private_content = false;
};

enum class ClipboardReadFailure {
    none,
    // Nobody owns the clipboard.
    empty,
    // The owner did not answer within the bound.
    busy,
    // Another owner took the clipboard while it was read: what was read
    // may mix the two, and the new owner is to be read instead.
    changed,
    // No display, or the owner refused.
    failed,
};

// The target password managers add, holding "secret", to keep their copies
// out of clipboard histories.
inline constexpr std::string_view private_content_target = "x-kde-passwordManagerHint";

class ClipboardWatch {
public:
    virtual ~ClipboardWatch() = default;
    // 0 without a display, else a counter that grows by one at every change
    // of owner. Any thread; never blocks.
    virtual std::uint32_t sequence() const = 0;
    // `changed` runs on the watch's own thread ("ov-clip-watch") right
    // after every change of owner; it must return quickly. Any thread.
    virtual void set_listener(std::function<void()> changed) = 0;
    // What the owner offers now, all of it from that one owner. Waits at
    // most `bound` for each answer. Any thread; callers take turns on a
    // connection of the reader's own.
    virtual std::expected<ClipboardContent, ClipboardReadFailure> read(std::chrono::milliseconds bound) = 0;
};

// Without a display, sequence() answers 0 and read() fails.
std::unique_ptr<ClipboardWatch> make_linux_clipboard_watch();

}
