#include "platform/global_shortcuts.h"
#include "platform/linux/server_chords.h"
#include "platform/linux/stop_signal.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Shortcuts are passive key grabs on the root window, on a connection of
// their own. X matches a grab's modifiers exactly, so each shortcut is
// grabbed once per combination of the lock modifiers: with Num Lock or Caps
// Lock on, the press still matches. A grab another client holds answers
// BadAccess, checked per request, so no process-wide error handler is
// swapped under the toolkit's feet. The pump sleeps until the server sends
// something; a call that waited for a reply nudges it, since events read
// meanwhile wait in the connection's queue with nothing left on the socket.
// A combination the server acts on itself (Ctrl+Alt with an F key is its
// terminal switch) never reaches a grab: its presses come from the raw key
// events, unless the switch would take the user to another terminal or the
// action is another of the server's, when the combination is refused.

namespace orvane::platform {

namespace {

    constexpr std::uint32_t k_alt = 0x0001;
    constexpr std::uint32_t k_control = 0x0008;
    constexpr std::uint32_t k_shift = 0x0200;
    constexpr std::uint32_t k_super = 0x2000;
    constexpr std::uint8_t k_bad_access = 10;

    constexpr xcb_keysym_t k_num_lock = 0xff7f;
    constexpr xcb_keysym_t k_alt_l = 0xffe9;
    constexpr xcb_keysym_t k_super_l = 0xffeb;

    class X11GlobalShortcuts final : public GlobalShortcuts {
    public:
        X11GlobalShortcuts(xcb_connection_t* connection, xcb_window_t root, std::unique_ptr<ServerChords> server)
            : m_connection(connection)
            , m_root(root)
            , m_server(std::move(server))
        {
            read_keyboard_map();
            m_thread = std::thread([this] { pump(); });
        }

        ~X11GlobalShortcuts() override
        {
            m_stop.raise();
            if (m_thread.joinable())
                m_thread.join();
            (void)unregister_all();
            xcb_disconnect(m_connection);
            if (m_nudge >= 0)
                ::close(m_nudge);
        }

        std::expected<void, ShortcutError> register_shortcut(Shortcut shortcut) override
        {
            std::lock_guard lock(m_mutex);
            if (std::ranges::find(m_held, shortcut) != m_held.end())
                return {};
            auto keycode = keycode_of(shortcut.key);
            if (!keycode)
                return std::unexpected(ShortcutError { ShortcutRefusal::no_such_key, "no key on this keyboard" });
            std::vector<xcb_void_cookie_t> cookies;
            auto base = x_modifiers(shortcut.mask);
            for (auto locks : lock_variants())
                cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, std::uint16_t(base | locks), keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            bool held_elsewhere = false;
            bool failed = false;
            for (auto cookie : cookies) {
                if (auto* error = xcb_request_check(m_connection, cookie)) {
                    (error->error_code == k_bad_access ? held_elsewhere : failed) = true;
                    std::free(error);
                }
            }
            nudge();
            if (held_elsewhere || failed) {
                // Only the variants that did take are ours to give back; the
                // other client's grab is untouched by an ungrab of ours.
                ungrab(keycode, base);
                return std::unexpected(held_elsewhere
                        ? ShortcutError { ShortcutRefusal::held_elsewhere, "held by another application" }
                        : ShortcutError { ShortcutRefusal::failed, "the display refused the key grab" });
            }
            auto kept = kept_by_server(keycode, base);
            nudge(); // its reply may have queued raw key events
            if (kept) {
                ungrab(keycode, base);
                return std::unexpected(ShortcutError { ShortcutRefusal::kept_by_server, *kept });
            }
            m_held.push_back(shortcut);
            return {};
        }

        bool is_registered(Shortcut shortcut) const override
        {
            std::lock_guard lock(m_mutex);
            return std::ranges::find(m_held, shortcut) != m_held.end();
        }

        std::expected<void, std::string> unregister(Shortcut shortcut) override
        {
            std::lock_guard lock(m_mutex);
            auto found = std::ranges::find(m_held, shortcut);
            if (found == m_held.end())
                return std::unexpected("not registered");
            if (auto keycode = keycode_of(shortcut.key))
                ungrab(keycode, x_modifiers(shortcut.mask));
            m_held.erase(found);
            return flush();
        }

        std::expected<void, std::string> unregister_all() override
        {
            std::lock_guard lock(m_mutex);
            for (auto shortcut : m_held)
                if (auto keycode = keycode_of(shortcut.key))
                    ungrab(keycode, x_modifiers(shortcut.mask));
            m_held.clear();
            return flush();
        }

        // Waits for a call in progress, so an empty handler set at teardown
        // is never called after; a handler must therefore not set one itself.
        // The presses kept meanwhile go to the new handler on the pump's own
        // thread, as every other press does.
        void set_handler(Handler handler) override
        {
            std::lock_guard lock(m_handler_mutex);
            m_handler = std::move(handler);
            if (m_handler && !m_kept.empty())
                nudge();
        }

    private:
        // Why the server keeps the combination to itself; none when a press
        // of it reaches us, through the grab or the raw key events.
        std::optional<std::string> kept_by_server(xcb_keycode_t keycode, std::uint16_t modifiers)
        {
            if (!m_server)
                return std::nullopt;
            switch (m_server->server_action(keycode, modifiers)) {
            case ServerChords::Action::none:
                return std::nullopt;
            case ServerChords::Action::terminal_switch:
                if (!m_server->on_virtual_terminal())
                    return std::nullopt;
                return "the X server switches terminals with it";
            case ServerChords::Action::other:
                break;
            }
            return "the X server acts on it itself";
        }

        // The raw presses of held combinations that the server acts on,
        // which their grab never sees.
        void deliver_server_chords()
        {
            for (auto key : m_server->take_keys()) {
                auto down = std::ranges::find(m_raw_down, key.keycode, &RawDown::keycode);
                if (!key.pressed) {
                    if (down != m_raw_down.end()) {
                        auto shortcut = down->shortcut;
                        m_raw_down.erase(down);
                        deliver(shortcut, KeyTransition::released);
                    }
                    continue;
                }
                if (down != m_raw_down.end())
                    continue; // a held key's repeats
                Shortcut shortcut { mask_of(key.modifiers), keysym_of(key.keycode) };
                {
                    std::lock_guard lock(m_mutex);
                    if (std::ranges::find(m_held, shortcut) == m_held.end())
                        continue;
                }
                if (m_server->server_action(key.keycode, key.modifiers) != ServerChords::Action::terminal_switch)
                    continue;
                m_raw_down.push_back({ key.keycode, shortcut });
                deliver(shortcut, KeyTransition::pressed);
            }
        }

        std::expected<void, std::string> flush()
        {
            // A round trip, so the keys are free for other clients when this returns.
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
            nudge();
            if (xcb_connection_has_error(m_connection))
                return std::unexpected("the display connection is broken");
            return {};
        }

        void ungrab(xcb_keycode_t keycode, std::uint16_t base)
        {
            for (auto locks : lock_variants())
                xcb_ungrab_key(m_connection, keycode, m_root, std::uint16_t(base | locks));
        }

        std::vector<std::uint16_t> lock_variants() const
        {
            std::vector<std::uint16_t> variants { 0, XCB_MOD_MASK_LOCK };
            if (m_num_lock_mask) {
                variants.push_back(m_num_lock_mask);
                variants.push_back(std::uint16_t(m_num_lock_mask | XCB_MOD_MASK_LOCK));
            }
            return variants;
        }

        // Our modifier bits beside the server's, which the keymap decides
        // for Alt and Super.
        std::array<std::pair<std::uint32_t, std::uint16_t>, 4> modifier_pairs() const
        {
            return { { { k_alt, m_alt_mask }, { k_control, XCB_MOD_MASK_CONTROL }, { k_shift, XCB_MOD_MASK_SHIFT },
                { k_super, m_super_mask } } };
        }

        std::uint16_t x_modifiers(std::uint32_t mask) const
        {
            std::uint16_t mods = 0;
            for (auto [ours, theirs] : modifier_pairs())
                if (mask & ours)
                    mods |= theirs;
            return mods;
        }

        std::uint32_t mask_of(std::uint16_t state) const
        {
            std::uint32_t mask = 0;
            for (auto [ours, theirs] : modifier_pairs())
                if (state & theirs)
                    mask |= ours;
            return mask;
        }

        xcb_keycode_t keycode_of(std::uint32_t keysym) const
        {
            for (std::size_t i = 0; i < m_keysyms.size(); ++i)
                if (m_keysyms[i] == keysym)
                    return xcb_keycode_t(m_min_keycode + i / m_per_keycode);
            return 0;
        }

        std::uint32_t keysym_of(xcb_keycode_t keycode) const
        {
            std::size_t index = std::size_t(keycode - m_min_keycode) * m_per_keycode;
            if (keycode < m_min_keycode || index >= m_keysyms.size())
                return 0;
            return m_keysyms[index];
        }

        void read_keyboard_map()
        {
            const xcb_setup_t* setup = xcb_get_setup(m_connection);
            m_min_keycode = setup->min_keycode;
            auto count = std::uint8_t(setup->max_keycode - setup->min_keycode + 1);
            auto* reply = xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
            if (reply) {
                m_per_keycode = std::max<std::size_t>(reply->keysyms_per_keycode, 1);
                auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
                m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
                std::free(reply);
            }
            auto* mods = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
            if (!mods)
                return;
            auto* codes = xcb_get_modifier_mapping_keycodes(mods);
            int per = mods->keycodes_per_modifier;
            auto bit_of = [&](xcb_keysym_t sym) -> std::uint16_t {
                for (int modifier = 0; modifier < 8; ++modifier)
                    for (int k = 0; k < per; ++k) {
                        auto code = codes[modifier * per + k];
                        if (code && keysym_of(code) == sym)
                            return std::uint16_t(1u << modifier);
                    }
                return 0;
            };
            m_num_lock_mask = bit_of(k_num_lock);
            if (auto alt = bit_of(k_alt_l))
                m_alt_mask = alt;
            if (auto super = bit_of(k_super_l))
                m_super_mask = super;
            std::free(mods);
        }

        void nudge()
        {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(m_nudge, &one, sizeof one);
        }

        void pump()
        {
            const int fd = xcb_get_file_descriptor(m_connection);
            const int raw_fd = m_server ? m_server->descriptor() : -1;
            while (!xcb_connection_has_error(m_connection)) {
                deliver_kept();
                if (m_server)
                    deliver_server_chords();
                while (auto* event = xcb_poll_for_event(m_connection)) {
                    auto type = event->response_type & 0x7f;
                    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                        Shortcut shortcut { mask_of(key->state), keysym_of(key->detail) };
                        deliver(shortcut, type == XCB_KEY_PRESS ? KeyTransition::pressed : KeyTransition::released);
                    } else if (type == XCB_MAPPING_NOTIFY) {
                        std::lock_guard lock(m_mutex);
                        read_keyboard_map();
                    }
                    std::free(event);
                }
                pollfd fds[4] = { { fd, POLLIN, 0 }, { m_stop.fd(), POLLIN, 0 }, { m_nudge, POLLIN, 0 },
                    { raw_fd, POLLIN, 0 } };
                if (::poll(fds, 4, -1) < 0 && errno != EINTR)
                    return;
                if (fds[1].revents)
                    return;
                if (fds[2].revents) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] auto taken = ::read(m_nudge, &count, sizeof count);
                }
            }
        }

        void deliver(Shortcut shortcut, KeyTransition transition)
        {
            // Held through the call, so that a cleared handler is never
            // called again once set_handler returns.
            std::lock_guard lock(m_handler_mutex);
            if (m_handler)
                m_handler(shortcut, transition);
            else if (m_kept.size() < k_kept_most)
                m_kept.push_back({ shortcut, transition });
        }

        void deliver_kept()
        {
            std::lock_guard lock(m_handler_mutex);
            if (!m_handler)
                return;
            for (const auto& [shortcut, transition] : std::exchange(m_kept, {}))
                m_handler(shortcut, transition);
        }

        struct RawDown {
            std::uint8_t keycode = 0;
            Shortcut shortcut;
        };

        xcb_connection_t* m_connection;
        xcb_window_t m_root;
        std::unique_ptr<ServerChords> m_server; // none: no raw key events
        std::vector<RawDown> m_raw_down; // the pump's own
        mutable std::mutex m_mutex;
        std::vector<Shortcut> m_held;
        std::vector<xcb_keysym_t> m_keysyms;
        std::size_t m_per_keycode = 1;
        xcb_keycode_t m_min_keycode = 8;
        std::uint16_t m_num_lock_mask = 0;
        std::uint16_t m_alt_mask = XCB_MOD_MASK_1;
        std::uint16_t m_super_mask = XCB_MOD_MASK_4;
        std::mutex m_handler_mutex;
        Handler m_handler;
        // Presses of a grab taken before anyone listens (the program takes
        // its keys first thing, and listens once it can act on them).
        static constexpr std::size_t k_kept_most = 16;
        std::vector<std::pair<Shortcut, KeyTransition>> m_kept;
        StopSignal m_stop;
        int m_nudge = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<GlobalShortcuts>, std::string> make_x11_global_shortcuts(std::string_view display)
{
    std::string name(display);
    int screen_number = 0;
    auto* connection = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen_number);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        const char* env = std::getenv("DISPLAY");
        return std::unexpected("cannot open the display " + (name.empty() ? std::string(env ? env : "") : name));
    }
    auto iter = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && iter.rem; ++i)
        xcb_screen_next(&iter);
    return std::make_unique<X11GlobalShortcuts>(connection, iter.data->root, ServerChords::open(display));
}

}
