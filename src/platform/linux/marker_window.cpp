#include "platform/marker_window.h"

#include "pixels/alpha_cover.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::platform {

namespace {

    constexpr auto raise_interval = std::chrono::milliseconds(40);

    struct Request {
        enum class Kind {
            none,
            show,
            hide,
            raise,
            quit,
        };
        Kind kind = Kind::none;
        std::int32_t x = 0;
        std::int32_t y = 0;
        pixels::RgbaImage image;
        MarkerInput input = MarkerInput::none;
    };

    // The pixels of `image` whose alpha reaches `min_alpha`, as shape rectangles.
    std::vector<XRectangle> covered(const pixels::RgbaImage& image, std::uint8_t min_alpha)
    {
        std::vector<XRectangle> rects;
        for (auto const& r : pixels::alpha_cover(image.pixels, image.width, image.height, std::size_t(image.width) * 4,
                 min_alpha))
            rects.push_back({ short(r.x), short(r.y), static_cast<unsigned short>(r.width),
                static_cast<unsigned short>(r.height) });
        return rects;
    }

    // Without a compositor nothing blends a faint pixel: it shows as its
    // colour over black, a dark band where the frame is meant to be barely
    // there. Such pixels are then left out of the window (the X server
    // clips the pointer's shape to what shows, so they take no presses
    // either).
    constexpr std::uint8_t unblended_min_alpha = 128;

    class X11MarkerWindow final : public MarkerWindow {
    public:
        X11MarkerWindow(Display* display, std::function<void(const MarkerPointer&)> on_pointer)
            : m_display(display)
            , m_on_pointer(std::move(on_pointer))
        {
            if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
                m_wake[0] = m_wake[1] = -1;
            m_thread = std::thread([this] { run(); });
        }

        ~X11MarkerWindow() override
        {
            queue({ .kind = Request::Kind::quit });
            m_thread.join();
            if (m_window)
                XDestroyWindow(m_display, m_window);
            if (m_colormap)
                XFreeColormap(m_display, m_colormap);
            XCloseDisplay(m_display);
            for (int fd : m_wake)
                if (fd >= 0)
                    ::close(fd);
        }

        void show(std::int32_t x, std::int32_t y, pixels::RgbaImage image, MarkerInput input) override
        {
            queue({ .kind = Request::Kind::show, .x = x, .y = y, .image = std::move(image), .input = input });
        }
        void hide() override { queue({ .kind = Request::Kind::hide }); }
        void raise() override { queue({ .kind = Request::Kind::raise }); }
        bool settled() const override { return m_done.load() == m_queued.load(); }
        std::uint64_t native_window() const override { return m_published.load(); }

    private:
        void queue(Request request)
        {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(std::move(request));
                ++m_queued;
            }
            char byte = 1;
            [[maybe_unused]] auto ignored = ::write(m_wake[1], &byte, 1);
        }

        void run()
        {
            create();
            while (true) {
                pollfd fds[2] = { { m_wake[0], POLLIN, 0 }, { ConnectionNumber(m_display), POLLIN, 0 } };
                if (XPending(m_display) == 0)
                    ::poll(fds, 2, m_raise_pending ? int(raise_interval.count()) : -1);
                raise_if_due();
                char drain[64];
                while (::read(m_wake[0], drain, sizeof drain) > 0) {
                }
                while (XPending(m_display) > 0) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    handle(event);
                }
                std::deque<Request> requests;
                {
                    std::lock_guard lock(m_mutex);
                    requests.swap(m_requests);
                }
                for (auto& request : requests) {
                    if (request.kind == Request::Kind::quit)
                        return;
                    apply(request);
                    XSync(m_display, False);
                    ++m_done;
                }
            }
        }

        void create()
        {
            int screen = DefaultScreen(m_display);
            XVisualInfo info {};
            Visual* visual = DefaultVisual(m_display, screen);
            int depth = DefaultDepth(m_display, screen);
            // A visual with alpha lets a compositor blend the faint pixels;
            // without one, the shape alone keeps the window to its marks.
            if (XMatchVisualInfo(m_display, screen, 32, TrueColor, &info)) {
                visual = info.visual;
                depth = 32;
            }
            m_depth = depth;
            m_visual = visual;
            m_colormap = XCreateColormap(m_display, RootWindow(m_display, screen), visual, AllocNone);
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            attributes.colormap = m_colormap;
            attributes.border_pixel = 0;
            attributes.background_pixel = 0;
            attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
            m_window = XCreateWindow(m_display, RootWindow(m_display, screen), 0, 0, 1, 1, 0, depth, InputOutput, visual,
                CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
            XStoreName(m_display, m_window, "Orvane marker");
            Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
            Atom notification = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
            XChangeProperty(m_display, m_window, type, XA_ATOM, 32, PropModeReplace,
                reinterpret_cast<unsigned char*>(&notification), 1);
            long pid = ::getpid();
            XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
            // Restacks of the other windows, so a window raised over ours is
            // answered at once rather than on a timer.
            XSelectInput(m_display, RootWindow(m_display, screen), SubstructureNotifyMask);
            XSync(m_display, False);
            m_published = m_window;
        }

        // A managed window that moved up or appeared may now cover ours. Our
        // own and other override-redirect windows (menus, other markings) are
        // left alone, so two markings never take turns raising each other;
        // the bound keeps a program that fights for the top from spinning us.
        void keep_on_top(const XEvent& event)
        {
            bool managed_restack = (event.type == ConfigureNotify && !event.xconfigure.override_redirect
                                       && event.xconfigure.window != m_window)
                || (event.type == MapNotify && !event.xmap.override_redirect && event.xmap.window != m_window);
            if (!managed_restack || !m_mapped)
                return;
            m_raise_pending = true;
            raise_if_due();
        }

        void raise_if_due()
        {
            auto now = std::chrono::steady_clock::now();
            if (!m_raise_pending || !m_mapped || now - m_last_raise < raise_interval)
                return;
            m_raise_pending = false;
            m_last_raise = now;
            XRaiseWindow(m_display, m_window);
            XFlush(m_display);
        }

        void apply(const Request& request)
        {
            switch (request.kind) {
            case Request::Kind::show:
                if (request.image.width == 0 || request.image.height == 0) {
                    XUnmapWindow(m_display, m_window);
                    m_mapped = false;
                    return;
                }
                paint(request);
                return;
            case Request::Kind::hide:
                end_press();
                XUnmapWindow(m_display, m_window);
                m_mapped = false;
                return;
            case Request::Kind::raise:
                XRaiseWindow(m_display, m_window);
                return;
            default:
                return;
            }
        }

        // Whether a compositor blends the screen: it owns the screen's compositing selection.
        bool composited()
        {
            if (m_compositing_selection == 0) {
                auto const name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(m_display));
                m_compositing_selection = XInternAtom(m_display, name.c_str(), False);
            }
            return XGetSelectionOwner(m_display, m_compositing_selection) != 0;
        }

        void paint(const Request& request)
        {
            const auto& image = request.image;
            m_input = request.input;
            if (m_input != MarkerInput::take_pointer)
                end_press();
            XMoveResizeWindow(m_display, m_window, request.x, request.y, image.width, image.height);
            // The server's pixel layout for both TrueColor depths: B, G, R, A bytes.
            std::vector<char> data(image.pixels.size());
            for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
                data[i] = char(image.pixels[i + 2]);
                data[i + 1] = char(image.pixels[i + 1]);
                data[i + 2] = char(image.pixels[i]);
                data[i + 3] = char(image.pixels[i + 3]);
            }
            Pixmap pixmap = XCreatePixmap(m_display, m_window, image.width, image.height, m_depth);
            XImage* ximage = XCreateImage(m_display, m_visual, m_depth, ZPixmap, 0, data.data(), image.width,
                image.height, 32, int(image.width * 4));
            GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
            XPutImage(m_display, pixmap, gc, ximage, 0, 0, 0, 0, image.width, image.height);
            ximage->data = nullptr; // the vector owns the bytes
            XDestroyImage(ximage);
            XFreeGC(m_display, gc);
            XSetWindowBackgroundPixmap(m_display, m_window, pixmap);
            XFreePixmap(m_display, pixmap);
            auto shown = covered(image, composited() ? 1 : unblended_min_alpha);
            XShapeCombineRectangles(
                m_display, m_window, ShapeBounding, 0, 0, shown.data(), int(shown.size()), ShapeSet, Unsorted);
            if (m_input == MarkerInput::take_pointer)
                XShapeCombineRectangles(
                    m_display, m_window, ShapeInput, 0, 0, shown.data(), int(shown.size()), ShapeSet, Unsorted);
            else
                XShapeCombineRectangles(m_display, m_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
            XMapRaised(m_display, m_window);
            XClearWindow(m_display, m_window);
            m_mapped = true;
        }

        void handle(const XEvent& event)
        {
            keep_on_top(event);
            if (event.xany.window != m_window)
                return;
            if (m_input != MarkerInput::take_pointer || !m_on_pointer)
                return;
            MarkerPointer pointer;
            if (event.type == ButtonPress && event.xbutton.button == Button1) {
                pointer = { MarkerPointer::Kind::press, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.x,
                    event.xbutton.y };
                m_pressed = true;
                XGrabPointer(m_display, m_window, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                    GrabModeAsync, None, None, event.xbutton.time);
            } else if (event.type == MotionNotify && m_pressed) {
                pointer = { MarkerPointer::Kind::move, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.x,
                    event.xmotion.y };
            } else if (event.type == ButtonRelease && event.xbutton.button == Button1 && m_pressed) {
                pointer = { MarkerPointer::Kind::release, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.x,
                    event.xbutton.y };
                end_press();
            } else {
                return;
            }
            m_on_pointer(pointer);
        }

        void end_press()
        {
            if (m_pressed)
                XUngrabPointer(m_display, CurrentTime);
            m_pressed = false;
        }

        Display* m_display;
        std::function<void(const MarkerPointer&)> m_on_pointer;
        Window m_window = 0;
        Colormap m_colormap = 0;
        Visual* m_visual = nullptr;
        Atom m_compositing_selection = 0;
        int m_depth = 24;
        MarkerInput m_input = MarkerInput::none;
        bool m_pressed = false;
        bool m_mapped = false;
        bool m_raise_pending = false;
        std::chrono::steady_clock::time_point m_last_raise;
        int m_wake[2] = { -1, -1 };
        std::mutex m_mutex;
        std::deque<Request> m_requests;
        std::atomic<std::uint64_t> m_queued { 0 };
        std::atomic<std::uint64_t> m_done { 0 };
        std::atomic<std::uint64_t> m_published { 0 };
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<MarkerWindow>, std::string> make_x11_marker_window(
    std::function<void(const MarkerPointer&)> on_pointer, std::string display_name)
{
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display)
        return std::unexpected("cannot open display " + display_name);
    return std::make_unique<X11MarkerWindow>(display, std::move(on_pointer));
}

}
