#include "platform/linux/server_chords.h"
#include "platform/linux/xi_events.h"

#include <X11/keysym.h>

#include <array>
#include <bit>
#include <bitset>
#include <string>

namespace orvane::platform {

struct ServerChords::State {
    Display* display = nullptr;
    int xkb_event = 0;
    XkbDescPtr keymap = nullptr;
    // The core modifier bit of each modifier key (0: none).
    std::array<std::uint16_t, 256> modifier_of {};
    std::uint16_t lock_modifiers = LockMask;
    std::bitset<256> down;
    std::array<int, 8> held {};
};

std::unique_ptr<ServerChords> ServerChords::open(std::string_view display)
{
    const std::string name(display);
    Display* connection = open_xi2_display(name.empty() ? nullptr : name.c_str());
    if (!connection)
        return nullptr;
    auto state = std::make_unique<State>();
    state->display = connection;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(connection, &opcode, &state->xkb_event, &error, &major, &minor)) {
        XCloseDisplay(connection);
        return nullptr;
    }
    XkbSelectEvents(connection, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
        XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
    select_raw_events(connection, { XI_RawKeyPress, XI_RawKeyRelease });
    std::unique_ptr<ServerChords> chords(new ServerChords(std::move(state)));
    chords->read_keymap();
    return chords;
}

ServerChords::ServerChords(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

ServerChords::~ServerChords()
{
    if (m_state->keymap)
        XkbFreeKeyboard(m_state->keymap, 0, True);
    XCloseDisplay(m_state->display);
}

void ServerChords::read_keymap()
{
    auto& s = *m_state;
    if (s.keymap)
        XkbFreeKeyboard(s.keymap, 0, True);
    s.keymap = XkbGetMap(s.display, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd);
    s.modifier_of.fill(0);
    if (XModifierKeymap* map = XGetModifierMapping(s.display)) {
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (KeyCode code = map->modifiermap[modifier * map->max_keypermod + k])
                    s.modifier_of[code] = std::uint16_t(1u << modifier);
        XFreeModifiermap(map);
    }
    s.lock_modifiers = std::uint16_t(LockMask | XkbKeysymToModifiers(s.display, XK_Num_Lock));
}

ServerChords::Action ServerChords::server_action(std::uint8_t keycode, std::uint16_t modifiers)
{
    std::lock_guard lock(m_mutex);
    XkbDescPtr xkb = m_state->keymap;
    if (!xkb || !xkb->map || !xkb->server || keycode < xkb->min_key_code || keycode > xkb->max_key_code)
        return Action::none;
    if (XkbKeyNumGroups(xkb, keycode) == 0 || !XkbKeyHasActions(xkb, keycode))
        return Action::none;
    // The level the modifiers pick in the key's first group, as the server
    // reckons it.
    XkbKeyTypePtr type = XkbKeyKeyType(xkb, keycode, 0);
    const unsigned relevant = modifiers & type->mods.mask;
    int level = 0;
    for (int i = 0; i < type->map_count; ++i)
        if (type->map[i].active && type->map[i].mods.mask == relevant) {
            level = type->map[i].level;
            break;
        }
    if (level >= XkbKeyGroupWidth(xkb, keycode, 0))
        return Action::none;
    const XkbAction* action = XkbKeyActionEntry(xkb, keycode, level, 0);
    if (!action)
        return Action::none;
    switch (action->type) {
    case XkbSA_SwitchScreen:
        return Action::terminal_switch;
    case XkbSA_Terminate:
    case XkbSA_XFree86Private:
        return Action::other;
    default:
        return Action::none;
    }
}

bool ServerChords::on_virtual_terminal()
{
    std::lock_guard lock(m_mutex);
    Display* display = m_state->display;
    Atom terminal = XInternAtom(display, "XFree86_VT", True);
    if (terminal == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, DefaultRootWindow(display), terminal, 0, 1, False, AnyPropertyType,
        &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None && count > 0;
}

int ServerChords::descriptor() const
{
    return ConnectionNumber(m_state->display);
}

std::vector<ServerChords::Key> ServerChords::take_keys()
{
    std::lock_guard lock(m_mutex);
    auto& s = *m_state;
    std::vector<Key> keys;
    while (XPending(s.display)) {
        XEvent event;
        XNextEvent(s.display, &event);
        if (event.type == s.xkb_event) {
            auto kind = reinterpret_cast<XkbEvent*>(&event)->any.xkb_type;
            if (kind == XkbMapNotify || kind == XkbNewKeyboardNotify)
                read_keymap();
            continue;
        }
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            read_keymap();
            continue;
        }
        if (event.xcookie.type != GenericEvent || !XGetEventData(s.display, &event.xcookie))
            continue;
        auto type = event.xcookie.evtype;
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
            const auto code = std::uint8_t(raw->detail);
            const bool pressed = type == XI_RawKeyPress;
            std::uint16_t modifiers = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (s.held[std::size_t(bit)] > 0)
                    modifiers |= std::uint16_t(1u << bit);
            keys.push_back({ code, std::uint16_t(modifiers & ~s.lock_modifiers), pressed });
            // A held key repeats its presses: each key counts once.
            if (auto modifier = s.modifier_of[code]; modifier && s.down.test(code) != pressed) {
                s.held[std::size_t(std::countr_zero(modifier))] += pressed ? 1 : -1;
                s.down.set(code, pressed);
            }
        }
        XFreeEventData(s.display, &event.xcookie);
    }
    return keys;
}

}
