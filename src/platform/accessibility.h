#pragma once

// The user-interface elements of other programs' windows (toolbars, panels,
// buttons, a browser's page), from the desktop's accessibility service, so
// the region overlay can offer their rectangles as selections.

#include "platform/screen_edges.h"
#include "platform/window_stack.h"

#include <expected>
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
// can take a while; none throws. Used on one thread at a time.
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
    // exposes nothing for it. Any thread; calls are serialised inside.
    virtual std::expected<std::unique_ptr<AccessibleElement>, std::string> window_root(const TopWindow& window) = 0;
};

// The desktop accessibility bus of the session; connected on first use.
std::unique_ptr<Accessibility> make_linux_accessibility();

}
