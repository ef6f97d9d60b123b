// The clipboard watch's read against an owner the case drives answer by
// answer: a read that spans a new copy is never taken for one copy, even
// when the same window owns both (an application keeps one window for all
// its copies, and the server hands a gone client's window ids to the next).

#include "needs.h"
#include "platform/clipboard_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <poll.h>
#include <string>
#include <vector>

namespace {

using namespace orvane::platform;
using namespace std::chrono_literals;

// A clipboard owner on a connection of its own, answering one request at a
// time when the case says so.
class SteppedOwner {
public:
    SteppedOwner()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_hint = XInternAtom(m_display, std::string(private_content_target).c_str(), False);
    }
    ~SteppedOwner()
    {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    SteppedOwner(const SteppedOwner&) = delete;
    SteppedOwner& operator=(const SteppedOwner&) = delete;

    bool ready() const { return m_display != nullptr; }

    // A new copy from the same window; a private one carries the password
    // managers' mark.
    void copy(std::string text, bool secret)
    {
        m_text = std::move(text);
        m_secret = secret;
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
    }

    // Answers the next request, waiting at most `bound`; false when none
    // came. `copy_first` runs once the request came, before the answer.
    bool answer_next(std::chrono::milliseconds bound, const std::function<void()>& copy_first)
    {
        XEvent event;
        if (!next_request(event, bound))
            return false;
        if (copy_first)
            copy_first();
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = m_display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property;
        if (request.target == m_targets) {
            std::vector<Atom> offered { m_targets, m_utf8 };
            if (m_secret)
                offered.push_back(m_hint);
            XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
        } else if (request.target == m_utf8 || request.target == m_hint) {
            const std::string bytes = request.target == m_utf8 ? m_text : "secret";
            XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XSync(m_display, False);
        return true;
    }

private:
    bool next_request(XEvent& event, std::chrono::milliseconds bound)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (;;) {
            while (XPending(m_display) > 0) {
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest)
                    return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
            poll(&fd, 1, int(left.count()));
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0, m_utf8 = 0, m_hint = 0;
    std::string m_text;
    bool m_secret = false;
};

TEST(ClipboardWatchRead, AReadSpanningANewCopyIsReadAgain)
{
    // One owner throughout, opened first: the server resets when its last
    // client leaves, and a connection asked for meanwhile is refused.
    SteppedOwner owner;
    ASSERT_TRUE(orvane::testing::display_available());
    ASSERT_TRUE(owner.ready());
    // The owner copies an ordinary text, then a password, while it is read:
    // the list of formats comes from the first copy and the text from the
    // second, which taken together would store the password as ordinary.
    struct Case {
        const char* what;
        int answers_before_the_new_copy; // -1: no new copy
        std::expected<std::string, ClipboardReadFailure> read;
    };
    const Case cases[] = {
        { "the owner copies again before its first answer", 0, std::unexpected(ClipboardReadFailure::changed) },
        { "the owner copies again between its answers", 1, std::unexpected(ClipboardReadFailure::changed) },
        { "one copy throughout is read whole", -1, std::string("ordinary words") },
    };
    for (const auto& c : cases) {
        auto watch = make_linux_clipboard_watch();
        owner.copy("ordinary words", false);
        auto read = std::async(std::launch::async, [&] { return watch->read(2000ms); });
        const auto until = std::chrono::steady_clock::now() + 5s;
        for (int answer = 0; read.wait_for(0ms) != std::future_status::ready;) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << c.what;
            if (owner.answer_next(50ms, [&] {
                    if (answer == c.answers_before_the_new_copy)
                        owner.copy("hunter2", true);
                }))
                ++answer;
        }
        auto content = read.get();
        ASSERT_EQ(content.has_value(), c.read.has_value()) << c.what;
        if (content)
            EXPECT_EQ(content->text, *c.read) << c.what;
        else
            EXPECT_EQ(content.error(), c.read.error()) << c.what;
    }
}

}
