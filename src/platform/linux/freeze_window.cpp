#include "platform/freeze_window.h"

#include "pixels/channel_swap.h"
#include "platform/linux/quiet_x_errors.h"
#include "platform/memory_hints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace orvane::platform {

namespace {

// How long the memory of a hidden frame waits for the next session's.
constexpr std::chrono::seconds kept_frame_memory_for { 20 };

struct Hide { };
struct Quit { };
struct Prepare {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Shared memory the display server reads a frame from, attached to the
// window's connection. Made on the window's thread and used once.
struct SharedFrame {
    XShmSegmentInfo info {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A frame converted for the display: in shared memory when it was readied
// in time, else in a buffer of its own.
struct Put {
    std::unique_ptr<SharedFrame> shared;
    std::vector<std::uint8_t> bgrx;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string below_window_title;
};
using Message = std::variant<Put, Prepare, Hide, Quit>;

// The frame of this process's top-level window titled `title` (the window
// manager's frame when it reparented it), or 0.
Window own_frame_titled(Display* display, const std::string& title)
{
    if (title.empty())
        return 0;
    Window root = DefaultRootWindow(display);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    auto matches = [&](Window w) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool ours = false;
        if (XGetWindowProperty(display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1)
            ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == getpid();
        if (data)
            XFree(data);
        if (!ours)
            return false;
        data = nullptr;
        bool named = false;
        if (XGetWindowProperty(display, w, net_name, 0, 256, False, utf8, &type, &format, &count, &after, &data)
                == Success
            && data)
            named = title == reinterpret_cast<char*>(data);
        if (data)
            XFree(data);
        return named;
    };
    Window found = 0;
    std::function<bool(Window, int)> walk = [&](Window w, int depth) {
        if (matches(w))
            return true;
        if (depth >= 3)
            return false;
        Window r, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &r, &parent, &children, &n))
            return false;
        bool hit = false;
        for (unsigned int i = 0; i < n && !hit; ++i)
            hit = walk(children[i], depth + 1);
        if (children)
            XFree(children);
        return hit;
    };
    Window r, parent, *tops = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, root, &r, &parent, &tops, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; ++i)
        if (walk(tops[i], 0))
            found = tops[i];
    if (tops)
        XFree(tops);
    return found;
}

class X11FreezeWindow final : public FreezeWindow {
public:
    explicit X11FreezeWindow(Display* display)
        : m_display(display)
        , m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // A request naming a frame that just left the root fails (BadMatch,
        // BadWindow), and the next stacking note puts things right.
        keep_x_errors_quiet(m_display);
        m_thread = std::thread([this] { run(); });
    }
    ~X11FreezeWindow() override
    {
        post(Quit {});
        m_thread.join();
        close_quiet_display(m_display);
        if (m_wake_fd >= 0)
            close(m_wake_fd);
    }

    void prepare(std::uint32_t width, std::uint32_t height) override
    {
        if (width == 0 || height == 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_preparing = { width, height };
        }
        post(Prepare { width, height });
    }

    bool show(const FreezeFrame& frame) override
    {
        std::size_t pixels = static_cast<std::size_t>(frame.width) * frame.height;
        if (frame.width == 0 || frame.height == 0 || frame.rgba.size() < pixels * 4)
            return false;
        m_shown.store(false);
        Put put { .x = frame.x, .y = frame.y, .width = frame.width, .height = frame.height,
            .below_window_title = frame.below_window_title };
        put.shared = take_prepared(frame.width, frame.height);
        std::uint8_t* to = nullptr;
        if (put.shared) {
            to = reinterpret_cast<std::uint8_t*>(put.shared->info.shmaddr);
        } else {
            put.bgrx.resize(pixels * 4);
            to = put.bgrx.data();
        }
        // RGBA to the server's BGRX, fully opaque whatever the source alpha.
        pixels::swap_red_and_blue(frame.rgba.data(), to, pixels, true);
        post(std::move(put));
        return true;
    }
    void hide() override { post(Hide {}); }
    bool shown() const override { return m_shown.load(); }
    std::uint64_t native_window() const override { return m_window.load(); }

private:
    void post(Message message)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(message));
        }
        std::uint64_t one = 1;
        (void)!write(m_wake_fd, &one, sizeof one);
    }

    // The shared memory readied for a frame of this size, once it is made;
    // none when none was asked for that size or it could not be made.
    std::unique_ptr<SharedFrame> take_prepared(std::uint32_t width, std::uint32_t height)
    {
        std::unique_lock lock(m_mutex);
        if (m_preparing && m_preparing->width == width && m_preparing->height == height)
            m_prepared_changed.wait_for(lock, std::chrono::seconds(1), [&] { return !m_preparing; });
        // Memory for another size, or too late, is let go after this frame.
        m_preparing.reset();
        auto prepared = std::move(m_prepared);
        if (prepared && (prepared->width != width || prepared->height != height)) {
            m_unused.push_back(std::move(prepared));
            return nullptr;
        }
        return prepared;
    }

    std::optional<Message> next_message()
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty())
            return std::nullopt;
        Message message = std::move(m_queue.front());
        m_queue.pop_front();
        return message;
    }

    // Sleeps until a message is queued or the server has something to say.
    void wait_for_work()
    {
        if (XPending(m_display) > 0)
            return;
        pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_wake_fd, POLLIN, 0 } };
        int timeout = -1;
        if (m_kept) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(m_kept_until - std::chrono::steady_clock::now());
            timeout = int(std::max<std::int64_t>(left.count(), 0));
        }
        (void)poll(fds, 2, timeout);
        std::uint64_t count = 0;
        (void)!read(m_wake_fd, &count, sizeof count);
    }

    // Whether any top-level window moved in the stacking order, came up or
    // went away since the last look, this one included (another client may
    // raise it); the server's notes are used up here. A window going away
    // counts: when the overlay's frame goes, windows the manager had stacked
    // just below it would show over this one.
    bool stacking_changed()
    {
        bool changed = false;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            switch (event.type) {
            case MapNotify:
            case UnmapNotify:
            case ConfigureNotify:
            case CirculateNotify:
            case ReparentNotify:
            case DestroyNotify:
                changed = true;
                break;
            default:
                break;
            }
        }
        return changed;
    }

    // Keeps the window above every other one: directly below the overlay's
    // frame while that is shown, at the very top while it is not. The window
    // manager restacks the frames it manages whenever it likes (mapping the
    // overlay, raising it to its layer, putting up a window that comes late,
    // the program's own main window among them) and knows nothing of this
    // override-redirect window, which would then hide the page's drawing or
    // show that late window over the frozen screen.
    void keep_on_top(Window window, const std::string& title)
    {
        Window below = own_frame_titled(m_display, title);
        XWindowAttributes attrs {};
        if (below && (!XGetWindowAttributes(m_display, below, &attrs) || attrs.map_state != IsViewable))
            below = 0;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &n))
            return;
        // Bottom to top: this window must come just before the frame, or last.
        bool in_place = false, on_root = below == 0;
        for (unsigned int i = 0; i < n; ++i) {
            on_root = on_root || children[i] == below;
            if (children[i] == window && (below ? i + 1 < n && children[i + 1] == below : i + 1 == n))
                in_place = true;
        }
        if (children)
            XFree(children);
        if (in_place || !on_root)
            return;
        if (below) {
            XWindowChanges changes {};
            changes.sibling = below;
            changes.stack_mode = Below;
            XConfigureWindow(m_display, window, CWSibling | CWStackMode, &changes);
        } else {
            XRaiseWindow(m_display, window);
        }
        XSync(m_display, False);
    }

    void run()
    {
        int screen = DefaultScreen(m_display);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, screen);
        Window window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, 1, 1, 0, CopyFromParent,
            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        // Click-through: an empty input shape sends every pointer event to
        // what lies below (the overlay's page).
        XShapeCombineRectangles(m_display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
        XStoreName(m_display, window, "OrvaneFreezeWindow");
        // The root's notes of windows mapped and restacked tell when another
        // window came above this one, or the overlay's frame below it.
        XSelectInput(m_display, RootWindow(m_display, screen), SubstructureNotifyMask);
        XSync(m_display, False);
        m_shared_memory = XShmQueryExtension(m_display);
        {
            int major = 0, minor = 0;
            Bool pixmaps = False;
            m_shared_pixmaps = m_shared_memory && XShmQueryVersion(m_display, &major, &minor, &pixmaps) && pixmaps
                && XShmPixmapFormat(m_display) == ZPixmap;
        }
        m_window.store(window);
        ready_memory_for_the_first_frame(screen);
        Pixmap pixmap = 0;
        std::uint32_t pixmap_width = 0, pixmap_height = 0;
        // The shared memory a pixmap of the server's lies in, when it does.
        std::unique_ptr<SharedFrame> backing;
        auto drop_pixmap = [&] {
            if (pixmap)
                XFreePixmap(m_display, pixmap);
            pixmap = 0;
            if (backing)
                detach(*backing);
            backing.reset();
        };
        std::string below_title;
        bool visible = false;
        for (;;) {
            if (stacking_changed() && visible)
                keep_on_top(window, below_title);
            auto message = next_message();
            if (!message) {
                wait_for_work();
                let_go_of_kept_when_aged();
                continue;
            }
            if (std::holds_alternative<Quit>(*message))
                break;
            if (std::holds_alternative<Hide>(*message)) {
                visible = false;
                XUnmapWindow(m_display, window);
                // A pixmap in our shared memory goes with the session, its
                // memory is kept a while for the next frame of its size; the
                // server's own pixmap is kept for the next frame of its size.
                if (backing) {
                    XSetWindowBackground(m_display, window, BlackPixel(m_display, screen));
                    XFreePixmap(m_display, pixmap);
                    pixmap = 0;
                    keep_for_next(std::move(backing));
                }
                XSync(m_display, False);
                // A session that ends before its frame leaves nothing readied.
                let_go_of_prepared();
                continue;
            }
            if (auto* prepare = std::get_if<Prepare>(&*message)) {
                make_shared_frame(*prepare);
                continue;
            }
            auto frame = std::get<Put>(std::move(*message));
            // The last frame's pixmap takes a frame of its size: the server
            // keeps it while the window is hidden anyway, and a new one is
            // tens of megabytes of fresh memory in the server at 4K.
            bool reuse = pixmap && !backing && frame.width == pixmap_width && frame.height == pixmap_height;
            std::unique_ptr<SharedFrame> lies_in;
            Pixmap next = paint(window, frame, reuse ? pixmap : 0, lies_in, visible);
            release_unused();
            if (!next)
                continue;
            if (next != pixmap)
                drop_pixmap();
            pixmap = next;
            backing = std::move(lies_in);
            pixmap_width = frame.width;
            pixmap_height = frame.height;
            below_title = frame.below_window_title;
            visible = true;
            m_shown.store(true);
            keep_on_top(window, below_title);
        }
        drop_pixmap();
        let_go_of_prepared();
        let_go_of_kept();
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }

    // Readies shared memory for a frame of that size: the server reads the
    // frame from it, where through the connection it would take tens of
    // milliseconds at 4K, and its pages are put in place now rather than
    // while the frame is written. Unless it comes too late, `show` takes it.
    void make_shared_frame(Prepare size)
    {
        release_unused();
        std::unique_ptr<SharedFrame> made;
        if (m_kept && m_kept->width == size.width && m_kept->height == size.height) {
            made = std::move(m_kept);
        } else {
            let_go_of_kept();
            made = new_shared_frame(size.width, size.height);
        }
        std::lock_guard lock(m_mutex);
        if (m_prepared)
            m_unused.push_back(std::move(m_prepared));
        // Still wanted unless a frame came first or another size was asked for since.
        bool wanted = m_preparing && m_preparing->width == size.width && m_preparing->height == size.height;
        if (wanted) {
            m_prepared = std::move(made);
            m_preparing.reset();
        } else if (made) {
            m_unused.push_back(std::move(made));
        }
        m_prepared_changed.notify_all();
    }

    // Shared memory for a frame of that size, attached to the server; none
    // when the server has no shared memory or it could not be made. (A frame
    // readied without memory would be written nowhere.)
    std::unique_ptr<SharedFrame> new_shared_frame(std::uint32_t width, std::uint32_t height)
    {
        if (!m_shared_memory)
            return nullptr;
        auto made = std::make_unique<SharedFrame>();
        made->width = width;
        made->height = height;
        if (!attach_shared(*made, std::size_t(width) * height * 4))
            return nullptr;
        return made;
    }

    bool attach_shared(SharedFrame& frame, std::size_t bytes)
    {
        frame.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (frame.info.shmid < 0)
            return false;
        frame.info.shmaddr = static_cast<char*>(shmat(frame.info.shmid, nullptr, 0));
        frame.info.readOnly = False;
        // Marked for removal at once: the segment goes with its last user,
        // also when this process dies.
        shmctl(frame.info.shmid, IPC_RMID, nullptr);
        if (frame.info.shmaddr == reinterpret_cast<char*>(-1)) {
            frame.info.shmaddr = nullptr;
            return false;
        }
        put_pages_in_place(frame.info.shmaddr, bytes);
        (void)take_quiet_x_error(m_display);
        if (!XShmAttach(m_display, &frame.info) || !synced_without_errors()) {
            shmdt(frame.info.shmaddr);
            frame.info.shmaddr = nullptr;
            return false;
        }
        return true;
    }

    bool synced_without_errors() { return take_quiet_x_error(m_display) == 0; }

    void detach(SharedFrame& frame)
    {
        if (!frame.info.shmaddr)
            return;
        XShmDetach(m_display, &frame.info);
        XSync(m_display, False);
        shmdt(frame.info.shmaddr);
        frame.info.shmaddr = nullptr;
    }

    // The memory of the frame a hide took down, for the next session's frame
    // of its size. The server's pages of a segment come to it one fault at
    // a time on its first read: a new segment each session made the server
    // take some eight thousand faults at 4K while the frame was on its way
    // to the screen, and the frame's drawing took half as long again.
    void keep_for_next(std::unique_ptr<SharedFrame> frame)
    {
        let_go_of_kept();
        m_kept = std::move(frame);
        m_kept_until = std::chrono::steady_clock::now() + kept_frame_memory_for;
    }

    // The first session's frame, of the screen's size as a rule, goes
    // through memory readied as the window is made, which the server has
    // written once: its pages are then the server's already, as a later
    // session's are.
    void ready_memory_for_the_first_frame(int screen)
    {
        if (!m_shared_pixmaps || DefaultDepth(m_display, screen) != 24)
            return;
        auto frame = new_shared_frame(
            std::uint32_t(DisplayWidth(m_display, screen)), std::uint32_t(DisplayHeight(m_display, screen)));
        if (!frame)
            return;
        XImage* image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), 24, ZPixmap,
            frame->info.shmaddr, &frame->info, frame->width, frame->height);
        if (image && image->bits_per_pixel == 32 && image->bytes_per_line == int(frame->width * 4))
            XShmGetImage(m_display, RootWindow(m_display, screen), image, 0, 0, AllPlanes);
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
        (void)synced_without_errors();
        keep_for_next(std::move(frame));
    }

    void let_go_of_kept()
    {
        if (m_kept)
            detach(*m_kept);
        m_kept.reset();
    }

    void let_go_of_kept_when_aged()
    {
        if (m_kept && std::chrono::steady_clock::now() >= m_kept_until)
            let_go_of_kept();
    }

    // Lets go of memory readied for a frame that has not come.
    void let_go_of_prepared()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_prepared)
                m_unused.push_back(std::move(m_prepared));
        }
        release_unused();
    }

    // Memory readied for a frame that never came, or for another size.
    void release_unused()
    {
        std::vector<std::unique_ptr<SharedFrame>> unused;
        {
            std::lock_guard lock(m_mutex);
            unused.swap(m_unused);
        }
        for (auto& frame : unused)
            detach(*frame);
    }

    // The frame becomes the window's background, so the server repaints
    // exposures itself and nothing here redraws. Where the server can, the
    // pixmap is the frame's shared memory itself (`lies_in` then keeps it):
    // nothing is copied. Else the frame is drawn into `into` when given (a
    // pixmap of the frame's size), or into a new pixmap.
    Pixmap paint(Window window, Put& frame, Pixmap into, std::unique_ptr<SharedFrame>& lies_in, bool mapped)
    {
        int screen = DefaultScreen(m_display);
        int depth = DefaultDepth(m_display, screen);
        Visual* visual = DefaultVisual(m_display, screen);
        if (frame.shared && m_shared_pixmaps && depth == 24) {
            (void)take_quiet_x_error(m_display);
            Pixmap shared = XShmCreatePixmap(m_display, window, frame.shared->info.shmaddr, &frame.shared->info,
                frame.width, frame.height, unsigned(depth));
            if (shared && synced_without_errors()) {
                lies_in = std::move(frame.shared);
                show_background(window, shared, frame, mapped);
                return shared;
            }
        }
        Pixmap pixmap = into ? into : XCreatePixmap(m_display, window, frame.width, frame.height, depth);
        GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
        bool put = false;
        if (frame.shared) {
            XImage* image = XShmCreateImage(m_display, visual, unsigned(depth), ZPixmap, frame.shared->info.shmaddr,
                &frame.shared->info, frame.width, frame.height);
            if (image && image->bits_per_pixel == 32 && image->bytes_per_line == int(frame.width * 4)) {
                XShmPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, frame.width, frame.height, False);
                put = synced_without_errors();
            }
            if (image) {
                image->data = nullptr;
                XDestroyImage(image);
            }
            // The pixmap holds the frame now.
            detach(*frame.shared);
            frame.shared.reset();
        } else {
            XImage* image = XCreateImage(m_display, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(frame.bgrx.data()),
                frame.width, frame.height, 32, static_cast<int>(frame.width * 4));
            if (image) {
                XPutImage(m_display, pixmap, gc, image, 0, 0, 0, 0, frame.width, frame.height);
                image->data = nullptr; // the vector owns the bytes
                XDestroyImage(image);
                put = true;
            }
        }
        XFreeGC(m_display, gc);
        if (!put) {
            if (pixmap != into)
                XFreePixmap(m_display, pixmap);
            return 0;
        }

        show_background(window, pixmap, frame, mapped);
        return pixmap;
    }

    // The server paints a window's background as it maps it: a clear
    // after the map would draw the whole frame a second time, which at 4K
    // is tens of milliseconds of the server's before the frame counts as
    // shown. Only a window already mapped (a frame replacing the last) is
    // cleared to its new background.
    void show_background(Window window, Pixmap pixmap, const Put& frame, bool mapped)
    {
        XSetWindowBackgroundPixmap(m_display, window, pixmap);
        XMoveResizeWindow(m_display, window, frame.x, frame.y, frame.width, frame.height);
        // Raised as it is mapped, the frame is on top at once; finding the
        // overlay's frame to sit below takes a walk of the window tree,
        // which comes after the frame is reported shown.
        if (mapped) {
            XRaiseWindow(m_display, window);
            XClearWindow(m_display, window);
        } else {
            XMapRaised(m_display, window);
        }
        XSync(m_display, False);
    }

    Display* m_display;
    int m_wake_fd;
    std::mutex m_mutex;
    std::deque<Message> m_queue;
    std::condition_variable m_prepared_changed;
    std::optional<Prepare> m_preparing;
    std::unique_ptr<SharedFrame> m_prepared;
    std::vector<std::unique_ptr<SharedFrame>> m_unused;
    // Only the window's thread touches these.
    std::unique_ptr<SharedFrame> m_kept;
    std::chrono::steady_clock::time_point m_kept_until;
    bool m_shared_memory = false;
    bool m_shared_pixmaps = false;
    std::atomic<bool> m_shown { false };
    std::atomic<std::uint64_t> m_window { 0 };
    std::thread m_thread;
};

class X11InputIdle final : public InputIdle {
public:
    explicit X11InputIdle(Display* display)
        : m_display(display)
    {
    }
    ~X11InputIdle() override { XCloseDisplay(m_display); }
    std::optional<std::chrono::milliseconds> idle_time() override
    {
        std::lock_guard lock(m_mutex);
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (!info)
            return std::nullopt;
        std::optional<std::chrono::milliseconds> idle;
        if (XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
            idle = std::chrono::milliseconds(info->idle);
        XFree(info);
        return idle;
    }

private:
    std::mutex m_mutex;
    Display* m_display;
};

std::expected<Display*, std::string> open_display(const std::string& name)
{
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display)
        return std::unexpected(std::string("cannot open the X display"));
    return display;
}

}

std::expected<std::unique_ptr<FreezeWindow>, std::string> make_x11_freeze_window(std::string display_name)
{
    auto display = open_display(display_name);
    if (!display)
        return std::unexpected(display.error());
    int event_base = 0, error_base = 0;
    if (!XShapeQueryExtension(*display, &event_base, &error_base)) {
        XCloseDisplay(*display);
        return std::unexpected(std::string("the X server has no SHAPE extension"));
    }
    return std::make_unique<X11FreezeWindow>(*display);
}

std::expected<std::unique_ptr<InputIdle>, std::string> make_x11_input_idle(std::string display_name)
{
    auto display = open_display(display_name);
    if (!display)
        return std::unexpected(display.error());
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(*display, &event_base, &error_base)) {
        XCloseDisplay(*display);
        return std::unexpected(std::string("the X server has no MIT-SCREEN-SAVER extension"));
    }
    return std::make_unique<X11InputIdle>(*display);
}

}
