#include "platform/linux/ewmh_reader.h"

#include <algorithm>
#include <cstring>

namespace orvane::platform {

EwmhReader::EwmhReader(std::string display_name)
    : m_display_name(std::move(display_name))
{
}

EwmhReader::~EwmhReader()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool EwmhReader::connect()
{
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    auto opened = open_xcb_display(m_display_name);
    if (!opened.connection)
        return false;
    m_connection = opened.connection;
    m_root = opened.screen->root;
    m_atoms = {
        .active_window = atom("_NET_ACTIVE_WINDOW"),
        .client_list_stacking = atom("_NET_CLIENT_LIST_STACKING"),
        .frame_extents = atom("_NET_FRAME_EXTENTS"),
        .wm_pid = atom("_NET_WM_PID"),
        .wm_state = atom("_NET_WM_STATE"),
        .state_hidden = atom("_NET_WM_STATE_HIDDEN"),
        .state_above = atom("_NET_WM_STATE_ABOVE"),
        .wm_window_type = atom("_NET_WM_WINDOW_TYPE"),
        .type_desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP"),
        .wm_desktop = atom("_NET_WM_DESKTOP"),
        .current_desktop = atom("_NET_CURRENT_DESKTOP"),
        .window_opacity = atom("_NET_WM_WINDOW_OPACITY"),
    };
    return true;
}

xcb_atom_t EwmhReader::atom(std::string_view name)
{
    XcbReply<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(name.size()), name.data()), nullptr) };
    return reply ? reply->atom : XCB_NONE;
}

std::optional<std::vector<std::uint32_t>> EwmhReader::stated_cardinals(
    xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_NONE || window == XCB_NONE)
        return std::nullopt;
    XcbReply<xcb_get_property_reply_t> reply { xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 16384), nullptr) };
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
    int count = xcb_get_property_value_length(reply.reply) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

std::vector<std::uint32_t> EwmhReader::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    return stated_cardinals(window, property, type).value_or(std::vector<std::uint32_t> {});
}

std::optional<std::uint32_t> EwmhReader::cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    auto values = cardinals(window, property, type);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

std::uint32_t EwmhReader::pid(xcb_window_t window)
{
    return cardinal(window, m_atoms.wm_pid, XCB_ATOM_CARDINAL).value_or(0);
}

std::optional<WindowArea> EwmhReader::area(xcb_window_t window)
{
    XcbReply<xcb_get_geometry_reply_t> geometry { xcb_get_geometry_reply(
        m_connection, xcb_get_geometry(m_connection, window), nullptr) };
    XcbReply<xcb_translate_coordinates_reply_t> origin { xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr) };
    if (!geometry || !origin)
        return std::nullopt;
    WindowArea found;
    found.client = { origin->dst_x, origin->dst_y, geometry->width, geometry->height };
    found.frame = found.client;
    // left, right, top, bottom; a window without decoration has none.
    auto extents = cardinals(window, m_atoms.frame_extents, XCB_ATOM_CARDINAL);
    if (extents.size() == 4) {
        found.frame.x -= std::int32_t(extents[0]);
        found.frame.y -= std::int32_t(extents[2]);
        found.frame.width += extents[0] + extents[1];
        found.frame.height += extents[2] + extents[3];
    }
    return found;
}

WindowLook EwmhReader::look(xcb_window_t window)
{
    WindowLook found;
    XcbReply<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr) };
    found.mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    auto has = [](const std::vector<std::uint32_t>& values, xcb_atom_t wanted) {
        return wanted != XCB_NONE && std::ranges::find(values, wanted) != values.end();
    };
    auto states = cardinals(window, m_atoms.wm_state, XCB_ATOM_ATOM);
    found.minimised = has(states, m_atoms.state_hidden);
    found.above = has(states, m_atoms.state_above);
    found.desktop_background = has(cardinals(window, m_atoms.wm_window_type, XCB_ATOM_ATOM), m_atoms.type_desktop);
    // 0xFFFFFFFF: on every workspace.
    auto desktop = cardinal(window, m_atoms.wm_desktop, XCB_ATOM_CARDINAL);
    auto current = cardinal(m_root, m_atoms.current_desktop, XCB_ATOM_CARDINAL);
    found.other_workspace = desktop && current && *desktop != 0xFFFF'FFFFu && *desktop != *current;
    auto opacity = cardinal(window, m_atoms.window_opacity, XCB_ATOM_CARDINAL);
    found.fully_transparent = opacity && *opacity == 0;
    found.class_name = wm_class(window).name;
    return found;
}

WindowClass EwmhReader::wm_class(xcb_window_t window)
{
    WindowClass found;
    XcbReply<xcb_get_property_reply_t> reply { xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr) };
    if (!reply || reply->format != 8)
        return found;
    // "instance\0class\0"
    auto* text = static_cast<const char*>(xcb_get_property_value(reply.reply));
    std::string_view both(text, std::size_t(xcb_get_property_value_length(reply.reply)));
    auto split = both.find('\0');
    found.instance = std::string(both.substr(0, split));
    if (split != std::string_view::npos) {
        auto rest = both.substr(split + 1);
        found.name = std::string(rest.substr(0, rest.find('\0')));
    }
    return found;
}

std::vector<std::uint32_t> EwmhReader::stacking()
{
    // A list that is there but empty means no window is managed: the
    // root's children then are the window manager's own windows and the
    // frames it is taking down, which belong to no program.
    if (auto listed = stated_cardinals(m_root, m_atoms.client_list_stacking, XCB_ATOM_WINDOW))
        return *listed;
    XcbReply<xcb_query_tree_reply_t> tree { xcb_query_tree_reply(
        m_connection, xcb_query_tree(m_connection, m_root), nullptr) };
    if (!tree)
        return {};
    auto* children = xcb_query_tree_children(tree.reply);
    return { children, children + xcb_query_tree_children_length(tree.reply) };
}

}
