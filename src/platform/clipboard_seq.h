#pragma once

// A number that changes whenever any program takes ownership of the system
// clipboard, so a page can tell whether the clipboard changed since it last
// looked, without reading it.

#include "platform/clipboard_watch.h"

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

// The counter of the clipboard history's watch, which outlives the result:
// one connection and one thread watch the owner for both.
std::unique_ptr<ClipboardSequence> make_clipboard_sequence(const ClipboardWatch& watch);

// The counter of a watch of its own, started here and ended with the object.
// Without a display it answers 0 forever.
std::unique_ptr<ClipboardSequence> make_linux_clipboard_sequence();

}
