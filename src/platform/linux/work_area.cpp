#include "platform/work_area.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace orvane::platform {

namespace {

    xcb_atom_t atom(xcb_connection_t* c, const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t out = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return out;
    }

    // The CARDINAL values of a root window property; empty when it is not set.
    std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t root, xcb_atom_t property)
    {
        std::vector<std::uint32_t> out;
        if (property == XCB_ATOM_NONE)
            return out;
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, property, XCB_ATOM_CARDINAL, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            out.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }

    class X11WorkArea final : public WorkArea {
    public:
        explicit X11WorkArea(std::string display)
            : m_display(std::move(display))
        {
        }

        std::optional<ScreenRect> desktop_work_area() override
        {
            xcb_connection_t* c = xcb_connect(m_display.empty() ? nullptr : m_display.c_str(), nullptr);
            if (!c || xcb_connection_has_error(c)) {
                if (c)
                    xcb_disconnect(c);
                return std::nullopt;
            }
            std::optional<ScreenRect> out;
            const xcb_setup_t* setup = xcb_get_setup(c);
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
            if (screens.rem > 0) {
                xcb_window_t root = screens.data->root;
                auto areas = cardinals(c, root, atom(c, "_NET_WORKAREA"));
                auto current = cardinals(c, root, atom(c, "_NET_CURRENT_DESKTOP"));
                std::size_t desktop = current.empty() ? 0 : current.front();
                if ((desktop + 1) * 4 > areas.size())
                    desktop = 0;
                if (areas.size() >= 4 && areas[desktop * 4 + 2] > 0 && areas[desktop * 4 + 3] > 0)
                    out = ScreenRect { std::int32_t(areas[desktop * 4]), std::int32_t(areas[desktop * 4 + 1]),
                        areas[desktop * 4 + 2], areas[desktop * 4 + 3] };
            }
            xcb_disconnect(c);
            return out;
        }

    private:
        std::string m_display;
    };

}

std::unique_ptr<WorkArea> make_linux_work_area(std::string display_name)
{
    return std::make_unique<X11WorkArea>(std::move(display_name));
}

}
