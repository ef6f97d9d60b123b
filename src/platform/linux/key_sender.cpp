#include "platform/key_sender.h"

#include "platform/linux/xtest_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <mutex>

namespace orvane::platform {

namespace {

    class XTestKeySender final : public KeySender {
    public:
        explicit XTestKeySender(Display* display)
            : m_display(display)
        {
        }
        ~XTestKeySender() override { XCloseDisplay(m_display); }

        std::expected<void, std::string> send_paste(PasteChord chord) override
        {
            std::lock_guard lock(m_mutex);
            release_held_modifiers(m_display);
            switch (chord) {
            case PasteChord::ctrl_v:
                press_chord({ XK_Control_L, XK_v });
                break;
            case PasteChord::ctrl_shift_v:
                press_chord({ XK_Control_L, XK_Shift_L, XK_v });
                break;
            case PasteChord::shift_insert:
                press_chord({ XK_Shift_L, XK_Insert });
                break;
            case PasteChord::none:
                break;
            }
            XSync(m_display, False);
            return {};
        }

        std::string window_class(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            XClassHint hint {};
            if (!XGetClassHint(m_display, Window(window), &hint))
                return {};
            std::string out = hint.res_class ? hint.res_class : "";
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
            return out;
        }

    private:
        void key(KeySym sym, bool down)
        {
            KeyCode code = XKeysymToKeycode(m_display, sym);
            if (code)
                XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
        }

        void press_chord(std::initializer_list<KeySym> keys)
        {
            for (KeySym sym : keys)
                key(sym, true);
            for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
                key(*it, false);
        }

        std::mutex m_mutex;
        Display* m_display;
    };

}

std::unique_ptr<KeySender> make_linux_key_sender()
{
    Display* display = open_xtest_display(nullptr);
    if (!display)
        return nullptr;
    return std::make_unique<XTestKeySender>(display);
}

}
