#include "platform/screen_grab.h"

#include "platform/memory_hints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace orvane::platform {

namespace {

    using namespace std::chrono_literals;

    // Xlib's default error handler ends the process; errors on our own
    // connections are recorded per connection instead, others go to the
    // handler that was installed before ours (the toolkit's).
    struct ErrorTraps {
        std::mutex mutex;
        std::map<Display*, int> last_error;
        XErrorHandler previous = nullptr;
    };

    ErrorTraps& traps()
    {
        static ErrorTraps* instance = new ErrorTraps;
        return *instance;
    }

    int trap_error(Display* display, XErrorEvent* event)
    {
        auto& t = traps();
        XErrorHandler previous = nullptr;
        {
            std::lock_guard lock(t.mutex);
            auto found = t.last_error.find(display);
            if (found != t.last_error.end()) {
                found->second = event->error_code;
                return 0;
            }
            previous = t.previous;
        }
        return previous ? previous(display, event) : 0;
    }

    // One display connection owned by one object; its X errors are trapped.
    class Connection {
    public:
        explicit Connection(const std::string& name)
        {
            static std::once_flag installed;
            std::call_once(installed, [] { traps().previous = XSetErrorHandler(trap_error); });
            m_display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
            if (m_display) {
                std::lock_guard lock(traps().mutex);
                traps().last_error[m_display] = 0;
            }
        }
        ~Connection()
        {
            if (!m_display)
                return;
            XCloseDisplay(m_display);
            std::lock_guard lock(traps().mutex);
            traps().last_error.erase(m_display);
        }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        Display* display() const { return m_display; }
        Window root() const { return DefaultRootWindow(m_display); }

        // Waits for the server to handle every request so far; answers the
        // error code one of them raised since the last call (0: none).
        int sync_errors()
        {
            XSync(m_display, False);
            std::lock_guard lock(traps().mutex);
            return std::exchange(traps().last_error[m_display], 0);
        }

    private:
        Display* m_display = nullptr;
    };

    std::string no_display_text(const std::string& name)
    {
        return "cannot open the X display" + (name.empty() ? std::string() : " " + name);
    }

    // Copies an X image into a frame, with alpha 255 unless the image has
    // real alpha (depth 32).
    BgraFrame frame_from_image(const XImage& image, std::vector<std::uint8_t> reuse = {})
    {
        BgraFrame frame;
        frame.width = static_cast<std::uint32_t>(image.width);
        frame.height = static_cast<std::uint32_t>(image.height);
        frame.row_pitch = std::size_t(frame.width) * 4;
        frame.bytes = std::move(reuse);
        std::size_t bytes = frame.row_pitch * frame.height;
        if (frame.bytes.capacity() < bytes)
            if (auto ready = take_ready_buffer(bytes); ready.size() == bytes)
                frame.bytes = std::move(ready);
        frame.bytes.resize(bytes);
        bool opaque = image.depth != 32;
        for (std::uint32_t row = 0; row < frame.height; ++row) {
            auto* from = reinterpret_cast<const std::uint32_t*>(image.data + std::size_t(row) * image.bytes_per_line);
            auto* to = reinterpret_cast<std::uint32_t*>(frame.bytes.data() + row * frame.row_pitch);
            if (opaque) {
                for (std::uint32_t x = 0; x < frame.width; ++x)
                    to[x] = from[x] | 0xff000000u;
            } else {
                std::memcpy(to, from, frame.row_pitch);
            }
        }
        return frame;
    }

    bool image_layout_usable(const XImage& image)
    {
        return image.bits_per_pixel == 32 && image.byte_order == LSBFirst;
    }

    // A shared-memory segment attached to the server once and reused for
    // every grab that fits in it; it grows only when a larger grab comes.
    // (Attaching a new segment costs far more than the grab itself.)
    class ShmImage {
    public:
        ~ShmImage() { release(); }

        // Grabs `rect` of `drawable` (inside it) into the segment; nothing when
        // shared memory is not available or the request failed.
        std::optional<BgraFrame> grab(Connection& connection, Drawable drawable, int x, int y, unsigned width,
            unsigned height, Visual* visual, int depth, std::vector<std::uint8_t> reuse = {})
        {
            Display* display = connection.display();
            if (!XShmQueryExtension(display))
                return std::nullopt;
            XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &m_info, width, height);
            if (!image)
                return std::nullopt;
            std::optional<BgraFrame> frame;
            std::size_t needed = std::size_t(image->bytes_per_line) * height;
            if (image_layout_usable(*image) && (m_display == display || !m_attached)
                && (needed <= m_size || attach(connection, needed))) {
                image->data = m_info.shmaddr;
                const auto asked = std::chrono::steady_clock::now();
                if (XShmGetImage(display, drawable, image, x, y, AllPlanes) && connection.sync_errors() == 0) {
                    frame = frame_from_image(*image, std::move(reuse));
                    frame->read_at = asked;
                }
            }
            image->data = nullptr;
            XDestroyImage(image);
            return frame;
        }

    private:
        bool attach(Connection& connection, std::size_t size)
        {
            release();
            Display* display = connection.display();
            m_info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            if (m_info.shmid < 0)
                return false;
            m_info.shmaddr = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
            m_info.readOnly = False;
            bool attached = m_info.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &m_info)
                && connection.sync_errors() == 0;
            // Marked for removal at once: the segment goes away with its last
            // user, also when this process dies.
            shmctl(m_info.shmid, IPC_RMID, nullptr);
            if (!attached) {
                if (m_info.shmaddr != reinterpret_cast<char*>(-1))
                    shmdt(m_info.shmaddr);
                m_info.shmaddr = nullptr;
                return false;
            }
            m_display = display;
            m_size = size;
            m_attached = true;
            return true;
        }

        void release()
        {
            if (!m_attached)
                return;
            XShmDetach(m_display, &m_info);
            XSync(m_display, False);
            shmdt(m_info.shmaddr);
            m_info.shmaddr = nullptr;
            m_attached = false;
            m_size = 0;
        }

        XShmSegmentInfo m_info {};
        Display* m_display = nullptr;
        std::size_t m_size = 0;
        bool m_attached = false;
    };

    struct RootGeometry {
        unsigned width = 0;
        unsigned height = 0;
    };

    RootGeometry root_geometry(Display* display)
    {
        int screen = DefaultScreen(display);
        return { unsigned(DisplayWidth(display, screen)), unsigned(DisplayHeight(display, screen)) };
    }

    // Grabs `rect` of the root; parts outside the root stay transparent black.
    std::expected<BgraFrame, std::string> grab_root_rect(
        Connection& connection, ShmImage& shm, const ScreenRect& rect, std::vector<std::uint8_t> reuse = {})
    {
        Display* display = connection.display();
        auto root = root_geometry(display);
        std::int64_t left = std::max<std::int64_t>(rect.x, 0);
        std::int64_t top = std::max<std::int64_t>(rect.y, 0);
        std::int64_t right = std::min<std::int64_t>(std::int64_t(rect.x) + rect.width, root.width);
        std::int64_t bottom = std::min<std::int64_t>(std::int64_t(rect.y) + rect.height, root.height);
        if (rect.width == 0 || rect.height == 0 || left >= right || top >= bottom)
            return std::unexpected(std::string("the rectangle lies outside the screen"));
        int screen = DefaultScreen(display);
        auto inner_w = unsigned(right - left);
        auto inner_h = unsigned(bottom - top);
        auto grabbed = shm.grab(connection, connection.root(), int(left), int(top), inner_w, inner_h,
            DefaultVisual(display, screen), DefaultDepth(display, screen), std::move(reuse));
        if (!grabbed) {
            const auto asked = std::chrono::steady_clock::now();
            XImage* image = XGetImage(display, connection.root(), int(left), int(top), inner_w, inner_h, AllPlanes, ZPixmap);
            if (!image || connection.sync_errors() != 0) {
                if (image)
                    XDestroyImage(image);
                return std::unexpected(std::string("the screen's pixels could not be read"));
            }
            if (!image_layout_usable(*image)) {
                XDestroyImage(image);
                return std::unexpected(std::string("the screen's pixel format is not 32-bit"));
            }
            grabbed = frame_from_image(*image);
            grabbed->read_at = asked;
            XDestroyImage(image);
        }
        if (left == rect.x && top == rect.y && inner_w == rect.width && inner_h == rect.height)
            return std::move(*grabbed);
        BgraFrame frame;
        frame.width = rect.width;
        frame.height = rect.height;
        frame.row_pitch = std::size_t(rect.width) * 4;
        frame.read_at = grabbed->read_at;
        frame.bytes.assign(frame.row_pitch * rect.height, 0);
        for (unsigned row = 0; row < inner_h; ++row)
            std::memcpy(frame.bytes.data() + (std::size_t(top - rect.y) + row) * frame.row_pitch + (left - rect.x) * 4,
                grabbed->bytes.data() + row * grabbed->row_pitch, std::size_t(inner_w) * 4);
        return frame;
    }

    std::vector<Monitor> read_monitors(Display* display)
    {
        std::vector<Monitor> monitors;
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
        for (int i = 0; infos && i < count; ++i) {
            Monitor monitor;
            monitor.rect = { infos[i].x, infos[i].y, unsigned(infos[i].width), unsigned(infos[i].height) };
            monitor.primary = infos[i].primary;
            if (char* name = XGetAtomName(display, infos[i].name)) {
                monitor.name = name;
                XFree(name);
            }
            monitors.push_back(monitor);
        }
        if (infos)
            XRRFreeMonitors(infos);
        if (monitors.empty()) {
            auto root = root_geometry(display);
            monitors.push_back({ { 0, 0, root.width, root.height }, true, "screen" });
        }
        bool flagged = std::ranges::any_of(monitors, &Monitor::primary);
        if (!flagged) {
            for (auto& monitor : monitors)
                if (monitor.rect.x == 0 && monitor.rect.y == 0) {
                    monitor.primary = true;
                    break;
                }
        }
        std::ranges::stable_partition(monitors, &Monitor::primary);
        return monitors;
    }

    // Damage reports of one connection's root: tells whether anything was
    // drawn since the last `take_change`.
    class DamageWatch {
    public:
        explicit DamageWatch(Connection& connection)
            : m_connection(connection)
        {
            int error_base = 0;
            if (!XDamageQueryExtension(connection.display(), &m_event_base, &error_base))
                return;
            m_damage = XDamageCreate(connection.display(), connection.root(), XDamageReportNonEmpty);
            m_available = connection.sync_errors() == 0;
        }
        ~DamageWatch()
        {
            if (m_damage)
                XDamageDestroy(m_connection.display(), m_damage);
        }

        bool available() const { return m_available; }

        // True when something was drawn since the last answer true; waits at
        // most `timeout` for a change. Without damage reports every call
        // answers true. `stop_fd` (when not -1) ends the wait early.
        bool take_change(std::chrono::milliseconds timeout, int stop_fd = -1)
        {
            if (!m_available)
                return true;
            Display* display = m_connection.display();
            auto deadline = std::chrono::steady_clock::now() + timeout;
            // A change whose report is already in needs no round trip: a busy
            // server answers a sync late, and a recording's grab after it is
            // then late for its slot. Only "nothing" needs the sync that
            // makes it sure.
            bool reported = drain();
            if (!reported)
                XSync(display, False);
            for (;;) {
                if (std::exchange(reported, false) || drain()) {
                    // Reset before the caller reads, so that drawing during
                    // the read is reported next time.
                    XDamageSubtract(display, m_damage, None, None);
                    XFlush(display);
                    return true;
                }
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left <= 0ms)
                    return false;
                pollfd fds[2] = { { ConnectionNumber(display), POLLIN, 0 }, { stop_fd, POLLIN, 0 } };
                int ready = poll(fds, stop_fd >= 0 ? 2 : 1, int(left.count()));
                if (ready > 0 && stop_fd >= 0 && (fds[1].revents & POLLIN))
                    return false;
                if (ready == 0)
                    return false;
            }
        }

    private:
        bool drain()
        {
            Display* display = m_connection.display();
            bool changed = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == m_event_base + XDamageNotify)
                    changed = true;
            }
            return changed;
        }

        Connection& m_connection;
        Damage m_damage = 0;
        int m_event_base = 0;
        bool m_available = false;
    };

    class X11MonitorReader final : public MonitorReader {
    public:
        X11MonitorReader(std::unique_ptr<Connection> connection, const Monitor& monitor)
            : m_connection(std::move(connection))
            , m_monitor(monitor)
            , m_damage(*m_connection)
        {
        }

        std::uint32_t width() const override { return m_monitor.rect.width; }
        std::uint32_t height() const override { return m_monitor.rect.height; }

        std::expected<AcquiredFrame, AcquireError> acquire(
            std::chrono::milliseconds timeout, const std::optional<CropBox>& crop) override
        {
            if (left_the_screen())
                return std::unexpected(AcquireError { AcquireFailure::access_lost, "the monitor left the screen" });
            bool first = std::exchange(m_first, false);
            // The server has told every change drawn before this call once
            // the connection is synced, so there is nothing to wait for
            // unless damage reports are missing.
            bool changed = m_damage.take_change(m_damage.available() ? 0ms : timeout) || first;
            if (!changed)
                return std::unexpected(AcquireError { AcquireFailure::timeout, "no new frame within the time-out" });
            ScreenRect rect = m_monitor.rect;
            if (crop) {
                if (crop->x0 >= crop->x1 || crop->y0 >= crop->y1 || crop->x1 > width() || crop->y1 > height())
                    return std::unexpected(AcquireError { AcquireFailure::other, "empty or outside crop box" });
                rect = { m_monitor.rect.x + std::int32_t(crop->x0), m_monitor.rect.y + std::int32_t(crop->y0),
                    crop->x1 - crop->x0, crop->y1 - crop->y0 };
            }
            bool whole = !crop;
            auto frame = grab_root_rect(
                *m_connection, whole ? m_shm : m_crop_shm, rect, whole ? std::move(m_spare) : std::vector<std::uint8_t> {});
            if (!frame)
                return std::unexpected(AcquireError { AcquireFailure::other, frame.error() });
            return AcquiredFrame { std::move(*frame), true };
        }

        void recycle(std::vector<std::uint8_t> bytes) override { m_spare = std::move(bytes); }

        // Into the reader's own shared memory and spare bytes: a new reader
        // would make both again, tens of milliseconds at 4K.
        std::optional<std::expected<AcquiredFrame, AcquireError>> read_now() override
        {
            if (left_the_screen())
                return std::unexpected(AcquireError { AcquireFailure::access_lost, "the monitor left the screen" });
            // What changed up to now is in this frame.
            (void)m_damage.take_change(0ms);
            m_first = false;
            auto frame = grab_root_rect(*m_connection, m_shm, m_monitor.rect, std::move(m_spare));
            if (!frame)
                return std::unexpected(AcquireError { AcquireFailure::other, frame.error() });
            return AcquiredFrame { std::move(*frame), true };
        }

    private:
        bool left_the_screen() const
        {
            auto geometry = root_geometry(m_connection->display());
            return std::int64_t(m_monitor.rect.x) + m_monitor.rect.width > geometry.width
                || std::int64_t(m_monitor.rect.y) + m_monitor.rect.height > geometry.height;
        }

        std::unique_ptr<Connection> m_connection;
        Monitor m_monitor;
        DamageWatch m_damage;
        std::vector<std::uint8_t> m_spare;
        ShmImage m_shm;
        ShmImage m_crop_shm;
        bool m_first = true;
    };

    class X11MonitorCapture final : public MonitorCapture {
    public:
        X11MonitorCapture(std::unique_ptr<Connection> connection, const Monitor& monitor, FrameHandler handler)
            : m_connection(std::move(connection))
            , m_monitor(monitor)
            , m_handler(std::move(handler))
        {
            if (pipe(m_stop_pipe) != 0)
                m_stop_pipe[0] = m_stop_pipe[1] = -1;
            m_thread = std::thread([this] { run(); });
        }
        ~X11MonitorCapture() override
        {
            if (m_stop_pipe[1] >= 0) {
                char stop = 0;
                [[maybe_unused]] auto written = write(m_stop_pipe[1], &stop, 1);
            }
            m_stopping = true;
            m_thread.join();
            for (int fd : m_stop_pipe)
                if (fd >= 0)
                    close(fd);
        }

    private:
        void run()
        {
            pthread_setname_np(pthread_self(), "ov-mon-capture");
            DamageWatch damage(*m_connection);
            ShmImage shm;
            bool first = true;
            while (!m_stopping) {
                if (!first && !damage.take_change(250ms, m_stop_pipe[0]))
                    continue;
                first = false;
                auto frame = grab_root_rect(*m_connection, shm, m_monitor.rect);
                if (frame && !m_handler(*frame))
                    return;
                if (!damage.available())
                    std::this_thread::sleep_for(16ms);
            }
        }

        std::unique_ptr<Connection> m_connection;
        Monitor m_monitor;
        FrameHandler m_handler;
        int m_stop_pipe[2] = { -1, -1 };
        std::atomic<bool> m_stopping = false;
        std::thread m_thread;
    };

    class X11ScreenGrab final : public ScreenGrab {
    public:
        explicit X11ScreenGrab(std::string display_name)
            : m_display_name(std::move(display_name))
        {
        }

        std::expected<std::vector<Monitor>, std::string> monitors() override
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::unexpected(no_display_text(m_display_name));
            return read_monitors(connection->display());
        }

        std::optional<std::string> primary_rotation() override
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::nullopt;
            Display* display = connection->display();
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, connection->root());
            if (!resources)
                return std::nullopt;
            std::optional<std::string> name;
            for (int i = 0; i < resources->ncrtc; ++i) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
                if (!crtc)
                    continue;
                bool at_origin = crtc->x == 0 && crtc->y == 0 && crtc->noutput > 0;
                Rotation rotation = crtc->rotation;
                XRRFreeCrtcInfo(crtc);
                if (!at_origin)
                    continue;
                if (rotation & RR_Rotate_90)
                    name = "ROTATE90";
                else if (rotation & RR_Rotate_180)
                    name = "ROTATE180";
                else if (rotation & RR_Rotate_270)
                    name = "ROTATE270";
                break;
            }
            XRRFreeScreenResources(resources);
            return name;
        }

        std::expected<std::unique_ptr<MonitorReader>, std::string> open_monitor_reader(const Monitor& monitor) override
        {
            auto connection = std::make_unique<Connection>(m_display_name);
            if (!connection->display())
                return std::unexpected(no_display_text(m_display_name));
            if (monitor.rect.width == 0 || monitor.rect.height == 0)
                return std::unexpected(std::string("the monitor has no area"));
            return std::make_unique<X11MonitorReader>(std::move(connection), monitor);
        }

        std::expected<BgraFrame, std::string> grab_rect(const ScreenRect& rect) override
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::unexpected(no_display_text(m_display_name));
            return grab_root_rect(*connection, m_shm, rect, std::move(m_spare));
        }

        void recycle(std::vector<std::uint8_t> bytes) override
        {
            std::lock_guard lock(m_mutex);
            if (bytes.capacity() > m_spare.capacity())
                m_spare = std::move(bytes);
        }

        std::expected<std::unique_ptr<MonitorCapture>, std::string> start_monitor_capture(
            const Monitor& monitor, FrameHandler handler) override
        {
            auto connection = std::make_unique<Connection>(m_display_name);
            if (!connection->display())
                return std::unexpected(no_display_text(m_display_name));
            return std::make_unique<X11MonitorCapture>(std::move(connection), monitor, std::move(handler));
        }

        std::expected<BgraFrame, std::string> grab_window(std::uint64_t window_id) override
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::unexpected(no_display_text(m_display_name));
            Display* display = connection->display();
            auto window = Window(window_id);
            int event_base = 0;
            int error_base = 0;
            if (!XCompositeQueryExtension(display, &event_base, &error_base))
                return std::unexpected(std::string("the X server has no Composite extension"));
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display, window, &attributes) || connection->sync_errors() != 0)
                return std::unexpected(std::string("no such window"));
            if (attributes.map_state != IsViewable)
                return std::unexpected(std::string("the window is not shown"));
            // Redirecting makes the server keep the window's contents in a
            // pixmap of its own, whatever covers it; the request is undone
            // when this connection lets go of it.
            XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
            Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
            std::expected<BgraFrame, std::string> result = std::unexpected(std::string("the window's pixels could not be read"));
            if (connection->sync_errors() == 0) {
                XImage* image = XGetImage(display, pixmap, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                    AllPlanes, ZPixmap);
                if (image && connection->sync_errors() == 0 && image_layout_usable(*image))
                    result = frame_from_image(*image);
                if (image)
                    XDestroyImage(image);
            }
            XFreePixmap(display, pixmap);
            XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
            connection->sync_errors();
            return result;
        }

        HiddenWindows hide_own_windows(const ScreenRect& area) override
        {
            std::lock_guard lock(m_mutex);
            HiddenWindows hidden;
            auto* connection = connect();
            if (!connection)
                return hidden;
            Display* display = connection->display();
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            std::vector<Window> frames;
            for (Window client : own_clients(*connection)) {
                auto frame = frame_rect(*connection, client);
                if (!frame || !overlaps(*frame, area))
                    continue;
                if (focus != 0 && (focus == client || is_ancestor(*connection, client, focus)))
                    hidden.focused = client;
                frames.push_back(outer_window(*connection, client));
                XUnmapWindow(display, client);
                hidden.windows.push_back({ client, *frame });
            }
            connection->sync_errors();
            if (hidden.windows.empty())
                return hidden;
            // The window manager takes the frames down after it hears of the
            // unmap; what lay beneath repaints after that. A busy window
            // manager can take over a second, and a grab before it would show
            // the window that is meant to be hidden.
            wait_until(*connection, 3000ms, [&] {
                return std::ranges::all_of(frames, [&](Window frame) { return !viewable(*connection, frame); });
            });
            std::this_thread::sleep_for(m_settle);
            connection->sync_errors();
            return hidden;
        }

        void restore_own_windows(const HiddenWindows& hidden) override
        {
            if (hidden.windows.empty())
                return;
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return;
            Display* display = connection->display();
            for (const auto& entry : hidden.windows) {
                auto window = Window(entry.window);
                // Asks the window manager to put the frame back where it stood
                // rather than place the window anew.
                XSizeHints hints {};
                long supplied = 0;
                XGetWMNormalHints(display, window, &hints, &supplied);
                hints.flags |= USPosition;
                hints.x = entry.frame.x;
                hints.y = entry.frame.y;
                XSetWMNormalHints(display, window, &hints);
                XMapWindow(display, window);
            }
            connection->sync_errors();
            wait_until(*connection, 1000ms, [&] {
                return std::ranges::all_of(hidden.windows, [&](const auto& entry) {
                    return viewable(*connection, Window(entry.window));
                });
            });
            for (const auto& entry : hidden.windows) {
                auto now = frame_rect(*connection, Window(entry.window));
                if (now && (now->x != entry.frame.x || now->y != entry.frame.y))
                    XMoveWindow(display, Window(entry.window), entry.frame.x, entry.frame.y);
            }
            if (hidden.focused)
                give_focus(*connection, Window(hidden.focused));
            connection->sync_errors();
        }

        bool wait_off_glass(std::uint64_t window, std::chrono::milliseconds bound) override
        {
            // A connection of its own: the damage reports it asks for must
            // not reach the grabs' connection, and the grabs need not wait.
            Connection connection(m_display_name);
            if (!connection.display() || window == 0)
                return false;
            auto deadline = std::chrono::steady_clock::now() + bound;
            auto client = Window(window);
            // Watched from before the frame goes, so the repaint of what it
            // covered is seen however soon it comes.
            DamageWatch damage(connection);
            // The window manager takes its frame down after it hears of the
            // client's unmap; the client may be put back under the root then.
            // The frame is read once first: once the client is put back under
            // the root, it no longer leads to the frame still on the screen.
            Window frame = outer_window(connection, client);
            auto off = [&] {
                return !viewable(connection, client) && !viewable(connection, frame)
                    && !viewable(connection, outer_window(connection, client));
            };
            while (!off()) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(2ms);
            }
            if (!damage.available()) {
                std::this_thread::sleep_for(std::min(m_settle, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                   deadline - std::chrono::steady_clock::now())));
                return true;
            }
            // Done when nothing was drawn for a quiet spell: the clients that
            // were covered have repainted.
            constexpr auto quiet = 30ms;
            while (std::chrono::steady_clock::now() + quiet <= deadline && damage.take_change(quiet)) {
            }
            return true;
        }

    private:
        Connection* connect()
        {
            if (!m_connection || !m_connection->display())
                m_connection = std::make_unique<Connection>(m_display_name);
            return m_connection->display() ? m_connection.get() : nullptr;
        }

        static bool overlaps(const ScreenRect& a, const ScreenRect& b)
        {
            return std::int64_t(a.x) < std::int64_t(b.x) + b.width && std::int64_t(b.x) < std::int64_t(a.x) + a.width
                && std::int64_t(a.y) < std::int64_t(b.y) + b.height && std::int64_t(b.y) < std::int64_t(a.y) + a.height;
        }

        static std::vector<unsigned long> cardinals(Connection& connection, Window window, const char* name, Atom type)
        {
            Display* display = connection.display();
            Atom actual = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            std::vector<unsigned long> values;
            if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual,
                    &format, &count, &after, &data)
                    == Success
                && data && format == 32) {
                auto* longs = reinterpret_cast<unsigned long*>(data);
                values.assign(longs, longs + count);
            }
            if (data)
                XFree(data);
            return values;
        }

        // Top-level client windows whose owner is this process and that are
        // shown. The window manager's client list alone misses a window it has
        // mapped again but not listed yet, so the managed windows under the
        // root and under each frame count too (never override-redirect ones:
        // menus and overlays are not the window manager's clients).
        std::vector<Window> own_clients(Connection& connection)
        {
            auto listed = cardinals(connection, connection.root(), "_NET_CLIENT_LIST", XA_WINDOW);
            std::vector<Window> candidates(listed.begin(), listed.end());
            auto managed = [&](Window window) {
                XWindowAttributes attributes {};
                return XGetWindowAttributes(connection.display(), window, &attributes) && !attributes.override_redirect;
            };
            for (Window top : children_of(connection, connection.root())) {
                if (managed(top))
                    candidates.push_back(top);
                for (Window inner : children_of(connection, top))
                    if (managed(inner))
                        candidates.push_back(inner);
            }
            std::ranges::sort(candidates);
            candidates.erase(std::ranges::unique(candidates).begin(), candidates.end());
            auto pid = static_cast<unsigned long>(getpid());
            std::vector<Window> own;
            for (Window window : candidates) {
                auto owner = cardinals(connection, window, "_NET_WM_PID", XA_CARDINAL);
                if (owner.size() == 1 && owner[0] == pid && viewable(connection, window))
                    own.push_back(window);
            }
            connection.sync_errors();
            return own;
        }

        static std::vector<Window> children_of(Connection& connection, Window window)
        {
            Window root_return = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            std::vector<Window> found;
            if (XQueryTree(connection.display(), window, &root_return, &parent, &children, &count) && children)
                found.assign(children, children + count);
            if (children)
                XFree(children);
            return found;
        }

        static bool viewable(Connection& connection, Window window)
        {
            XWindowAttributes attributes {};
            bool read = XGetWindowAttributes(connection.display(), window, &attributes);
            return connection.sync_errors() == 0 && read && attributes.map_state == IsViewable;
        }

        // The parent of `window` and the root it lives under; nothing when
        // the window cannot be read.
        struct Parentage {
            Window parent = 0;
            Window root = 0;
        };
        static std::optional<Parentage> parent_of(Connection& connection, Window window)
        {
            Parentage found;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(connection.display(), window, &found.root, &found.parent, &children, &count))
                return std::nullopt;
            if (children)
                XFree(children);
            return found;
        }

        // The child of the root that holds `client`: the window manager's
        // frame, or the client itself.
        static Window outer_window(Connection& connection, Window client)
        {
            Window current = client;
            for (int depth = 0; depth < 16; ++depth) {
                auto up = parent_of(connection, current);
                if (!up || up->parent == 0 || up->parent == up->root)
                    return current;
                current = up->parent;
            }
            return current;
        }

        static bool is_ancestor(Connection& connection, Window ancestor, Window window)
        {
            Window current = window;
            for (int depth = 0; depth < 32 && current; ++depth) {
                if (current == ancestor)
                    return true;
                auto up = parent_of(connection, current);
                if (!up)
                    return false;
                current = up->parent;
            }
            return false;
        }

        // The client's rectangle on the screen grown by the frame the window
        // manager reports around it.
        static std::optional<ScreenRect> frame_rect(Connection& connection, Window client)
        {
            Display* display = connection.display();
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display, client, &attributes) || connection.sync_errors() != 0)
                return std::nullopt;
            int x = 0;
            int y = 0;
            Window child = 0;
            XTranslateCoordinates(display, client, connection.root(), 0, 0, &x, &y, &child);
            auto extents = cardinals(connection, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            long left = 0, right = 0, top = 0, bottom = 0;
            if (extents.size() == 4) {
                left = long(extents[0]);
                right = long(extents[1]);
                top = long(extents[2]);
                bottom = long(extents[3]);
            }
            if (connection.sync_errors() != 0)
                return std::nullopt;
            return ScreenRect { std::int32_t(x - left), std::int32_t(y - top),
                std::uint32_t(attributes.width + left + right), std::uint32_t(attributes.height + top + bottom) };
        }

        static void give_focus(Connection& connection, Window window)
        {
            Display* display = connection.display();
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 1; // from an application
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, connection.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
            if (viewable(connection, window))
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
            connection.sync_errors();
        }

        template<class Test> static void wait_until(Connection& connection, std::chrono::milliseconds bound, Test done)
        {
            auto deadline = std::chrono::steady_clock::now() + bound;
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
                connection.sync_errors();
            }
        }

        std::string m_display_name;
        std::mutex m_mutex;
        std::unique_ptr<Connection> m_connection;
        ShmImage m_shm;
        // The bytes of the last grab handed back, which the next fills.
        std::vector<std::uint8_t> m_spare;
        // After our windows are gone the clients beneath repaint what they
        // covered; no event says when they are done.
        std::chrono::milliseconds m_settle = 60ms;
    };

}

std::unique_ptr<ScreenGrab> make_linux_screen_grab(std::string display_name)
{
    return std::make_unique<X11ScreenGrab>(std::move(display_name));
}

}
