#pragma once

// A number that changes whenever any program takes ownership of the system
// clipboard, so a page can tell whether the clipboard changed since it last
// looked, without reading it.

#include <cstdint>
#include <memory>

namespace orvane::platform {

class ClipboardSequence {
public:
    virtual ~ClipboardSequence() = default;
    // The current number: 0 when the system gives none (no display), else a
    // counter that grows by one at every change of owner. Any thread; never blocks.
    virtual std::uint32_t current() const = 0;
};

// Watches the X11 CLIPBOARD selection's owner (XFixes) on a connection and a
// thread of its own, started here and ended with the object. Without a display
// it answers 0 forever.
std::unique_ptr<ClipboardSequence> make_linux_clipboard_sequence();

}
