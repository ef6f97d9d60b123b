#pragma once

// The user-interface elements of other programs' windows (toolbars, panels,
// buttons, a browser's page), from the desktop's accessibility service, so
// the region overlay can offer their rectangles as selections.
//
// The questions are asked by a helper process of ours, so a program that
// hangs or quits while asked holds up no thread of this program beyond the
// bound of one answer, and a fault in the accessibility library never takes
// this program down.

#include "platform/desktop_windows.h"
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

// A scrollable element's vertical position: where its view stands (0 at
// the top, 100 at the end) and how much of its content the view shows, both
// in percent of the content.
struct ScrollPosition {
    double percent = 0;
    double view = 0;
    bool operator==(const ScrollPosition&) const = default;
};

// A scrollable element of another program, found under a point. Same
// bounds and threads as `AccessibleElement`.
class AccessibleScroller {
public:
    virtual ~AccessibleScroller() = default;
    // None when the program does not say.
    virtual std::optional<ScrollPosition> position() = 0;
    // Moves the view to `percent` of the content; false when refused.
    virtual bool set_percent(double percent) = 0;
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

    // The element under `point` in `window` that scrolls its content
    // vertically, from the innermost one outwards, passing over `skip` of
    // them: one with a vertical scroll bar, or a browser's page whose
    // content reaches beyond its view. Fails when there is none, with the
    // same bounds and threads as `window_root`.
    virtual std::expected<std::unique_ptr<AccessibleScroller>, std::string> vertical_scroller(
        const TopWindow& window, DesktopPoint point, unsigned skip)
    {
        (void)window;
        (void)point;
        (void)skip;
        return std::unexpected(std::string("no scrollers here"));
    }
};

// The desktop accessibility bus of the session, asked through the helper
// program `helper`, started on first use and again after it quit or stopped
// answering.
std::unique_ptr<Accessibility> make_linux_accessibility(std::filesystem::path helper);
// As above, with the helper installed beside the running executable.
std::unique_ptr<Accessibility> make_linux_accessibility();

}
