#include "platform/clipboard_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <glib.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform {

namespace {

    using Clock = std::chrono::steady_clock;

    // One answer may not grow past this, whatever the owner sends.
    constexpr std::size_t answer_limit_bytes = 64u << 20;

    enum class Answer { none, got, refused, timed_out };

    // A connection of the reader's own: it asks the owner for one target at
    // a time and waits for the answer, following the incremental transfer
    // owners use for large data.
    class SelectionReader {
    public:
        SelectionReader()
        {
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                return;
            m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, 0);
            XSelectInput(m_display, m_window, PropertyChangeMask);
            m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
            m_property = XInternAtom(m_display, "ORVANE_CLIP_READ", False);
            m_incr = XInternAtom(m_display, "INCR", False);
            m_targets = XInternAtom(m_display, "TARGETS", False);
            // Owner changes are told on this connection too, in order with
            // the owners' answers: a change counted before an answer came is
            // one that answer may postdate. Owners' window ids are no proof,
            // since the server hands a gone client's ids to the next one.
            int error_base = 0;
            if (XFixesQueryExtension(m_display, &m_fixes_event_base, &error_base))
                XFixesSelectSelectionInput(m_display, m_window, m_clipboard,
                    XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                        | XFixesSelectionClientCloseNotifyMask);
            else
                m_fixes_event_base = -1;
        }
        ~SelectionReader()
        {
            if (m_display) {
                XDestroyWindow(m_display, m_window);
                XCloseDisplay(m_display);
            }
        }

        bool ready() const { return m_display != nullptr && m_fixes_event_base >= 0; }
        // Owner changes told on this connection so far.
        std::uint64_t owner_changes() const { return m_owner_changes; }
        // Counts every change the server told of up to now.
        void catch_up()
        {
            XSync(m_display, False);
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                note(event);
            }
        }
        Window owner() const { return XGetSelectionOwner(m_display, m_clipboard); }
        Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }
        Atom targets_atom() const { return m_targets; }
        std::string atom_name(Atom atom) const
        {
            char* name = XGetAtomName(m_display, atom);
            std::string out = name ? name : "";
            if (name)
                XFree(name);
            return out;
        }

        // The owner's answer for `target`: its bytes (atoms for TARGETS).
        Answer convert(Atom target, std::chrono::milliseconds bound, std::string& bytes, Atom& type)
        {
            bytes.clear();
            XDeleteProperty(m_display, m_window, m_property);
            XConvertSelection(m_display, m_clipboard, target, m_property, m_window, CurrentTime);
            XFlush(m_display);
            const auto until = Clock::now() + bound;
            XEvent event;
            for (;;) {
                if (!next_event(until, event))
                    return Answer::timed_out;
                if (event.type != SelectionNotify || event.xselection.requestor != m_window
                    || event.xselection.target != target)
                    continue; // a late answer to an earlier question, or a property note
                if (event.xselection.property == None)
                    return Answer::refused;
                int format = 0;
                if (!take_property(bytes, type, format))
                    return Answer::refused;
                if (type == m_incr)
                    return read_incremental(until, bytes, type);
                return Answer::got;
            }
        }

    private:
        bool next_event(Clock::time_point until, XEvent& event)
        {
            for (;;) {
                if (XPending(m_display) > 0) {
                    XNextEvent(m_display, &event);
                    note(event);
                    return true;
                }
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
                if (left <= 0)
                    return false;
                pollfd fd { ConnectionNumber(m_display), POLLIN, 0 };
                if (poll(&fd, 1, int(left)) < 0 && errno != EINTR)
                    return false;
            }
        }

        void note(const XEvent& event)
        {
            if (event.type == m_fixes_event_base + XFixesSelectionNotify)
                ++m_owner_changes;
        }

        // Reads and deletes the property; false when it is missing or too large.
        bool take_property(std::string& bytes, Atom& type, int& format)
        {
            bytes.clear();
            long offset = 0;
            for (;;) {
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(m_display, m_window, m_property, offset, 1 << 20, False, AnyPropertyType, &type,
                        &format, &items, &after, &data)
                        != Success
                    || type == None) {
                    if (data)
                        XFree(data);
                    return false;
                }
                // Format 32 items arrive as longs, whatever their wire size.
                std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
                bytes.append(reinterpret_cast<const char*>(data), items * unit);
                XFree(data);
                if (bytes.size() > answer_limit_bytes)
                    return false;
                if (after == 0)
                    break;
                offset += long(items * std::size_t(format) / 32);
            }
            XDeleteProperty(m_display, m_window, m_property);
            XFlush(m_display);
            return true;
        }

        Answer read_incremental(Clock::time_point until, std::string& bytes, Atom& type)
        {
            bytes.clear();
            XEvent event;
            for (;;) {
                if (!next_event(until, event))
                    return Answer::timed_out;
                if (event.type != PropertyNotify || event.xproperty.atom != m_property
                    || event.xproperty.state != PropertyNewValue)
                    continue;
                std::string chunk;
                int format = 0;
                if (!take_property(chunk, type, format))
                    return Answer::refused;
                if (chunk.empty())
                    return Answer::got;
                bytes += chunk;
                if (bytes.size() > answer_limit_bytes)
                    return Answer::refused;
            }
        }

        Display* m_display = nullptr;
        Window m_window = 0;
        Atom m_clipboard = 0, m_property = 0, m_incr = 0, m_targets = 0;
        int m_fixes_event_base = -1;
        std::uint64_t m_owner_changes = 0;
    };

    std::string latin1_to_utf8(const std::string& latin1)
    {
        std::string out;
        for (unsigned char c : latin1) {
            if (c < 0x80) {
                out += char(c);
            } else {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    // Markup as UTF-8: some browsers serve it as UTF-16 with a byte-order
    // mark, and some end it with a NUL.
    std::string markup_to_utf8(std::string bytes)
    {
        if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
            gsize written = 0;
            // "UTF-16" reads the byte-order mark and drops it.
            gchar* utf8 = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", "UTF-16", nullptr, &written, nullptr);
            bytes = utf8 ? std::string(utf8, written) : std::string();
            g_free(utf8);
        } else if (bytes.starts_with("\xEF\xBB\xBF")) {
            bytes.erase(0, 3);
        }
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return bytes;
    }

    std::vector<std::string> uri_lines(const std::string& list)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find('\n', start);
            std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line.front() != '#')
                out.push_back(line);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return out;
    }

    class X11ClipboardWatch final : public ClipboardWatch {
    public:
        X11ClipboardWatch()
        {
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                return;
            int error_base = 0;
            if (!XFixesQueryExtension(m_display, &m_event_base, &error_base) || pipe(m_stop_pipe) != 0) {
                XCloseDisplay(m_display);
                m_display = nullptr;
                return;
            }
            Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
            XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), clipboard,
                XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                    | XFixesSelectionClientCloseNotifyMask);
            XFlush(m_display);
            m_sequence = 1;
            m_thread = std::thread([this] { watch(); });
        }

        ~X11ClipboardWatch() override
        {
            if (!m_display)
                return;
            char stop = 0;
            [[maybe_unused]] auto written = write(m_stop_pipe[1], &stop, 1);
            m_thread.join();
            close(m_stop_pipe[0]);
            close(m_stop_pipe[1]);
            XCloseDisplay(m_display);
        }

        std::uint32_t sequence() const override { return m_sequence.load(); }

        void set_listener(std::function<void()> changed) override
        {
            std::lock_guard lock(m_listener_mutex);
            m_listener = std::move(changed);
        }

        std::expected<ClipboardContent, ClipboardReadFailure> read(std::chrono::milliseconds bound) override
        {
            std::lock_guard lock(m_read_mutex);
            if (!m_reader)
                m_reader = std::make_unique<SelectionReader>();
            auto& r = *m_reader;
            if (!r.ready())
                return std::unexpected(ClipboardReadFailure::failed);
            r.catch_up();
            const std::uint64_t changes = r.owner_changes();
            if (r.owner() == None)
                return std::unexpected(ClipboardReadFailure::empty);
            auto read = read_from(r, bound);
            // Each answer comes from whoever owns the clipboard when it is
            // asked: a private mark and a text from two owners must never
            // be taken for one copy. A change told after the last answer
            // came later than every question, so the read is one owner's.
            const bool changed = r.owner_changes() != changes;
            // An owner that answers after the bound would answer the next
            // read's question of the same target: that read gets a
            // connection of its own.
            if (!read && read.error() == ClipboardReadFailure::busy)
                m_reader.reset();
            if (changed)
                return std::unexpected(ClipboardReadFailure::changed);
            return read;
        }

    private:
        std::expected<ClipboardContent, ClipboardReadFailure> read_from(SelectionReader& r, std::chrono::milliseconds bound)
        {
            std::string bytes;
            Atom type = None;
            switch (r.convert(r.targets_atom(), bound, bytes, type)) {
            case Answer::got:
                break;
            case Answer::timed_out:
                return std::unexpected(ClipboardReadFailure::busy);
            default:
                return std::unexpected(ClipboardReadFailure::failed);
            }
            ClipboardContent content;
            const auto* atoms = reinterpret_cast<const Atom*>(bytes.data());
            std::vector<Atom> offered(atoms, atoms + bytes.size() / sizeof(Atom));
            for (Atom atom : offered)
                content.targets.push_back(r.atom_name(atom));
            auto offers = [&](std::string_view name) {
                return std::find(content.targets.begin(), content.targets.end(), name) != content.targets.end();
            };
            auto fetch = [&](const char* name) -> std::expected<std::optional<std::string>, ClipboardReadFailure> {
                if (!offers(name))
                    return std::optional<std::string>();
                std::string data;
                Atom got_type = None;
                switch (r.convert(r.atom(name), bound, data, got_type)) {
                case Answer::got:
                    return std::optional<std::string>(std::move(data));
                case Answer::timed_out:
                    return std::unexpected(ClipboardReadFailure::busy);
                default:
                    return std::optional<std::string>();
                }
            };
            if (offers(private_content_target)) {
                auto hint = fetch(private_content_target.data());
                if (!hint)
                    return std::unexpected(hint.error());
                content.private_content = hint->has_value() && hint->value().starts_with("secret");
            }
            for (const char* name : { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain" }) {
                auto text = fetch(name);
                if (!text)
                    return std::unexpected(text.error());
                if (*text) {
                    content.text = std::string_view(name) == "STRING" ? latin1_to_utf8(**text) : std::move(**text);
                    break;
                }
            }
            auto html = fetch("text/html");
            if (!html)
                return std::unexpected(html.error());
            if (*html)
                content.html = markup_to_utf8(std::move(**html));
            auto list = fetch("text/uri-list");
            if (!list)
                return std::unexpected(list.error());
            if (*list)
                content.uris = uri_lines(**list);
            // A picture is read only beside no plain text: the text is what
            // such a copy means, and a picture can be large.
            if (content.text)
                return content;
            auto png = fetch("image/png");
            if (!png)
                return std::unexpected(png.error());
            content.png = std::move(*png);
            return content;
        }

        void watch()
        {
            pthread_setname_np(pthread_self(), "ov-clip-watch");
            pollfd fds[2] = { { ConnectionNumber(m_display), POLLIN, 0 }, { m_stop_pipe[0], POLLIN, 0 } };
            for (;;) {
                while (XPending(m_display) > 0) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.type != m_event_base + XFixesSelectionNotify)
                        continue;
                    m_sequence.fetch_add(1);
                    std::lock_guard lock(m_listener_mutex);
                    if (m_listener)
                        m_listener();
                }
                if (poll(fds, 2, -1) < 0 && errno != EINTR)
                    return;
                if (fds[1].revents)
                    return;
                if (fds[0].revents & (POLLERR | POLLHUP))
                    return;
            }
        }

        Display* m_display = nullptr;
        int m_event_base = 0;
        int m_stop_pipe[2] = { -1, -1 };
        std::atomic<std::uint32_t> m_sequence { 0 };
        std::mutex m_listener_mutex;
        std::function<void()> m_listener;
        std::thread m_thread;
        std::mutex m_read_mutex;
        std::unique_ptr<SelectionReader> m_reader;
    };

}

std::unique_ptr<ClipboardWatch> make_linux_clipboard_watch() { return std::make_unique<X11ClipboardWatch>(); }

}
