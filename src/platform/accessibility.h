#pragma once

// The user-interface elements of other programs' windows (toolbars, panels,
// buttons, a browser's page), from the desktop's accessibility service, so
// the region overlay can offer their rectangles as selections.
//
// The questions are asked by a helper process of ours, so a program that
// hangs or quits while asked holds up no thread of this program beyond the
// bound of one answer, and a fault in the accessibility library never takes
// this program down.

#include "platform/geometry.h"
#include "platform/window_stack.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

enum class ElementRole {
    none,
    // The document area of a web browser: the page without the browser's bars.
    web_document,
    other,
};

enum class ElementView {
    none,
    // The elements a user sees: those shown on the screen.
    shown,
    // Every element the program exposes.
    all,
};

// One element of a window's tree. Its calls ask the owning program, so each
// can take a while (at most 5 s); none throws. Used on one thread at a time.
// After the helper that found it was replaced, it has no children, bounds or
// role any more.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The element's children in the program's order; empty when it has none
    // or they cannot be read. At most `limit` of them.
    virtual std::vector<std::unique_ptr<AccessibleElement>> children(ElementView view, std::size_t limit) = 0;
    // The element's rectangle on the screen; none when it cannot be read.
    virtual std::optional<ScreenEdges> bounds() = 0;
    virtual ElementRole role() = 0;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The element that stands for `window` (of another program). Fails when
    // the accessibility service cannot be reached or the window's program
    // exposes nothing for it, and when the helper cannot be started or gives
    // no answer within 5 s (it is then replaced at the next call). Any
    // thread (best not the main one: a call waits on another program); calls
    // are serialised inside.
    virtual std::expected<std::unique_ptr<AccessibleElement>, std::string> window_root(
        const TopWindow& window)
        = 0;
};

// The desktop accessibility bus of the session, asked through the helper
// program `helper`, started on first use and again after it quit or stopped
// answering.
std::unique_ptr<Accessibility> make_linux_accessibility(std::filesystem::path helper);
// As above, with the helper installed beside the running executable.
std::unique_ptr<Accessibility> make_linux_accessibility();

}
